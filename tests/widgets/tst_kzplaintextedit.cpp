/*
 * Types into a text field and checks when it reports the end of editing and what Return does with
 * and without Alt. One spy counts through the whole test and is not cleared, so the expected
 * numbers are running totals: 0, 2, 3 and 3 again.
 */
#include "kztest.h"
#include "widgettestutil.h"

#include "widgets/kzplaintextedit.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>

class tst_KZPlainTextEdit : public QObject
{
    Q_OBJECT
private slots:
    void altReturnLeavesTheFieldAndReportsTwice()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *edit = new KZPlainTextEdit;
        // The field needs a second widget that accepts the focus, or it could not lose its own.
        auto *other = new QLineEdit;
        layout->addWidget(edit);
        layout->addWidget(other);
        QVERIFY(widgettest::focusWidget(edit));
        QSignalSpy finished(edit, &KZPlainTextEdit::editingFinished);

        QTest::keyClicks(edit, QStringLiteral("ab"));
        QCOMPARE(finished.count(), 0);
        QTest::keyClick(edit, Qt::Key_Return, Qt::AltModifier);
        QVERIFY(!edit->hasFocus());
        // Both reports stem from the single Alt+Return.
        QCOMPARE(finished.count(), 2);

        // Losing the focus to another widget reports once.
        QVERIFY(widgettest::focusWidget(edit));
        other->setFocus(Qt::MouseFocusReason);
        QVERIFY(other->hasFocus());
        QCOMPARE(finished.count(), 3);

        // A plain Return is an ordinary line break.
        QVERIFY(widgettest::focusWidget(edit));
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(edit->hasFocus());
        QCOMPARE(finished.count(), 3);
        QVERIFY(edit->toPlainText().contains(QLatin1Char('\n')));
    }
};

KZ_TEST(tst_KZPlainTextEdit)
#include "tst_kzplaintextedit.moc"
