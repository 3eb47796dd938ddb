/*
 * Checks a caption label that shows a message and then fades away. The tests reach the label, its
 * opacity effect and its animation through KZFadeOutLabel's accessors, and move the animation's
 * clock with setCurrentTime() instead of waiting. The parent widget is shown first where
 * visibility matters, because isVisible() is false for a child of a hidden window.
 */
#include "kztest.h"

#include "widgets/kzfadeoutlabel.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>

class tst_KZFadeOutLabel : public QObject
{
    Q_OBJECT
private slots:
    void captionIsASiblingInTheCorner()
    {
        QWidget view;
        auto *fade = new KZFadeOutLabel(&view);
        QLabel *caption = fade->caption();
        QCOMPARE(caption->parentWidget(), &view);
        QCOMPARE(caption->pos(), QPoint(12, 4));
        QCOMPARE(caption->styleSheet(), QString("font-weight: bold;"));
        QVERIFY(caption->text().isEmpty());
        QCOMPARE(fade->opacityEffect()->opacity(), 1.0);

        // QPointer turns null once the label is destroyed, so it tells whether deleting the fade
        // object took the caption along.
        QPointer<QLabel> kept = caption;
        delete fade;
        QVERIFY(kept);   // the caption belongs to the view
    }

    void messageFadesOutAndHides()
    {
        QWidget view;
        KZFadeOutLabel fade(&view);
        view.show();
        fade.showMessage(QStringLiteral("Top View"));
        QLabel *caption = fade.caption();
        QCOMPARE(caption->text(), QString("Top View"));
        QVERIFY(caption->isVisible());
        QPropertyAnimation *animation = fade.fadeAnimation();
        QCOMPARE(animation->state(), QAbstractAnimation::Running);
        QCOMPARE(animation->duration(), 1500);

        animation->setCurrentTime(750);
        QVERIFY(fade.opacityEffect()->opacity() < 1.0);
        // Reaching the 1500 ms duration ends the animation, and with that the caption must be
        // hidden as well.
        animation->setCurrentTime(1500);
        QCOMPARE(fade.opacityEffect()->opacity(), 0.0);
        QVERIFY(!caption->isVisible());
    }

    void newMessageRestartsAtFullOpacity()
    {
        QWidget view;
        KZFadeOutLabel fade(&view);
        view.show();
        fade.showMessage(QStringLiteral("Top View"));
        // At 1000 of 1500 ms the caption is partly faded, so full opacity and time 0 below show a
        // real restart.
        fade.fadeAnimation()->setCurrentTime(1000);
        fade.showMessage(QStringLiteral("Perspective View"));
        QCOMPARE(fade.caption()->text(), QString("Perspective View"));
        QCOMPARE(fade.opacityEffect()->opacity(), 1.0);
        QCOMPARE(fade.fadeAnimation()->currentTime(), 0);
        QCOMPARE(fade.fadeAnimation()->state(), QAbstractAnimation::Running);
        QVERIFY(fade.caption()->isVisible());
    }
};

KZ_TEST(tst_KZFadeOutLabel)
#include "tst_kzfadeoutlabel.moc"
