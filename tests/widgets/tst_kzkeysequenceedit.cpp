/*
 * Checks a shortcut editor that keeps one combination instead of a chain. Qt's own
 * QKeySequenceEdit collects several presses and finishes after a pause, whereas here each press
 * sent must finish at once and replace the one before. The tests send key events directly and
 * count editingFinished.
 */
#include "kztest.h"

#include "widgets/kzkeysequenceedit.h"

#include <QKeyEvent>
#include <QSignalSpy>

namespace {

// One key press as the keyboard reports it, without the separate presses of its modifiers.
void press(QWidget *widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // sendEvent() delivers at once and does not take ownership, so the event can live on the stack
    // and callers can check the result immediately.
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &event);
}

} // namespace

class tst_KZKeySequenceEdit : public QObject
{
    Q_OBJECT
private slots:
    void holdsTheLastCombination()
    {
        KZKeySequenceEdit edit;
        QSignalSpy finished(&edit, &QKeySequenceEdit::editingFinished);
        press(&edit, Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(edit.keySequence(), QKeySequence(Qt::CTRL + Qt::Key_K));
        QCOMPARE(finished.count(), 1);
        // The second press must give Ctrl+S alone, not the chain Ctrl+K, Ctrl+S.
        press(&edit, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(edit.keySequence(), QKeySequence(Qt::CTRL + Qt::Key_S));
        QCOMPARE(finished.count(), 2);
        press(&edit, Qt::Key_F7);
        QCOMPARE(edit.keySequence(), QKeySequence(Qt::Key_F7));
    }

    void loneModifierStillFinishes()
    {
        KZKeySequenceEdit edit;
        QSignalSpy finished(&edit, &QKeySequenceEdit::editingFinished);
        press(&edit, Qt::Key_K, Qt::ControlModifier);
        press(&edit, Qt::Key_Control, Qt::ControlModifier);
        QCOMPARE(finished.count(), 2);
        // The lone modifier starts a new recording, which has nothing yet.
        QVERIFY(edit.keySequence().isEmpty());
    }
};

KZ_TEST(tst_KZKeySequenceEdit)
#include "tst_kzkeysequenceedit.moc"
