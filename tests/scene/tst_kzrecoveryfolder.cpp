#include "kzscratchfolder.h"
#include "kztest.h"

#include "scene/kzrecoverycopy.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

#include <pwd.h>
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
    // The id of the user name, made when missing (-1 when it cannot be).
    static int userId(const char *name)
    {
        if (!::getpwnam(name))
            QProcess::execute("useradd", {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", name});
        const struct passwd *user = ::getpwnam(name);
        return user ? int(user->pw_uid) : -1;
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

    // Another user moves a planted folder (open to all, its side file naming this user's document)
    // in and out of this user's fallback folder's name while this user's program searches for
    // copies and starts: no search lists it and no start offers it. Both run as unprivileged users
    // of their own; needs root to make them.
    void aFolderFlippedInAndOutByAnotherUserIsNeverTaken()
    {
        if (::geteuid() != 0)
            QSKIP("making two users needs root");
        const int victim = userId("kzrecovery-victim");
        const int other = userId("kzrecovery-other");
        if (victim < 0 || other < 0)
            QSKIP("the users cannot be made");
        if (QProcess::execute("runuser", {"-u", "kzrecovery-victim", "--", "test", "-x", KZ_RECOVERY_RACER}) != 0)
            QSKIP("the users cannot run the racer where it was built");
        // A temporary folder like the system's, reachable by both users (the test's own is not),
        // and the victim's application folder.
        QTemporaryDir shared("/tmp/kzrecovery-race-XXXXXX");
        QVERIFY(shared.isValid());
        QCOMPARE(::chmod(QFile::encodeName(shared.path()).constData(), 0755), 0);
        const QString temp = shared.filePath("tmp");
        const QString home = shared.filePath("home");
        QVERIFY(QDir().mkdir(temp) && QDir().mkdir(home));
        QCOMPARE(::chmod(QFile::encodeName(temp).constData(), 01777), 0);
        QCOMPARE(::chown(QFile::encodeName(home).constData(), uid_t(victim), gid_t(-1)), 0);
        const QString ms = qEnvironmentVariable("KZ_RECOVERY_RACE_MS", "3000");
        QProcess flipper;
        QProcess searcher;
        flipper.start("runuser", {"-u", "kzrecovery-other", "--", KZ_RECOVERY_RACER, "flip", temp,
                                  QString::number(victim), ms});
        searcher.start("runuser", {"-u", "kzrecovery-victim", "--", KZ_RECOVERY_RACER, "search", temp, home, ms});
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
