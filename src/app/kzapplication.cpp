#include "app/kzapplication.h"

#include "app/kzcrashhandler.h"
#include "app/kzmessagehandler.h"
#include "app/kzstartup.h"
#include "app/kzutility.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "ui/kzmainwidget.h"
#include "widgets/kzscreenmanager.h"
#include "widgets/kzstyle.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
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

#include <memory>

#ifdef KZ_TEST_HOOKS
#include <QAbstractButton>
#include <QFile>
#include <QProcessEnvironment>
#include <QTextStream>
#include <QToolBar>
#endif

namespace {

QString &folderOverride()
{
    static QString folder;
    return folder;
}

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
    for (const QAbstractButton *button : bar->findChildren<QAbstractButton *>()) {
        if (!button->isVisible())
            continue;
        const QRect place(button->mapTo(mainWindow, QPoint()), button->size());
        out << button->objectName() << ' ' << int(button->isChecked()) << ' ' << place.x() << ' ' << place.y() << ' '
            << place.width() << ' ' << place.height() << '\n';
    }
}

// Test-only switches, read from the environment of test builds:
//   KZ_TEST_APP_FOLDER       the application folder to use
//   KZ_TEST_SHIFT            1: Shift counts as held at start
//   KZ_TEST_CLOSE_AFTER_MS   closes the main window after that many milliseconds
//   KZ_TEST_CRASH_AFTER_MS   writes through a null pointer after that many milliseconds
//   KZ_TEST_CLOSE_DIALOGS    1: closes every modal dialog shortly after it opens
//   KZ_TEST_SCREENSHOT       saves a picture of the main window (PNG) to this path after
//                            KZ_TEST_SCREENSHOT_AFTER_MS milliseconds (default 300), and the
//                            tool bar's button places beside it (path + ".tools")
struct TestHooks
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

    int number(const char *name) const { return env.value(QLatin1String(name), QStringLiteral("-1")).toInt(); }

    void beforeStart() const
    {
        if (env.contains(QStringLiteral("KZ_TEST_APP_FOLDER")))
            setApplicationFolder(env.value(QStringLiteral("KZ_TEST_APP_FOLDER")));
        if (number("KZ_TEST_SHIFT") == 1)
            setShiftQuery([] { return true; });
    }

    void beforeEventLoop(QWidget *mainWindow) const
    {
        if (number("KZ_TEST_CLOSE_DIALOGS") == 1) {
            auto *timer = new QTimer(QCoreApplication::instance());
            QObject::connect(timer, &QTimer::timeout, [] {
                if (QWidget *modal = QApplication::activeModalWidget())
                    modal->close();
            });
            timer->start(100);
        }
        const QString screenshot = env.value(QStringLiteral("KZ_TEST_SCREENSHOT"));
        if (!screenshot.isEmpty()) {
            const int after = number("KZ_TEST_SCREENSHOT_AFTER_MS");
            QTimer::singleShot(after >= 0 ? after : 300, mainWindow, [mainWindow, screenshot] {
                mainWindow->grab().save(screenshot, "PNG");
                writeToolButtonPlaces(mainWindow, screenshot + QStringLiteral(".tools"));
            });
        }
        if (number("KZ_TEST_CLOSE_AFTER_MS") >= 0)
            QTimer::singleShot(number("KZ_TEST_CLOSE_AFTER_MS"), mainWindow, &QWidget::close);
        if (number("KZ_TEST_CRASH_AFTER_MS") >= 0) {
            // No context object: the abandoned frames then hold no connection bookkeeping.
            QTimer::singleShot(number("KZ_TEST_CRASH_AFTER_MS"), [] {
                volatile int *volatile target = nullptr;
                *target = 1;
            });
        }
    }
};
#endif

// The crash report: "dump.log", the recovery copy of the document and a message, after a fault
// ended the event loop.
void reportCrash(const KZCrashReport &report)
{
    KZSolution *solution = KZSolution::instance();
    if (!solution)
        return;
    const QString text = crashReportText(report);
    const QDir folder(applicationFolder());
    solution->dump(folder.filePath(QStringLiteral("dump.log")), text);
    solution->saveAs(folder.filePath(QStringLiteral("_backup_.kzm")));
    QMessageBox box(QMessageBox::Critical, applicationName(),
                    QCoreApplication::translate("KZApplication", "fatal error occurred.") + text);
    box.exec();
}

} // namespace

QString applicationName()
{
    return QCoreApplication::translate("KZApplication", "KAZUV2");
}

QString applicationVersion()
{
    return QCoreApplication::translate("KZApplication", "225");
}

float applicationVersionNumber()
{
    return 225.0f;
}

QString installFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Before the application object exists (the preferences load that early).
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

QString applicationFolder()
{
    if (!folderOverride().isEmpty())
        return folderOverride();
    const QString exeFolder = installFolder();
    if (!exeFolder.isEmpty() && QFileInfo(exeFolder).isWritable())
        return exeFolder;
    // The name is fixed here: the application name may not be set yet when this is first asked.
    const QString dataFolder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String("/KAZUV2");
    QDir().mkpath(dataFolder);
    return dataFolder;
}

void setApplicationFolder(const QString &folder)
{
    folderOverride() = folder;
}

int kzRunApplication(int argc, char *argv[])
{
    Q_INIT_RESOURCE(kzimages);
#ifdef KZ_TEST_HOOKS
    const TestHooks hooks;
    hooks.beforeStart();
#endif

    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    const Probe probe = probeScreenAndKeyboard(argc, argv);
    setTouchSynthesis(false);

    KZSettings *settings = new KZSettings;
    settings->uiScale = probe.uiScale;
    qInstallMessageHandler(messageHandler);

    // The preferences and the OpenGL format come before the application object: with shared
    // contexts it creates the global share context, which must get the default format.
    settings->load();
    QSurfaceFormat::setDefaultFormat(startupSurfaceFormat(*settings, probe.shiftHeld));

    QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    KZScreenManager screenManager;
    setTouchSynthesis(false);

    QPixmap splashImage(QStringLiteral(":/img/Resources/splash.png"));
    if (!splashImage.isNull())
        splashImage = splashImage.scaled(dpiScaled(512), dpiScaled(256), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QSplashScreen splash(splashImage);
    splash.setWindowFlags(splash.windowFlags() | Qt::WindowStaysOnTopHint);
    if (!splashImage.isNull()) {
        splash.show();
        QCoreApplication::processEvents();   // paint it while the main window is built
    }

    const QLocale locale(QLocale::Language(settings->language), QLocale::AnyCountry);
    QCoreApplication::setApplicationName(applicationName());
    QCoreApplication::setApplicationVersion(applicationVersion());
    const QString translations = installFolder() + QDir::separator() + QStringLiteral("translations") + QDir::separator();
    QTranslator kazuvTranslator;
    if (kazuvTranslator.load(translations + QStringLiteral("kazuv_") + locale.name()))
        QCoreApplication::installTranslator(&kazuvTranslator);
    QTranslator qtTranslator;
    if (qtTranslator.load(translations + QStringLiteral("qtbase_") + locale.name()))
        QCoreApplication::installTranslator(&qtTranslator);

    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    qInstallMessageHandler(messageHandler);

    QApplication::setFont(startupFont(locale, settings->fontType(), settings->fontSize));
    screenManager.screenStatusChanged();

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
    splash.finish(mainWindow);

    qDebug("KZ Version:%s", qUtf8Printable(applicationVersion()));
    qDebug("OS Version:%s (%s)", qUtf8Printable(systemName), qUtf8Printable(QSysInfo::kernelVersion()));
    qDebug("Qt Version:%s", qVersion());
    qDebug("Osd Version:%d.%d.%d", OPENSUBDIV_VERSION_MAJOR, OPENSUBDIV_VERSION_MINOR, OPENSUBDIV_VERSION_PATCH);
    qDebug("CPU Threads:%d", QThread::idealThreadCount());
    flushStartupLog();

    if (!mainWindow->recoverFiles()) {
        QStringList arguments = QCoreApplication::arguments();
        arguments.removeFirst();
        if (!arguments.isEmpty()) {
            if (KZSolution *solution = KZSolution::instance())
                solution->open(arguments.first());
        } else {
            mainWindow->runStartupAction();
        }
    }

#ifdef KZ_TEST_HOOKS
    hooks.beforeEventLoop(mainWindow);
#endif

    int exitCode = 0;
    {
        KZCrashGuard guard;
        if (!guard.run([] { return QApplication::exec(); }, &exitCode)) {
            // The event loop's frames are gone: no quit may reach them, and the report's own
            // message box runs a loop of its own.
            QApplication::setQuitOnLastWindowClosed(false);
            reportCrash(guard.report());
            exitCode = 0;
        }
        kzmainwidget::destroySingletons();
    }
    return exitCode;
}
