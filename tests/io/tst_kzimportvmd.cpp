/*
 * Writes VMD motions built in memory to disk, imports them into skeletons of a fresh document and
 * compares the stored keys, frame range, undo history, pose and messages with what is expected.
 * import() takes the bytes through a file to the reader, and stored() fetches one resulting key by
 * bone name and frame. Functions ending in _data supply rows for the test of the same name, which
 * Qt runs once per row. init() and cleanup() surround each row, so document state and recorded
 * dialogs don't pass from one to the next.
 */
#include "kzfilefixture.h"
#include "kzmessagecatcher.h"
#include "kzmotionfixture.h"
#include "kzscripteddialogs.h"
#include "kztest.h"

#include "io/kzimportvmd.h"

#include <QUndoStack>

#include <algorithm>
#include <limits>

using namespace kzmotion;

// VMD motions written by the test, imported into skeletons of the document.
class tst_KZImportVMD : public QObject, private kziotest::FileFixture
{
    Q_OBJECT

    std::unique_ptr<KZScriptedDialogs> m_dialogs;

    // The file name is fixed because the expected messages start with it. Returns the reader's
    // verdict: true for an import, false for a refusal.
    bool import(const QByteArray &bytes)
    {
        KZImportVMD reader;
        return reader.importFile(write(QStringLiteral("motion.vmd"), bytes));
    }
    KZBoneKey stored(const KZBoneContainer *container, const QString &name, quint32 frame) const
    {
        KZBoneKey probe;
        probe.name = name;
        probe.frameno = frame;
        return container->animation()->key(probe);
    }

private slots:
    void init()
    {
        open();
        // A new object for each row, so that a box recorded by an earlier one can't satisfy a
        // later comparison of asked.
        m_dialogs = std::make_unique<KZScriptedDialogs>();
    }
    void cleanup()
    {
        m_dialogs.reset();
        close();
    }

    void keyFieldsAreStoredAsTheDocumentReadsThem()
    {
        KZBoneContainer *skeleton = addSkeleton(m_doc->project(), {QStringLiteral("arm")});
        VmdKey key = vmdKey(QStringLiteral("arm"), 7);
        const float position[3] = {1, 2, 3};
        // The squares add up to 0.95, so this is no unit quaternion, and the comparisons below
        // would also fail if the import normalized rotations.
        const float rotation[4] = {0.1f, 0.2f, 0.3f, 0.9f};
        std::copy(position, position + 3, key.position);
        std::copy(rotation, rotation + 4, key.rotation);
        QVERIFY(import(vmdBytes({key})));
        const KZBoneKey k = stored(skeleton, QStringLiteral("arm"), 7);
        QCOMPARE(k.frameno, 7u);
        // Positions are stored at ten times the file's value: 1, 2, 3 becomes 10, 20, 30.
        // Rotations are not scaled.
        QCOMPARE(k.position, zvm::Vector3(10, 20, 30));
        QCOMPARE(k.rotation.x, 0.1f);
        QCOMPARE(k.rotation.y, 0.2f);
        QCOMPARE(k.rotation.z, 0.3f);
        QCOMPARE(k.rotation.w, 0.9f);
    }

    // Each of the sixteen curve values comes from one byte of the 64.
    void curvePlacesComeFromTheirBytes_data()
    {
        QTest::addColumn<int>("place");
        QTest::addColumn<int>("byte");
        // The index is the place in interpolation, the value is the byte in the key's curves.
        // Place 6, for example, belongs to curve 6 / 4 = 1 (Y) and point 6 % 4 = 2 (y1), and is
        // read from byte 5.
        const int bytes[16] = {0, 8, 4, 12, 1, 9, 5, 13, 2, 10, 6, 14, 48, 11, 7, 15};
        const char *curves[4] = {"X", "Y", "Z", "rotation"};
        const char *points[4] = {"x1", "x2", "y1", "y2"};
        for (int i = 0; i < 16; ++i)
            QTest::addRow("%s %s from byte %d", curves[i / 4], points[i % 4], bytes[i]) << i << bytes[i];
    }
    void curvePlacesComeFromTheirBytes()
    {
        QFETCH(int, place);
        QFETCH(int, byte);
        KZBoneContainer *skeleton = addSkeleton(m_doc->project(), {QStringLiteral("arm")});
        VmdKey key = vmdKey(QStringLiteral("arm"), 0);
        // One byte carries 127, stored as 1.0, and the other fifteen places must be 0. This
        // catches a place that reads the wrong byte as well as a byte that feeds a second place.
        key.curves[byte] = 127;
        QVERIFY(import(vmdBytes({key})));
        const KZBoneKey k = stored(skeleton, QStringLiteral("arm"), 0);
        for (int i = 0; i < 16; ++i)
            QCOMPARE(k.interpolation[i], i == place ? 1.0f : 0.0f);
    }

    void curveValues_data()
    {
        QTest::addColumn<int>("byte");
        QTest::addColumn<float>("value");
        // A byte is divided by 127, so 20 gives about 0.15748. As signed bytes 0x80 and 0xff are
        // -128 and -1; they must come out as 0, neither below 0 nor above 1.
        QTest::newRow("20") << 20 << 0.15748f;
        QTest::newRow("127") << 127 << 1.0f;
        QTest::newRow("0x80") << 0x80 << 0.0f;
        QTest::newRow("0xff") << 0xff << 0.0f;
        QTest::newRow("0") << 0 << 0.0f;
    }
    void curveValues()
    {
        QFETCH(int, byte);
        QFETCH(float, value);
        KZBoneContainer *skeleton = addSkeleton(m_doc->project(), {QStringLiteral("arm")});
        VmdKey key = vmdKey(QStringLiteral("arm"), 0);
        key.curves[0] = char(byte);
        QVERIFY(import(vmdBytes({key})));
        QVERIFY(qAbs(stored(skeleton, QStringLiteral("arm"), 0).interpolation[0] - value) < 1e-5f);
    }

    // The keys of bones the skeleton lacks are dropped and counted in the status line and the
    // log; the range still covers them; the skeleton is posed at frame 0 and the history is empty.
    void motionReplacesTheKeysOfMatchingBones()
    {
        kztest::MessageCatcher log;
        KZBoneContainer *skeleton = addSkeleton(m_doc->project(), {QStringLiteral("arm"), QStringLiteral("腕")});
        // Puts a step on the history; without it, the count of 0 after the import would prove
        // nothing.
        m_doc->solution()->pushCommand(new addBoneCommand(skeleton, skeleton->createBone(), nullptr));
        KZBoneKey old;
        old.name = QStringLiteral("arm");
        // No key of the motion lies at frame 500, so this one disappears only if old keys are
        // cleared and not just overwritten frame by frame.
        old.frameno = 500;
        skeleton->animation()->addKey(old);
        // The third argument is the x position, so 2.0 is stored as 20. The highest frame belongs
        // to tail, whose key is dropped: the range of 90 must come from the whole motion.
        const QList<VmdKey> keys = {vmdKey(QStringLiteral("arm"), 0, 2.0f), vmdKey(QStringLiteral("arm"), 40, 4.0f),
                                    vmdKey(QStringLiteral("tail"), 90, 1.0f), vmdKey(QStringLiteral("腕"), 10, 1.0f)};
        QVERIFY(import(vmdBytes(keys)));
        QCOMPARE(keyLines(skeleton),
                 QStringList({"arm@0:20,0,0", "arm@40:40,0,0", "腕@10:10,0,0"}));
        const QString note = QStringLiteral("motion.vmd: 1 bone key(s) for 1 bone(s) the skeleton lacks were left out.");
        QVERIFY2(status().contains(note), qPrintable(status()));
        QVERIFY(log.contains(note));
        QCOMPARE(m_doc->solution()->maxFrame(), 90u);
        QCOMPARE(m_doc->stack()->count(), 0);
        QVERIFY(m_doc->solution()->isModified());
        KZBone *arm = skeleton->bone(0);
        QCOMPARE(arm->poseSRT().translation, zvm::Vector3(20, 0, 0));

        // A second import leaves one set.
        QVERIFY(import(vmdBytes(keys)));
        QCOMPARE(keyLines(skeleton).size(), 3);
    }

    // The two bones share one track, as tracks are looked up by name. It is bound to bone(1),
    // which also takes the pose of frame 0.
    void twoBonesOfOneNameTakeTheKeysOnTheLaterOne()
    {
        KZBoneContainer *skeleton = addSkeleton(m_doc->project(), {QStringLiteral("arm"), QStringLiteral("arm")});
        QVERIFY(import(vmdBytes({vmdKey(QStringLiteral("arm"), 0, 1.0f)})));
        const KZBoneKeyTrack *track = skeleton->animation()->track(QStringLiteral("arm"));
        QVERIFY(track);
        QCOMPARE(track->bone, skeleton->bone(1));
        QCOMPARE(skeleton->bone(1)->poseSRT().translation, zvm::Vector3(10, 0, 0));
    }

    // The current skeleton takes the motion; without one, the first of the node tree.
    void theCurrentSkeletonComesFirst()
    {
        KZBoneContainer *first = addSkeleton(m_doc->project(), {QStringLiteral("arm")});
        KZBoneContainer *second = addSkeleton(m_doc->project(), {QStringLiteral("arm")});
        m_doc->solution()->setCurrentNode(second);
        QVERIFY(import(vmdBytes({vmdKey(QStringLiteral("arm"), 3)})));
        QCOMPARE(keyLines(first).size(), 0);
        QCOMPARE(keyLines(second).size(), 1);
        // The import cleared the current node.
        QVERIFY(import(vmdBytes({vmdKey(QStringLiteral("arm"), 3)})));
        QCOMPARE(keyLines(first).size(), 1);
    }

    void keysWithNonFiniteNumbersAreLeftOut()
    {
        KZBoneContainer *skeleton = addSkeleton(m_doc->project(), {QStringLiteral("arm")});
        VmdKey bad = vmdKey(QStringLiteral("arm"), 60);
        bad.rotation[1] = std::numeric_limits<float>::quiet_NaN();
        // 3e38 is a finite float, but ten times that passes the float limit of about 3.4e38 and
        // becomes infinite. The check therefore has to cover the scaled position.
        VmdKey huge = vmdKey(QStringLiteral("arm"), 70, 3e38f);
        kztest::MessageCatcher log;
        QVERIFY(import(vmdBytes({vmdKey(QStringLiteral("arm"), 5), bad, huge})));
        QCOMPARE(keyLines(skeleton), QStringList({"arm@5:0,0,0"}));
        QCOMPARE(m_doc->solution()->maxFrame(), 70u);
        const QString note = QStringLiteral("motion.vmd: 2 bone key(s) with non-finite numbers were left out.");
        QVERIFY2(status().contains(note), qPrintable(status()));
        QVERIFY(log.contains(note));
    }

    // A refused motion changes nothing: keys, history and range stay; the user is told why.
    void refusals_data()
    {
        QTest::addColumn<int>("skeleton");  // 0 none, 1 without bones, 2 with bones
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("shown");
        QList<VmdKey> twelve;
        for (int i = 0; i < 12; ++i)
            twelve << vmdKey(QStringLiteral("arm"), quint32(i));
        const QByteArray whole = vmdBytes(twelve);
        // The blank at the start belongs to the text: box is compared exactly, while shown only
        // has to occur somewhere in the status.
        QTest::newRow("no skeleton") << 0 << whole << true << " RootBone not found." << "";
        QTest::newRow("a skeleton without bones") << 1 << whole << true << "BoneNode doesn't exist." << "";
        QTest::newRow("a missing file") << 2 << QByteArray() << false << "" << "cannot be opened";
        QTest::newRow("40 bytes") << 2 << whole.left(40) << true << "" << "shorter than its 54-byte header";
        // The header's count is set apart from the twelve keys that follow. It is the largest
        // 32-bit value, so a byte size worked out from it in 32 bits would wrap.
        QTest::newRow("a count of 2^32-1") << 2 << vmdBytes(twelve, 0xffffffffLL) << true << ""
                                           << "announces 4294967295 bone keys";
        // Nine whole keys and 50 bytes of the tenth remain, so the room rounds down to 9. The
        // motion is refused, not imported as far as it goes.
        QTest::newRow("cut inside the tenth key")
            << 2 << whole.left(KZImportVMD::HeaderSize + 9 * KZImportVMD::KeySize + 50) << true << ""
            << "room for 9";
        QTest::newRow("keys of bones the skeleton lacks only")
            << 2 << vmdBytes({vmdKey(QStringLiteral("tail"), 3), vmdKey(QStringLiteral("ear"), 4)}) << true << ""
            << "motion.vmd: 2 bone key(s) for 2 bone(s) the skeleton lacks were left out. motion.vmd was not "
               "imported: none of its bone keys applies to a bone of the skeleton. The skeleton keeps its keys.";
    }
    void refusals()
    {
        QFETCH(int, skeleton);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, written);
        QFETCH(QString, box);
        QFETCH(QString, shown);
        KZBoneContainer *container = nullptr;
        if (skeleton > 0)
            container = addSkeleton(m_doc->project(), skeleton == 2 ? QStringList{QStringLiteral("arm")} : QStringList());
        // Gives the skeleton a key and the history a step, so that a refusal that cleared either
        // one would be noticed.
        if (skeleton == 2) {
            KZBoneKey old;
            old.name = QStringLiteral("arm");
            old.frameno = 500;
            container->animation()->addKey(old);
            container->animation()->bindBones();
            m_doc->solution()->pushCommand(new addBoneCommand(container, container->createBone(), nullptr));
        }
        const QStringList keys = container ? keyLines(container) : QStringList();
        const int steps = m_doc->stack()->count();
        // 1000 differs from the last frame of the motions in the rows, 11 for the twelve keys, so
        // a range taken over from the file would show. It is set before the modified flag is read,
        // which leaves the import as the one thing that can change the flag.
        m_doc->solution()->setMaxFrame(1000);
        const bool modified = m_doc->solution()->isModified();
        const QString file = written ? write(QStringLiteral("motion.vmd"), bytes) : path(QStringLiteral("none.vmd"));

        // import() would write the file first, but the row of the missing file needs a path with
        // nothing behind it.
        KZImportVMD reader;
        QVERIFY(!reader.importFile(file));

        if (container)
            QCOMPARE(keyLines(container), keys);
        QCOMPARE(m_doc->stack()->count(), steps);
        QCOMPARE(m_doc->solution()->maxFrame(), 1000u);
        QCOMPARE(m_doc->solution()->isModified(), modified);
        // The two rows about the skeleton expect a message box, the others a text in the status.
        // Where box is empty, no dialog at all may have been recorded.
        QCOMPARE(m_dialogs->asked, box.isEmpty() ? QStringList() : QStringList("message: " + box));
        if (!shown.isEmpty())
            QVERIFY2(status().contains(shown), qPrintable(status()));
    }
};

KZ_TEST(tst_KZImportVMD)
#include "tst_kzimportvmd.moc"
