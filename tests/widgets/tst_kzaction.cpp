/*
 * Checks that a KZAction holds an item and a node, both 0 until set, and passes the two on when it
 * is triggered.
 */
#include "kztest.h"

#include "widgets/kzaction.h"

#include <QSignalSpy>

class tst_KZAction : public QObject
{
    Q_OBJECT
private slots:
    void triggeringReportsItemAndNode()
    {
        KZAction action;
        QCOMPARE(action.item(), 0ull);
        QCOMPARE(action.node(), 0ull);
        QSignalSpy triggered(&action, QOverload<qulonglong, qulonglong>::of(&KZAction::triggered));
        action.setItem(7);
        // Needs more than 32 bits, so a node narrowed on its way to the signal would not compare
        // equal.
        action.setNode(0x1234567890ull);
        action.trigger();
        QCOMPARE(triggered.count(), 1);
        QCOMPARE(triggered.first().at(0).toULongLong(), 7ull);
        QCOMPARE(triggered.first().at(1).toULongLong(), 0x1234567890ull);
    }
};

KZ_TEST(tst_KZAction)
#include "tst_kzaction.moc"
