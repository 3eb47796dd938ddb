/*
 * Runs the value command on selected UVs while a callback fills in its dialog, then checks the
 * UVs, the undo step and the dialog's rows. The callback has to be set before the command runs,
 * because the command opens the dialog and returns only after it is answered. One test plays a
 * small script of mode clicks and values from each data row; the other records what the dialog
 * shows and rejects it.
 */
#include "kztest.h"
#include "kzscripteddialogs.h"
#include "kzuvcommandfixture.h"

#include "widgets/kzpushbutton.h"
#include "widgets/kzsimpledialog.h"
#include "widgets/kzspinbox.h"

#include <QLabel>

using namespace kzuvfix;

namespace {

// Value rows hold a label in column 1 and a spin box in column 2. Rows 0 and 1 are the move
// values, 2 and 3 the scale factors and 4 the angle. Another kind of dialog or widget gives null.
KZDoubleSpinBox *valueBox(QDialog &dialog, int row)
{
    auto *simple = qobject_cast<kzsimpledialog *>(&dialog);
    return simple ? qobject_cast<KZDoubleSpinBox *>(simple->widgetAt(row, 2)) : nullptr;
}

// Finds the button by object name; a name without a button leaves the mode unchanged.
void clickMode(QDialog &dialog, const QString &name)
{
    if (auto *radio = dialog.findChild<KZRadioButton *>(name))
        radio->click();
}

// Which value rows are enabled, as "01" ... ("1" per enabled row, label and box alike).
QString enabledRows(QDialog &dialog)
{
    auto *simple = qobject_cast<kzsimpledialog *>(&dialog);
    QString rows;
    for (int row = 0; row < 5; ++row) {
        const bool label = simple->widgetAt(row, 1)->isEnabled();
        const bool box = simple->widgetAt(row, 2)->isEnabled();
        // A label and box that disagree give '?', which appears in no expected text, so the
        // mismatch fails the comparison.
        rows += label == box ? (box ? QLatin1Char('1') : QLatin1Char('0')) : QLatin1Char('?');
    }
    return rows;
}

} // namespace

// "Apply Value": its dialog (answered through the dialog service) and what each mode does to
// the selected UVs, which pivot on their mean.
class tst_KZUVApplyValue : public QObject
{
    Q_OBJECT
private slots:
    void modesMoveTheSelection_data()
    {
        // "Move 0=0.1" clicks the Move button, then puts 0.1 into row 0. Steps are separated by
        // spaces and played from left to right.
        QTest::addColumn<QString>("script");  // mode clicks and values, in order
        QTest::addColumn<bool>("accept");
        QTest::addColumn<Vector2>("first");   // the two selected UVs after, from (0.6, 0.5) and (0.4, 0.3)
        QTest::addColumn<Vector2>("second");
        QTest::addColumn<int>("newSteps");
        QTest::addColumn<int>("children");

        // Accepting a move by (0, 0) still adds an undo step, but one without children.
        QTest::newRow("ok with the defaults") << "" << true << Vector2(0.6f, 0.5f) << Vector2(0.4f, 0.3f) << 1 << 0;
        QTest::newRow("cancel") << "Move 0=0.5" << false << Vector2(0.6f, 0.5f) << Vector2(0.4f, 0.3f) << 0 << 0;
        // Both UVs shift by (0.1, -0.2): (0.6, 0.5) becomes (0.7, 0.3).
        QTest::newRow("move") << "Move 0=0.1 1=-0.2" << true << Vector2(0.7f, 0.3f) << Vector2(0.5f, 0.1f) << 1 << 2;
        // The mean in u is 0.5, and a factor of 0 puts both UVs there. The v factor stays at its
        // default of 1, so v is kept.
        QTest::newRow("scale 0 in u") << "Scale 2=0" << true << Vector2(0.5f, 0.5f) << Vector2(0.5f, 0.3f) << 1 << 2;
        // Around the mean 0.4 in v the distances double: 0.4 + 2 * 0.1 = 0.6 and 0.4 - 2 * 0.1 =
        // 0.2.
        QTest::newRow("scale 2 in v") << "Scale 3=2" << true << Vector2(0.6f, 0.6f) << Vector2(0.4f, 0.2f) << 1 << 2;
        // Pivot (0.5, 0.4): the offset (0.1, 0.1) turns to (-0.1, 0.1).
        QTest::newRow("rotate 90") << "Rotate 4=90" << true << Vector2(0.4f, 0.5f) << Vector2(0.6f, 0.3f) << 1 << 2;
        // Values typed into a mode that is left again are kept but not applied.
        QTest::newRow("scale typed, then move") << "Scale 2=3 Move 0=0.1" << true << Vector2(0.7f, 0.5f)
                                                << Vector2(0.5f, 0.3f) << 1 << 2;
    }
    void modesMoveTheSelection()
    {
        QFETCH(QString, script);
        QFETCH(bool, accept);
        QFETCH(Vector2, first);
        QFETCH(Vector2, second);
        QFETCH(int, newSteps);
        QFETCH(int, children);
        UVScene s;
        KZMeshNode *mesh = s.add(uvGrid(2, 0.5f));
        // The two UVs lie on different faces and have the mean (0.5, 0.4), the pivot behind the
        // scale and rotate rows.
        setUV(mesh, 0, 0, 0.6f, 0.5f);
        setUV(mesh, 3, 2, 0.4f, 0.3f);
        selectUVs(mesh, {{0, 0}, {3, 2}});
        const QString before = kzselfix::snapshot(mesh);
        QMap<int, double> typed;
        KZScriptedDialogs dialogs;
        dialogs.onExec = [&](QDialog &dialog) {
            for (const QString &step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                // A step without '=' is a mode name; the others are a row number and its value.
                if (!step.contains(QLatin1Char('='))) {
                    clickMode(dialog, step);
                    continue;
                }
                const int row = step.section(QLatin1Char('='), 0, 0).toInt();
                typed[row] = step.section(QLatin1Char('='), 1).toDouble();
                if (KZDoubleSpinBox *box = valueBox(dialog, row))
                    box->setValue(typed[row]);
            }
            return int(accept ? QDialog::Accepted : QDialog::Rejected);
        };
        const int steps = s.steps();
        s.run("UVComApplyValue");
        // Exactly one dialog with this title may have been opened, for cancelled rows too.
        QCOMPARE(dialogs.asked, QStringList{QStringLiteral("dialog: Apply Value")});
        QCOMPARE(s.steps(), steps + newSteps);
        // Compared by distance with a small tolerance, as the results come from float arithmetic.
        QVERIFY2((mesh->faceAt(0)->uvs[0] - first).length() < 1e-5f, qPrintable(script));
        QVERIFY2((mesh->faceAt(3)->uvs[2] - second).length() < 1e-5f, qPrintable(script));
        // A cancelled dialog adds no step, so there is nothing to undo and the snapshot must match
        // as it is.
        if (newSteps) {
            QCOMPARE(s.lastStep(), QStringLiteral("Apply Value"));
            QCOMPARE(s.lastStepSize(), children);
            s.undo();
        }
        QCOMPARE(kzselfix::snapshot(mesh), before);
    }

    // The dialog's rows: values, ranges and the rows each mode button enables.
    void dialogRowsFollowTheMode()
    {
        UVScene s;
        KZMeshNode *mesh = s.add(uvGrid(2, 0.5f));
        selectUVs(mesh, {{0, 0}});
        QStringList seen;
        KZScriptedDialogs dialogs;
        dialogs.onExec = [&](QDialog &dialog) {
            for (int row = 0; row < 5; ++row) {
                KZDoubleSpinBox *box = valueBox(dialog, row);
                auto *label = qobject_cast<QLabel *>(qobject_cast<kzsimpledialog *>(&dialog)->widgetAt(row, 1));
                // One text per row: label, value, step size and range, as in "U 0 0.01 -10..10".
                seen << QStringLiteral("%1 %2 %3 %4..%5").arg(label->text()).arg(box->value()).arg(box->singleStep())
                            .arg(box->minimum()).arg(box->maximum());
            }
            // Recorded before a click to catch the default mode. It gives "11000", the same as
            // after clicking Move at the end.
            seen << enabledRows(dialog);
            for (const char *mode : {"Scale", "Rotate", "Move"}) {
                clickMode(dialog, QLatin1String(mode));
                seen << enabledRows(dialog);
            }
            return int(QDialog::Rejected);
        };
        s.run("UVComApplyValue");
        // The list is filled inside the callback only, so this comparison also fails if the dialog
        // never opens.
        QCOMPARE(seen, QStringList({"U 0 0.01 -10..10", "V 0 0.01 -10..10", "U 1 0.01 0..10", "V 1 0.01 0..10",
                                    "R 0 1 -180..180", "11000", "00110", "00001", "11000"}));
    }
};

KZ_TEST(tst_KZUVApplyValue)
#include "tst_kzuvapplyvalue.moc"
