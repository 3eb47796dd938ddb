#include "shell/kzshell.h"

#include "app/kzapplication.h"
#include "app/kzcrashhandler.h"
#include "app/kzmessagehandler.h"
#include "app/kzutility.h"
#include "io/kzcheckedsavefile.h"
#include "io/kzrecoverywriter.h"
#include "scene/kzrecoverycopy.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "shell/kzservices.h"
#include "shell/kzstartup.h"
#include "ui/kzmainwidget.h"
#include "widgets/kzdialogservice.h"
#include "widgets/kzscreenmanager.h"
#include "widgets/kzstyle.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPixmap>
#include <QScreen>
#include <QSplashScreen>
#include <QStandardPaths>
#include <QSurfaceFormat>
#include <QSysInfo>
#include <QTextCodec>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QVector>

#include <opensubdiv/version.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#ifdef KZ_TEST_HOOKS
#include <QAbstractButton>
#include <QAction>
#include <QAtomicInt>
#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QStatusBar>
#include <QTextStream>
#include <QToolBar>
#endif

namespace {

// What start-up needs to know before the real application object exists: the primary screen's
// logical DPI / 96 and whether Shift is held. A short-lived GUI application reads them, because
// the attributes that the real one needs must be set before it is created.
struct Probe
{
    double uiScale = 1.0;
    bool shiftHeld = false;
};

Probe probeScreenAndKeyboard(int argc, char *argv[])
{
    // The probe works on copies: it strips the arguments it understands ("-platform", ...), and
    // those must still reach the real application.
    QVector<char *> arguments(argv, argv + argc);
    arguments.append(nullptr);
    int count = argc;
    Probe probe;
    {
        QGuiApplication app(count, arguments.data());
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            probe.uiScale = screen->logicalDotsPerInch() / 96.0;
        probe.shiftHeld = isShiftHeld();
    }
    if (probe.uiScale <= 0.0)
        probe.uiScale = 1.0;
    return probe;
}

void setTouchSynthesis(bool on)
{
    QCoreApplication::setAttribute(Qt::AA_SynthesizeMouseForUnhandledTouchEvents, on);
    QCoreApplication::setAttribute(Qt::AA_SynthesizeTouchForUnhandledMouseEvents, on);
}

#ifdef KZ_TEST_HOOKS
// Beside the screenshot: one line per visible button of the tool bar, "name checked x y w h" in
// main window coordinates, so a test can look at the buttons in the picture.
void writeToolButtonPlaces(QWidget *mainWindow, const QString &path)
{
    const QToolBar *bar = mainWindow->findChild<QToolBar *>(QStringLiteral("maintoolBar"));
    QFile file(path);
    if (!bar || !file.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    QTextStream out(&file);
    // The tools' buttons, not the bar's extension button.
    for (QAction *action : bar->actions()) {
        const auto *button = qobject_cast<const QAbstractButton *>(bar->widgetForAction(action));
        if (!button || !button->isVisible())
            continue;
        const QRect place(button->mapTo(mainWindow, QPoint()), button->size());
        out << button->objectName() << ' ' << int(button->isChecked()) << ' ' << place.x() << ' ' << place.y() << ' '
            << place.width() << ' ' << place.height() << '\n';
    }
}

// Passes writes through to its file, the first one only after a pause: a write of a stalled disk.
// stalled runs (on the writing thread) as the pause begins.
class StalledDevice : public QIODevice
{
public:
    StalledDevice(QIODevice *target, int milliseconds, std::function<void()> stalled)
        : m_target(target)
        , m_milliseconds(milliseconds)
        , m_onStall(std::move(stalled))
    {
        open(QIODevice::WriteOnly);
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override
    {
        if (!m_stalled) {
            m_stalled = true;
            if (m_onStall)
                m_onStall();
            QThread::msleep(ulong(m_milliseconds));
        }
        return m_target->write(data, length);
    }

private:
    QIODevice *m_target;
    int m_milliseconds;
    std::function<void()> m_onStall;
    bool m_stalled = false;
};

// Background writes of the recovery copy after the first stall at their first byte of the copy;
// stalled runs on the writing thread as each stall begins.
void stallRecoveryWrites(int milliseconds, const std::function<void()> &stalled)
{
    KZCheckedSaveFile::setDeviceWrapper([milliseconds, stalled](QIODevice *file) -> std::unique_ptr<QIODevice> {
        static QAtomicInt writes;
        auto *named = qobject_cast<QFile *>(file);
        if (!named || !named->fileName().endsWith(QLatin1String(".kzm.part")) || writes.fetchAndAddRelaxed(1) == 0)
            return nullptr;
        return std::make_unique<StalledDevice>(file, milliseconds, stalled);
    });
}

// File > Quit, answering Discard when asked to save (the answer is given from a timer, since the
// question runs an event loop of its own). Writes "kz-test: quit" to stderr first.
void quitDiscarding(kzmainwidget *mainWindow)
{
    std::fprintf(stderr, "kz-test: quit\n");
    std::fflush(stderr);
    auto *timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (QAbstractButton *discard = box ? box->button(QMessageBox::Discard) : nullptr)
            discard->click();
    });
    timer->start(50);
    if (auto *quit = mainWindow->findChild<QAction *>(QStringLiteral("actionQuit")))
        quit->trigger();
}

// Keeps the GUI thread inside the GL driver: before each paint of an OpenGL view, reads a pixel
// back again and again for the given time, then asks for the next paint.
class SlowPaintFilter : public QObject
{
public:
    SlowPaintFilter(int milliseconds, QObject *parent)
        : QObject(parent)
        , m_milliseconds(milliseconds)
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *view = qobject_cast<QOpenGLWidget *>(watched);
        if (!view || event->type() != QEvent::Paint || !view->isValid())
            return false;
        view->makeCurrent();
        QOpenGLFunctions *gl = view->context()->functions();
        QElapsedTimer clock;
        clock.start();
        unsigned char pixel[4];
        while (clock.elapsed() < m_milliseconds) {
            gl->glClear(GL_COLOR_BUFFER_BIT);
            gl->glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        }
        QTimer::singleShot(0, view, qOverload<>(&QWidget::update));
        return false;
    }

private:
    int m_milliseconds;
};

// Test-only switches, read from the environment of test builds:
//   KZ_TEST_SHIFT            1: Shift counts as held at start
//   KZ_TEST_CLOSE_AFTER_MS   closes the main window after that many milliseconds
//   KZ_TEST_CRASH_AFTER_MS   writes through a null pointer after that many milliseconds
//   KZ_TEST_CLOSE_DIALOGS    1: closes every modal dialog shortly after it opens (the crash
//                            report's too, and the recovery offer unless KZ_TEST_ACCEPT_DIALOGS
//                            accepts it), writing a message box's text to stderr as
//                            "kz-test: dialog: <text>"
//   KZ_TEST_ACCEPT_DIALOGS   1: presses the default button of every modal message box shortly
//                            after it opens, from the recovery offer on (the crash report's too),
//                            and writes the text of every message box to stderr once, as
//                            "kz-test: dialog: <text>"
//   KZ_TEST_SCREENSHOT       saves a picture of the main window (PNG) to this path after
//                            KZ_TEST_SCREENSHOT_AFTER_MS milliseconds (default 300), and the
//                            tool bar's button places beside it (path + ".tools")
//   KZ_TEST_SLOW_PAINT_MS    every paint of an OpenGL view first spends that many milliseconds
//                            in the GL driver, and asks for the next paint
//   KZ_TEST_ANNOUNCE         1: writes "kz-test: event loop running" to stderr when the event
//                            loop has started, and from the start-up document on every warning
//                            the log shows (a refused build, say) as "kz-test: log: <text>"
//   KZ_TEST_RECOVERY_DELAY_MS  the recovery copy's delay after the first change (default a
//                            minute); "kz-test: recovery copy written: <path>" goes to stderr
//                            after each background write that landed
//   KZ_TEST_RECOVERY_HOLD_MS  each background write of the recovery copy after the first stalls
//                            that many milliseconds at its first byte of the copy, as on a
//                            stalled disk
//   KZ_TEST_QUIT_WHEN_HELD   1: once such a write stalls, File > Quit, answering Discard when
//                            asked to save ("kz-test: quit" to stderr first)
//   KZ_TEST_QUIT_DISCARDING_AFTER_MS  File > Quit after that many milliseconds, answering Discard
//                            when asked to save ("kz-test: quit" to stderr first)
//   KZ_TEST_CHANGE_AFTER_MS  marks the document modified after that many milliseconds (or after
//                            each of a comma-separated list), as a change by the user would
//   KZ_TEST_CRASH_IN_OFFER   1: writes through a null pointer once the recovery offer shows at
//                            start-up (its text first to stderr as "kz-test: dialog: <text>");
//                            the offer is left open until then
//   KZ_TEST_IMPORT_FBX       runs Import > .fbx on that file once the event loop runs (its
//                            option dialog accepted as it stands), then writes the status line to
//                            stderr as "kz-test: imported: <text>"
//   KZ_TEST_HOLD_AFTER_SHOW_MS  once the main window shows, writes "kz-test: main window shown"
//                            to stderr and stays there that many milliseconds, processing events
//                            (as a slow start does), before the start-up goes on
//   KZ_TEST_DOUBLE_FREE_AFTER_COPY  1: once a background write of the recovery copy has landed
//                            (with KZ_TEST_RECOVERY_DELAY_MS), frees a block twice: the C library's
//                            heap check aborts inside free ("double free or corruption")
QtMessageHandler s_logHandler = nullptr;

void announceWarning(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg) {
        std::fprintf(stderr, "kz-test: log: %s\n", qUtf8Printable(message));
        std::fflush(stderr);
    }
    if (s_logHandler)
        s_logHandler(type, context, message);
}

// Import's questions for KZ_TEST_IMPORT_FBX: the option dialog accepted, the file named; message
// boxes are shown as ever (KZ_TEST_ACCEPT_DIALOGS answers them).
class ImportAnswers : public KZDialogService
{
public:
    explicit ImportAnswers(const QString &path) : m_path(path) {}
    int exec(QDialog &) override { return QDialog::Accepted; }
    QString openFileName(QWidget *, const QString &, const QString &, const QString &) override { return m_path; }

private:
    QString m_path;
};

struct TestHooks
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    mutable bool m_closing = false;   // the timer that closes dialogs runs

    int number(const char *name) const { return env.value(QLatin1String(name), QStringLiteral("-1")).toInt(); }

    void beforeStart() const
    {
        if (number("KZ_TEST_SHIFT") == 1)
            setShiftQuery([] { return true; });
    }

    void closeDialogs() const
    {
        if (number("KZ_TEST_CLOSE_DIALOGS") != 1 || m_closing)
            return;
        m_closing = true;
        auto *timer = new QTimer(QCoreApplication::instance());
        QObject::connect(timer, &QTimer::timeout, [] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                if (auto *box = qobject_cast<QMessageBox *>(modal))
                    std::fprintf(stderr, "kz-test: dialog: %s\n", qUtf8Printable(box->text()));
                modal->close();
            }
        });
        timer->start(100);
    }

    void acceptDialogs() const
    {
        if (number("KZ_TEST_ACCEPT_DIALOGS") != 1)
            return;
        auto *timer = new QTimer(QCoreApplication::instance());
        QObject::connect(timer, &QTimer::timeout, [] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            static QPointer<QMessageBox> told;
            if (box && box != told) {
                told = box;
                std::fprintf(stderr, "kz-test: dialog: %s\n", qUtf8Printable(box->text()));
            }
            if (box && box->defaultButton())
                box->defaultButton()->click();
        });
        timer->start(100);
    }

    void beforeReport() const
    {
        closeDialogs();
        acceptDialogs();
    }

    void importFbx(kzmainwidget *mainWindow) const
    {
        const QString path = env.value(QStringLiteral("KZ_TEST_IMPORT_FBX"));
        auto *action = mainWindow->findChild<QAction *>(QStringLiteral("actionImportFBX"));
        if (path.isEmpty() || !action)
            return;
        QTimer::singleShot(0, mainWindow, [mainWindow, action, path] {
            ImportAnswers answers(path);
            KZDialogService *previous = KZDialogService::install(&answers);
            action->trigger();
            KZDialogService::install(previous);
            std::fprintf(stderr, "kz-test: imported: %s\n", qUtf8Printable(mainWindow->statusBar()->currentMessage()));
            std::fflush(stderr);
        });
    }

    void afterMainWindowShown() const
    {
        const int hold = number("KZ_TEST_HOLD_AFTER_SHOW_MS");
        if (hold < 0)
            return;
        std::fprintf(stderr, "kz-test: main window shown\n");
        std::fflush(stderr);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < hold) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
    }

    // A block too large for the allocator's per-thread cache and its fast bins, with another after
    // it (so that it does not join the heap's top): its second free is caught while the allocator
    // holds its lock.
    static void freeTwice()
    {
        void *volatile block = std::malloc(4096);
        void *volatile after = std::malloc(4096);
        std::free(block);
        std::free(block);
        std::free(after);
    }

    static void crashInOffer()
    {
        auto *timer = new QTimer(QCoreApplication::instance());
        QObject::connect(timer, &QTimer::timeout, [] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                std::fprintf(stderr, "kz-test: dialog: %s\n", qUtf8Printable(box->text()));
                std::fflush(stderr);
                volatile int *volatile target = nullptr;
                *target = 1;
            }
        });
        timer->start(50);
    }

    // The recovery offer at start-up is accepted or, without that switch, closed (as Escape does),
    // unless a fault is asked for while it shows.
    void beforeStartupDocument() const
    {
        if (number("KZ_TEST_CRASH_IN_OFFER") == 1)
            crashInOffer();
        else if (number("KZ_TEST_ACCEPT_DIALOGS") == 1)
            acceptDialogs();
        else
            closeDialogs();
        if (number("KZ_TEST_ANNOUNCE") == 1)
            s_logHandler = qInstallMessageHandler(announceWarning);
    }

    void beforeEventLoop(kzmainwidget *mainWindow) const
    {
        closeDialogs();
        if (number("KZ_TEST_RECOVERY_DELAY_MS") >= 0) {
            KZRecoveryWriter *recovery = mainWindow->recoveryWriter();
            recovery->setDelay(number("KZ_TEST_RECOVERY_DELAY_MS"));
            const bool freeTwiceThen = number("KZ_TEST_DOUBLE_FREE_AFTER_COPY") == 1;
            QObject::connect(recovery, &KZRecoveryWriter::copyWritten, recovery, [recovery, freeTwiceThen](bool ok) {
                if (ok && QFile::exists(recovery->copyPath())) {
                    std::fprintf(stderr, "kz-test: recovery copy written: %s\n",
                                 qUtf8Printable(kzrecovery::shownPath(recovery->copyPath())));
                    std::fflush(stderr);
                    if (freeTwiceThen)
                        QTimer::singleShot(0, &TestHooks::freeTwice);
                }
            });
        }
        if (number("KZ_TEST_SLOW_PAINT_MS") > 0)
            qApp->installEventFilter(new SlowPaintFilter(number("KZ_TEST_SLOW_PAINT_MS"), qApp));
        if (number("KZ_TEST_ANNOUNCE") == 1) {
            QTimer::singleShot(0, [] {
                std::fprintf(stderr, "kz-test: event loop running\n");
                std::fflush(stderr);
            });
        }
        const QString screenshot = env.value(QStringLiteral("KZ_TEST_SCREENSHOT"));
        if (!screenshot.isEmpty()) {
            const int after = number("KZ_TEST_SCREENSHOT_AFTER_MS");
            QTimer::singleShot(after >= 0 ? after : 300, mainWindow, [mainWindow, screenshot] {
                mainWindow->grab().save(screenshot, "PNG");
                writeToolButtonPlaces(mainWindow, screenshot + QStringLiteral(".tools"));
            });
        }
        if (number("KZ_TEST_RECOVERY_HOLD_MS") > 0) {
            std::function<void()> stalled;
            if (number("KZ_TEST_QUIT_WHEN_HELD") == 1) {
                const QPointer<kzmainwidget> window(mainWindow);
                stalled = [window] {
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(),
                        [window] {
                            if (window)
                                quitDiscarding(window);
                        },
                        Qt::QueuedConnection);
                };
            }
            stallRecoveryWrites(number("KZ_TEST_RECOVERY_HOLD_MS"), stalled);
        }
        const QString changes = env.value(QStringLiteral("KZ_TEST_CHANGE_AFTER_MS"));
        for (const QString &after : changes.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            QTimer::singleShot(after.toInt(), [] {
                if (KZSolution *solution = KZSolution::instance())
                    solution->markModified();
            });
        }
        importFbx(mainWindow);
        if (number("KZ_TEST_QUIT_DISCARDING_AFTER_MS") >= 0) {
            const QPointer<kzmainwidget> window(mainWindow);
            QTimer::singleShot(number("KZ_TEST_QUIT_DISCARDING_AFTER_MS"), [window] {
                if (window)
                    quitDiscarding(window);
            });
        }
        if (number("KZ_TEST_CLOSE_AFTER_MS") >= 0)
            QTimer::singleShot(number("KZ_TEST_CLOSE_AFTER_MS"), mainWindow, &QWidget::close);
        if (number("KZ_TEST_CRASH_AFTER_MS") >= 0) {
            QTimer::singleShot(number("KZ_TEST_CRASH_AFTER_MS"), [] {
                volatile int *volatile target = nullptr;
                *target = 1;
            });
        }
    }
};
#endif

// Runs in the crash handler's child process: writes the recovery copy and nothing else. Messages
// are dropped, since the views belong to the parent, which may hold their locks.
void discardMessage(QtMsgType, const QMessageLogContext &, const QString &)
{
}

// The copy goes to path (the handler renames it into place once this returns true); then its side
// file, naming the document's own file, goes beside the recovery file. A failure of either leaves
// the older copy and side file together.
bool saveRecoveryCopy(const char *path)
{
    qInstallMessageHandler(discardMessage);
    KZSolution *solution = KZSolution::instance();
    return solution && solution->writeRecoveryCopy(QFile::decodeName(path))
           && kzrecovery::writeOrigin(QFile::decodeName(crashRecoveryPath()), solution->fileName());
}

void installTranslators(const QLocale &locale, QTranslator &kazuvTranslator, QTranslator &qtTranslator)
{
    const QString translations = installFolder() + QDir::separator() + QStringLiteral("translations") + QDir::separator();
    // Without a catalogue for the locale (or with the C locale) the English one gives the display
    // texts: the form keeps internal names where a display text would be.
    if (kazuvTranslator.load(translations + QStringLiteral("kazuv_") + locale.name())
        || kazuvTranslator.load(translations + QStringLiteral("kazuv_en")))
        QCoreApplication::installTranslator(&kazuvTranslator);
    if (qtTranslator.load(translations + QStringLiteral("qtbase_") + locale.name()))
        QCoreApplication::installTranslator(&qtTranslator);
}

// What the report says when "dump.log" could not be written: where it was tried, and why the
// fallback folder took nothing when it is refused.
QString unwrittenReportText(const QString &dumpPath)
{
    QString text = dumpPath.isEmpty()
                       ? QCoreApplication::translate("KZApplication", "The crash report could not be written.")
                       : QCoreApplication::translate("KZApplication", "The crash report could not be written to %1.")
                             .arg(QDir::toNativeSeparators(dumpPath));
    // Why the fallback folder took nothing either, with its real cause (a missing one says nothing).
    kzrecovery::FolderRefusal why;
    kzrecovery::fallbackFolder(false, &why);
    const QString refusal = kzrecovery::refusalText(why);
    if (!refusal.isEmpty())
        text += QLatin1Char('\n') + refusal;
    return text + QLatin1Char('\n');
}

// What the crash handler passes to the report process.
struct CrashReportArguments
{
    QString report;         // the report text
    QString recoveryPath;   // the recovery copy written; empty: none
    QString dumpPath;       // "dump.log", or where it was tried
    bool dumpWritten = true;
    qint64 faulted = 0;     // the process that faulted; 0: not told
    KZCrashSave save = KZCrashSave::Nothing;
};

// Removes the locks of the copies' slots that name this process or the one that faulted: the report
// runs in the faulted process's place (a fault) or beside it while it ends (an abort, its parent
// then), and a start meanwhile finds the copies and offers them, as the report says. A lock of any
// other live process stays.
void dropLocksOfTheFault(qint64 faulted)
{
    kzrecovery::dropInheritedLocks();
    if (faulted <= 0 || faulted != qint64(::getppid()))
        return;
    for (const kzrecovery::SlotCopy &copy : kzrecovery::copiesNewestFirst()) {
        const QString lock = kzrecovery::slotPath(copy.folder, copy.slot) + QStringLiteral(".lock");
        qint64 pid = 0;
        QString host;
        QString application;
        if (QLockFile(lock).getLockInfo(&pid, &host, &application) && pid == faulted)
            QFile::remove(lock);
    }
}

// What the report says of the recovery copies: the fault's, and those the next start offers.
KZCrashRecovery recoveryForReport(const CrashReportArguments &shown)
{
    KZCrashRecovery recovery;
    recovery.written = shown.recoveryPath;
    recovery.save = shown.save;
    for (const QString &copy : kzrecovery::copiesToOffer())
        recovery.nextOffers.append({kzrecovery::shownPath(copy), QFileInfo(copy).lastModified()});
    recovery.searchedFolders = QStringList{kzrecovery::primaryFolder(), kzrecovery::fallbackFolderPath()};
    return recovery;
}

// The process the crash handler starts in place of the faulted one: shows the report
// ("fatal error occurred.", the report text, that "dump.log" could not be written and where it was
// tried when it was not, where the recovery copy was written, or that none was and why, and the
// copies the next start offers) in a message box of its own size, never maximised, and ends with
// exit code 0. The text goes to stderr too.
int showCrashReport(char *argv[], const CrashReportArguments &shown)
{
    int argc = 1;   // the program alone: the rest is the report's
    QApplication app(argc, argv);
    KZSettings settings;
    settings.load();
    QTranslator kazuvTranslator;
    QTranslator qtTranslator;
    installTranslators(QLocale(QLocale::Language(settings.language), QLocale::AnyCountry), kazuvTranslator,
                       qtTranslator);
    // The locks this process took over from the faulted one go first: a start meanwhile finds the
    // copies and offers them, and so the list says.
    dropLocksOfTheFault(shown.faulted);
    const QString text = QCoreApplication::translate("KZApplication", "fatal error occurred.") + shown.report
                         + QLatin1Char('\n') + (shown.dumpWritten ? QString() : unwrittenReportText(shown.dumpPath))
                         + crashReportRecoveryText(recoveryForReport(shown));
    std::fprintf(stderr, "%s\n", qUtf8Printable(text));
    std::fflush(stderr);
    QMessageBox box(QMessageBox::Critical, applicationName(), text);
    // A dialog of its own size: a window manager that remembers the program's main window as
    // maximised or full-screen must not apply that to the report.
    box.setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                       | Qt::WindowCloseButtonHint);
    box.setWindowState(Qt::WindowNoState);
#ifdef KZ_TEST_HOOKS
    TestHooks().beforeReport();
#endif
    box.exec();
    return 0;
}

// "<program> --kz-crash-report <dump.log> <report> <recovery file> <process id> <save>": started
// by the crash handler, shows the report and returns true. Without the dump file the argument and
// its values are dropped from argc and argv (held in arguments) and the program starts as usual.
// With "--kz-crash-report-unwritten" the dump file could not be written: the report says so.
bool showReportWhenAsked(int &argc, char **&argv, QVector<char *> &arguments)
{
    const bool unwritten = argc >= 3 && std::strcmp(argv[1], crashUnwrittenReportArgument()) == 0;
    if (argc < 3 || (!unwritten && std::strcmp(argv[1], crashReportArgument()) != 0))
        return false;
    const int used = std::min(argc, 7);
    CrashReportArguments shown;
    shown.dumpPath = QFile::decodeName(argv[2]);
    shown.dumpWritten = !unwritten;
    if (unwritten || QFileInfo::exists(shown.dumpPath)) {
        shown.report = used >= 4 ? QString::fromLocal8Bit(argv[3]) : QString();
        shown.recoveryPath = used >= 5 ? QFile::decodeName(argv[4]) : QString();
        shown.faulted = used >= 6 ? QByteArray(argv[5]).toLongLong() : 0;
        shown.save = used >= 7 ? crashSaveFromName(argv[6])
                               : (shown.recoveryPath.isEmpty() ? KZCrashSave::Failed : KZCrashSave::Saved);
        showCrashReport(argv, shown);
        return true;
    }
    arguments = QVector<char *>(argv, argv + argc);
    arguments.remove(1, used - 1);
    arguments.append(nullptr);
    argc -= used - 1;
    argv = arguments.data();
    return false;
}

// Before the main window and the owner of its recovery copy exist: a fault writes its report to the
// application folder and no copy; the owner gives the handler its paths once it has claimed a slot.
KZCrashSetup startupCrashSetup()
{
    KZCrashSetup setup;
    setup.dumpPath = kzrecovery::dumpPath(kzrecovery::primaryFolder(), 1);
    setup.executable = QCoreApplication::applicationFilePath();
    setup.saveRecovery = saveRecoveryCopy;
    return setup;
}

// What start-up made before the crash guard: the settings, the screen probe's findings and the
// screen manager.
struct Startup
{
    KZSettings *settings = nullptr;
    Probe probe;
    KZScreenManager *screens = nullptr;
#ifdef KZ_TEST_HOOKS
    const TestHooks *hooks = nullptr;
#endif
};

// Shows the splash screen (painted while the main window is built); it is finished when the
// main window shows.
void showSplash(QSplashScreen &splash)
{
    QPixmap splashImage(QStringLiteral(":/img/Resources/splash.png"));
    if (splashImage.isNull())
        return;
    splashImage = splashImage.scaled(dpiScaled(512), dpiScaled(256), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    splash.setPixmap(splashImage);
    splash.setWindowFlags(splash.windowFlags() | Qt::WindowStaysOnTopHint);
    splash.show();
    QCoreApplication::processEvents();
}

// The rest of start-up, the event loop and the main window's end, inside the crash guard's region:
// from the splash screen on, a fault ends this process and the handler writes the report (and the
// recovery copy once the document exists) and starts the program again to show it. Returns the
// exit code.
int runGuardedApplication(const Startup &startup)
{
    KZSettings *settings = startup.settings;
    QSplashScreen splash;
    showSplash(splash);

    const QLocale locale(QLocale::Language(settings->language), QLocale::AnyCountry);
    QCoreApplication::setApplicationName(applicationName());
    QCoreApplication::setApplicationVersion(applicationVersion());
    QTranslator kazuvTranslator;
    QTranslator qtTranslator;
    installTranslators(locale, kazuvTranslator, qtTranslator);

    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    qInstallMessageHandler(messageHandler);

    QApplication::setFont(startupFont(locale, settings->fontType(), settings->fontSize));
    startup.screens->screenStatusChanged();

    KZStyle *style = new KZStyle(QStringLiteral("fusion"));
    QApplication::setStyle(style);   // the application takes the style

    bool supported = false;
    const QString systemName = operatingSystemName(&supported);
    if (!supported) {
        QMessageBox box(QMessageBox::Critical, applicationName(),
                        systemName + QCoreApplication::translate("KZApplication", " is not supported."));
        splash.finish(&box);
        box.exec();
        delete settings;
        return -1;
    }

    kzmainwidget *mainWindow = new kzmainwidget(style, nullptr);
    settings->createPreferences(mainWindow);
    mainWindow->setAttribute(Qt::WA_DeleteOnClose);
    mainWindow->show();
#ifdef KZ_TEST_HOOKS
    startup.hooks->afterMainWindowShown();
#endif
    splash.finish(mainWindow);

    qDebug("KZ Version:%s", qUtf8Printable(applicationVersion()));
    qDebug("OS Version:%s (%s)", qUtf8Printable(systemName), qUtf8Printable(QSysInfo::kernelVersion()));
    qDebug("Qt Version:%s", qVersion());
    qDebug("Osd Version:%d.%d.%d", OPENSUBDIV_VERSION_MAJOR, OPENSUBDIV_VERSION_MINOR, OPENSUBDIV_VERSION_PATCH);
    qDebug("CPU Threads:%d", QThread::idealThreadCount());
    flushStartupLog();

    // An open notes its build in progress: one left behind offers the recovery copy with its
    // modifiers switched off at the next start.
    if (KZSolution *solution = KZSolution::instance())
        solution->buildRecord().setPath(QDir(applicationFolder()).filePath(QStringLiteral("building.txt")));
#ifdef KZ_TEST_HOOKS
    startup.hooks->beforeStartupDocument();
#endif
    mainWindow->openStartupDocument(QCoreApplication::arguments().mid(1));
#ifdef KZ_TEST_HOOKS
    startup.hooks->beforeEventLoop(mainWindow);
#endif
    return QApplication::exec();
}

} // namespace

int kzRunApplication(int argc, char *argv[])
{
    static QVector<char *> arguments;
    if (showReportWhenAsked(argc, argv, arguments))
        return 0;

    Q_INIT_RESOURCE(kzimages);
    // The document reaches the folders above the scene through these.
    kzRegisterServices();
    Startup startup;
#ifdef KZ_TEST_HOOKS
    const TestHooks hooks;
    hooks.beforeStart();
    startup.hooks = &hooks;
#endif

    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    startup.probe = probeScreenAndKeyboard(argc, argv);
    setTouchSynthesis(false);

    startup.settings = new KZSettings;
    startup.settings->uiScale = startup.probe.uiScale;
    qInstallMessageHandler(messageHandler);

    // The preferences and the OpenGL format come before the application object: with shared
    // contexts it creates the global share context, which must get the default format.
    startup.settings->load();
    QSurfaceFormat::setDefaultFormat(startupSurfaceFormat(*startup.settings, startup.probe.shiftHeld));

    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    KZScreenManager screenManager;
    startup.screens = &screenManager;
    setTouchSynthesis(false);

    // Guarded before anything the user can change exists, and until the main window is gone.
    KZCrashGuard guard(startupCrashSetup());
    const int exitCode = guard.run([&startup] { return runGuardedApplication(startup); });
    kzmainwidget::destroySingletons();
    return exitCode;
}
