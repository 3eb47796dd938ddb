#include "kzscripteddialogs.h"
#include "kztest.h"
#include "kzwindowsession.h"

#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagboneweight.h"

#include <QUndoStack>

using namespace kzsession;

namespace {

QString boneWeightSessionEntries(const KZTagBoneWeight *tag)
{
    QStringList list;
    for (int i = 0; i < tag->entryCount(); ++i) {
        const KZBoneWeightEntry &e = tag->entryAt(i);
        list << QStringLiteral("%1:%2:%3").arg(e.index).arg(e.bone ? e.bone->name() : QString()).arg(e.weight);
    }
    return list.join(QLatin1Char(' '));
}

} // namespace

// The BoneWeight menu as a user reaches it in the real main window on an X server: a polygonized
// cube weighted to the standard skeleton (the +x half to arm_L and upper body, the -x half to arm_R
// and upper body) is smoothed, normalised, mirrored and selected by bone through the menu's
// entries, and Ctrl+Z takes each back as one step.
class tst_KZBoneWeightSession : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { delete KZRenderer::instance(); }

    void boneWeightMenuSession()
    {
        KZScriptedDialogs dialogs;
        QStringList asked;
        dialogs.onExec = [&asked](QDialog &dialog) {
            asked << dialog.windowTitle();
            return QDialog::Accepted;
        };
        ShownWindow shown;
        QVERIFY(shown.ready());
        kzmainwidget &window = shown.window;
        KZSolution *solution = KZSolution::instance();
        QUndoStack *stack = window.undoStack();

        KZMeshNode *cube = polygonizedPrimitive(window, QStringLiteral("Cube"));
        QVERIFY(cube);
        const QMenu *createMenu = window.findChild<QMenu *>(QStringLiteral("menuCreate"));
        entry(createMenu, QStringLiteral("RootBone"))->trigger();
        auto *skeleton = qobject_cast<KZBoneContainer *>(solution->currentNode());
        QVERIFY(skeleton);
        entry(window.findChild<QMenu *>(QStringLiteral("menuBone")), QStringLiteral("Inset MMD Bone"))->trigger();
        QCOMPARE(solution->currentBoneContainer(), static_cast<KZNode *>(skeleton));
        QHash<QString, KZBone *> bones;
        for (KZBone *bone : skeleton->hierarchy())
            bones.insert(bone->name(), bone);
        KZBone *armL = bones.value(QStringLiteral("arm_L"));
        KZBone *armR = bones.value(QStringLiteral("arm_R"));
        KZBone *body = bones.value(QStringLiteral("upper body"));
        QVERIFY(armL && armR && body);
        QVERIFY(armL->restHead().x > 0.0f);

        auto *skin = new KZTagBoneWeight;
        cube->appendTag(skin);
        for (int v = 0; v < cube->vertexCount(); ++v) {
            const bool plus = cube->vertexPosition(v).x > 0.0f;
            skin->addWeight({v, plus ? 0.6f : 0.3f, plus ? armL : armR});
            skin->addWeight({v, plus ? 0.2f : 0.3f, body});
        }
        cube->setSelected(true);
        for (KZVertex *vertex : cube->vertices())
            vertex->flags |= KZVertex::Selected;
        armL->setSelected(true);
        solution->setCurrentBone(armL);
        const QString weighted = boneWeightSessionEntries(skin);
        const QMenu *menu = window.findChild<QMenu *>(QStringLiteral("menuBoneWeight"));
        QVERIFY(menu);
        const auto run = [&](const char *text) {
            QAction *action = entry(menu, QLatin1String(text));
            QVERIFY(action && action->isEnabled());
            const int steps = stack->index();
            action->trigger();
            QCOMPARE(stack->index(), steps + 1);
            QCOMPARE(stack->undoText(), QLatin1String(text));
        };
        const auto undo = [&] { QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier); };

        // Normalize: every vertex's weights sum to 1.
        run("Normalize");
        for (int v = 0; v < cube->vertexCount(); ++v) {
            const bool plus = cube->vertexPosition(v).x > 0.0f;
            const float sum = skin->weight({v, 0.0f, plus ? armL : armR})->weight + skin->weight({v, 0.0f, body})->weight;
            QVERIFY(qAbs(sum - 1.0f) < 1e-6f);
        }
        undo();
        QCOMPARE(boneWeightSessionEntries(skin), weighted);

        // Blur (dialog accepted as shown): arm_L's weights level out and reach the -x half.
        run("Blur");
        QCOMPARE(asked.takeLast(), QStringLiteral("Blur"));
        QVERIFY(boneWeightSessionEntries(skin) != weighted);
        undo();
        QCOMPARE(boneWeightSessionEntries(skin), weighted);

        // Tranefer from the +x half: the -x half gets arm_R at 0.6 and upper body at 0.2.
        for (KZVertex *vertex : cube->vertices()) {
            if (vertex->position.x < 0.0f)
                vertex->flags &= quint8(~KZVertex::Selected);
        }
        run("Tranefer");
        QCOMPARE(asked.takeLast(), QStringLiteral("Tranefer"));
        for (int v = 0; v < cube->vertexCount(); ++v) {
            if (cube->vertexPosition(v).x < 0.0f) {
                QCOMPARE(skin->weight({v, 0.0f, armR})->weight, 0.6f);
                QCOMPARE(skin->weight({v, 0.0f, body})->weight, 0.2f);
            }
        }
        undo();
        QCOMPARE(boneWeightSessionEntries(skin), weighted);

        // Select Vertex From Bone with arm_L selected adds the +x half to an empty selection.
        for (KZVertex *vertex : cube->vertices())
            vertex->flags &= quint8(~KZVertex::Selected);
        run("Select Vertex From Bone");
        for (const KZVertex *vertex : cube->vertices())
            QCOMPARE(bool(vertex->flags & KZVertex::Selected), vertex->position.x > 0.0f);
        undo();
        for (const KZVertex *vertex : cube->vertices())
            QVERIFY(!(vertex->flags & KZVertex::Selected));
    }
};

KZ_TEST(tst_KZBoneWeightSession)
#include "tst_kzboneweightsession.moc"
