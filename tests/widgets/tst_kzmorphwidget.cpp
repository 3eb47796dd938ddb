/*
 * Checks the panel that lists a tag's morphs and the dialog that reorders them, working on a real
 * document with its undo stack. Scene builds small meshes with a morph tag, and setMorphTag()
 * hands that tag to the panel, again after every change to the list. Whether rows were kept or
 * rebuilt is judged by the addresses of their editors. Edits are judged by the number of undo
 * steps: live changes add none, a commit adds one, and one undo must restore everything.
 */
#include "kztest.h"
#include "kzscenefixture.h"

#include "mesh/kzmeshfixtures.h"

#include "rig/kzmorph.h"
#include "rig/kztagmorph.h"
#include "scene/kzdrag.h"
#include "widgets/kzmorphreoderdialog.h"
#include "widgets/kzmorphtree.h"
#include "widgets/kzmorphwidget.h"
#include "widgets/kzspinbox.h"

#include <QApplication>
#include <QComboBox>
#include <QDataStream>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QUndoStack>

namespace {

// Records the drags it would run instead of running them.
class RecordingPanel : public kzmorphwidget
{
public:
    // The nodes of the drags in the order they started. The list does not own them.
    QList<KZNode *> dragged;

protected:
    void runDrag(KZDrag *drag) override
    {
        QByteArray data = drag->mimeData()->data(QStringLiteral("application/kzmorph"));
        // The payload must decode to the same node object, since the drag test compares it with
        // the morph by address.
        QDataStream stream(&data, QIODevice::ReadOnly);
        KZNode *node = nullptr;
        stream >> node;
        dragged << node;
    }
};

struct Scene
{
    // Makes one four-cornered face from the points (0, 0), (1, 1), (2, 0) and (3, 1) at z = 0 and
    // gives the mesh a morph tag, which tagOf() expects at index 0.
    KZMeshNode *mesh(const QString &name)
    {
        KZMeshNode *m = doc.addMesh(name);
        for (int i = 0; i < 4; ++i)
            m->appendVertex(zvm::Vector3(float(i), float(i % 2), 0));
        kzmesh::addFace(*m, {0, 1, 2, 3});
        m->appendTag(new KZTagMorph);
        m->update(m->dirty());
        return m;
    }
    static KZTagMorph *tagOf(KZMeshNode *mesh) { return qobject_cast<KZTagMorph *>(mesh->getTag(0)); }
    // Adds a morph that moves vertex 2 alone, by 2 units along z at full value. At 0.5 the vertex
    // therefore rises by 1.
    static KZMorph *morph(KZMeshNode *mesh, const QString &name)
    {
        auto *m = new KZMorph;
        m->setName(name);
        tagOf(mesh)->addMorph(m);
        KZMorphOffset o;
        o.index = 2;
        o.length = 2.0f;
        o.direction = zvm::Vector3(0, 0, 1);
        m->offsets() << o;
        return m;
    }
    kzscene::Document doc;
};

// Lists two editors per row, name then value, so row i stands at 2 * i and 2 * i + 1.
QVector<QWidget *> editors(const kzmorphwidget &panel)
{
    QVector<QWidget *> out;
    for (int i = 0; i < panel.topLevelItemCount(); ++i)
        out << panel.nameEditor(i) << panel.valueEditor(i);
    return out;
}

} // namespace

class tst_KZMorphWidget : public QObject
{
    Q_OBJECT
private slots:
    void refreshKeepsRowsRebuildFollowsTheList()
    {
        Scene s;
        KZMeshNode *mesh = s.mesh(QStringLiteral("Face"));
        KZMorph *a = Scene::morph(mesh, QStringLiteral("A"));
        KZMorph *b = Scene::morph(mesh, QStringLiteral("B"));
        kzmorphwidget panel;
        panel.setMorphTag(Scene::tagOf(mesh));
        QCOMPARE(panel.topLevelItemCount(), 2);
        QCOMPARE(panel.nameEditor(1)->text(), QStringLiteral("B"));
        panel.setCurrentMorph(b);
        QVERIFY(b->isSelected() && !a->isSelected());
        // Taken before the refresh: equal pointers afterwards mean that the same widgets were
        // reused, so an editor in use would not vanish under the user.
        const QVector<QWidget *> before = editors(panel);

        // Same tag, same morphs: names and values refresh in place.
        b->setName(QStringLiteral("B2"));
        b->setValue(0.25f);
        panel.setMorphTag(Scene::tagOf(mesh));
        QCOMPARE(editors(panel), before);
        QCOMPARE(panel.currentItem(), panel.topLevelItem(1));
        QCOMPARE(panel.nameEditor(1)->text(), QStringLiteral("B2"));
        QCOMPARE(panel.valueEditor(1)->value(), 0.25);

        // Adding, deleting and reordering rebuild.
        KZMorph *c = Scene::morph(mesh, QStringLiteral("C"));
        panel.setMorphTag(Scene::tagOf(mesh));
        QCOMPARE(panel.topLevelItemCount(), 3);
        // The first four entries are the editors of the two old rows. They must be new ones too,
        // and the rebuild also drops the current item.
        QVERIFY(editors(panel).mid(0, 4) != before);
        QVERIFY(!panel.currentItem());
        // Marking the morph as deleted is enough to remove its row. It is not taken out of the tag
        // here.
        c->setDeleted(true);
        panel.setMorphTag(Scene::tagOf(mesh));
        QCOMPARE(panel.topLevelItemCount(), 2);
        const QVector<QWidget *> two = editors(panel);
        // The rows for a and b merely change places, so a panel that compared the number of morphs
        // would miss this.
        Scene::tagOf(mesh)->clearMorphs();
        for (KZMorph *m : {b, a, c})
            Scene::tagOf(mesh)->addMorph(m);
        panel.setMorphTag(Scene::tagOf(mesh));
        QCOMPARE(panel.morphOfRow(0), b);
        QVERIFY(editors(panel) != two);
        panel.setMorphTag(nullptr);
        QCOMPARE(panel.topLevelItemCount(), 0);
    }

    void liveEditMovesSelectedTagsAndCommitsOneMacro()
    {
        Scene s;
        KZMeshNode *first = s.mesh(QStringLiteral("First"));
        KZMeshNode *second = s.mesh(QStringLiteral("Second"));
        KZMorph *mine = Scene::morph(first, QStringLiteral("Smile"));
        KZMorph *theirs = Scene::morph(second, QStringLiteral("Smile"));
        KZMorph *other = Scene::morph(second, QStringLiteral("Frown"));
        // Both tags are selected, which lets an edit made in the first tag's panel reach the
        // second mesh. The morph there is matched by its name, so "Frown" stays at 0.
        Scene::tagOf(first)->setSelected(true);
        Scene::tagOf(second)->setSelected(true);
        const zvm::Vector3 base = second->vertexPosition(2);
        kzmorphwidget panel;
        panel.setMorphTag(Scene::tagOf(first));
        KZDoubleSpinBox *spin = panel.spinBoxOf(mine);
        const int steps = s.doc.stack()->count();

        spin->setValue(0.25);
        spin->setValue(0.5);
        QCOMPARE(mine->value(), 0.5f);
        QCOMPARE(theirs->value(), 0.5f);
        QCOMPARE(other->value(), 0.0f);
        // Both changes have already reached the morphs, yet nothing is on the undo stack until
        // editing is finished.
        QCOMPARE(s.doc.stack()->count(), steps);
        // The mesh has to be updated with its dirty flags before the new vertex position can be
        // read.
        second->update(second->dirty());
        QCOMPARE(second->vertexPosition(2), base + zvm::Vector3(0, 0, 1));

        // Emitted by hand in place of the Enter key or the loss of focus that would end an edit.
        emit spin->editingFinished();
        QCOMPARE(s.doc.stack()->count(), steps + 1);
        QCOMPARE(s.doc.stack()->undoText(), QStringLiteral("Edit MorphNode"));
        s.doc.stack()->undo();
        // Undo goes back to the value before the first change, not to the 0.25 in between.
        QCOMPARE(mine->value(), 0.0f);
        QCOMPARE(theirs->value(), 0.0f);
        second->update(second->dirty());
        QCOMPARE(second->vertexPosition(2), base);
    }

    void dragStartsFromTheNameAfterTheDistance()
    {
        Scene s;
        KZMeshNode *mesh = s.mesh(QStringLiteral("Face"));
        KZMorph *a = Scene::morph(mesh, QStringLiteral("A"));
        RecordingPanel panel;
        panel.resize(300, 200);
        panel.setMorphTag(Scene::tagOf(mesh));
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        const QRect row = panel.visualItemRect(panel.topLevelItem(0));
        const int y = row.center().y();
        // Section 1 holds the names and section 2 the values. The 5 pixels place the point inside
        // the section's left edge.
        const QPoint onName(panel.header()->sectionPosition(1) + 5, y);
        const QPoint onValue(panel.header()->sectionPosition(2) + 5, y);
        const int distance = QApplication::startDragDistance();
        QWidget *viewport = panel.viewport();

        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, onValue);
        // Built by hand so that it reports the left button as held. The move goes well beyond the
        // drag distance, so the starting column is the one reason why no drag begins.
        QMouseEvent farFromValue(QEvent::MouseMove, onValue + QPoint(0, distance + 5), Qt::NoButton, Qt::LeftButton,
                                 Qt::NoModifier);
        QApplication::sendEvent(viewport, &farFromValue);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, onValue);
        QVERIFY(panel.dragged.isEmpty());

        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, onName);
        // Tests the limit from both sides: with a drag distance of 10, a move of 9 starts nothing
        // and a move of 10 starts the drag.
        QMouseEvent near(QEvent::MouseMove, onName + QPoint(distance - 1, 0), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(viewport, &near);
        QVERIFY(panel.dragged.isEmpty());
        QMouseEvent far(QEvent::MouseMove, onName + QPoint(distance, 0), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &far);
        QCOMPARE(panel.dragged, QList<KZNode *>({a}));
    }

    void dialogCommitsOneMacroOrNothing()
    {
        Scene s;
        KZMeshNode *mesh = s.mesh(QStringLiteral("Face"));
        KZMorph *a = Scene::morph(mesh, QStringLiteral("A"));
        KZMorph *b = Scene::morph(mesh, QStringLiteral("B"));
        KZMorph *c = Scene::morph(mesh, QStringLiteral("C"));
        // Fills the dialog with the live morphs in tag order. recordOrder() comes last so that the
        // order it records covers all the rows.
        const auto open = [&](kzmorphreoderdialog &dialog) {
            for (KZMorph *m : Scene::tagOf(mesh)->liveMorphs())
                dialog.addMorph(m);
            dialog.recordOrder();
        };
        const int steps = s.doc.stack()->count();
        {
            kzmorphreoderdialog dialog;
            open(dialog);
            QCOMPARE(dialog.treeWidget()->headerItem()->text(0), QStringLiteral("Name"));
            // Nothing was edited, so this commit must not leave an empty step on the undo stack.
            dialog.commit();
            QCOMPARE(s.doc.stack()->count(), steps);
        }
        {
            kzmorphreoderdialog dialog;
            open(dialog);
            QTreeWidget *tree = dialog.treeWidget();
            tree->topLevelItem(0)->setText(0, QStringLiteral("A2"));
            tree->topLevelItem(1)->setText(0, QStringLiteral("B2"));
            tree->insertTopLevelItem(0, tree->takeTopLevelItem(2));  // C moves to the top
            // After C has moved up the rows are C, A2, B2, so index 1 is now A2.
            tree->topLevelItem(1)->setSelected(true);
            // The entry is looked up by its data value 3, not by its position. onDoneClicked()
            // then applies it to the selected row, which shows it as "RightTop".
            dialog.combo()->setCurrentIndex(dialog.combo()->findData(3));
            dialog.onDoneClicked();
            QCOMPARE(tree->topLevelItem(1)->text(1), QStringLiteral("RightTop"));
            dialog.commit();
        }
        // Two renames, one move and one panel number together make a single step, so the one undo
        // below has to take back all of them.
        QCOMPARE(s.doc.stack()->count(), steps + 1);
        QCOMPARE(s.doc.stack()->undoText(), QStringLiteral("Edit Attribute"));
        QCOMPARE(Scene::tagOf(mesh)->morphs(), QList<KZMorph *>({c, a, b}));
        QCOMPARE(a->name(), QStringLiteral("A2"));
        QCOMPARE(b->name(), QStringLiteral("B2"));
        QCOMPARE(a->panelNumber(), 3);
        s.doc.stack()->undo();
        QCOMPARE(Scene::tagOf(mesh)->morphs(), QList<KZMorph *>({a, b, c}));
        QCOMPARE(a->name(), QStringLiteral("A"));
        QCOMPARE(a->panelNumber(), 0);
    }
};

KZ_TEST(tst_KZMorphWidget)
#include "tst_kzmorphwidget.moc"
