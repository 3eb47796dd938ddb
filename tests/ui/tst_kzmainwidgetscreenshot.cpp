#include "kztest.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QVector>

#include <functional>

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
        env.insert(QStringLiteral("KAZUV_HOME"), folder.path());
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
        // The window's default size, or the whole of the offscreen platform's 800 x 600 screen,
        // which the first start fits it into.
        QVERIFY(picture.width() >= (xserver ? 1000 : 780));
        QVERIFY(picture.height() >= (xserver ? 500 : 560));
        // The menu bar and the panels differ from the plain central area.
        const QColor centre = picture.pixelColor(picture.width() / 2, picture.height() / 2);
        bool varied = false;
        for (int y = 0; y < picture.height() && !varied; y += 7) {
            for (int x = 0; x < picture.width() && !varied; x += 7)
                varied = picture.pixelColor(x, y) != centre;
        }
        QVERIFY(varied);
        qInfo("main window picture (%s): %s", xserver ? "X server" : "offscreen", qPrintable(path));

        checkCurrentToolStandsOut(picture, path + QStringLiteral(".tools"), xserver ? 10 : 3);
    }

private:
    // The current tool's button is drawn on the button colour with a cyan icon; the others show
    // a grey icon on the window colour.
    // On the offscreen platform's small screen the tool bar shows only its first few buttons.
    static void checkCurrentToolStandsOut(const QImage &picture, const QString &placesPath, int shownAtLeast)
    {
        QFile places(placesPath);
        QVERIFY2(places.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(placesPath));
        QVector<QRect> checked;
        QVector<QRect> unchecked;
        const QStringList lines = QString::fromUtf8(places.readAll()).split('\n', Qt::SkipEmptyParts);
        for (const QString &line : lines) {
            const QStringList f = line.split(' ');
            QCOMPARE(f.size(), 6);
            const QRect place(f[2].toInt(), f[3].toInt(), f[4].toInt(), f[5].toInt());
            (f[1] == "1" ? checked : unchecked).append(place);
        }
        QCOMPARE(checked.size(), 1);
        QVERIFY(unchecked.size() >= shownAtLeast);

        const QColor window(58, 58, 58);
        const auto count = [&picture](const QRect &place, const std::function<bool(const QColor &)> &test) {
            int n = 0;
            for (int y = place.top() + 1; y < place.bottom(); ++y) {
                for (int x = place.left() + 1; x < place.right(); ++x)
                    n += test(picture.pixelColor(x, y)) ? 1 : 0;
            }
            return n;
        };
        const auto isCyan = [](const QColor &c) { return c.red() < 60 && c.green() > 150 && c.blue() > 180; };
        const auto isBackground = [&window](const QColor &c) { return c == window; };

        const QRect current = checked.first();
        const int area = (current.width() - 2) * (current.height() - 2);
        QVERIFY2(count(current, isCyan) > area / 20, "the current tool's icon is not cyan");
        QVERIFY2(count(current, isBackground) < area / 10, "the current tool's button shows the window colour");
        for (const QRect &place : qAsConst(unchecked))
            QCOMPARE(count(place, isCyan), 0);
        QVERIFY(count(unchecked.first(), isBackground) > area / 2);
    }
};

KZ_TEST(tst_KZMainWidgetScreenshot)
#include "tst_kzmainwidgetscreenshot.moc"
