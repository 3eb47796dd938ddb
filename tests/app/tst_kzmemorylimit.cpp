#include "io/kzbuildlimitfiles.h"
#include "io/kzmdlfile.h"
#include "kzgriddocument.h"
#include "kztest.h"

#include "io/kzdocumentrecords.h"
#include "io/kznoderecords.h"
#include "scene/kznodetype.h"

#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 MB = qint64(1) << 20;

bool writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

QByteArray readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

// A memory cgroup of the test's own (v1 memory controller or v2) with a limit, removed again by
// the destructor once its processes have ended; invalid where none can be made.
class LimitedGroup
{
public:
    explicit LimitedGroup(qint64 limit)
    {
        QString root;
        if (QDir(QStringLiteral("/sys/fs/cgroup/memory")).exists()) {
            root = QStringLiteral("/sys/fs/cgroup/memory");
        } else if (QFile::exists(QStringLiteral("/sys/fs/cgroup/cgroup.controllers"))) {
            root = QStringLiteral("/sys/fs/cgroup");
            m_v2 = true;
            writeText(root + QStringLiteral("/cgroup.subtree_control"), "+memory");
        }
        if (root.isEmpty())
            return;
        const QString folder = root + QStringLiteral("/kz-limit-test-%1").arg(getpid());
        if (mkdir(folder.toLocal8Bit().constData(), 0755) != 0 && errno != EEXIST)
            return;
        m_folder = folder;
        if (!writeText(folder + (m_v2 ? QStringLiteral("/memory.max") : QStringLiteral("/memory.limit_in_bytes")),
                       QByteArray::number(limit)))
            m_folder.clear();
    }
    ~LimitedGroup()
    {
        if (!m_folder.isEmpty())
            rmdir(m_folder.toLocal8Bit().constData());
    }

    bool isValid() const { return !m_folder.isEmpty(); }
    QString procs() const { return m_folder + QStringLiteral("/cgroup.procs"); }
    // The most the group ever held (v1), or what it holds now (v2).
    qint64 peak() const
    {
        return readText(m_folder + (m_v2 ? QStringLiteral("/memory.current")
                                          : QStringLiteral("/memory.max_usage_in_bytes")))
            .toLongLong();
    }

private:
    QString m_folder;
    bool m_v2 = false;
};

// The program in the group (it joins before it starts), on the X server with GL, its message boxes
// answered and its warnings told, with the extra variables and the arguments given. What it writes
// to stderr is read until it tells told (or two minutes pass, or it ends), then two seconds more:
// whether it still runs then, and what it wrote.
std::pair<bool, QByteArray> runInGroup(const LimitedGroup &group, const QString &home, const QStringList &arguments,
                                       const QProcessEnvironment &extra, const QByteArray &told)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("KAZUV_HOME"), home);
    env.insert(QStringLiteral("KZ_TEST_CLOSE_DIALOGS"), QStringLiteral("1"));
    env.insert(QStringLiteral("KZ_TEST_ACCEPT_DIALOGS"), QStringLiteral("1"));
    env.insert(QStringLiteral("KZ_TEST_ANNOUNCE"), QStringLiteral("1"));
    env.insert(extra);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("/bin/sh"),
                  QStringList{QStringLiteral("-c"), QStringLiteral("echo $$ > \"$1\" && shift && exec \"$@\""),
                              QStringLiteral("sh"), group.procs(), QStringLiteral(KZ_APP_EXECUTABLE)}
                      + arguments);
    QByteArray errors;
    QElapsedTimer clock;
    clock.start();
    while (!errors.contains(told) && clock.elapsed() < 120000 && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
        errors += process.readAllStandardError();
    }
    clock.restart();
    while (clock.elapsed() < 2000 && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
        errors += process.readAllStandardError();
    }
    const bool alive = process.state() != QProcess::NotRunning;
    process.kill();
    process.waitForFinished();
    errors += process.readAllStandardError();
    return {alive, errors};
}


} // namespace

// The real program inside a memory cgroup of its own, with no other limit: the kernel would kill
// it outright past the group's limit, so a document that does not fit must be refused (or not
// drawn) with a message while the program and its window stay. What the program tells is checked,
// not the group's peak (the kernel keeps that below the limit whatever the program does): it
// read the group's limit (the room it says is left lies below it) and refused what needs more.
class tst_KZMemoryLimit : public QObject
{
    Q_OBJECT
private slots:
    void aDocumentPastTheGroupsLimitLeavesTheProgramAlive_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QByteArray>("told");
        QTest::newRow("a grid too large to open") << QStringLiteral("grid") << QByteArray("Not enough memory to open");
        // Its guides open; their two million vertices of tubes are not built.
        QTest::newRow("10,000 hair strands at level 16") << QStringLiteral("hair") << QByteArray("Strand is not built");
    }
    void aDocumentPastTheGroupsLimitLeavesTheProgramAlive()
    {
        QFETCH(QString, document);
        QFETCH(QByteArray, told);
        const qint64 limit = 300 * MB;
        LimitedGroup group(limit);
        if (!group.isValid())
            QSKIP("no memory cgroup can be made here");
        QTemporaryDir home;
        const QString file = QDir(home.path()).filePath(document + QStringLiteral(".kzm"));
        if (document == QLatin1String("grid")) {
            QVERIFY(kztest::writeGridDocument(file, 700));
        } else {
            QFile out(file);
            const QByteArray bytes = kzbuildlimitfiles::manyStrandsHairFile();
            QVERIFY(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
        }

        const auto [alive, errors] = runInGroup(group, home.path(), {file}, QProcessEnvironment(), told);
        QVERIFY2(alive, errors.right(2000).constData());
        QVERIFY2(errors.contains(told), errors.right(2000).constData());
        QVERIFY2(!errors.contains("Not enough memory to draw"), errors.right(2000).constData());
        // A refusal for memory names the room the program measured: below the group's limit, and
        // less than what the document needs.
        const QRegularExpression numbers(QStringLiteral("needs about ([0-9,]+) MB, and ([0-9,]+) MB are left"));
        const QRegularExpressionMatch match = numbers.match(QString::fromLocal8Bit(errors));
        if (document == QLatin1String("grid")) {
            QVERIFY2(match.hasMatch(), errors.right(2000).constData());
            const qint64 needed = match.captured(1).remove(QLatin1Char(',')).toLongLong();
            const qint64 left = match.captured(2).remove(QLatin1Char(',')).toLongLong();
            QVERIFY2(left < limit / MB && left < needed, qPrintable(match.captured(0)));
        }
    }

    // An MDL of a 6,000 x 6,000 skin (a 36 MB file that Assimp holds as 180 MB, its skin expanded
    // to four bytes a texel) imported through Import > .fbx in a group of 400 MB: what Assimp will
    // hold is measured before it reads the file and the skin is copied only as large as fits, so
    // the program refuses the file or imports it, and stays.
    void anMdlWithALargeSkinLeavesTheProgramAlive()
    {
        const qint64 limit = 400 * MB;
        LimitedGroup group(limit);
        if (!group.isValid())
            QSKIP("no memory cgroup can be made here");
        QTemporaryDir home;
        const QString file = QDir(home.path()).filePath(QStringLiteral("skin.mdl"));
        {
            QFile out(file);
            const QByteArray bytes = kztest::mdlBytes(6000, 6000);
            QVERIFY(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
        }
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("KZ_TEST_IMPORT_FBX"), file);
        const QByteArray told("kz-test: imported: ");
        const auto [alive, errors] = runInGroup(group, home.path(), {}, extra, told);
        QVERIFY2(alive, errors.right(2000).constData());
        QVERIFY2(errors.contains(told), errors.right(2000).constData());
        // Refused for memory, or imported with its skin (scaled down to what fits, or as it is):
        // never a skin looked for as a file.
        QVERIFY2(!errors.contains("Texture not found"), errors.right(2000).constData());
    }

    // A binary STL of 100 MB (two million triangles) imported through Import > .fbx in a group of
    // 400 MB: Assimp alone holds 3.4 times the file while it reads it, and the document made of
    // its scene beside it as much again, far past the group's limit. What the read will hold is
    // counted before Assimp reads the file: the import is refused with its message, and the
    // program stays.
    void aLargeBinaryStlIsRefusedAndTheProgramStays()
    {
        const qint64 limit = 400 * MB;
        LimitedGroup group(limit);
        if (!group.isValid())
            QSKIP("no memory cgroup can be made here");
        QTemporaryDir home;
        const QString file = QDir(home.path()).filePath(QStringLiteral("large.stl"));
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            const quint32 triangles = 2000000;
            QByteArray header(80, ' ');
            header.append(reinterpret_cast<const char *>(&triangles), 4);
            QVERIFY(out.write(header) == 84);
            // Rows of 1,000 triangles along a strip, 50 bytes each: normal, three corners, no attribute.
            QByteArray row(1000 * 50, '\0');
            for (quint32 r = 0; r < triangles / 1000; ++r) {
                for (int t = 0; t < 1000; ++t) {
                    const float corners[12] = {0, 0, 1, float(t), float(r), 0, float(t + 1), float(r), 0, float(t), float(r + 1), 0};
                    std::memcpy(row.data() + t * 50, corners, sizeof corners);
                }
                QVERIFY(out.write(row) == row.size());
            }
        }
        QCOMPARE(QFileInfo(file).size(), qint64(100000084));
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("KZ_TEST_IMPORT_FBX"), file);
        const QByteArray told("kz-test: imported: ");
        const auto [alive, errors] = runInGroup(group, home.path(), {}, extra, told);
        QVERIFY2(alive, errors.right(2000).constData());
        QVERIFY2(errors.contains("kz-test: imported: large.stl cannot be imported: not enough memory: reading it takes about "),
                 errors.right(2000).constData());
    }
};

KZ_TEST(tst_KZMemoryLimit)
#include "tst_kzmemorylimit.moc"
