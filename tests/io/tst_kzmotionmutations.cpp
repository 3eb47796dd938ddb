/*
 * Feeds damaged copies of a valid motion and a valid pose to the two importers and checks that
 * each one is either taken completely or leaves the document as it was. The motion test keeps what
 * it imports, so later runs start from the keys of the last success. The pose test undoes each
 * success, so its runs all start from a skeleton without keys.
 */
#include "kzfilefixture.h"
#include "kzmutator.h"
#include "kzmotionfixture.h"
#include "kzscripteddialogs.h"
#include "kztest.h"

#include "io/kzimportvmd.h"
#include "io/kzimportvpd.h"

#include <QUndoStack>

using namespace kzmotion;

namespace {

const QStringList motionBones = {QStringLiteral("センター"), QStringLiteral("右腕"), QStringLiteral("左ひざ"),
                                 QStringLiteral("head")};

QByteArray fixtureMotion()
{
    QList<VmdKey> keys;
    // The keys go round the four bones, three for each, at frames 0 to 77. Key 5, for example,
    // belongs to bone 5 % 4 = 1 at frame 35.
    for (int i = 0; i < 12; ++i) {
        VmdKey key = vmdKey(motionBones.at(i % motionBones.size()), quint32(i * 7), float(i));
        key.rotation[0] = 0.1f * float(i);
        // The values reach 63 * 3 + 11 = 200, so the curves hold bytes on both sides of 127.
        for (int b = 0; b < 64; ++b)
            key.curves[b] = char(b * 3 + i);
        keys << key;
    }
    return vmdBytes(keys);
}

QByteArray fixturePose()
{
    // The bone count of 4 is written out here and has to follow motionBones if that list changes.
    QByteArray text = "Vocaloid Pose Data file\r\n\r\nmodel.osm;\t\t// parent\r\n4;\r\n\r\n";
    for (int i = 0; i < motionBones.size(); ++i) {
        text += "Bone" + QByteArray::number(i) + "{" + shiftJis(motionBones.at(i)) + "\r\n";
        text += "  " + QByteArray::number(i * 0.5) + ",0,1;\t\t// trans x,y,z\r\n";
        text += "  0,0.7071,0,0.7071;\t\t// Quaternion x,y,z,w\r\n}\r\n\r\n";
    }
    return text;
}

} // namespace

// Seeded truncations and byte flips of a motion and a pose (KZ_MUTATION_RUNS multiplies the runs):
// each import is complete or refused cleanly, the skeleton's keys and the history unchanged.
class tst_KZMotionMutations : public QObject, private kziotest::FileFixture
{
    Q_OBJECT

    std::unique_ptr<KZScriptedDialogs> m_dialogs;
    KZMutator m_mutator{20261215};

private slots:
    void init()
    {
        open();
        m_dialogs = std::make_unique<KZScriptedDialogs>();
        // Seeding again before each test makes its mutations independent of which tests ran before
        // it.
        m_mutator.seed(20261215);
    }
    void cleanup()
    {
        m_dialogs.reset();
        close();
    }

    void mutatedMotionsImportWholeOrNotAtAll()
    {
        KZBoneContainer *skeleton = addSkeleton(m_doc->project(), motionBones);
        const QByteArray original = fixtureMotion();
        const QString file = path(QStringLiteral("mutated.vmd"));
        for (int run = 0; run < KZMutator::runs(300); ++run) {
            const QByteArray bytes = m_mutator.mutate(original, run);
            // Without this check a failed write would go unnoticed, and the import would read the
            // file of the run before.
            QVERIFY(!write(QStringLiteral("mutated.vmd"), bytes).isEmpty());
            const QStringList before = keyLines(skeleton);
            const int steps = m_doc->stack()->count();
            KZImportVMD reader;
            const bool imported = reader.importFile(file);
            // Parsing the same bytes apart from the document gives the keys and last frame to
            // measure the import against.
            KZVmdMotion motion;
            const bool parsed = KZImportVMD::parse(bytes, motion);
            QCOMPARE(imported, parsed);
            if (KZMutator::truncates(run))
                QVERIFY2(!imported, qPrintable(QStringLiteral("run %1 kept %2 bytes").arg(run).arg(bytes.size())));
            if (imported) {
                // This is an upper limit only: a flipped byte can change a name, so that the key
                // no longer matches, or move a key onto the frame of another.
                int matching = 0;
                for (const KZBoneKey &key : qAsConst(motion.keys))
                    matching += motionBones.contains(key.name) ? 1 : 0;
                // Keys of one bone and frame collapse into one.
                QVERIFY(keyLines(skeleton).size() <= matching);
                QCOMPARE(m_doc->solution()->maxFrame(), motion.lastFrame);
                QCOMPARE(m_doc->stack()->count(), 0);
                // A step, so that the next refusal shows it keeps the history.
                m_doc->solution()->pushCommand(new addBoneCommand(skeleton, skeleton->createBone(), nullptr));
            } else {
                QVERIFY2(keyLines(skeleton) == before, qPrintable(QStringLiteral("run %1").arg(run)));
                QCOMPARE(m_doc->stack()->count(), steps);
            }
        }
    }

    void mutatedPosesApplyWholeOrNotAtAll()
    {
        KZBoneContainer *skeleton = addSkeleton(m_doc->project(), motionBones);
        m_doc->solution()->setCurrentNode(skeleton);
        m_doc->project()->setAnimationFrame(12);
        const QByteArray original = fixturePose();
        const QString file = path(QStringLiteral("mutated.vpd"));
        int applied = 0;
        for (int run = 0; run < KZMutator::runs(300); ++run) {
            const QByteArray bytes = m_mutator.mutate(original, run);
            QVERIFY(!write(QStringLiteral("mutated.vpd"), bytes).isEmpty());
            const QStringList before = keyLines(skeleton);
            // index() is used because an undone step stays on the stack until the next push
            // replaces it. After one success and its undo the count is 1 and the index 0; the next
            // success leaves the count at 1 but moves the index to 1.
            const int steps = m_doc->stack()->index();
            KZImportVPD reader;
            // Truncated poses are not expected to fail, since the parser accepts text that ends
            // inside a block.
            if (reader.importFile(file)) {
                ++applied;
                // One step, and its undo gives the keys back.
                QCOMPARE(m_doc->stack()->index(), steps + 1);
                for (const QString &line : keyLines(skeleton))
                    QVERIFY2(line.contains(QStringLiteral("@12:")), qPrintable(line));
                m_doc->stack()->undo();
                QVERIFY2(keyLines(skeleton) == before, qPrintable(QStringLiteral("run %1").arg(run)));
            } else {
                QVERIFY2(keyLines(skeleton) == before, qPrintable(QStringLiteral("run %1").arg(run)));
                QCOMPARE(m_doc->stack()->index(), steps);
            }
        }
        // If every pose were refused, the loop would pass without having tested a single step or
        // undo.
        QVERIFY(applied > 0);
    }
};

KZ_TEST(tst_KZMotionMutations)
#include "tst_kzmotionmutations.moc"
