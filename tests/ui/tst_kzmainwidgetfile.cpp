#include "io/kzfailingdevice.h"
#include "kzscratchfolder.h"
#include "kzscripteddialogs.h"
#include "kztest.h"

#include "app/kzapplication.h"
#include "app/kzkeyboard.h"
#include "app/kzcrashhandler.h"
#include "app/kzmemorybudget.h"
#include "io/kzcheckedsavefile.h"
#include "io/kzdocumentrecords.h"
#include "io/kzfilereader.h"
#include "io/kzrecoverywriter.h"
#include "scene/kzrecoverycopy.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "scene/kzundocommand.h"
#include "ui/kzmainwidget.h"
#include "widgets/kzfileiodialog.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QThread>
#include <QUndoStack>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class FileChangeCommand : public KZUndoCommand
{
public:
    FileChangeCommand() { setText(QStringLiteral("Change")); }
    void redo() override { countRedo(); }
    void undo() override { countUndo(); }
};

// Passes writes through to its file, the first one only once the test lets it go (at most ten
// seconds later): a write in flight.
class HeldDevice : public QIODevice
{
public:
    HeldDevice(QIODevice *target, QSemaphore *entered, QSemaphore *release)
        : m_target(target)
        , m_entered(entered)
        , m_release(release)
    {
        open(QIODevice::WriteOnly);
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override
    {
        if (!m_held) {
            m_held = true;
            m_entered->release();
            m_release->tryAcquire(1, 10000);
        }
        return m_target->write(data, length);
    }

private:
    QIODevice *m_target;
    QSemaphore *m_entered;
    QSemaphore *m_release;
    bool m_held = false;
};

struct Write
{
    QString path;
    float version;
};

} // namespace

// The File menu's document actions, the recent-file list, the recovery offer and the start-up
// action, driven through a scripted dialog service and a fake reader and writer.
class tst_KZMainWidgetFile : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<kztest::ScratchFolder> m_dir;
    std::unique_ptr<KZSettings> m_settings;
    std::unique_ptr<kzmainwidget> m_window;
    std::unique_ptr<KZScriptedDialogs> m_dialogs;
    QStringList m_reads;
    QList<bool> m_readsWithModifiersOff;
    QList<bool> m_readsWithTreeCollapsed;
    QList<Write> m_writes;
    QList<QPair<QString, float>> m_imports;
    bool m_readResult = true;
    bool m_writeResult = true;
    QSemaphore m_writeEntered;
    QSemaphore m_writeRelease;
    // TMPDIR before the test, which gives the fallback folder a place of its own.
    bool m_tmpWasSet = false;
    QByteArray m_tmpBefore;

    KZSolution *solution() const { return KZSolution::instance(); }
    QString path(const QString &name) const { return m_dir->filePath(name); }

    void createWindow()
    {
        m_window = std::make_unique<kzmainwidget>();
        solution()->setFileAccess(
            [this](const QString &file) {
                m_reads << file;
                m_readsWithModifiersOff << solution()->opensWithModifiersOff();
                m_readsWithTreeCollapsed << solution()->opensWithTreeCollapsed();
                if (m_readResult)
                    solution()->newDocument();
                return m_readResult;
            },
            [this](const QString &file, float version) {
                m_writes.append({file, version});
                return m_writeResult;
            },
            [this](const QString &file, float scale) {
                m_imports.append({file, scale});
                return true;
            });
    }
    void modify() { solution()->pushCommand(new FileChangeCommand); }
    QStringList writtenPaths() const
    {
        QStringList paths;
        for (const Write &write : m_writes)
            paths << write.path;
        return paths;
    }
    QAction *action(const char *name) const { return m_window->findChild<QAction *>(QLatin1String(name)); }
    // Background writes of the recovery copy stop at their first byte of the copy until
    // m_writeRelease is released, m_writeEntered telling when one got there.
    void holdCopyWrites()
    {
        KZCheckedSaveFile::setDeviceWrapper([this](QIODevice *file) -> std::unique_ptr<QIODevice> {
            auto *named = qobject_cast<QFile *>(file);
            if (!named || !named->fileName().endsWith(".kzm.part"))
                return nullptr;
            return std::make_unique<HeldDevice>(file, &m_writeEntered, &m_writeRelease);
        });
    }
    // A copy of the modified document lands; then the next change's write starts and the worker
    // holds it (holdCopyWrites).
    void landACopyThenHoldTheNextWrite(KZRecoveryWriter *writer)
    {
        modify();
        QVERIFY(writer->writeNow());
        writer->waitForWrite();
        QVERIFY(QFile::exists(writer->copyPath()));
        holdCopyWrites();
        modify();
        QVERIFY(writer->writeNow());
        QVERIFY(m_writeEntered.tryAcquire(1, 10000));
    }
    // Background writes of the recovery copy in the application folder fail as on a full disk;
    // those elsewhere (the fallback folder) go through, fail too, or are held as by holdCopyWrites.
    enum class Elsewhere { Pass, Fail, Hold };
    void refuseCopyWrites(Elsewhere elsewhere)
    {
        const QString primary = m_dir->path();
        KZCheckedSaveFile::setDeviceWrapper([=](QIODevice *file) -> std::unique_ptr<QIODevice> {
            auto *named = qobject_cast<QFile *>(file);
            if (!named || !named->fileName().contains("_backup_"))
                return nullptr;
            const bool inPrimary = QFileInfo(named->fileName()).absolutePath() == primary;
            if (inPrimary || elsewhere == Elsewhere::Fail)
                return std::make_unique<kztest::FailingDevice>(file, 0);
            if (elsewhere == Elsewhere::Hold && named->fileName().endsWith(".kzm.part"))
                return std::make_unique<HeldDevice>(file, &m_writeEntered, &m_writeRelease);
            return nullptr;
        });
    }
    void writeFile(const QString &file, const QByteArray &bytes = "kzm")
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    static QByteArray readFile(const QString &file)
    {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
    }
    // The file's mode bits, -1 when it is missing; links are not followed.
    static int fileMode(const QString &file)
    {
        struct stat info;
        return ::lstat(QFile::encodeName(file).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    }
    static bool isLink(const QString &file) { return QFileInfo(file).isSymLink(); }
    // A copy last written the given number of minutes ago.
    void writeCopy(const QString &file, int minutesAgo)
    {
        writeFile(file);
        QFile copy(file);
        QVERIFY(copy.open(QIODevice::ReadWrite));
        QVERIFY(copy.setFileTime(QDateTime::currentDateTime().addSecs(-60 * minutesAgo),
                                 QFileDevice::FileModificationTime));
    }
    // The offer's line on what the copy holds and when it was written.
    static QString holds(const QString &copy, const QString &document = QString())
    {
        const QString written = QFileInfo(copy).lastModified().toString("yyyy/MM/dd hh:mm:ss");
        return document.isEmpty() ? "The recovery copy written " + written + " holds an untitled document."
                                  : "The recovery copy written " + written + " holds " + document + ".";
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<kztest::ScratchFolder>();
        m_tmpWasSet = qEnvironmentVariableIsSet("TMPDIR");
        m_tmpBefore = qgetenv("TMPDIR");
        QVERIFY(QDir(m_dir->path()).mkpath("tmp"));
        qputenv("TMPDIR", QFile::encodeName(path("tmp")));
        m_settings = std::make_unique<KZSettings>();
        m_dialogs = std::make_unique<KZScriptedDialogs>();
        m_reads.clear();
        m_readsWithModifiersOff.clear();
        m_readsWithTreeCollapsed.clear();
        m_writes.clear();
        m_imports.clear();
        m_readResult = true;
        m_writeResult = true;
        createWindow();
    }
    void cleanup()
    {
        m_writeRelease.release(10);
        m_window.reset();
        m_writeEntered.acquire(m_writeEntered.available());
        m_writeRelease.acquire(m_writeRelease.available());
        KZCheckedSaveFile::setDeviceWrapper({});
        kzmemory::setExtraLimit(0);
        m_dialogs.reset();
        m_settings.reset();
        if (!m_tmpWasSet)
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_tmpBefore);
        m_dir.reset();
    }

    // --- New and Open -------------------------------------------------------------------------

    void newAndOpenAskToSaveFirst_data()
    {
        QTest::addColumn<bool>("open");          // Open, else New
        QTest::addColumn<bool>("modified");
        QTest::addColumn<QString>("fileName");   // empty: untitled
        QTest::addColumn<int>("answer");         // to the save prompt
        QTest::addColumn<QString>("chosen");     // the next file dialog's answer; empty cancels
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<QStringList>("read");
        QTest::addColumn<bool>("stillModified");

        const QStringList none;
        const QString prompt = QStringLiteral("save prompt");
        const QString openDialog = QStringLiteral("open: Open File");
        const QString saveDialog = QStringLiteral("save: Save File");
        const int save = QMessageBox::Save, discard = QMessageBox::Discard, cancel = QMessageBox::Cancel;
        QTest::newRow("new, unmodified: no prompt") << false << false << "" << cancel << "" << none << none << none << false;
        QTest::newRow("open, unmodified: no prompt")
            << true << false << "" << cancel << "b.kzm" << QStringList{openDialog} << none << QStringList{"b.kzm"} << false;
        QTest::newRow("new, Save saves and stops")
            << false << true << "a.kzm" << save << "" << QStringList{prompt} << QStringList{"a.kzm"} << none << false;
        QTest::newRow("open, Save on untitled is Save as, then stops")
            << true << true << "" << save << "c.kzm" << QStringList{prompt, saveDialog} << QStringList{"c.kzm"} << none
            << false;
        QTest::newRow("open, Save with a cancelled Save as stops")
            << true << true << "" << save << "" << QStringList{prompt, saveDialog} << none << none << true;
        QTest::newRow("new, Discard goes on") << false << true << "a.kzm" << discard << "" << QStringList{prompt} << none
                                              << none << false;
        QTest::newRow("open, Discard goes on")
            << true << true << "a.kzm" << discard << "b.kzm" << QStringList{prompt, openDialog} << none
            << QStringList{"b.kzm"} << false;
        QTest::newRow("open, Discard, then the open dialog cancelled")
            << true << true << "a.kzm" << discard << "" << QStringList{prompt, openDialog} << none << none << true;
        QTest::newRow("new, Cancel stops") << false << true << "a.kzm" << cancel << "" << QStringList{prompt} << none
                                           << none << true;
        // Escape and closing the box answer Cancel.
        QTest::newRow("open, Cancel stops") << true << true << "a.kzm" << cancel << "" << QStringList{prompt} << none
                                            << none << true;
    }
    void newAndOpenAskToSaveFirst()
    {
        QFETCH(bool, open);
        QFETCH(bool, modified);
        QFETCH(QString, fileName);
        QFETCH(int, answer);
        QFETCH(QString, chosen);
        QFETCH(bool, stillModified);
        if (!fileName.isEmpty())
            solution()->setFileName(path(fileName));
        if (modified)
            modify();
        m_dialogs->savePromptAnswers = {QMessageBox::StandardButton(answer)};
        if (!chosen.isEmpty())
            m_dialogs->fileNames = QStringList(path(chosen));

        if (open)
            m_window->onMenuOpen();
        else
            m_window->onMenuNew();

        QTEST(m_dialogs->asked, "asked");
        QStringList written, read;
        for (const QString &file : writtenPaths())
            written << QFileInfo(file).fileName();
        for (const QString &file : qAsConst(m_reads))
            read << QFileInfo(file).fileName();
        QTEST(written, "written");
        QTEST(read, "read");
        QCOMPARE(solution()->isModified(), stillModified);
        if (stillModified) {
            // Nothing happened to the document.
            QCOMPARE(solution()->fileName(), fileName.isEmpty() ? QString() : path(fileName));
            QCOMPARE(solution()->undoStack()->count(), 1);
        }
    }

    void newMakesAnEmptyUntitledDocument()
    {
        solution()->setFileName(path("a.kzm"));
        modify();
        m_dialogs->savePromptAnswers = {QMessageBox::Discard};
        m_window->onMenuNew();
        QVERIFY(solution()->fileName().isEmpty());
        QCOMPARE(m_window->windowTitle(), QString("KAZUV2 - [untitled]"));
        QCOMPARE(solution()->undoStack()->count(), 0);
        QVERIFY(!solution()->isModified());
    }

    void openDialogStartsInTheDocumentFolderWithTheNativeFilter()
    {
        solution()->setCurrentDir(QDir(m_dir->path()));
        m_dialogs->fileNames = QStringList(path("b.kzm"));
        m_window->onMenuOpen();
        QCOMPARE(m_dialogs->fileDialogFolders, QStringList(m_dir->path()));
        QCOMPARE(m_dialogs->fileDialogFilters, QStringList("kazuv Model File (*.kzm)"));
        QCOMPARE(solution()->fileName(), path("b.kzm"));
        QCOMPARE(m_window->windowTitle(), QString("KAZUV2 - [b]"));
    }

    void failedOpenLeavesTheDocument()
    {
        solution()->setFileName(path("a.kzm"));
        modify();
        m_readResult = false;
        m_dialogs->savePromptAnswers = {QMessageBox::Discard};
        m_dialogs->fileNames = QStringList(path("broken.kzm"));
        m_window->onMenuOpen();
        QCOMPARE(m_reads, QStringList(path("broken.kzm")));
        QCOMPARE(solution()->fileName(), path("a.kzm"));
        QVERIFY(solution()->isModified());
        QCOMPARE(solution()->undoStack()->count(), 1);
        QVERIFY(m_window->recentFiles().isEmpty());
    }

    // --- Save and Save as -----------------------------------------------------------------------

    void saveAndSaveAs_data()
    {
        QTest::addColumn<bool>("saveAs");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("finalName");
        QTest::addColumn<bool>("modified");
        const QString dialog = QStringLiteral("save: Save File");
        QTest::newRow("save writes its own file") << false << "a.kzm" << "" << QStringList() << "a.kzm" << "a.kzm" << false;
        QTest::newRow("save on untitled is save as")
            << false << "" << "b.kzm" << QStringList{dialog} << "b.kzm" << "b.kzm" << false;
        QTest::newRow("cancelled save as changes nothing") << false << "" << "" << QStringList{dialog} << "" << "" << true;
        QTest::newRow("save as a new name") << true << "a.kzm" << "b.kzm" << QStringList{dialog} << "b.kzm" << "b.kzm"
                                            << false;
        QTest::newRow("cancelled save as keeps the name") << true << "a.kzm" << "" << QStringList{dialog} << "" << "a.kzm"
                                                          << true;
    }
    void saveAndSaveAs()
    {
        QFETCH(bool, saveAs);
        QFETCH(QString, fileName);
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QFETCH(QString, finalName);
        QFETCH(bool, modified);
        if (!fileName.isEmpty())
            solution()->setFileName(path(fileName));
        modify();
        if (!chosen.isEmpty())
            m_dialogs->fileNames = QStringList(path(chosen));
        if (saveAs)
            m_window->onMenuSaveAs();
        else
            m_window->onMenuSave();
        QTEST(m_dialogs->asked, "asked");
        QCOMPARE(writtenPaths(), written.isEmpty() ? QStringList() : QStringList(path(written)));
        if (!m_writes.isEmpty())
            QCOMPARE(m_writes.first().version, applicationVersionNumber());
        QCOMPARE(solution()->fileName(), finalName.isEmpty() ? QString() : path(finalName));
        QCOMPARE(solution()->isModified(), modified);
        // Save dialogs propose the native suffix: Qt's own dialog appends none by itself.
        for (const QString &suffix : qAsConst(m_dialogs->defaultSuffixes))
            QCOMPARE(suffix, QString("kzm"));
    }

    // --- Import and export ----------------------------------------------------------------------

    void importShowsOnlyTheScaleAndRemembersItForTheRun()
    {
        solution()->setFileName(path("a.kzm"));
        modify();
        QList<double> offered;
        QStringList visibleRows;
        bool warning = false;
        m_dialogs->onExec = [&](QDialog &dialog) {
            auto *options = qobject_cast<kzfileiodialog *>(&dialog);
            offered << options->scale();
            visibleRows.clear();
            for (QLabel *label : options->findChildren<QLabel *>()) {
                if (label->isVisibleTo(options) && label->objectName() != QLatin1String("label_alert"))
                    visibleRows << label->text();
            }
            warning = options->findChild<QLabel *>("label_alert")->isVisibleTo(options);
            options->setScale(offered.size() == 1 ? 2.5 : 7.0);
            // The second time the dialog is cancelled.
            return offered.size() == 1 ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
        m_dialogs->fileNames = QStringList(path("parts.kzm"));
        m_window->onMenuImportKZM();
        QCOMPARE(m_dialogs->asked, (QStringList{"dialog: KZM File I/O", "open: Import File"}));
        QCOMPARE(visibleRows, QStringList("scale"));
        QVERIFY(warning);
        QCOMPARE(m_imports.size(), 1);
        QCOMPARE(m_imports.first().first, path("parts.kzm"));
        QCOMPARE(m_imports.first().second, 2.5f);
        // The document keeps its name, title and state.
        QCOMPARE(solution()->fileName(), path("a.kzm"));
        QCOMPARE(m_window->windowTitle(), QString("KAZUV2 - [a*]"));

        // Offered again; a cancelled dialog keeps it and imports nothing.
        m_window->onMenuImportKZM();
        m_window->onMenuImportKZM();
        QCOMPARE(offered, (QList<double>{1.0, 2.5, 2.5}));
        QCOMPARE(m_imports.size(), 1);

        // A new run starts at 1.0 again.
        m_window.reset();
        createWindow();
        offered.clear();
        m_window->onMenuImportKZM();
        QCOMPARE(offered, QList<double>{1.0});
    }

    void exportVersion1LeavesTheDocumentAlone()
    {
        solution()->setFileName(path("a.kzm"));
        m_window->setCurrentFile(path("a.kzm"));
        modify();
        m_dialogs->fileNames = QStringList(path("old.kzm"));
        m_window->onMenuExportKZMVer1();
        QCOMPARE(m_dialogs->asked, QStringList("save: Export File"));
        QCOMPARE(m_dialogs->fileDialogFilters, QStringList("KAZUV ver1 compatibility(*.kzm)"));
        QCOMPARE(m_writes.size(), 1);
        QCOMPARE(m_writes.first().path, path("old.kzm"));
        QCOMPARE(m_writes.first().version, 199.9f);
        QCOMPARE(solution()->fileName(), path("a.kzm"));
        QCOMPARE(m_window->windowTitle(), QString("KAZUV2 - [a*]"));
        QVERIFY(solution()->isModified());
        QCOMPARE(m_window->recentFiles(), QStringList(path("a.kzm")));
    }

    void actionsNeedAReaderAndWriter()
    {
        QVERIFY(action("actionOpen")->isEnabled());
        QVERIFY(action("actionSave")->isEnabled());
        solution()->setFileAccess({}, {});
        // The native reader and writer serve every document action.
        for (const char *name :
             {"actionNew", "actionOpen", "actionSave", "actionSaveAs", "actionImportKZM", "actionExportKZMVer1"})
            QVERIFY2(action(name)->isEnabled(), name);
    }

    // --- Recent files ---------------------------------------------------------------------------

    void recentList_data()
    {
        QTest::addColumn<QStringList>("entered");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("twice leaves it once, in front")
            << QStringList{"/m/a.kzm", "/m/b.kzm", "/m/a.kzm"} << QStringList{"/m/a.kzm", "/m/b.kzm"};
        QTest::newRow("a tenth file drops the oldest")
            << QStringList{"/1.kzm", "/2.kzm", "/3.kzm", "/4.kzm", "/5.kzm", "/6.kzm", "/7.kzm", "/8.kzm", "/9.kzm",
                           "/10.kzm"}
            << QStringList{"/10.kzm", "/9.kzm", "/8.kzm", "/7.kzm", "/6.kzm", "/5.kzm", "/4.kzm", "/3.kzm", "/2.kzm"};
        QTest::newRow("letter case makes two entries")
            << QStringList{"/m/A.kzm", "/m/a.kzm"} << QStringList{"/m/a.kzm", "/m/A.kzm"};
        QTest::newRow("recovery files never enter")
            << QStringList{"/m/a.kzm", "/app/_backup_.kzm", "/x/_backup_.old.kzm", "/x/_backup_.zip",
                           "/app/_backup_2.kzm", "/app/_backup_12.kzm.origin"}
            << QStringList{"/m/a.kzm"};
        QTest::newRow("a name that only starts alike enters")
            << QStringList{"/m/_backup_x.kzm"} << QStringList{"/m/_backup_x.kzm"};
    }
    void recentList()
    {
        QFETCH(QStringList, entered);
        QFETCH(QStringList, listed);
        for (const QString &file : qAsConst(entered))
            m_window->setCurrentFile(file);
        QCOMPARE(m_window->recentFiles(), listed);
        QCOMPARE(m_window->windowFilePath(), listed.first());
        // The menu shows the list; the number chooses the entry.
        const QList<QAction *> actions = m_window->recentFileActions();
        QCOMPARE(actions.size(), 9);
        for (int i = 0; i < actions.size(); ++i) {
            QCOMPARE(actions.at(i)->isVisible(), i < listed.size());
            if (i < listed.size()) {
                QCOMPARE(actions.at(i)->text(), QStringLiteral("&%1 %2").arg(i + 1).arg(QFileInfo(listed.at(i)).fileName()));
                QCOMPARE(actions.at(i)->data().toString(), listed.at(i));
            }
        }
        // Kept in the preferences file, so the next window (and the next run) shows it.
        m_window.reset();
        createWindow();
        QCOMPARE(m_window->recentFiles(), listed);
        QCOMPARE(QSettings(QDir(m_dir->path()).filePath("kazuv.ini"), QSettings::IniFormat)
                     .value("recentFileList")
                     .toStringList(),
                 listed);
    }

    // Saving the document at the head of the list again does not rewrite the preferences file
    // (a synced write of its own inside the save); a document lower in the list moves up.
    void savingTheNewestEntryAgainLeavesThePreferencesFile()
    {
        const QString preferences = QDir(m_dir->path()).filePath("kazuv.ini");
        const auto fileId = [&] {
            struct stat info;
            return ::stat(QFile::encodeName(preferences).constData(), &info) == 0 ? qint64(info.st_ino) : qint64(-1);
        };
        m_window->setCurrentFile(path("a.kzm"));
        solution()->setFileName(path("b.kzm"));
        modify();
        m_window->onMenuSave();
        const qint64 before = fileId();
        QVERIFY(before >= 0);
        modify();
        m_window->onMenuSave();
        QCOMPARE(writtenPaths(), QStringList(path("b.kzm")) << path("b.kzm"));
        QCOMPARE(fileId(), before);
        QCOMPARE(m_window->recentFiles(), (QStringList{path("b.kzm"), path("a.kzm")}));
        m_window->setCurrentFile(path("a.kzm"));
        QVERIFY(fileId() != before);
        QCOMPARE(m_window->recentFiles(), (QStringList{path("a.kzm"), path("b.kzm")}));
    }

    void emptyListDisablesTheMenuAndClearingAsksFirst()
    {
        QMenu *menu = m_window->findChild<QMenu *>("menuRecentFiles");
        QVERIFY(!menu->isEnabled());
        m_window->setCurrentFile(path("a.kzm"));
        QVERIFY(menu->isEnabled());

        m_dialogs->messageAnswers = {QMessageBox::Cancel};
        m_window->clearRecentFilesAction()->trigger();
        QCOMPARE(m_dialogs->asked, QStringList("message: This operation is cannot be undone."));
        QCOMPARE(m_window->recentFiles(), QStringList(path("a.kzm")));

        m_dialogs->messageAnswers = {QMessageBox::Ok};
        m_window->clearRecentFilesAction()->trigger();
        QVERIFY(m_window->recentFiles().isEmpty());
        QVERIFY(!menu->isEnabled());
        QVERIFY(!m_window->recentFileActions().first()->isVisible());
    }

    void openingARecentFile_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("opened");
        QTest::newRow("unmodified opens") << -1 << true;
        QTest::newRow("Save saves and does not open") << int(QMessageBox::Save) << false;
        QTest::newRow("Discard opens") << int(QMessageBox::Discard) << true;
        QTest::newRow("Cancel does not open") << int(QMessageBox::Cancel) << false;
    }
    void openingARecentFile()
    {
        QFETCH(int, answer);
        QFETCH(bool, opened);
        writeFile(path("b.kzm"));
        m_window->setCurrentFile(path("b.kzm"));
        solution()->setFileName(path("a.kzm"));
        if (answer >= 0) {
            modify();
            m_dialogs->savePromptAnswers = {QMessageBox::StandardButton(answer)};
        }
        m_window->recentFileActions().first()->trigger();
        QCOMPARE(m_reads, opened ? QStringList(path("b.kzm")) : QStringList());
        QCOMPARE(writtenPaths(), answer == QMessageBox::Save ? QStringList(path("a.kzm")) : QStringList());
        QCOMPARE(solution()->fileName(), opened ? path("b.kzm") : path("a.kzm"));
    }

    void aRecentFileThatIsGoneFailsAndStaysListed()
    {
        solution()->setFileAccess([](const QString &file) { return QFile::exists(file); }, {});
        m_window->setCurrentFile(path("gone.kzm"));
        m_window->setCurrentFile(path("other.kzm"));
        m_window->openRecentFile(path("gone.kzm"));
        QVERIFY(solution()->fileName().isEmpty());
        QCOMPARE(m_window->recentFiles(), (QStringList{path("other.kzm"), path("gone.kzm")}));
    }

    // --- Recovery and start-up --------------------------------------------------------------------

    void recoveryOffer_data()
    {
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<bool>("kept");
        using B = QList<int>;
        // An accepted copy stays until the document is saved or closed in order: a kill before
        // that offers it again.
        QTest::newRow("open keeps it") << B{QMessageBox::Open} << true << true << true;
        QTest::newRow("open that fails keeps it") << B{QMessageBox::Open} << false << false << true;
        QTest::newRow("reset deletes it") << B{QMessageBox::Reset} << true << false << false;
        QTest::newRow("cancel keeps it") << B{QMessageBox::Cancel} << true << false << true;
        QTest::newRow("closing the box keeps it") << B{QMessageBox::NoButton} << true << false << true;
    }
    void recoveryOffer()
    {
        QFETCH(QList<int>, answers);
        QFETCH(bool, readable);
        QFETCH(bool, opened);
        QFETCH(bool, kept);
        const QString backup = path("_backup_.kzm");
        writeFile(backup);
        const QDir before(QDir::homePath() + QStringLiteral("/models"));
        solution()->setCurrentDir(before);
        m_readResult = readable;
        for (int answer : qAsConst(answers))
            m_dialogs->messageAnswers << QMessageBox::StandardButton(answer);
        const QString held = holds(backup);

        QCOMPARE(m_window->recoverFiles(), opened);
        QCOMPARE(QFile::exists(backup), kept);
        QCOMPARE(m_dialogs->messages.size(), 1);
        const KZDialogService::Message &offer = m_dialogs->messages.first();
        QCOMPARE(offer.text, "There is a possibility that terminated abnormally last time.\nTrying to Recover Files?"
                             "\n\n" + held);
        QCOMPARE(offer.buttons, QMessageBox::Open | QMessageBox::Reset | QMessageBox::Cancel);
        QCOMPARE(offer.defaultButton, QMessageBox::Open);
        QVERIFY(offer.detailedText.startsWith(backup + "\n\nmodify:"));
        QVERIFY(QRegularExpression("modify:\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\n\n$").match(offer.detailedText).hasMatch());
        // A copy without a side file holds an untitled document: it comes back untitled, unsaved,
        // in the folder of before, and never a recent file; New asks before dropping it.
        const bool recovered = opened;
        QVERIFY(solution()->fileName().isEmpty());
        QCOMPARE(m_window->windowTitle(), QString(recovered ? "KAZUV2 - [untitled*]" : "KAZUV2 - [untitled]"));
        QCOMPARE(solution()->isModified(), recovered);
        QCOMPARE(solution()->currentDir(), before);
        QVERIFY(m_window->recentFiles().isEmpty());
        QCOMPARE(m_reads, answers.first() == QMessageBox::Open ? QStringList(backup) : QStringList());
        m_dialogs->asked.clear();
        m_dialogs->savePromptAnswers = {QMessageBox::Discard};
        m_window->onMenuNew();
        QCOMPARE(m_dialogs->asked, recovered ? QStringList("save prompt") : QStringList());
        // Replaced by a new document in order, the recovered one needs its copy no more; a copy
        // that was not taken up stays for the next start.
        QCOMPARE(QFile::exists(backup), kept && !recovered);
    }

    // The copy's side file names the document's own file: the recovered document comes back under
    // that name and folder, modified; Save writes there and the copy goes.
    void aRecoveredDocumentComesBackUnderItsOwnName()
    {
        const QString backup = path("_backup_.kzm");
        const QString own = path("models/chair.kzm");
        writeFile(backup);
        QVERIFY(kzrecovery::writeOrigin(backup, own));
        m_dialogs->messageAnswers = {QMessageBox::Open};

        QVERIFY(m_window->recoverFiles());
        // The offer names the document the copy holds.
        QVERIFY2(m_dialogs->messages.first().text.endsWith("\n\n" + holds(backup, own)),
                 qPrintable(m_dialogs->messages.first().text));
        QCOMPARE(solution()->fileName(), own);
        QCOMPARE(m_window->windowTitle(), QString("KAZUV2 - [chair*]"));
        QVERIFY(solution()->isModified());
        QCOMPARE(solution()->currentDir(), QFileInfo(own).absoluteDir());
        QCOMPARE(m_window->recentFiles(), QStringList(own));
        QVERIFY(QFile::exists(backup));
        QCOMPARE(kzrecovery::readOrigin(backup), own);

        m_window->onMenuSave();
        QCOMPARE(writtenPaths(), QStringList(own));
        QVERIFY(m_dialogs->asked.size() == 1);   // the offer alone: no Save as dialog
        QVERIFY(!solution()->isModified());
        QVERIFY(!QFile::exists(backup));
        QVERIFY(!QFile::exists(kzrecovery::originPath(backup)));
    }

    // While the document is modified, its recovery copy is written in the background (after the
    // writer's delay) with the side file naming the document's file; it goes once the document is
    // saved, and when the window closes in order.
    void theRecoveryCopyFollowsTheDocument()
    {
        KZRecoveryWriter *writer = m_window->recoveryWriter();
        QVERIFY(writer);
        QCOMPARE(writer->copyPath(), path("_backup_.kzm"));
        QCOMPARE(writer->delay(), 60000);
        QVERIFY(writer->isEnabled());
        writer->setDelay(10);
        const QString backup = writer->copyPath();
        solution()->setFileName(path("a.kzm"));
        QVERIFY(!writer->writeNow());   // unmodified: nothing to recover

        modify();
        QVERIFY(writer->isScheduled());
        QVERIFY(QTest::qWaitFor([&] { return !writer->isScheduled() && !writer->isWriting(); }, 5000));
        QVERIFY(QFile::exists(backup));
        QCOMPARE(kzrecovery::readOrigin(backup), path("a.kzm"));
        QFile copy(backup);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        KZDocumentRecord record;
        QString error;
        QVERIFY2(KZFileReader::parse(copy.readAll(), record, &error), qPrintable(error));
        copy.close();
        QVERIFY(m_writes.isEmpty());   // never the document's own file

        m_window->onMenuSave();
        QVERIFY(!QFile::exists(backup));
        QVERIFY(!QFile::exists(kzrecovery::originPath(backup)));

        modify();
        QVERIFY(writer->writeNow());
        writer->waitForWrite();
        QVERIFY(QFile::exists(backup));
        m_dialogs->savePromptAnswers = {QMessageBox::Discard};
        QVERIFY(m_window->close());
        QVERIFY(!QFile::exists(backup));
        QVERIFY(!QFile::exists(kzrecovery::originPath(backup)));
    }

    // Each running instance owns its copy slot. Beside another live instance (the program itself,
    // started on the same application folder, holding the first slot) with its copy on disk, this
    // instance claims a free slot of its own, the second, and offers a copy whose lock a crashed
    // instance left, which it takes over when it opens. It writes and removes its copy there
    // alone, and never offers, writes over or removes the live instance's copy; its crash report
    // is its slot's too.
    void instancesKeepTheirCopiesApart_data()
    {
        QTest::addColumn<bool>("crashed");   // a copy a crashed instance left in the third slot
        QTest::newRow("the live instance's copy alone") << false;
        QTest::newRow("and a crashed instance's copy") << true;
    }
    void instancesKeepTheirCopiesApart()
    {
        QFETCH(bool, crashed);
        m_window.reset();
        const QString live = path("_backup_.kzm");
        QProcess instance;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KAZUV_HOME", m_dir->path());
        env.insert("KZ_TEST_ANNOUNCE", "1");
        env.insert("KZ_TEST_CLOSE_DIALOGS", "1");
        instance.setProcessEnvironment(env);
        instance.start(QStringLiteral(KZ_APP_EXECUTABLE), QStringList());
        QByteArray errors;
        QVERIFY(QTest::qWaitFor(
            [&] {
                instance.waitForReadyRead(50);
                errors += instance.readAllStandardError();
                return errors.contains("kz-test: event loop running") || instance.state() == QProcess::NotRunning;
            },
            120000));
        QVERIFY2(errors.contains("kz-test: event loop running"), errors.constData());
        qint64 holder = 0;
        QString host, application;
        QVERIFY(QLockFile(live + ".lock").getLockInfo(&holder, &host, &application));
        QCOMPARE(holder, instance.processId());
        writeFile(live);   // the live instance's copy
        const QString left = path("_backup_3.kzm");
        if (crashed) {
            writeFile(left);
            // The lock of a process that has ended: a shell's own PID, once it is gone.
            QProcess shell;
            shell.start("sh", {"-c", "echo $$"});
            QVERIFY(shell.waitForFinished(5000));
            QFile lock(left + ".lock");
            QVERIFY(lock.open(QIODevice::WriteOnly));
            lock.write(shell.readAllStandardOutput().trimmed() + '\n' + QCoreApplication::applicationName().toUtf8()
                       + '\n' + QSysInfo::machineHostName().toUtf8() + '\n');
        }
        const QString own = crashed ? left : path("_backup_2.kzm");
        createWindow();   // a window of this instance, started beside the live one
        KZRecoveryWriter *writer = m_window->recoveryWriter();
        QCOMPARE(writer->copyPath(), own);
        QCOMPARE(writer->dumpPath(), path("dump_2.log"));
        QVERIFY(QFile::exists(own + ".lock"));
        QVERIFY(QFile::exists(path("_backup_2.kzm.lock")));

        m_dialogs->messageAnswers = {QMessageBox::Open};
        QCOMPARE(m_window->recoverFiles(), crashed);
        QCOMPARE(m_reads, crashed ? QStringList(left) : QStringList());
        QCOMPARE(m_dialogs->messages.size(), crashed ? 1 : 0);
        QCOMPARE(writer->dumpPath(), path(crashed ? "dump_3.log" : "dump_2.log"));
        QCOMPARE(QFile::exists(path("_backup_2.kzm.lock")), !crashed);   // the free slot went
        modify();
        QVERIFY(writer->writeNow());
        writer->waitForWrite();
        QVERIFY(QFile(own).size() > 3);   // a document, not the left copy's placeholder
        m_dialogs->savePromptAnswers = {QMessageBox::Discard};
        QVERIFY(m_window->close());
        QVERIFY(!QFile::exists(own));
        QFile liveCopy(live);
        QVERIFY(liveCopy.open(QIODevice::ReadOnly));
        QCOMPARE(liveCopy.readAll(), QByteArray("kzm"));
        QVERIFY(QLockFile(live + ".lock").getLockInfo(&holder, &host, &application));
        QCOMPARE(holder, instance.processId());
        QCOMPARE(instance.state(), QProcess::Running);
        instance.kill();
        instance.waitForFinished();
    }

    // A copy of an earlier run that the user keeps for later (Cancel, closing the offer, or a copy
    // that fails to open) is never written over nor removed by this run, nor by its crash-time
    // copy; this run's own changes still get a copy of their own, in another slot, which goes
    // when the window closes in order.
    void aCopyNotTakenUpStaysAsItIs_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("readable");
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << true;
        QTest::newRow("closing the offer") << int(QMessageBox::NoButton) << true;
        QTest::newRow("an open that fails") << int(QMessageBox::Open) << false;
    }
    void aCopyNotTakenUpStaysAsItIs()
    {
        QFETCH(int, answer);
        QFETCH(bool, readable);
        const QString backup = path("_backup_.kzm");
        writeFile(backup);
        QVERIFY(kzrecovery::writeOrigin(backup, path("mywork.kzm")));
        m_window.reset();
        createWindow();   // a window that starts beside an existing copy
        KZRecoveryWriter *writer = m_window->recoveryWriter();
        QCOMPARE(writer->state(), KZRecoveryWriter::State::Offered);
        QVERIFY(!writer->isEnabled());
        // While the copy is offered a fault writes no copy.
        QCOMPARE(QByteArray(crashRecoveryPath()), QByteArray());
        m_readResult = readable;
        m_dialogs->messageAnswers = {QMessageBox::StandardButton(answer)};
        QVERIFY(!m_window->recoverFiles());
        QCOMPARE(writer->state(), KZRecoveryWriter::State::Kept);
        QCOMPARE(writer->keptCopy(), backup);
        const QString own = writer->copyPath();
        QCOMPARE(own, path("_backup_2.kzm"));
        QCOMPARE(QFile::decodeName(crashRecoveryPath()), own);

        modify();
        QVERIFY(writer->isScheduled());
        QVERIFY(writer->writeNow());
        writer->waitForWrite();
        QFile copy(own);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        KZDocumentRecord record;
        QString error;
        QVERIFY2(KZFileReader::parse(copy.readAll(), record, &error), qPrintable(error));
        m_dialogs->savePromptAnswers = {QMessageBox::Discard};
        QVERIFY(m_window->close());
        QVERIFY(!QFile::exists(own));
        QFile file(backup);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("kzm"));
        QCOMPARE(kzrecovery::readOrigin(backup), path("mywork.kzm"));
    }

    // Every copy left (in the application folder and the fallback folder) is offered, newest
    // first, one after the other, until one opens or none is left; the copies declined stay for a
    // later start. Meanwhile this run's own slot is a free one: a fault while a copy is offered
    // writes its report there and no copy; the slot of an accepted copy becomes the run's.
    void everyCopyLeftIsOfferedNewestFirst_data()
    {
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<int>("opened");   // the copy opened (0 newest... 2 oldest), -1: none
        QTest::addColumn<QList<bool>>("left");
        using B = QList<int>;
        using L = QList<bool>;
        const int open = QMessageBox::Open, reset = QMessageBox::Reset, cancel = QMessageBox::Cancel;
        QTest::newRow("each declined: all stay") << B{cancel, QMessageBox::NoButton, cancel} << -1 << L{true, true, true};
        QTest::newRow("the newest reset, the next opened") << B{reset, open} << 1 << L{false, true, true};
        QTest::newRow("the newest opened: no more offers") << B{open} << 0 << L{true, true, true};
        QTest::newRow("each reset: none left") << B{reset, reset, reset} << -1 << L{false, false, false};
    }
    void everyCopyLeftIsOfferedNewestFirst()
    {
        QFETCH(QList<int>, answers);
        QFETCH(int, opened);
        QFETCH(QList<bool>, left);
        m_window.reset();
        const QString fallback = kzrecovery::fallbackFolder();
        QVERIFY(!fallback.isEmpty());
        // Newest first: the second slot's copy, the fallback folder's, the first slot's.
        const QStringList copies{path("_backup_2.kzm"), QDir(fallback).filePath("_backup_.kzm"), path("_backup_.kzm")};
        for (int i = 0; i < copies.size(); ++i)
            writeCopy(copies.at(i), 1 + 10 * i);
        createWindow();
        KZRecoveryWriter *writer = m_window->recoveryWriter();
        QCOMPARE(writer->state(), KZRecoveryWriter::State::Offered);
        QCOMPARE(writer->copyPath(), copies.first());
        QCOMPARE(writer->dumpPath(), path("dump_3.log"));
        QCOMPARE(QByteArray(crashRecoveryPath()), QByteArray());
        for (int answer : qAsConst(answers))
            m_dialogs->messageAnswers << QMessageBox::StandardButton(answer);
        QStringList held;
        for (const QString &copy : copies)
            held << "\n\n" + holds(copy);

        QCOMPARE(m_window->recoverFiles(), opened >= 0);
        QCOMPARE(m_dialogs->messages.size(), answers.size());
        for (int i = 0; i < answers.size(); ++i) {
            const KZDialogService::Message &offer = m_dialogs->messages.at(i);
            QVERIFY2(offer.detailedText.startsWith(kzrecovery::shownPath(copies.at(i)) + "\n\n"),
                     qPrintable(offer.detailedText));
            QVERIFY2(offer.text.endsWith(held.at(i)), qPrintable(offer.text));
            QCOMPARE(offer.buttons, QMessageBox::Open | QMessageBox::Reset | QMessageBox::Cancel);
        }
        QCOMPARE(m_reads, opened >= 0 ? QStringList(copies.at(opened)) : QStringList());
        for (int i = 0; i < copies.size(); ++i)
            QVERIFY2(QFile::exists(copies.at(i)) == left.at(i), qPrintable(copies.at(i)));
        const QString own = opened >= 0 ? copies.at(opened) : path("_backup_3.kzm");
        QCOMPARE(writer->copyPath(), own);
        QCOMPARE(QFile::decodeName(crashRecoveryPath()), own);
        QCOMPARE(writer->inFallbackFolder(), opened == 1);
        // The free slot goes once an accepted copy's slot is the run's.
        QCOMPARE(QFile::exists(path("_backup_3.kzm.lock")), opened < 0);

        modify();
        QVERIFY(writer->writeNow());
        writer->waitForWrite();
        QVERIFY(QFile(own).size() > 3);
        for (int i = 0; i < copies.size(); ++i) {
            if (i != opened && left.at(i))
                QCOMPARE(QFile(copies.at(i)).size(), qint64(3));
        }
    }

    // A copy that fails to open stays, with a note beside it (made anew, never through a link,
    // for this user alone); the next start offers it after the newer copy the failing run wrote,
    // saying that it failed. A copy written anew into its slot, or one that opens, is not said to
    // have failed.
    void aCopyThatFailedToOpenSaysSoAtTheNextStart()
    {
        m_window.reset();
        const QString broken = path("_backup_.kzm");
        const QString note = broken + ".failed";
        writeCopy(broken, 5);
        writeFile(path("elsewhere"));
        QVERIFY(QFile::link(path("elsewhere"), note));
        createWindow();
        m_readResult = false;
        m_dialogs->messageAnswers = {QMessageBox::Open};
        QVERIFY(!m_window->recoverFiles());
        QVERIFY(!m_dialogs->messages.first().text.contains("failed"));
        struct stat status;
        QCOMPARE(::lstat(QFile::encodeName(note).constData(), &status), 0);
        QVERIFY(S_ISREG(status.st_mode));
        QCOMPARE(int(status.st_mode & 0777), 0600);
        QCOMPARE(QFile(path("elsewhere")).size(), qint64(3));
        // The failing run's change is copied to its own slot; then it is killed.
        KZRecoveryWriter *writer = m_window->recoveryWriter();
        const QString newer = writer->copyPath();
        QCOMPARE(newer, path("_backup_2.kzm"));
        modify();
        QVERIFY(writer->writeNow());
        writer->waitForWrite();
        m_window.reset();

        const QString failed = "\nIt failed to open at an earlier start.";
        createWindow();
        m_readResult = true;
        m_dialogs->messages.clear();
        m_dialogs->messageAnswers = {QMessageBox::Cancel, QMessageBox::Cancel};
        QVERIFY(!m_window->recoverFiles());
        QCOMPARE(m_dialogs->messages.size(), 2);
        QVERIFY(m_dialogs->messages.at(0).detailedText.startsWith(newer + "\n\n"));
        QVERIFY(!m_dialogs->messages.at(0).text.contains(failed));
        QVERIFY(m_dialogs->messages.at(1).detailedText.startsWith(broken + "\n\n"));
        QVERIFY2(m_dialogs->messages.at(1).text.endsWith(holds(broken) + failed), qPrintable(m_dialogs->messages.at(1).text));
        m_window.reset();

        // Written anew by a later run, the copy has not failed; one that opens loses its note.
        QFile::remove(newer);
        writeCopy(broken, 0);
        createWindow();
        m_dialogs->messages.clear();
        m_dialogs->messageAnswers = {QMessageBox::Open};
        QVERIFY(m_window->recoverFiles());
        QVERIFY(!m_dialogs->messages.first().text.contains(failed));
        QVERIFY(!QFileInfo::exists(note));
    }

    // The copy's life, state by state: offered at start-up (nothing written), accepted (the copy
    // holds the document until the next write), saved (the copy goes), written anew after a
    // change, closed in order (the copy goes, nothing is written any more).
    void theCopyGoesThroughItsStatesInOrder()
    {
        using State = KZRecoveryWriter::State;
        const QString backup = path("_backup_.kzm");
        KZRecoveryWriter *writer = m_window->recoveryWriter();
        QCOMPARE(writer->state(), State::Own);
        // Left by a run that ended after this window was made, in the middle of a background
        // write and of its crash-time copy: the unfinished files go when the slot is claimed.
        writeFile(backup);
        const QStringList unfinished{backup + ".part", backup + ".origin.part", backup + ".tmp"};
        for (const QString &file : unfinished)
            writeFile(file);
        QCOMPARE(writer->lookForCopy(), backup);
        QCOMPARE(writer->state(), State::Offered);
        for (const QString &file : unfinished)
            QVERIFY2(!QFile::exists(file), qPrintable(file));
        modify();
        QVERIFY(!writer->isScheduled());
        QVERIFY(!writer->writeNow());

        writer->acceptOffered();
        QCOMPARE(writer->state(), State::Accepted);
        QCOMPARE(writer->copyPath(), backup);
        QCOMPARE(QFile::decodeName(crashRecoveryPath()), backup);
        QVERIFY(writer->writeNow());
        writer->waitForWrite();
        QCOMPARE(writer->state(), State::Own);
        QVERIFY(QFile(backup).size() > 3);

        solution()->setFileName(path("a.kzm"));
        m_window->onMenuSave();
        QCOMPARE(writer->state(), State::Saved);
        QVERIFY(!QFile::exists(backup));
        QVERIFY(!QFile::exists(kzrecovery::originPath(backup)));

        modify();
        QVERIFY(writer->writeNow());
        writer->waitForWrite();
        QCOMPARE(writer->state(), State::Own);
        QVERIFY(QFile::exists(backup));
        writer->discard();
        QCOMPARE(writer->state(), State::Closed);
        QVERIFY(!QFile::exists(backup));
        QCOMPARE(QByteArray(crashRecoveryPath()), QByteArray());
        modify();
        QVERIFY(!writer->writeNow());
    }

    // A background write that started before a Save ends after it, and a change follows the Save
    // meanwhile: no copy from before the Save stays on disk (it would be offered under the saved
    // file's name and could be saved over the newer file). The copy that had landed goes at the
    // Save, and the late write never lands, so that a kill at any moment leaves none; the change is
    // written anew.
    void aWriteThatStartedBeforeASaveNeverOutlivesIt()
    {
        KZRecoveryWriter *writer = m_window->recoveryWriter();
        const QString copy = writer->copyPath();
        const QString origin = kzrecovery::originPath(copy);
        solution()->setFileName(path("a.kzm"));
        landACopyThenHoldTheNextWrite(writer);   // the worker holds the capture of before
        if (QTest::currentTestFailed())
            return;
        m_window->onMenuSave();
        QVERIFY(!QFile::exists(copy));
        QVERIFY(!QFile::exists(origin));
        modify();
        m_writeRelease.release();
        // The worker ends (its ".part" files gone) before the window takes its end in.
        QElapsedTimer clock;
        clock.start();
        while ((QFile::exists(copy + ".part") || QFile::exists(origin + ".part")) && clock.elapsed() < 10000)
            QThread::msleep(5);
        QVERIFY(!QFile::exists(copy + ".part"));
        QVERIFY(!QFile::exists(copy));
        QVERIFY(!QFile::exists(origin));
        writer->waitForWrite();
        QVERIFY(!QFile::exists(copy));
        QVERIFY(!QFile::exists(origin));
        QVERIFY(writer->isScheduled());
        KZCheckedSaveFile::setDeviceWrapper({});
        QVERIFY(writer->writeNow());
        writer->waitForWrite();
        QVERIFY(QFile::exists(copy));
        QVERIFY(QDir(m_dir->path()).entryList({"*.part"}).isEmpty());
    }

    // Quit with Discard while a stalled disk holds a background write: the copy goes at once (a
    // kill meanwhile finds none to offer), the close waits for the write a few seconds at most,
    // and the write, let go after the window and its writer have gone, never lands.
    void aCloseWithDiscardDoesNotWaitForAHeldWrite()
    {
        KZRecoveryWriter *writer = m_window->recoveryWriter();
        const QString copy = writer->copyPath();
        landACopyThenHoldTheNextWrite(writer);
        if (QTest::currentTestFailed())
            return;
        m_dialogs->savePromptAnswers = {QMessageBox::Discard};
        QElapsedTimer clock;
        clock.start();
        QVERIFY(m_window->close());
        // Well before the hold would end by itself (ten seconds).
        QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!QFile::exists(copy));
        QVERIFY(!QFile::exists(kzrecovery::originPath(copy)));
        m_window.reset();
        m_writeRelease.release();
        clock.restart();
        while (QFile::exists(copy + ".part") && clock.elapsed() < 10000)
            QThread::msleep(5);
        QVERIFY(!QFile::exists(copy + ".part"));
        QVERIFY(!QFile::exists(copy));
        QVERIFY(!QFile::exists(kzrecovery::originPath(copy)));
    }

    // The application folder refuses the copy (full, or read-only) after one had landed there: it
    // goes to this user's fallback folder, which the next start offers too, and the status line
    // says where; the copy that had landed goes once the fallback holds a newer one. When no folder
    // takes it, the status line says that no copy could be written, and the one that had landed
    // stays.
    void aCopyTheFolderRefusesGoesToTheFallbackFolder_data()
    {
        QTest::addColumn<bool>("fallbackRefuses");
        QTest::newRow("the fallback folder takes it") << false;
        QTest::newRow("no folder takes it") << true;
    }
    void aCopyTheFolderRefusesGoesToTheFallbackFolder()
    {
        QFETCH(bool, fallbackRefuses);
        KZRecoveryWriter *writer = m_window->recoveryWriter();
        const QString first = writer->copyPath();
        modify();
        QVERIFY(writer->writeNow());
        writer->waitForWrite();
        QVERIFY(QFile::exists(first));
        refuseCopyWrites(fallbackRefuses ? Elsewhere::Fail : Elsewhere::Pass);
        modify();
        QVERIFY(writer->writeNow());
        QStatusBar *status = m_window->statusBar();
        const QString nowhere = "No recovery copy could be written";
        QVERIFY(QTest::qWaitFor(
            [&] {
                return !writer->isWriting() && (status->currentMessage().startsWith(nowhere)
                                                || (writer->inFallbackFolder() && QFile::exists(writer->copyPath())));
            },
            10000));
        QVERIFY(QDir(m_dir->path()).entryList({"*.part"}).isEmpty());
        if (fallbackRefuses) {
            QVERIFY2(status->currentMessage().startsWith(nowhere), qPrintable(status->currentMessage()));
            QVERIFY(!QFile::exists(writer->copyPath()));
            QVERIFY(QFile::exists(first));
            return;
        }
        QVERIFY(!QFile::exists(first));
        QVERIFY(!QFile::exists(kzrecovery::originPath(first)));
        const QString kept = writer->copyPath();
        QVERIFY(kzrecovery::shownPath(kept).startsWith(kzrecovery::fallbackFolderPath() + '/'));
        QVERIFY2(status->currentMessage().endsWith("it is kept in " + kzrecovery::shownPath(kept) + "."),
                 qPrintable(status->currentMessage()));

        // A kill; the next start offers the copy from the fallback folder.
        KZCheckedSaveFile::setDeviceWrapper({});
        m_window.reset();
        createWindow();
        m_dialogs->messageAnswers = {QMessageBox::Open};
        QVERIFY(m_window->recoverFiles());
        QCOMPARE(m_reads, QStringList(kept));
    }

    // A move to the fallback folder keeps the slot of the copy that had landed in the application
    // folder, locked (no other run takes it meanwhile), until that copy is gone: it goes with the
    // document's copy (Save, New, close in order) even while the fallback holds no newer one (its
    // write failed or is in flight), and a fault meanwhile removes it once its own copy is in place.
    void aMovedCopyKeepsItsOldSlotUntilTheOldCopyGoes_data()
    {
        QTest::addColumn<bool>("inFlight");   // the fallback write is in flight, else it failed
        QTest::addColumn<QString>("then");
        QTest::newRow("failed, then Save") << false << "save";
        QTest::newRow("in flight, then Save") << true << "save";
        QTest::newRow("failed, then New") << false << "new";
        QTest::newRow("failed, then close") << false << "close";
    }
    void aMovedCopyKeepsItsOldSlotUntilTheOldCopyGoes()
    {
        QFETCH(bool, inFlight);
        QFETCH(QString, then);
        KZRecoveryWriter *writer = m_window->recoveryWriter();
        const QString first = writer->copyPath();
        solution()->setFileName(path("a.kzm"));
        modify();
        QVERIFY(writer->writeNow());
        writer->waitForWrite();
        refuseCopyWrites(inFlight ? Elsewhere::Hold : Elsewhere::Fail);
        modify();
        QVERIFY(writer->writeNow());
        const QString nowhere = "No recovery copy could be written";
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (inFlight)
                    return m_writeEntered.tryAcquire();
                return !writer->isWriting() && m_window->statusBar()->currentMessage().startsWith(nowhere);
            },
            10000));
        QVERIFY(writer->inFallbackFolder());
        QVERIFY(QFile::exists(first));
        bool heldByAnother = false;
        QVERIFY(!kzrecovery::lockSlot(m_dir->path(), 1, &heldByAnother));
        QVERIFY(heldByAnother);
        QCOMPARE(QFile::decodeName(crashOlderCopyPath()), first);

        m_dialogs->savePromptAnswers = {QMessageBox::Discard};
        if (then == "save")
            m_window->onMenuSave();
        else if (then == "new")
            m_window->onMenuNew();
        else
            QVERIFY(m_window->close());
        QVERIFY(!QFile::exists(first));
        QVERIFY(!QFile::exists(kzrecovery::originPath(first)));
        QVERIFY(!QFile::exists(first + ".lock"));
        QCOMPARE(QByteArray(crashOlderCopyPath()), QByteArray());
        m_writeRelease.release();
        writer->waitForWrite();
        QVERIFY(!QFile::exists(writer->copyPath()));
    }

    // Every file of the copy is made anew, for this user alone: links found under their names
    // (the ".part" files, the side file and its temporary file) are replaced, never written through.
    void theCopysFilesAreMadeAnewNeverThroughALink()
    {
        KZRecoveryWriter *writer = m_window->recoveryWriter();
        const QString copy = writer->copyPath();
        const QString origin = kzrecovery::originPath(copy);
        const QString notes = path("notes.txt");
        writeFile(notes, "notes");
        for (const QString &name : {copy + ".part", origin + ".part", origin, origin + ".tmp"})
            QVERIFY(QFile::link(notes, name));
        solution()->setFileName(path("a.kzm"));
        modify();
        QVERIFY(writer->writeNow());
        writer->waitForWrite();
        QCOMPARE(readFile(notes), QByteArray("notes"));
        QCOMPARE(fileMode(copy), 0600);
        QCOMPARE(fileMode(origin), 0600);
        QCOMPARE(kzrecovery::readOrigin(copy), path("a.kzm"));

        // The side file the crash-time copy writes.
        QVERIFY(QFile::remove(origin));
        QVERIFY(QFile::link(notes, origin));
        QVERIFY(kzrecovery::writeOrigin(copy, path("b.kzm")));
        QCOMPARE(readFile(notes), QByteArray("notes"));
        QCOMPARE(fileMode(origin), 0600);
        QCOMPARE(kzrecovery::readOrigin(copy), path("b.kzm"));
        QVERIFY(!QFile::exists(origin + ".tmp"));
    }

    // The fallback folder is used only while it is this user's alone. One that another user made
    // first (open to others, or theirs) or a link is left as it is: the copy planted in it, its
    // side file naming this user's document, is not offered, the links planted under the names of
    // the copy's files are not written through, and the status line says why. A folder of this
    // user's alone (made when missing) takes the copy, readable by this user alone.
    void theFallbackFolderIsUsedOnlyWhenTheUsersAlone_data()
    {
        QTest::addColumn<QString>("folder");   // what is at the fallback folder's name
        QTest::addColumn<bool>("used");
        QTest::newRow("missing: made for this user alone") << "missing" << true;
        QTest::newRow("this user's alone") << "private" << true;
        QTest::newRow("open to others") << "open" << false;
        QTest::newRow("another user's") << "foreign" << false;
        QTest::newRow("a link to a folder of this user's") << "link" << false;
    }
    void theFallbackFolderIsUsedOnlyWhenTheUsersAlone()
    {
        QFETCH(QString, folder);
        QFETCH(bool, used);
        const QString fallback = kzrecovery::fallbackFolderPath();
        const QString planted = folder == "link" ? path("elsewhere") : fallback;
        const QString notes = path("notes.txt");
        writeFile(notes, "notes");
        if (folder != "missing") {
            QVERIFY(QDir().mkpath(planted));
            QCOMPARE(::chmod(QFile::encodeName(planted).constData(), folder == "open" ? 0777 : 0700), 0);
            if (folder == "link")
                QVERIFY(QFile::link(planted, fallback));
            if (folder == "foreign" && ::chown(QFile::encodeName(planted).constData(), 65534, 65534) != 0)
                QSKIP("giving a folder to another user needs root");
        }
        const QStringList links{"_backup_.kzm.part", "_backup_.kzm.origin.part", "_backup_.kzm.tmp",
                                "_backup_.kzm.origin.tmp", "_backup_2.kzm.lock", "dump.log"};
        if (!used) {
            writeFile(planted + "/_backup_.kzm", "planted");
            writeFile(planted + "/_backup_.kzm.origin", path("mine.kzm").toUtf8() + '\n');
            for (const QString &name : links)
                QVERIFY(QFile::link(notes, planted + '/' + name));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is not used for recovery copies: it is not a "
                                                                  "folder of this user's alone\\.$"));
        }
        m_window.reset();
        createWindow();   // a start beside the planted copy
        QVERIFY(!m_window->recoverFiles());
        QVERIFY(m_dialogs->messages.isEmpty());

        KZRecoveryWriter *writer = m_window->recoveryWriter();
        refuseCopyWrites(Elsewhere::Pass);
        solution()->setFileName(path("mine.kzm"));
        modify();
        QVERIFY(writer->writeNow());
        QStatusBar *status = m_window->statusBar();
        const QString nowhere = "No recovery copy could be written";
        QVERIFY(QTest::qWaitFor(
            [&] {
                return !writer->isWriting() && (status->currentMessage().startsWith(nowhere)
                                                || (writer->inFallbackFolder() && QFile::exists(writer->copyPath())));
            },
            10000));
        QCOMPARE(readFile(notes), QByteArray("notes"));
        if (used) {
            QVERIFY(writer->inFallbackFolder());
            QCOMPARE(fileMode(fallback), 0700);
            QCOMPARE(fileMode(writer->copyPath()), 0600);
            QCOMPARE(fileMode(kzrecovery::originPath(writer->copyPath())), 0600);
            return;
        }
        QVERIFY2(status->currentMessage().startsWith(nowhere), qPrintable(status->currentMessage()));
        QCOMPARE(readFile(planted + "/_backup_.kzm"), QByteArray("planted"));
        for (const QString &name : links)
            QVERIFY2(isLink(planted + '/' + name), qPrintable(name));
        const QDir::Filters everything = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System;
        QCOMPARE(QDir(planted).entryList(everything).size(), links.size() + 2);   // nothing added
    }

    // The application folder takes no copy and the fallback folder cannot be used either: without
    // /proc (its descriptor reached by no path), or with no descriptor left to open it. The status
    // line names the folder and the real cause, and no folder is left made there.
    void aFallbackFolderThatCannotBeUsedSaysWhy_data()
    {
        QTest::addColumn<bool>("noProc");   // else too many open files
        QTest::newRow("no /proc") << true;
        QTest::newRow("too many open files") << false;
    }
    void aFallbackFolderThatCannotBeUsedSaysWhy()
    {
        QFETCH(bool, noProc);
        KZRecoveryWriter *writer = m_window->recoveryWriter();
        // A first copy lands, so that the writes' thread runs already when descriptors run out.
        modify();
        QVERIFY(writer->writeNow());
        writer->waitForWrite();
        const QString failed = writer->copyPath();
        // The next write fails in the application folder, once the test lets it go on.
        KZCheckedSaveFile::setDeviceWrapper([this](QIODevice *file) -> std::unique_ptr<QIODevice> {
            auto *named = qobject_cast<QFile *>(file);
            if (!named || !named->fileName().endsWith(".kzm.part"))
                return nullptr;
            m_writeEntered.release();
            m_writeRelease.tryAcquire(1, 10000);
            return std::make_unique<kztest::FailingDevice>(file, 0);
        });
        modify();
        QVERIFY(writer->writeNow());
        QVERIFY(m_writeEntered.tryAcquire(1, 10000));
        const QString descriptors = path("no-proc/self/fd");
        if (noProc)
            kzrecovery::setDescriptorFolder(descriptors);
        struct rlimit files;
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &files), 0);
        if (!noProc) {
            // No descriptor at all can be made.
            struct rlimit fewer = files;
            fewer.rlim_cur = 0;
            QCOMPARE(::setrlimit(RLIMIT_NOFILE, &fewer), 0);
        }
        m_writeRelease.release();
        writer->waitForWrite();
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &files), 0);
        kzrecovery::setDescriptorFolder(QString());

        const QString fallback = kzrecovery::fallbackFolderPath();
        const QString cause = noProc ? "it can be used safely only through " + descriptors
                                           + ", which cannot be reached (" + std::strerror(ENOENT) + ")."
                                     : QString("it cannot be opened (") + std::strerror(EMFILE) + ").";
        QCOMPARE(m_window->statusBar()->currentMessage(),
                 "No recovery copy could be written (" + failed + "): a crash now loses the changes since the "
                 "last save. " + fallback + " is not used for recovery copies: " + cause);
        QVERIFY(!QFileInfo::exists(fallback));
        QVERIFY(!writer->inFallbackFolder());
    }

    // This user's fallback folder, holding the copy, is moved away during the run (or removed) and
    // another user puts a folder open to all at its name: a fault writes nothing of the user's into
    // it (its files lead to the folder checked), and the next write finds the folder moved, says
    // so, and moves the copy and a fault's files to a slot of the application folder.
    void aFallbackFolderReplacedMidRunTakesNothingOfTheUsers()
    {
        KZRecoveryWriter *writer = m_window->recoveryWriter();
        refuseCopyWrites(Elsewhere::Pass);
        solution()->setFileName(path("mine.kzm"));
        modify();
        QVERIFY(writer->writeNow());
        QVERIFY(QTest::qWaitFor(
            [&] { return !writer->isWriting() && writer->inFallbackFolder() && QFile::exists(writer->copyPath()); },
            10000));
        const QString fallback = kzrecovery::fallbackFolderPath();
        QVERIFY(QFile::rename(fallback, path("moved")));
        QVERIFY(QDir().mkdir(fallback));
        QCOMPARE(::chmod(QFile::encodeName(fallback).constData(), 0777), 0);
        const QDir::Filters everything = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden;
        // What a fault writes where its paths lead: the report, the copy through its ".tmp" file
        // and the copy's side file.
        const auto writeAsAFault = [&] {
            const QString copy = QFile::decodeName(crashRecoveryPath());
            for (const QString &file : {writer->dumpPath(), copy + ".tmp"}) {
                QFile made(file);
                QVERIFY2(kzrecovery::createPrivateFile(made), qPrintable(file));
            }
            QCOMPARE(::rename(QFile::encodeName(copy + ".tmp").constData(), QFile::encodeName(copy).constData()), 0);
            QVERIFY(kzrecovery::writeOrigin(copy, path("mine.kzm")));
        };
        writeAsAFault();
        QCOMPARE(QDir(fallback).entryList(everything), QStringList());

        KZCheckedSaveFile::setDeviceWrapper({});   // the application folder takes copies again
        modify();
        QVERIFY(writer->writeNow());
        writer->waitForWrite();
        QVERIFY(!writer->inFallbackFolder());
        QCOMPARE(QFileInfo(writer->copyPath()).path(), m_dir->path());
        QCOMPARE(QFile::decodeName(crashRecoveryPath()), writer->copyPath());
        QCOMPARE(kzrecovery::readOrigin(writer->copyPath()), path("mine.kzm"));
        QVERIFY2(m_window->statusBar()->currentMessage().endsWith("is no longer used for recovery copies: the folder "
                                                                  "this run checked there was moved, removed or opened "
                                                                  "to others."),
                 qPrintable(m_window->statusBar()->currentMessage()));
        writeAsAFault();
        QCOMPARE(QDir(fallback).entryList(everything), QStringList());
    }

    // The capture of the document does not fit the memory budget: the previous copy stays as it
    // is, and the status line says so.
    void aCaptureWithoutRoomKeepsThePreviousCopy()
    {
        KZRecoveryWriter *writer = m_window->recoveryWriter();
        modify();
        QVERIFY(writer->writeNow());
        writer->waitForWrite();
        QFile copy(writer->copyPath());
        QVERIFY(copy.open(QIODevice::ReadOnly));
        const QByteArray before = copy.readAll();
        copy.close();
        modify();
        kzmemory::setExtraLimit(kzmemory::residentBytes() + (qint64(1) << 20));
        QVERIFY(!writer->writeNow());
        kzmemory::setExtraLimit(0);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), before);
        const QString message = m_window->statusBar()->currentMessage();
        QVERIFY2(message.startsWith("Not enough memory for the recovery copy"), qPrintable(message));
    }

    // An open replaces the document only for the time of its build: one that fails brings the
    // modified document back, whose copy must still be on disk.
    void aFailedOpenKeepsTheCopyOfTheDocumentItBringsBack()
    {
        KZRecoveryWriter *writer = m_window->recoveryWriter();
        const QString copy = writer->copyPath();
        solution()->setFileName(path("a.kzm"));
        modify();
        QVERIFY(writer->writeNow());
        writer->waitForWrite();
        bool keptDuringTheBuild = false;
        solution()->setFileAccess(
            [&](const QString &) {
                solution()->newDocument();   // the build has begun
                keptDuringTheBuild = QFile::exists(copy);
                solution()->markModified();   // the document of before, taken back
                return false;
            },
            {});
        m_dialogs->savePromptAnswers = {QMessageBox::Discard};
        m_dialogs->fileNames = QStringList(path("broken.kzm"));
        m_window->onMenuOpen();
        QVERIFY(keptDuringTheBuild);
        QVERIFY(QFile::exists(copy));
        QVERIFY(solution()->isModified());
    }

    // A document opened with its modifiers switched off would be saved so into its own file:
    // Save asks first (once); Cancel writes nothing.
    void aSaveOfADocumentOpenedWithoutModifiersAsksFirst()
    {
        const QString backup = path("_backup_.kzm");
        const QString own = path("models/chair.kzm");
        const QString record = path("building.txt");
        writeFile(backup);
        QVERIFY(kzrecovery::writeOrigin(backup, own));
        QFile out(record);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(own.toUtf8());
        out.close();
        solution()->buildRecord().setPath(record);
        m_dialogs->messageAnswers = {QMessageBox::Apply, QMessageBox::Cancel, QMessageBox::Save};
        QVERIFY(m_window->recoverFiles());
        QVERIFY(m_readsWithModifiersOff.first());

        m_window->onMenuSave();
        QCOMPARE(m_dialogs->messages.size(), 2);
        QVERIFY2(m_dialogs->messages.at(1).text.contains("opened with its modifiers switched off"),
                 qPrintable(m_dialogs->messages.at(1).text));
        QVERIFY(m_dialogs->messages.at(1).text.contains(own));
        QCOMPARE(m_dialogs->messages.at(1).defaultButton, QMessageBox::Cancel);
        QVERIFY(m_writes.isEmpty());
        QVERIFY(solution()->isModified());

        m_window->onMenuSave();
        QCOMPARE(writtenPaths(), QStringList(own));
        modify();
        m_window->onMenuSave();
        QCOMPARE(m_dialogs->messages.size(), 3);
        QCOMPARE(writtenPaths(), (QStringList{own, own}));
    }

    void noRecoveryFileAsksNothing()
    {
        QVERIFY(!m_window->recoverFiles());
        QVERIFY(m_dialogs->asked.isEmpty());
    }

    // The program ended while it built or first showed a document (its build record was left
    // behind): a copy opened as stored may end it again, every time. The offer says so and opens
    // the copy with its modifiers switched off and its tree collapsed by default; Reset drops the
    // record with the copy, Cancel keeps both for the next start.
    void recoveryOfferAfterTheProgramStoppedInABuild_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("modifiersOff");   // and the tree collapsed, of the open, when one follows
        QTest::addColumn<bool>("kept");           // the copy and the record
        QTest::newRow("open without modifiers") << int(QMessageBox::Apply) << true << true;
        QTest::newRow("open as stored") << int(QMessageBox::Open) << false << true;
        QTest::newRow("reset removes the record too") << int(QMessageBox::Reset) << false << false;
        QTest::newRow("cancel keeps both") << int(QMessageBox::Cancel) << false << true;
    }
    void recoveryOfferAfterTheProgramStoppedInABuild()
    {
        QFETCH(int, answer);
        QFETCH(bool, modifiersOff);
        QFETCH(bool, kept);
        const QString backup = path("_backup_.kzm");
        const QString record = path("building.txt");
        writeFile(backup);
        QFile out(record);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(path("huge.kzm").toUtf8());
        out.close();
        solution()->buildRecord().setPath(record);
        m_dialogs->messageAnswers = {QMessageBox::StandardButton(answer)};
        const QString held = holds(backup);

        const bool opens = answer == QMessageBox::Apply || answer == QMessageBox::Open;
        QCOMPARE(m_window->recoverFiles(), opens);
        const KZDialogService::Message &offer = m_dialogs->messages.first();
        QCOMPARE(offer.text, "There is a possibility that terminated abnormally last time.\nTrying to Recover Files?"
                             "\n\n" + held
                                 + QString("\n\nThe program stopped while it was opening %1.\n"
                                           "Open without Modifiers opens the copy with its modifiers switched off, "
                                           "its texture files left out and its node tree collapsed.")
                                       .arg(path("huge.kzm")));
        QCOMPARE(offer.buttons, QMessageBox::Open | QMessageBox::Apply | QMessageBox::Reset | QMessageBox::Cancel);
        QCOMPARE(offer.defaultButton, QMessageBox::Apply);
        QCOMPARE(offer.buttonTexts.size(), 1);
        QCOMPARE(offer.buttonTexts.first().first, QMessageBox::Apply);
        QCOMPARE(offer.buttonTexts.first().second, QString("Open without Modifiers"));
        QCOMPARE(m_reads, opens ? QStringList(backup) : QStringList());
        QCOMPARE(m_readsWithModifiersOff, opens ? QList<bool>{modifiersOff} : QList<bool>());
        QCOMPARE(m_readsWithTreeCollapsed, opens ? QList<bool>{modifiersOff} : QList<bool>());
        QCOMPARE(QFile::exists(backup), kept);
        QCOMPARE(QFile::exists(record), kept);
    }

    // A record left by a build of one of the copies concerns that copy alone: the other copies
    // offered are offered as usual.
    void aRecordNamingACopyConcernsThatCopyAlone()
    {
        m_window.reset();
        const QString older = path("_backup_.kzm");
        const QString newer = path("_backup_2.kzm");
        writeCopy(older, 10);
        writeCopy(newer, 1);
        const QString record = path("building.txt");
        QFile out(record);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(older.toUtf8());
        out.close();
        createWindow();
        solution()->buildRecord().setPath(record);
        m_dialogs->messageAnswers = {QMessageBox::Cancel, QMessageBox::Cancel};
        QVERIFY(!m_window->recoverFiles());
        QCOMPARE(m_dialogs->messages.size(), 2);
        QVERIFY(m_dialogs->messages.at(0).detailedText.startsWith(newer + "\n\n"));
        QCOMPARE(m_dialogs->messages.at(0).buttons, QMessageBox::Open | QMessageBox::Reset | QMessageBox::Cancel);
        QVERIFY(!m_dialogs->messages.at(0).text.contains("stopped"));
        QVERIFY(m_dialogs->messages.at(1).detailedText.startsWith(older + "\n\n"));
        QVERIFY(m_dialogs->messages.at(1).buttons & QMessageBox::Apply);
        QVERIFY(m_dialogs->messages.at(1).text.contains("The program stopped while it was opening " + older));
    }

    void aRecordWithoutACopyIsDroppedSilently()
    {
        const QString record = path("building.txt");
        QFile out(record);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.close();
        solution()->buildRecord().setPath(record);
        QVERIFY(!m_window->recoverFiles());
        QVERIFY(m_dialogs->asked.isEmpty());
        QVERIFY(!QFile::exists(record));
    }

    // A record left by a run that stopped while it opened a recovery copy names that copy: one of
    // the fallback folder, which another user has made since (the temporary folder is cleared at a
    // reboot) with a copy planted at the name, or one of the application folder's slots whose copy
    // a running instance holds. The next start offers nothing of it, opens nothing of it and writes
    // nothing there; the record goes.
    void aRecordNamingACopyNotOfferedOpensNothing_data()
    {
        QTest::addColumn<QString>("copy");
        QTest::newRow("fallback folder made open to all") << "open";
        QTest::newRow("fallback folder of another user") << "foreign";
        QTest::newRow("application folder, held by a running instance") << "held";
    }
    void aRecordNamingACopyNotOfferedOpensNothing()
    {
        QFETCH(QString, copy);
        m_window.reset();
        const QString fallback = kzrecovery::fallbackFolderPath();
        const QString named = copy == "held" ? path("_backup_.kzm") : fallback + "/_backup_.kzm";
        std::unique_ptr<QLockFile> held;
        if (copy == "held") {
            writeCopy(named, 1);
            held = kzrecovery::lockSlot(m_dir->path(), 1);
            QVERIFY(held);
        } else {
            QVERIFY(QDir().mkdir(fallback));
            QCOMPARE(::chmod(QFile::encodeName(fallback).constData(), 0777), 0);
            writeFile(named, "planted");
            writeFile(kzrecovery::originPath(named), path("mine.kzm").toUtf8() + '\n');
            if (copy == "foreign" && ::chown(QFile::encodeName(fallback).constData(), 65534, 65534) != 0)
                QSKIP("giving a folder to another user needs root");
        }
        // What is there of the copy (the whole folder, when it is the fallback folder).
        const QDir::Filters everything = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden;
        const QString folder = QFileInfo(named).path();
        const QStringList names{copy == "held" ? "_backup_.kzm*" : "*"};
        const QStringList before = QDir(folder).entryList(names, everything, QDir::Name);
        const QString record = path("building.txt");
        writeFile(record, named.toUtf8());
        createWindow();
        solution()->buildRecord().setPath(record);
        m_dialogs->messageAnswers = {QMessageBox::Apply};

        QVERIFY(!m_window->recoverFiles());
        QVERIFY(m_dialogs->messages.isEmpty());
        QVERIFY(m_reads.isEmpty());
        QVERIFY(solution()->fileName().isEmpty());
        QVERIFY(!QFile::exists(record));
        QCOMPARE(QDir(folder).entryList(names, everything, QDir::Name), before);
        QCOMPARE(readFile(named), QByteArray(copy == "held" ? "kzm" : "planted"));
    }

    // The program ended while it opened or first showed a document and left no copy (a kill, which
    // no handler sees): the document the record names is offered with its modifiers switched off
    // and its tree collapsed by default, or as stored. The file itself is unchanged, so the record
    // goes whatever the answer.
    void aDocumentWhoseOpeningStoppedTheProgramIsOfferedItself_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<bool>("safe");   // modifiers off and tree collapsed, when it opens
        QTest::newRow("open without modifiers") << int(QMessageBox::Apply) << true << true;
        QTest::newRow("open as stored") << int(QMessageBox::Open) << true << false;
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << false << false;
    }
    void aDocumentWhoseOpeningStoppedTheProgramIsOfferedItself()
    {
        QFETCH(int, answer);
        QFETCH(bool, opens);
        QFETCH(bool, safe);
        const QString document = path("deep.kzm");
        writeFile(document);
        const QString record = path("building.txt");
        QFile out(record);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(document.toUtf8());
        out.close();
        solution()->buildRecord().setPath(record);
        m_dialogs->messageAnswers = {QMessageBox::StandardButton(answer)};

        QCOMPARE(m_window->recoverFiles(), opens);
        QCOMPARE(m_dialogs->messages.size(), 1);
        const KZDialogService::Message &offer = m_dialogs->messages.first();
        QCOMPARE(offer.text, QString("The program stopped while it was opening %1.\n"
                                     "Open without Modifiers opens it with its modifiers switched off, its "
                                     "texture files left out and its node tree collapsed.")
                                 .arg(document));
        QCOMPARE(offer.buttons, QMessageBox::Open | QMessageBox::Apply | QMessageBox::Cancel);
        QCOMPARE(offer.defaultButton, QMessageBox::Apply);
        QCOMPARE(offer.buttonTexts.size(), 1);
        QCOMPARE(offer.buttonTexts.first().second, QString("Open without Modifiers"));
        QCOMPARE(m_reads, opens ? QStringList(document) : QStringList());
        QCOMPARE(m_readsWithModifiersOff, opens ? QList<bool>{safe} : QList<bool>());
        QCOMPARE(m_readsWithTreeCollapsed, opens ? QList<bool>{safe} : QList<bool>());
        if (opens)
            QCOMPARE(solution()->fileName(), document);
        solution()->buildRecord().setSettleMilliseconds(0);
        solution()->buildRecord().framePrepared();
        QTRY_VERIFY(!QFile::exists(record));
    }

    void startupAction_data()
    {
        QTest::addColumn<int>("startup");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("opened");
        QTest::newRow("no action") << 0 << false << true << false << false;
        QTest::newRow("load last file") << 1 << false << true << true << true;
        QTest::newRow("load last file, empty list") << 1 << false << false << true << false;
        QTest::newRow("shift skips it") << 1 << true << true << false << false;
    }
    void startupAction()
    {
        QFETCH(int, startup);
        QFETCH(bool, shift);
        QFETCH(bool, listed);
        m_settings->startup = startup;
        if (listed) {
            m_window->setCurrentFile(path("first.kzm"));
            m_window->setCurrentFile(path("last.kzm"));
        }
        const KZKeyboard::Override keys(shift ? Qt::ShiftModifier : Qt::NoModifier);
        QTEST(m_window->runStartupAction(), "result");
        QFETCH(bool, opened);
        QCOMPARE(m_reads, opened ? QStringList(path("last.kzm")) : QStringList());
    }

    void startupDocument_data()
    {
        QTest::addColumn<bool>("backup");
        QTest::addColumn<int>("recoveryAnswer");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("opened");
        QTest::newRow("start-up action") << false << 0 << QStringList() << "last.kzm";
        QTest::newRow("command line wins over the start-up action") << false << 0 << QStringList{"arg.kzm"} << "arg.kzm";
        QTest::newRow("accepted recovery wins over the command line")
            << true << int(QMessageBox::Open) << QStringList{"arg.kzm"} << "_backup_.kzm";
        QTest::newRow("declined recovery: the command line follows")
            << true << int(QMessageBox::Cancel) << QStringList{"arg.kzm"} << "arg.kzm";
        QTest::newRow("reset recovery: the start-up action follows")
            << true << int(QMessageBox::Reset) << QStringList() << "last.kzm";
    }
    void startupDocument()
    {
        QFETCH(bool, backup);
        QFETCH(int, recoveryAnswer);
        QFETCH(QStringList, arguments);
        QFETCH(QString, opened);
        m_settings->startup = 1;
        m_window->setCurrentFile(path("last.kzm"));
        if (backup)
            writeFile(path("_backup_.kzm"));
        m_dialogs->messageAnswers = {QMessageBox::StandardButton(recoveryAnswer)};
        for (QString &argument : arguments)
            argument = path(argument);
        const KZKeyboard::Override keys(Qt::NoModifier);
        m_window->openStartupDocument(arguments);
        QCOMPARE(m_reads, QStringList(path(opened)));
    }
};

KZ_TEST(tst_KZMainWidgetFile)
#include "tst_kzmainwidgetfile.moc"
