/*
 * Checks a read-only field that shows a node's name after a ":: " prefix and serves as a
 * double-click target. Mouse events that would move the cursor or select text in an ordinary line
 * edit must leave it unchanged.
 */
#include "kztest.h"
#include "widgettestutil.h"

#include "widgets/kzmodpushbutton.h"

#include <QSignalSpy>

class tst_KZModPushButton : public QObject
{
    Q_OBJECT
private slots:
    void showsTheNodeNameAndReportsDoubleClicks()
    {
        KZModPushButton field;
        field.resize(160, 24);
        QVERIFY(field.isReadOnly());
        QCOMPARE(field.focusPolicy(), Qt::NoFocus);
        QCOMPARE(field.styleSheet(), "background-color: "
                                         + QApplication::palette().color(QPalette::Button).name()
                                         + ";");
        field.setNodeName(QStringLiteral("Cube"));
        QCOMPARE(field.text(), QString(":: Cube"));

        // Presses and drags neither move the cursor nor select text.
        field.setCursorPosition(field.text().size());
        // The cursor waits at the end of the text, so a press near the left edge that was handled
        // as usual would visibly move it, and the drag to x = 150 would select text.
        widgettest::sendMouse(&field, QEvent::MouseButtonPress, QPoint(2, 12));
        widgettest::sendMouse(&field, QEvent::MouseMove, QPoint(150, 12), Qt::NoButton);
        QCOMPARE(field.cursorPosition(), field.text().size());
        QVERIFY(!field.hasSelectedText());

        QSignalSpy doubleClicked(&field, &KZModPushButton::doubleClicked);
        widgettest::sendMouse(&field, QEvent::MouseButtonDblClick, QPoint(2, 12));
        QCOMPARE(doubleClicked.count(), 1);
        // A plain QLineEdit selects the word under a double click, so this shows that the signal
        // replaces that behaviour.
        QVERIFY(!field.hasSelectedText());
    }
};

KZ_TEST(tst_KZModPushButton)
#include "tst_kzmodpushbutton.moc"
