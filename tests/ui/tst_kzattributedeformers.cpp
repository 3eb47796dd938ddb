#include "kztest.h"

#include "kzattributefixture.h"
#include "modifiers/kzmodfixtures.h"

#include "modifiers/kzmodclonernode.h"
#include "modifiers/kzmodffdnode.h"
#include "modifiers/kzmodpipenode.h"
#include "scene/kzundocommand.h"
#include "ui/kzattributewidget.h"
#include "widgets/kzcombobox.h"
#include "widgets/kzspinbox.h"

#include <QCheckBox>
#include <QUndoStack>

#include <memory>

using namespace kzscene;
using namespace kzmod;
using zvm::Vector3;

using kzattribute::childTargets;
using kzattribute::childTexts;

// The FFD, pipe and cloner pages of the attribute panel.
class tst_KZAttributeDeformers : public QObject, protected kzattribute::Fixture
{
    Q_OBJECT
private slots:
    void init() { makeDocument(); }
    void cleanup() { dropDocument(); }

    // Divisions X 3 -> 4 with two FFDs selected: one "Edit FFDNode" with two commands; the other
    // FFD takes only the divisions X and keeps its sizes, other divisions and power. A power of 2
    // survives a width commit.
    void ffdDivisionsSpreadAndPowerStays()
    {
        auto *a = addUnder(m_doc->addMesh(), new KZModFFDNode);
        auto *b = addUnder(m_doc->addMesh(), new KZModFFDNode);
        KZFFDParams own = b->param();
        own.sizeY = 80.0f;
        own.divisionsZ = 5;
        own.power = 0.5f;
        QVERIFY(b->setParam(own));
        makeCurrent(a);
        a->setSelected(true);
        b->setSelected(true);
        QCOMPARE(panel()->currentPage(), int(kzattributewidget::PageFFD));
        QCOMPARE(field<KZDoubleSpinBox>("ffd_width")->value(), 50.0);

        type(field<KZSpinBox>("ffd_x"), 4);
        QCOMPARE(stack()->undoText(), QStringLiteral("Edit FFDNode"));
        QCOMPARE(childTexts(stack()).count(QStringLiteral("Edit FFDNode")), 2);
        QCOMPARE(childTargets(stack()).value(0), b);
        QCOMPARE(childTargets(stack()).value(1), a);
        QCOMPARE(a->divisions(0), 4);
        QCOMPARE(b->divisions(0), 4);
        QCOMPARE(b->param().sizeY, 80.0f);
        QCOMPARE(b->divisions(2), 5);
        QCOMPARE(b->power(), 0.5f);
        QCOMPARE(a->latticeMesh()->vertexCount(), 36);

        // An unchanged commit adds nothing.
        const int steps = stack()->count();
        emit field<KZSpinBox>("ffd_x")->editingFinished();
        QCOMPARE(stack()->count(), steps);

        a->setSelected(false);
        KZFFDParams strong = a->param();
        strong.power = 2.0f;
        QVERIFY(a->setParam(strong));
        type(field<KZDoubleSpinBox>("ffd_width"), 60.0);
        QCOMPARE(a->param().sizeX, 60.0f);
        QCOMPARE(a->power(), 2.0f);
        stack()->undo();
        QCOMPARE(a->param().sizeX, 50.0f);
        QCOMPARE(field<KZDoubleSpinBox>("ffd_width")->value(), 50.0);
    }

    // Enter in an unchanged radius adds one "Edit PipeNode"; a live edit moves the node and the
    // commit's undo restores the value from before it.
    void pipeCommitsAlsoWithoutChange()
    {
        auto *pipe = addUnder(m_doc->addMesh(), new KZModPipeNode);
        makeCurrent(pipe);
        QCOMPARE(panel()->currentPage(), int(kzattributewidget::PagePipe));
        const int steps = stack()->count();
        emit field<KZDoubleSpinBox>("pipe_radius")->editingFinished();
        QCOMPARE(stack()->count(), steps + 1);
        QCOMPARE(stack()->undoText(), QStringLiteral("Edit PipeNode"));

        field<KZSpinBox>("pipe_sectors")->setValue(7);
        QCOMPARE(pipe->param().sectors, 7);  // live
        emit field<KZSpinBox>("pipe_sectors")->editingFinished();
        QCOMPARE(stack()->count(), steps + 2);
        field<QCheckBox>("pipe_cap")->click();
        QCOMPARE(stack()->count(), steps + 3);
        QVERIFY(pipe->param().cap);
        stack()->undo();
        stack()->undo();
        QCOMPARE(pipe->param().sectors, 4);
        QVERIFY(!pipe->param().cap);
        QCOMPARE(field<KZSpinBox>("pipe_sectors")->value(), 4);
    }

    // Move -> Spiral: after the refill the rotate boxes are enabled and Move X is disabled.
    // Editing Move Y and Rotate Z before one commit gives the other cloners only the rotate vector.
    void clonerModeEnablingAndSpread()
    {
        auto *a = addUnder(m_doc->addMesh(), new KZModClonerNode);
        auto *b = addUnder(m_doc->addMesh(), new KZModClonerNode);
        makeCurrent(a);
        QVERIFY(!field<KZDoubleSpinBox>("cloner_RX")->isEnabled());
        QVERIFY(field<KZDoubleSpinBox>("cloner_MX")->isEnabled());
        auto *mode = field<KZComboBox>("cloner_mode");
        mode->setCurrentIndex(mode->findData(int(KZModClonerNode::Spiral)));
        QCOMPARE(stack()->undoText(), QStringLiteral("Edit ClonerNode"));
        QCOMPARE(a->mode(), int(KZModClonerNode::Spiral));
        QVERIFY(field<KZDoubleSpinBox>("cloner_RX")->isEnabled());
        QVERIFY(field<KZDoubleSpinBox>("cloner_RZ")->isEnabled());
        QVERIFY(!field<KZDoubleSpinBox>("cloner_MX")->isEnabled());
        QVERIFY(field<KZDoubleSpinBox>("cloner_MY")->isEnabled());

        a->setSelected(true);
        b->setSelected(true);
        field<KZDoubleSpinBox>("cloner_MY")->setValue(25.0);
        field<KZDoubleSpinBox>("cloner_RZ")->setValue(15.0);
        emit field<KZDoubleSpinBox>("cloner_RZ")->editingFinished();
        QCOMPARE(childTexts(stack()).count(QStringLiteral("Edit ClonerNode")), 2);
        QCOMPARE(b->param().rotate, Vector3(0, 30, 15));
        QCOMPARE(b->param().move, Vector3(0, 0, 100));
        QCOMPARE(a->param().move, Vector3(0, 25, 100));
    }

    // A locked cloner keeps its count box: the live edit and the commit still go through.
    void lockedClonerCountCommits()
    {
        KZMeshNode *mesh = m_doc->addMesh();
        makeQuad(mesh);
        auto *cloner = addUnder(mesh, new KZModClonerNode);
        cloner->setLocked(true);
        makeCurrent(cloner);
        QVERIFY(!field<KZDoubleSpinBox>("cloner_MZ")->isEnabled());
        QVERIFY(!field<KZComboBox>("cloner_mode")->isEnabled());
        auto *count = field<KZSpinBox>("cloner_count");
        QVERIFY(count->isEnabled());
        type(count, 2);
        QCOMPARE(stack()->undoText(), QStringLiteral("Edit ClonerNode"));
        QCOMPARE(cloner->count(), 2);
        stack()->undo();
        QCOMPARE(cloner->count(), 4);
    }

private:
    template <typename T>
    T *addUnder(KZMeshNode *mesh, T *modifier)
    {
        m_doc->project()->insertModifier(mesh->item(), modifier, true);
        return modifier;
    }
};

KZ_TEST(tst_KZAttributeDeformers)
#include "tst_kzattributedeformers.moc"
