/*
 * Takes a dialog through hidden, sliding in, shown and sliding out, and compares its state,
 * geometry and pixels in each phase. There is no setup slot: each test starts with make(), which
 * builds the parent and the dialog and waits until the hidden state has settled. Transitions
 * advance in the event loop, so their ends are awaited with the QTRY macros, while effects that
 * must be immediate are checked straight after the call. Proxy mode, window offset and the stack's
 * index together tell the phase.
 */
#include "kztest.h"
#include "kznear.h"
#include "widgettestutil.h"

#include "widgets/material/qtmaterialdialog.h"
#include "widgets/material/qtmaterialdialog_p.h"
#include "widgets/material/qtmaterialflatbutton.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QStackedLayout>
#include <QStateMachine>
#include <QVBoxLayout>

#include <memory>

namespace {

const QColor kParent(0, 0, 200);
const QColor kCard(240, 240, 240);

// The backdrop drawn over the parent at the opacity of a fully shown dialog times the share.
QColor dimmed(qreal share)
{
    // Plain alpha blending, cut down to whole numbers. A share of 1 gives about (100, 100, 216):
    // blue is 240 * 0.4167 + 200 * 0.5833 = 216.7. A share of 0 gives kParent.
    const qreal a = 0.4166666666666667 * share;
    return QColor(int(kCard.red() * a + kParent.red() * (1 - a)), int(kCard.green() * a + kParent.green() * (1 - a)),
                  int(kCard.blue() * a + kParent.blue() * (1 - a)));
}

} // namespace

// A dialog over a blue parent of 800 x 600; the palette's window colour (the card and the
// backdrop) is a light grey.
class tst_QtMaterialDialog : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QWidget> m_parent;
    // Owned by m_parent, so it is valid only from make() until cleanup().
    QtMaterialDialog *m_dialog = nullptr;

    void make(bool messageBox)
    {
        m_parent = std::make_unique<QWidget>();
        QPalette palette = m_parent->palette();
        palette.setColor(QPalette::Window, kParent);
        m_parent->setPalette(palette);
        m_parent->setAutoFillBackground(true);
        m_parent->resize(800, 600);
        m_dialog = messageBox ? new QtMaterialMessageBox(m_parent.get()) : new QtMaterialDialog(m_parent.get());
        // The same palette object is reused with another window colour, so that card and backdrop
        // can be told from the blue parent in the grabbed picture.
        palette.setColor(QPalette::Window, kCard);
        m_dialog->setPalette(palette);
        // Only the plain dialog is given content here; the message box is left with the layout and
        // buttons it brings along.
        if (!messageBox) {
            auto *layout = new QVBoxLayout;
            auto *label = new QLabel(QStringLiteral("Card"));
            label->setMinimumSize(200, 100);
            layout->addWidget(label);
            m_dialog->setWindowLayout(layout);
        }
        m_parent->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_parent.get()));
        // The hidden state's first assignments settle.
        QTRY_COMPARE(m_dialog->proxy()->mode(), int(QtMaterialDialogProxy::Transparent));
    }
    QImage picture() { return m_parent->grab().toImage(); }
    // Reaches the stack through the proxy's parent widget, whose layout it is. Index 1 is current
    // while the dialog is hidden or moving, index 0 once it is fully shown.
    QStackedLayout *stack() const { return qobject_cast<QStackedLayout *>(m_dialog->proxy()->parentWidget()->layout()); }
    bool fullyShown() const
    {
        // Both conditions are needed: the proxy must have become opaque and the offset must have
        // run from 200 down to 0.
        return m_dialog->proxy()->mode() == QtMaterialDialogProxy::Opaque && m_dialog->dialogWindow()->offset() == 0;
    }

private slots:
    void cleanup() { m_parent.reset(); }

    void startsInvisibleAndLetsClicksThrough()
    {
        make(false);
        QCOMPARE(m_dialog->geometry(), QRect(0, 0, 800, 600));
        QCOMPARE(m_dialog->proxy()->opacity(), 0.0);
        QTRY_COMPARE(m_dialog->proxy()->mode(), int(QtMaterialDialogProxy::Transparent));
        QVERIFY(m_dialog->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(m_dialog->dialogWindow()->offset(), 200);
        QCOMPARE(stack()->currentIndex(), 1);
        const QImage image = picture();
        // Two opposite corners and the middle must match the parent exactly, so neither backdrop
        // nor card leaves a trace.
        for (const QPoint &p : {QPoint(5, 5), QPoint(400, 300), QPoint(790, 590)})
            QCOMPARE(image.pixelColor(p), kParent);
    }

    // Half way through showing the card is a snapshot, above its resting place, and the
    // backdrop is about half dimmed; at the end the live card takes the clicks.
    void showingSlidesTheCardDownWhileItFadesIn()
    {
        make(false);
        // Slowed down from 280 ms so that a busy machine still sees the middle of the slide.
        for (QPropertyAnimation *animation : m_dialog->findChildren<QPropertyAnimation *>())
            animation->setDuration(2000);
        m_dialog->showDialog();
        // Catches the transition in flight; the upper bound keeps the following checks away from
        // its end.
        QTRY_VERIFY(m_dialog->proxy()->opacity() > 0.2 && m_dialog->proxy()->opacity() < 0.6);
        const qreal share = m_dialog->proxy()->opacity();
        const int offset = m_dialog->dialogWindow()->offset();
        QVERIFY2(offset > 0 && offset < 200, qPrintable(QString::number(offset)));
        QCOMPARE(stack()->currentIndex(), 1);
        QCOMPARE(m_dialog->proxy()->mode(), int(QtMaterialDialogProxy::SemiTransparent));
        QVERIFY(m_dialog->testAttribute(Qt::WA_TransparentForMouseEvents));
        // Applies any pending layout now, so that the geometry read next belongs to the current
        // offset. The same is done again once the dialog is at rest.
        m_dialog->layout()->activate();
        const int movingTop = m_dialog->proxy()->parentWidget()->geometry().top();
        // Takes the proxy's opacity as the backdrop's share. The tolerance is 30 here because the
        // two need not match exactly in mid-transition; at rest, 3 is enough.
        QVERIFY(kztest::colourDistance(picture().pixelColor(5, 5), dimmed(share)) <= 30);

        QTRY_VERIFY(fullyShown());
        QCOMPARE(stack()->currentIndex(), 0);
        QVERIFY(!m_dialog->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(m_dialog->shadow()->color(), QColor(0, 0, 0, 200));
        m_dialog->layout()->activate();
        const QRect card = m_dialog->proxy()->parentWidget()->geometry();
        // y grows downwards, so a smaller top means the card was higher while moving.
        QVERIFY2(movingTop < card.top(), qPrintable(QStringLiteral("%1 %2").arg(movingTop).arg(card.top())));
        // 300 is the middle of the 600-pixel parent; a few pixels are allowed for spacing around
        // the card.
        QVERIFY2(std::abs(card.center().y() - 300) <= 10, qPrintable(QString::number(card.center().y())));
        const QImage image = picture();
        QVERIFY(kztest::colourDistance(image.pixelColor(5, 5), dimmed(1)) <= 3);
        // Five pixels inside the card's top edge the colour must be the full kCard and not the
        // backdrop's blend.
        QCOMPARE(image.pixelColor(card.center().x(), card.top() + 5), kCard);
    }

    void hideRunsBackAndLetsClicksThroughAtOnce()
    {
        make(false);
        m_dialog->showDialog();
        QTRY_VERIFY(fullyShown());
        m_dialog->hideDialog();
        // No event loop runs between hideDialog() and these two checks, so the call itself has to
        // let clicks through and bring the snapshot back. Only the fade and slide are waited for.
        QVERIFY(m_dialog->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(stack()->currentIndex(), 1);
        QTRY_COMPARE(m_dialog->proxy()->mode(), int(QtMaterialDialogProxy::Transparent));
        QCOMPARE(m_dialog->dialogWindow()->offset(), 200);
        QCOMPARE(picture().pixelColor(5, 5), kParent);
    }

    void hideDuringShowReverses()
    {
        make(false);
        // Slowed down from 280 ms so that a busy machine still sees the middle of the slide.
        for (QPropertyAnimation *animation : m_dialog->findChildren<QPropertyAnimation *>())
            animation->setDuration(2000);
        m_dialog->showDialog();
        // Makes sure that showing is really under way, so that the hide interrupts it instead of
        // starting from the hidden state.
        QTRY_VERIFY(m_dialog->proxy()->opacity() > 0.2);
        m_dialog->hideDialog();
        QTRY_COMPARE(m_dialog->proxy()->mode(), int(QtMaterialDialogProxy::Transparent));
        QCOMPARE(m_dialog->proxy()->opacity(), 0.0);
        QVERIFY(m_dialog->testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    void messageBoxClosesOnCloseOnly()
    {
        make(true);
        auto *close = m_dialog->findChild<QtMaterialFlatButton *>(QStringLiteral("closeButton"));
        auto *ok = m_dialog->findChild<QtMaterialFlatButton *>(QStringLiteral("okButton"));
        // findChild() gives null when no child has the name, so this must precede the first use of
        // either button.
        QVERIFY(close && ok);
        QCOMPARE(close->text(), QStringLiteral("Close"));
        QCOMPARE(ok->text(), QStringLiteral("OK"));
        QCOMPARE(ok->minimumWidth(), 250);
        QCOMPARE(close->maximumWidth(), 150);
        m_dialog->showDialog();
        QTRY_VERIFY(fullyShown());
        QTest::mouseClick(ok, Qt::LeftButton);
        // Longer than the 280 ms transition: had OK started a hide, the dialog would no longer be
        // fully shown.
        QTest::qWait(350);
        QVERIFY(fullyShown());
        QTest::mouseClick(close, Qt::LeftButton);
        QTRY_COMPARE(m_dialog->proxy()->mode(), int(QtMaterialDialogProxy::Transparent));
    }
};

KZ_TEST(tst_QtMaterialDialog)
#include "tst_qtmaterialdialog.moc"
