#include "kzscratchfolder.h"
#include "kztest.h"
#include "kztwousers.h"

#include "scene/kzrecoverycopy.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstring>
#include <memory>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// This user's fallback folder for recovery copies lies in the system's temporary folder, where
// every user can make entries: whatever another user puts at its name after it was checked is never
// searched, locked, read or written.
class tst_KZRecoveryFolder : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<kztest::ScratchFolder> m_application;
    std::unique_ptr<QTemporaryDir> m_temp;
    QByteArray m_tmpBefore;

    QString path(const QString &name) const { return QDir(m_temp->path()).filePath(name); }
    static void writeFile(const QString &file, const QByteArray &bytes)
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(bytes), qint64(bytes.size()));
    }
    static QStringList entries(const QString &folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                                      QDir::Name);
    }
    // A folder open to all at the fallback folder's name, as another user would make it, holding a
    // copy whose side file names this user's document.
    void plantFolder()
    {
        const QString planted = kzrecovery::fallbackFolderPath();
        QVERIFY(QDir().mkdir(planted));
        QCOMPARE(::chmod(QFile::encodeName(planted).constData(), 0777), 0);
        writeFile(planted + "/_backup_.kzm", "planted");
        writeFile(planted + "/_backup_.kzm.origin", path("mine.kzm").toUtf8() + '\n');
    }
private slots:
    void init()
    {
        m_application = std::make_unique<kztest::ScratchFolder>();
        m_temp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_temp->isValid());
        m_tmpBefore = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_temp->path()));
    }
    void cleanup()
    {
        qputenv("TMPDIR", m_tmpBefore);
        m_temp.reset();
        m_application.reset();
    }

    // The folder is checked, then another user's takes its name: missing at the check (nothing to
    // search), or this user's at the check and moved away after it (what the check accepted is
    // what every later use reaches). The planted copy is neither listed nor locked nor read, and a
    // side file written through the checked folder lands in it, not in the planted one.
    void aFolderPutAtTheNameAfterTheCheckIsNeverUsed_data()
    {
        QTest::addColumn<bool>("existed");
        QTest::newRow("missing at the check") << false;
        QTest::newRow("this user's at the check, then moved") << true;
    }
    void aFolderPutAtTheNameAfterTheCheckIsNeverUsed()
    {
        QFETCH(bool, existed);
        const QString name = kzrecovery::fallbackFolderPath();
        if (existed)
            QVERIFY(QDir().mkdir(name) && ::chmod(QFile::encodeName(name).constData(), 0700) == 0);
        const QString folder = kzrecovery::fallbackFolder(false);
        if (existed)
            QVERIFY(QFile::rename(name, path("moved")));
        plantFolder();
        const QStringList planted = entries(name);

        QCOMPARE(kzrecovery::slotsWithCopies(folder), QList<int>());
        QVERIFY(kzrecovery::copiesNewestFirst().isEmpty());
        QVERIFY(kzrecovery::copiesToOffer().isEmpty());
        QVERIFY(kzrecovery::readOrigin(kzrecovery::slotPath(folder, 1)).isEmpty());
        const auto lock = kzrecovery::lockSlot(folder, 1);
        if (existed) {
            QVERIFY(kzrecovery::writeOrigin(kzrecovery::slotPath(folder, 1), path("mine.kzm")));
            QCOMPARE(entries(path("moved")), QStringList({"_backup_.kzm.lock", "_backup_.kzm.origin"}));
            QCOMPARE(kzrecovery::shownPath(kzrecovery::slotPath(folder, 1)), name + "/_backup_.kzm");
        }
        QCOMPARE(entries(name), planted);
        QCOMPARE(folder.isEmpty(), !existed);
        QCOMPARE(kzrecovery::isFolderInPlace(folder), false);
    }

    // The folder cannot be used: the call says why (the cause and the error of the call that
    // failed), and leaves no folder it made behind. Without /proc nothing is made: the folder could
    // not be used through its descriptor.
    void aFolderThatCannotBeUsedSaysWhy_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("reason");
        QTest::addColumn<QString>("cause");   // the message's end
        using Reason = kzrecovery::FolderRefusal::Reason;
        QTest::newRow("no /proc") << "no proc" << int(Reason::NoDescriptorPaths)
                                  << "it can be used safely only through %1, which cannot be reached (%2).";
        QTest::newRow("too many open files") << "no descriptors" << int(Reason::CannotOpen)
                                             << "it cannot be opened (%2).";
        QTest::newRow("the temporary folder is a file") << "temp is a file" << int(Reason::CannotMake)
                                                        << "it cannot be made (%2).";
        QTest::newRow("open to others") << "open" << int(Reason::NotUsersAlone)
                                        << "it is not a folder of this user's alone.";
        QTest::newRow("a link to a folder of this user's") << "link" << int(Reason::NotUsersAlone)
                                                           << "it is not a folder of this user's alone.";
    }
    void aFolderThatCannotBeUsedSaysWhy()
    {
        QFETCH(QString, situation);
        QFETCH(int, reason);
        QFETCH(QString, cause);
        const QString noProc = path("no-proc/self/fd");
        if (situation == "temp is a file") {
            writeFile(path("file"), "file");
            qputenv("TMPDIR", QFile::encodeName(path("file")));
        }
        const QString name = kzrecovery::fallbackFolderPath();
        if (situation == "open") {
            QVERIFY(QDir().mkdir(name));
            QCOMPARE(::chmod(QFile::encodeName(name).constData(), 0777), 0);
        }
        if (situation == "link") {
            QVERIFY(QDir().mkdir(path("mine")));
            QCOMPARE(::chmod(QFile::encodeName(path("mine")).constData(), 0700), 0);
            QVERIFY(QFile::link(path("mine"), name));
        }
        if (situation == "no proc")
            kzrecovery::setDescriptorFolder(noProc);
        struct rlimit files;
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &files), 0);
        if (situation == "no descriptors") {
            // No descriptor at all can be made.
            struct rlimit fewer = files;
            fewer.rlim_cur = 0;
            QCOMPARE(::setrlimit(RLIMIT_NOFILE, &fewer), 0);
        }
        kzrecovery::FolderRefusal why;
        const QString folder = kzrecovery::fallbackFolder(true, &why);
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &files), 0);
        bool refused = false;
        kzrecovery::fallbackFolder(false, &refused);
        const QString text = kzrecovery::refusalText(why);
        kzrecovery::setDescriptorFolder(QString());

        QVERIFY(folder.isEmpty());
        QCOMPARE(int(why.reason), reason);
        const int error = situation == "no proc" ? ENOENT : situation == "no descriptors" ? EMFILE : ENOTDIR;
        const QString detail = std::strerror(error);
        QCOMPARE(text, name + " is not used for recovery copies: "
                           + (situation == "no proc" ? cause.arg(noProc, detail) : cause.arg(detail)));
        QCOMPARE(refused, why.reason == kzrecovery::FolderRefusal::Reason::NotUsersAlone);
        const bool planted = situation == "open" || situation == "link";
        QCOMPARE(QFileInfo(name).exists() || QFileInfo(name).isSymLink(), planted);
    }

    // Another user moves a planted folder (open to all, its side file naming this user's document)
    // in and out of this user's fallback folder's name while this user's program searches for
    // copies and starts: no search lists it and no start offers it. Both run as unprivileged users
    // of their own; needs root to make them.
    void aFolderFlippedInAndOutByAnotherUserIsNeverTaken()
    {
        if (::geteuid() != 0)
            QSKIP("making two users needs root");
        const int victim = kztest::userId(kztest::victimUser());
        const int other = kztest::userId(kztest::otherUser());
        if (victim < 0 || other < 0)
            QSKIP("the users cannot be made");
        if (QProcess::execute("runuser", {"-u", kztest::victimUser(), "--", "test", "-x", KZ_RECOVERY_RACER}) != 0)
            QSKIP("the users cannot run the racer where it was built");
        kztest::TwoUserFolders folders("/tmp/kzrecovery-race-XXXXXX");
        QVERIFY(folders.make(victim));
        const QString temp = folders.temp;
        const QString home = folders.home;
        const QString ms = qEnvironmentVariable("KZ_RECOVERY_RACE_MS", "3000");
        QProcess flipper;
        QProcess searcher;
        flipper.start("runuser", {"-u", kztest::otherUser(), "--", KZ_RECOVERY_RACER, "flip", temp,
                                  QString::number(victim), ms});
        searcher.start("runuser", {"-u", kztest::victimUser(), "--", KZ_RECOVERY_RACER, "search", temp, home, ms});
        const int wait = ms.toInt() + 30000;
        QVERIFY(flipper.waitForFinished(wait) && searcher.waitForFinished(wait));
        const QByteArray flips = flipper.readAllStandardOutput();
        const QByteArray searches = searcher.readAllStandardOutput();
        QVERIFY2(flipper.exitCode() == 0 && searcher.exitCode() == 0,
                 QByteArray::number(flipper.exitCode()) + ' ' + QByteArray::number(searcher.exitCode()) + ' '
                     + flipper.readAllStandardError() + searcher.readAllStandardError());
        const QRegularExpressionMatch flipped = QRegularExpression("^flips (\\d+)").match(QString(flips));
        const QRegularExpressionMatch searched =
            QRegularExpression("^searches (\\d+) listed (\\d+) starts (\\d+) offered (\\d+)").match(QString(searches));
        QVERIFY2(flipped.hasMatch() && searched.hasMatch(), flips + searches);
        qInfo().noquote() << flips.trimmed() << searches.trimmed();
        QVERIFY2(flipped.captured(1).toInt() > 0 && searched.captured(1).toInt() > 100, flips + searches);
        QCOMPARE(searched.captured(2).toInt(), 0);
        QCOMPARE(searched.captured(4).toInt(), 0);
    }
};

KZ_TEST(tst_KZRecoveryFolder)
#include "tst_kzrecoveryfolder.moc"
