/*
 * Checks a modal dialog made of a grid and a button box: its fixed names and flags, finding a
 * placed widget by row and column, and the result for the ways of closing it. Callers add their
 * own widgets to the grid and keep ownership of them.
 */
#include "kztest.h"

#include "widgets/kzsimpledialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

class tst_KZSimpleDialog : public QObject
{
    Q_OBJECT
private slots:
    void formHasItsNamesAndNoHelpButton()
    {
        kzsimpledialog dialog;
        QCOMPARE(dialog.objectName(), QString("SimpleDialog"));
        QCOMPARE(dialog.windowTitle(), QString("Dialog"));
        QVERIFY(dialog.isModal());
        QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
        QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
        QVERIFY(dialog.findChild<QGridLayout *>(QStringLiteral("gridLayout")));
        QVERIFY(dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox")));
    }

    void widgetAtFindsTheLastWidgetOfACell()
    {
        kzsimpledialog dialog;
        // The widgets are declared after the dialog and so destroyed before it. The dialog becomes
        // their parent, and in the opposite order it would delete objects that live on the stack.
        QLabel label(QStringLiteral("Distance"));
        QSpinBox first;
        QSpinBox second;
        dialog.addWidget(&label, 0, 0);
        dialog.addWidget(&first, 0, 1);
        dialog.addWidget(&second, 0, 1);

        QCOMPARE(dialog.widgetAt(0, 0), &label);
        // Both boxes share a cell; the later one is found, while the earlier one remains in the
        // layout.
        QCOMPARE(dialog.widgetAt(0, 1), &second);
        QVERIFY(dialog.gridLayout()->indexOf(&first) >= 0);
        QVERIFY(dialog.gridLayout()->indexOf(&second) >= 0);
        QCOMPARE(first.parentWidget(), &dialog);
        // Row first: (1, 0) is not (0, 1); an unused cell stays unused after a look-up.
        QCOMPARE(dialog.widgetAt(1, 0), nullptr);
        QCOMPARE(dialog.widgetAt(5, 5), nullptr);
        QCOMPARE(dialog.widgetAt(5, 5), nullptr);

        // Placed widgets stay the caller's: one it destroys is no longer found.
        {
            // Its destructor runs at the end of the block and takes the label out of the dialog,
            // which leaves the cell empty.
            QLabel shortLived;
            dialog.addWidget(&shortLived, 2, 0);
            QCOMPARE(dialog.widgetAt(2, 0), &shortLived);
        }
        QCOMPARE(dialog.widgetAt(2, 0), nullptr);
    }

    void resultFollowsTheWayItCloses_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("result");
        // Only OK accepts; Cancel, Escape and closing the window count as a rejection.
        QTest::newRow("OK") << "ok" << int(QDialog::Accepted);
        QTest::newRow("Cancel") << "cancel" << int(QDialog::Rejected);
        QTest::newRow("Escape") << "escape" << int(QDialog::Rejected);
        QTest::newRow("window closed") << "close" << int(QDialog::Rejected);
    }
    void resultFollowsTheWayItCloses()
    {
        QFETCH(QString, way);
        QFETCH(int, result);
        kzsimpledialog dialog;
        dialog.setResult(-1);
        // open() returns at once, unlike exec(), so the test can go on to close the dialog itself.
        dialog.open();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        if (way == "ok")
            dialog.buttonBox()->button(QDialogButtonBox::Ok)->click();
        else if (way == "cancel")
            dialog.buttonBox()->button(QDialogButtonBox::Cancel)->click();
        else if (way == "escape")
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            dialog.close();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), result);
    }
};

KZ_TEST(tst_KZSimpleDialog)
#include "tst_kzsimpledialog.moc"
