#include "kztest.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

// Starts the real program in a temporary application folder, lets it save a picture of its main
// window and closes it. The picture is kept as a test artefact (tests/artifacts/mainwindow.png in
// the build folder). With an X server (the test script runs one) the program runs on it; without
// one it runs offscreen.
class tst_KZMainWidgetScreenshot : public QObject
{
    Q_OBJECT
private slots:
    void startedWindowIsPictured()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QDir().mkpath(QStringLiteral(KZ_TEST_ARTIFACT_DIR));
        const QString path = QDir(QStringLiteral(KZ_TEST_ARTIFACT_DIR)).filePath(QStringLiteral("mainwindow.png"));
        QFile::remove(path);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const bool xserver = !env.value(QStringLiteral("DISPLAY")).isEmpty();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), xserver ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
        env.insert(QStringLiteral("KZ_TEST_APP_FOLDER"), folder.path());
        env.insert(QStringLiteral("KZ_TEST_CLOSE_DIALOGS"), QStringLiteral("1"));
        env.insert(QStringLiteral("KZ_TEST_SCREENSHOT"), path);
        env.insert(QStringLiteral("KZ_TEST_SCREENSHOT_AFTER_MS"), QStringLiteral("800"));
        env.insert(QStringLiteral("KZ_TEST_CLOSE_AFTER_MS"), QStringLiteral("1500"));
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(KZ_APP_EXECUTABLE), QStringList());
        QVERIFY(process.waitForFinished(120000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);

        const QImage picture(path);
        QVERIFY2(!picture.isNull(), qPrintable(path));
        QVERIFY(picture.width() >= 1000);
        QVERIFY(picture.height() >= 500);
        // The menu bar and the panels differ from the plain central area.
        const QColor centre = picture.pixelColor(picture.width() / 2, picture.height() / 2);
        bool varied = false;
        for (int y = 0; y < picture.height() && !varied; y += 7) {
            for (int x = 0; x < picture.width() && !varied; x += 7)
                varied = picture.pixelColor(x, y) != centre;
        }
        QVERIFY(varied);
        qInfo("main window picture (%s): %s", xserver ? "X server" : "offscreen", qPrintable(path));
    }
};

KZ_TEST(tst_KZMainWidgetScreenshot)
#include "tst_kzmainwidgetscreenshot.moc"
