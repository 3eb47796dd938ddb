#include "kztest.h"

#include "app/kzkeyboard.h"

class tst_KZKeyboard : public QObject
{
    Q_OBJECT
private slots:
    void overridesNestAndRestore();
};

// The offscreen platform reports no modifiers; an override states them, the inner one wins and
// each restores what was there before.
void tst_KZKeyboard::overridesNestAndRestore()
{
    const Qt::KeyboardModifiers live = KZKeyboard::modifiers();
    {
        KZKeyboard::Override shift(Qt::ShiftModifier);
        QVERIFY(KZKeyboard::isShiftHeld());
        QVERIFY(!KZKeyboard::isCtrlHeld());
        {
            KZKeyboard::Override both(Qt::ShiftModifier | Qt::ControlModifier);
            QVERIFY(KZKeyboard::isShiftHeld() && KZKeyboard::isCtrlHeld());
            KZKeyboard::Override none(Qt::NoModifier);
            QCOMPARE(KZKeyboard::modifiers(), Qt::KeyboardModifiers());
        }
        QCOMPARE(KZKeyboard::modifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier));
    }
    QCOMPARE(KZKeyboard::modifiers(), live);
}

KZ_TEST(tst_KZKeyboard)
#include "tst_kzkeyboard.moc"
