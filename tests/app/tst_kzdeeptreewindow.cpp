#include "kzchaindocument.h"
#include "kztest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

// Opens a chain of nested nodes, every row expanded, in the real program on the X server: the
// main window shows it (the node tree lays its rows out) and the program stays alive, without a
// crash report, through the document's first showing and after it.
class tst_KZDeepTreeWindow : public QObject
{
    Q_OBJECT
private slots:
    void aDeepChainShowsInTheMainWindow()
    {
        const int levels = 30000;   // Qt's recursive row layout ran out of stack from about 25,000
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QDir folder(home.path());
        const QString document = folder.filePath(QStringLiteral("deep.kzm"));
        {
            QFile file(document);
            QVERIFY(file.open(QIODevice::WriteOnly));
            const QByteArray bytes = chainDocument(levels);
            QCOMPARE(file.write(bytes), qint64(bytes.size()));
        }

        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));   // the X server, with GL
        env.insert(QStringLiteral("KAZUV_HOME"), home.path());
        env.insert(QStringLiteral("KZ_TEST_CLOSE_DIALOGS"), QStringLiteral("1"));   // a crash report too
        env.insert(QStringLiteral("KZ_TEST_ANNOUNCE"), QStringLiteral("1"));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(KZ_APP_EXECUTABLE), {document});

        // The open runs before the event loop; the build record lasts through the first showing.
        const QString record = folder.filePath(QStringLiteral("building.txt"));
        QByteArray errors;
        QElapsedTimer clock;
        clock.start();
        bool running = false;
        while (clock.elapsed() < 180000 && process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(100);
            errors += process.readAllStandardError();
            running = running || errors.contains("kz-test: event loop running");
            if (running && !QFile::exists(record))
                break;
        }
        QVERIFY2(running, errors.right(2000).constData());
        // A moment more of the shown window, idle.
        process.waitForFinished(1000);
        const bool alive = process.state() == QProcess::Running;
        process.kill();
        process.waitForFinished();
        errors += process.readAllStandardError();
        QVERIFY2(alive, errors.right(2000).constData());
        QVERIFY2(!QFile::exists(folder.filePath(QStringLiteral("dump.log"))), errors.right(2000).constData());
        QVERIFY2(!QFile::exists(record), "the first showing did not end");
    }
};

KZ_TEST(tst_KZDeepTreeWindow)
#include "tst_kzdeeptreewindow.moc"
