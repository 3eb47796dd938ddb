#include "kztest.h"

#include <QCoreApplication>

// Placeholder check that the test harness and the core library link and run.
class tst_KZApplication : public QObject
{
    Q_OBJECT
private slots:
    void harnessRuns() { QVERIFY(QCoreApplication::instance() != nullptr); }
};

KZ_TEST(tst_KZApplication)
#include "tst_kzapplication.moc"
