/*
 * Checks the reading of VPD pose text on its own, then the effect of whole pose files on a
 * document. The parser tests hand text and a frame straight to KZImportVPD::parse() and compare
 * the keys as strings made by keyText(). The others go through a file and look at the skeleton's
 * keys, the pose and the undo stack. Unlike a VMD motion, which clears the history, a pose adds
 * one step to it and writes its keys at the current frame.
 */
#include "kzfilefixture.h"
#include "kzmotionfixture.h"
#include "kztest.h"

#include "io/kzimportvpd.h"

#include <QUndoStack>

using namespace kzmotion;

namespace {

// The Arm block of a pose file as character animators exchange them.
const char armPose[] =
    "Vocaloid Pose Data file\n"
    "\n"
    "miku.osm;\t\t// parent file\n"
    "1;\t\t\t\t// bone count\n"
    "\n"
    "Bone0{Arm\n"
    "  0.5,0,0;\t\t\t\t// trans x,y,z\n"
    "  0,0,0,1;\t\t// Quaternion x,y,z,w\n"
    "}\n";

// Puts a whole key on one line, so that a mismatch shows all its values. The default of six
// significant digits hides float rounding: 0.7071f prints as 0.7071.
QString keyText(const KZBoneKey &key)
{
    return QStringLiteral("%1@%2:%3,%4,%5|%6,%7,%8,%9")
        .arg(key.name)
        .arg(key.frameno)
        .arg(double(key.position.x))
        .arg(double(key.position.y))
        .arg(double(key.position.z))
        .arg(double(key.rotation.x))
        .arg(double(key.rotation.y))
        .arg(double(key.rotation.z))
        .arg(double(key.rotation.w));
}

} // namespace

// VPD pose files: the text as parsed, and poses applied to a skeleton of the document as steps.
class tst_KZImportVPD : public QObject, private kziotest::FileFixture
{
    Q_OBJECT

    bool import(const QByteArray &bytes)
    {
        KZImportVPD reader;
        return reader.importFile(write(QStringLiteral("pose.vpd"), bytes));
    }

private slots:
    void init() { open(); }
    void cleanup() { close(); }

    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("keys");
        // The frame 4 is the one parse() passes in. The x of 0.5 becomes 5, as positions are
        // scaled by ten.
        QTest::newRow("the Arm block") << armPose << QStringList{"Arm@4:5,0,0|0,0,0,1"};
        // Braces count even behind a comment mark. The block has no line of four numbers, so the
        // rotation stays at 0,0,0,1.
        QTest::newRow("a { inside a comment starts a block")
            << "// see {Arm\n0,0.5,0;\n}\n" << QStringList{"Arm@4:0,5,0|0,0,0,1"};
        QTest::newRow("two { on a line start nothing") << "a{b{c\n1,1,1;\n}\n" << QStringList();
        // A line of four numbers is a rotation, one of three a position. An unclosed block is kept
        // if it has a name and at least one value; the next two rows lack one or the other.
        QTest::newRow("the text ends inside a block with a value")
            << "Bone0{Arm\n0,0,0.7071,0.7071;" << QStringList{"Arm@4:0,0,0|0,0,0.7071,0.7071"};
        QTest::newRow("the text ends inside a block without a value") << "Bone0{Arm\n// nothing\n" << QStringList();
        QTest::newRow("the text ends inside a nameless block") << "Bone0{\n1,2,3;\n" << QStringList();
        // nan, inf and 1e99, which exceeds the float range, count as 0 just like x. The w of this
        // rotation is then 0 and not the 1 a block without a rotation gets.
        QTest::newRow("numbers that do not parse are 0")
            << "B{Arm\nx,1,nan;\n0,inf,0,1e99;\n}\n" << QStringList{"Arm@4:0,10,0|0,0,0,0"};
        // The blank after "Left Arm" stays part of the name, while blanks around numbers are
        // ignored. Leg has no values, but its block is closed, so it yields a key with zero
        // position and default rotation.
        QTest::newRow("CRLF lines, blanks in names kept")
            << "B{Left Arm \r\n 1 , 0 , 0 ;\r\n}\r\nB{Leg\r\n}\r\n"
            << QStringList{"Left Arm @4:10,0,0|0,0,0,1", "Leg@4:0,0,0|0,0,0,1"};
    }
    void parse()
    {
        QFETCH(QString, text);
        QStringList keys;
        for (const KZBoneKey &key : KZImportVPD::parse(text, 4)) {
            QCOMPARE(key.spare, zvm::Vector3(1, 0, 0));
            keys << keyText(key);
        }
        QTEST(keys, "keys");
    }

    // A bone that is not movable takes the rotation and a zero translation.
    void movableBonesTakeTheTranslation_data()
    {
        QTest::addColumn<bool>("movable");
        QTest::addColumn<QString>("key");
        QTest::newRow("movable") << true << "Arm@0:5,0,0|0,0,0,1";
        QTest::newRow("not movable") << false << "Arm@0:0,0,0|0,0,0,1";
    }
    void movableBonesTakeTheTranslation()
    {
        QFETCH(bool, movable);
        KZBoneContainer *skeleton = addSkeleton(m_doc->project(), {QStringLiteral("Arm")}, movable);
        m_doc->solution()->setCurrentNode(skeleton);
        QVERIFY(import(armPose));
        // The frame is left at its default, as this test sets no animation frame and the rows
        // expect the key at 0.
        KZBoneKey probe;
        probe.name = QStringLiteral("Arm");
        QTEST(keyText(skeleton->animation()->key(probe)), "key");
    }

    void aPoseIsOneUndoableStepAtTheCurrentFrame()
    {
        KZBoneContainer *skeleton = addSkeleton(m_doc->project(), {QStringLiteral("Arm"), QStringLiteral("右腕")});
        m_doc->solution()->setCurrentNode(skeleton);
        m_doc->project()->setAnimationFrame(30);
        const int steps = m_doc->stack()->count();
        // Bone names in the file are Shift-JIS, so the second name is encoded before it is joined
        // to the text.
        const QByteArray pose = QByteArray(armPose) + "Bone1{" + shiftJis(QStringLiteral("右腕")) + "\n1,0,0;\n}\n";
        QVERIFY(import(pose));
        QCOMPARE(m_doc->stack()->count(), steps + 1);
        // The stack held steps commands before the import, so the new one has the index steps.
        QCOMPARE(m_doc->stack()->text(steps), QStringLiteral("Import VPD"));
        QCOMPARE(keyLines(skeleton), QStringList({"Arm@30:5,0,0", "右腕@30:10,0,0"}));
        QCOMPARE(skeleton->bone(1)->poseSRT().translation, zvm::Vector3(10, 0, 0));

        // Again, with other values: one further step replaces them.
        QVERIFY(import(QByteArray("B{Arm\n2,0,0;\n}\n")));
        QCOMPARE(m_doc->stack()->count(), steps + 2);
        // The second pose doesn't name 右腕, and that bone keeps its key from the first one.
        QCOMPARE(keyLines(skeleton), QStringList({"Arm@30:20,0,0", "右腕@30:10,0,0"}));
        // Undo has to bring back the overwritten 5, not merely remove the 20. The undo after it
        // removes the keys of the first pose and resets the bone's translation too.
        m_doc->stack()->undo();
        QCOMPARE(keyLines(skeleton), QStringList({"Arm@30:5,0,0", "右腕@30:10,0,0"}));
        m_doc->stack()->undo();
        QCOMPARE(keyLines(skeleton), QStringList());
        QCOMPARE(skeleton->bone(1)->poseSRT().translation, zvm::Vector3());
    }

    // What changes nothing and pushes nothing.
    void nothingToApply_data()
    {
        QTest::addColumn<int>("target");  // 0 no skeleton, 1 the current skeleton, 2 a locked one
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("written");
        QTest::newRow("no bone of the skeleton") << 1 << QByteArray("B{Leg\n1,0,0;\n}\n") << true;
        QTest::newRow("no skeleton") << 0 << QByteArray(armPose) << true;
        QTest::newRow("a locked skeleton") << 2 << QByteArray(armPose) << true;
        QTest::newRow("a missing file") << 1 << QByteArray() << false;
    }
    void nothingToApply()
    {
        QFETCH(int, target);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, written);
        KZBoneContainer *skeleton = target > 0 ? addSkeleton(m_doc->project(), {QStringLiteral("Arm")}) : nullptr;
        if (skeleton)
            m_doc->solution()->setCurrentNode(skeleton);
        // A target of 2 implies a skeleton, so the pointer is not null here.
        if (target == 2)
            skeleton->setLocked(true);
        const int steps = m_doc->stack()->count();
        KZImportVPD reader;
        QVERIFY(!reader.importFile(written ? write(QStringLiteral("pose.vpd"), bytes) : path(QStringLiteral("no.vpd"))));
        // With the return value of false this shows that a refused pose leaves no empty step
        // behind.
        QCOMPARE(m_doc->stack()->count(), steps);
        if (skeleton)
            QCOMPARE(keyLines(skeleton), QStringList());
        if (!written)
            QVERIFY2(status().contains(QStringLiteral("cannot be opened")), qPrintable(status()));
    }
};

KZ_TEST(tst_KZImportVPD)
#include "tst_kzimportvpd.moc"
