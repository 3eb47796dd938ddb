/*
 * Checks a set of on/off flags that can be reached through an enum, with flag and setFlag, or as
 * plain bool members, and that are stored as one byte each. The position of a flag in the file is
 * tested separately from its enum value, because the byte order is what saved documents depend on.
 * Several flags are on by default, so tests that need to see one flag alone switch all of them off
 * first.
 */
#include "kztest.h"

#include "scene/kzenvironment.h"

#include <QDataStream>

namespace {
QByteArray written(const KZEnvironment &env)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    env.write(out);
    return data;
}

void setAll(KZEnvironment &env, bool on)
{
    // Relies on the enum values running from 0 to FlagCount - 1 without a gap.
    for (int f = 0; f < KZEnvironment::FlagCount; ++f)
        env.setFlag(KZEnvironment::Flag(f), on);
}
} // namespace

// Lets the enum be stored in a QVariant, which addColumn and QFETCH need. The macro has to stand
// at global scope, so it comes after the unnamed namespace.
Q_DECLARE_METATYPE(KZEnvironment::Flag)

class tst_KZEnvironment : public QObject
{
    Q_OBJECT
private slots:
    void defaults_data();
    void defaults();
    void flagMatchesItsMember();
    void fileOrder_data();
    void fileOrder();
    void readRestoresWrittenFlags();
    void truncatedReadChangesNothing();
};

void tst_KZEnvironment::defaults_data()
{
    QTest::addColumn<KZEnvironment::Flag>("flag");
    QTest::addColumn<bool>("on");
    QTest::newRow("Unselected Elements") << KZEnvironment::UnselectedElements << false;
    QTest::newRow("Texture") << KZEnvironment::Texture << true;
    QTest::newRow("Current mod Edge") << KZEnvironment::CurrentModEdge << true;
    QTest::newRow("UV Texture") << KZEnvironment::UVTexture << true;
    QTest::newRow("Outline") << KZEnvironment::Outline << true;
    QTest::newRow("Flat Texture") << KZEnvironment::FlatTexture << false;
    QTest::newRow("Overwrite Faces") << KZEnvironment::OverwriteFaces << false;
    QTest::newRow("Culling current only") << KZEnvironment::CullingCurrentOnly << true;
    QTest::newRow("RigidBody") << KZEnvironment::RigidBody << true;
    QTest::newRow("Joint") << KZEnvironment::Joint << true;
    QTest::newRow("Bone Polygon") << KZEnvironment::BonePolygon << true;
}

void tst_KZEnvironment::defaults()
{
    QFETCH(KZEnvironment::Flag, flag);
    QFETCH(bool, on);
    KZEnvironment env;
    QCOMPARE(env.flag(flag), on);

    // Moves the flag off its default first; otherwise a reset that did nothing would pass.
    env.setFlag(flag, !on);
    QCOMPARE(env.flag(flag), !on);
    env.reset();
    QCOMPARE(env.flag(flag), on);
}

void tst_KZEnvironment::flagMatchesItsMember()
{
    KZEnvironment env;
    setAll(env, false);
    // Written through the members and read through the enum, so a flag mapped to the wrong member
    // shows up as a missing or an extra true.
    env.overwriteFaces = true;
    env.bonePolygon = true;
    for (int f = 0; f < KZEnvironment::FlagCount; ++f) {
        const bool expected = f == KZEnvironment::OverwriteFaces || f == KZEnvironment::BonePolygon;
        QCOMPARE(env.flag(KZEnvironment::Flag(f)), expected);
    }
    // The opposite direction: set through the enum, read from the member.
    env.setFlag(KZEnvironment::UnselectedElements, true);
    QVERIFY(env.unselectedElements);
}

void tst_KZEnvironment::fileOrder_data()
{
    QTest::addColumn<KZEnvironment::Flag>("flag");
    QTest::addColumn<int>("position");
    QTest::newRow("Texture first") << KZEnvironment::Texture << 0;
    QTest::newRow("Current mod Edge") << KZEnvironment::CurrentModEdge << 1;
    QTest::newRow("UV Texture") << KZEnvironment::UVTexture << 2;
    QTest::newRow("Outline") << KZEnvironment::Outline << 3;
    QTest::newRow("Flat Texture") << KZEnvironment::FlatTexture << 4;
    QTest::newRow("Overwrite Faces") << KZEnvironment::OverwriteFaces << 5;
    QTest::newRow("Culling current only") << KZEnvironment::CullingCurrentOnly << 6;
    QTest::newRow("RigidBody") << KZEnvironment::RigidBody << 7;
    QTest::newRow("Joint") << KZEnvironment::Joint << 8;
    QTest::newRow("Unselected Elements after Joint") << KZEnvironment::UnselectedElements << 9;
    QTest::newRow("Bone Polygon last") << KZEnvironment::BonePolygon << 10;
}

void tst_KZEnvironment::fileOrder()
{
    QFETCH(KZEnvironment::Flag, flag);
    QFETCH(int, position);
    KZEnvironment env;
    setAll(env, false);
    env.setFlag(flag, true);

    // One byte per flag, with a single 1 at the expected place: Outline at position 3 gives
    // 00000001 followed by seven zero bytes. Comparing as hex keeps a failure readable.
    QByteArray expected(KZEnvironment::FlagCount, '\0');
    expected[position] = '\1';
    QCOMPARE(written(env).toHex(), expected.toHex());
}

void tst_KZEnvironment::readRestoresWrittenFlags()
{
    // A document saved with "Overwrite Faces" on and "Texture" off opens that way.
    KZEnvironment saved;
    saved.overwriteFaces = true;
    saved.texture = false;
    const QByteArray data = written(saved);
    // Byte 0 is the texture flag switched off and byte 5 the overwriteFaces flag switched on.
    // Bytes 4 and 9, flat texture and unselected elements, are 0 by default, and the rest are 1.
    QCOMPARE(data.toHex(), QByteArray("0001010100010101010001"));

    // Starts from the defaults, which differ from the saved set in two flags, so a read that
    // stored nothing would fail below.
    KZEnvironment opened;
    QDataStream in(data);
    QVERIFY(opened.read(in));
    for (int f = 0; f < KZEnvironment::FlagCount; ++f)
        QCOMPARE(opened.flag(KZEnvironment::Flag(f)), saved.flag(KZEnvironment::Flag(f)));
}

void tst_KZEnvironment::truncatedReadChangesNothing()
{
    KZEnvironment env;
    setAll(env, false);
    // One flag on and the rest off matches neither the defaults nor the incoming bytes, so a reset
    // or a partial store would be noticed.
    env.joint = true;
    const QByteArray all(KZEnvironment::FlagCount, '\1');
    // Five of the eleven bytes are there, all 1. A read that stored each flag as it arrived would
    // switch on texture to flat texture before failing, so the values must be stored only once all
    // have been read.
    QDataStream in(all.left(5));
    QVERIFY(!env.read(in));
    for (int f = 0; f < KZEnvironment::FlagCount; ++f)
        QCOMPARE(env.flag(KZEnvironment::Flag(f)), f == KZEnvironment::Joint);
}

KZ_TEST(tst_KZEnvironment)
#include "tst_kzenvironment.moc"
