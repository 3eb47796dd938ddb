/*
 * Drives the vertex alignment dialog through its setters and through its child buttons, which are
 * found by object name. One test follows a bound from its rounded caption into the Y value, one
 * sets values past the limits, and one tells a user's click on the world choice from a call of
 * setWorld by counting signals.
 */
#include "kztest.h"

#include "widgets/kzalignvertexdialog.h"

#include <QDoubleSpinBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>

class tst_KZAlignVertexDialog : public QObject
{
    Q_OBJECT

private slots:
    // The bound buttons show two decimals and copy what they show, not the exact value.
    void boundButtonsCopyTheShownValue()
    {
        KZAlignVertexDialog dialog;
        dialog.setMinY(1.23456f);
        dialog.setMaxY(-0.004f);
        auto *min = dialog.findChild<QPushButton *>(QStringLiteral("btn_minY"));
        QCOMPARE(min->text(), QStringLiteral("1.23"));
        QCOMPARE(dialog.findChild<QPushButton *>(QStringLiteral("btn_maxY"))->text(), QStringLiteral("-0.00"));
        // A value other than the bound, so the later 1.23 has to come from the click; X still
        // reads 0 afterwards.
        dialog.setValueY(7.0f);
        min->click();
        QCOMPARE(dialog.valueY(), 1.23f);
        QCOMPARE(dialog.valueX(), 0.0f);
    }

    void valuesAreLimited()
    {
        KZAlignVertexDialog dialog;
        dialog.setValueX(20000.0f);
        // Finite as a float but far out of range; both ends clamp, so 20000 becomes 10000 and this
        // becomes -10000.
        dialog.setValueZ(-1e33f);
        QCOMPARE(dialog.valueX(), 10000.0f);
        QCOMPARE(dialog.valueZ(), -10000.0f);
        dialog.setCheckedZ(true);
        QVERIFY(dialog.isCheckedZ());
        QVERIFY(!dialog.isCheckedX());
    }

    // The user's switch is announced; setWorld is silent; with the choice hidden nothing is
    // announced, and setWorld still sets the pair.
    void worldChoice()
    {
        KZAlignVertexDialog dialog;
        QSignalSpy spy(&dialog, &KZAlignVertexDialog::onSetWorld);
        QVERIFY(dialog.isWorld());
        // Leaves world first, so that the click below is a real switch from local to world.
        dialog.setWorld(false);
        QVERIFY(!dialog.isWorld());
        QCOMPARE(spy.count(), 0);
        dialog.findChild<QRadioButton *>(QStringLiteral("radio_world"))->click();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<KZAlignVertexDialog *>(), &dialog);
        QCOMPARE(spy.at(0).at(1).toBool(), true);

        dialog.hideCoordinateChoice();
        dialog.findChild<QRadioButton *>(QStringLiteral("radio_local"))->click();
        QCOMPARE(spy.count(), 1);
        dialog.setWorld(true);
        QVERIFY(dialog.isWorld());
    }
};

KZ_TEST(tst_KZAlignVertexDialog)
#include "tst_kzalignvertexdialog.moc"
