/*
 * Checks that a label lets mouse clicks through to its parent, even when its text is selectable.
 * The frame beneath counts what arrives.
 */
#include "kztest.h"

#include "widgets/kzlabelnomouse.h"

#include <QFrame>
#include <QMouseEvent>

namespace {

// Counts presses and releases, and accepts them so that they travel no further up.
class RecordingFrame : public QFrame
{
public:
    int presses = 0;
    int releases = 0;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        ++presses;
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        ++releases;
        event->accept();
    }
};

} // namespace

class tst_KZLabelNoMouse : public QObject
{
    Q_OBJECT
private slots:
    void clicksReachTheWidgetBeneath()
    {
        RecordingFrame frame;
        frame.resize(200, 60);
        auto *label = new KZLabelNoMouse(&frame);
        label->setText(QStringLiteral("Label"));
        // A selectable label would take the press itself.
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setGeometry(0, 0, 200, 60);
        QFont big = label->font();
        // The font is made different from the application's, otherwise the last check would hold
        // even without a reset.
        big.setPointSize(big.pointSize() + 10);
        label->setFont(big);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));

        // The click goes to the label and not to the frame, so whatever the frame counts has been
        // passed on by the label.
        QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        QCOMPARE(frame.presses, 1);
        QCOMPARE(frame.releases, 1);
        // A press puts the application font back.
        QCOMPARE(label->font().toString(), QApplication::font().toString());
    }
};

KZ_TEST(tst_KZLabelNoMouse)
#include "tst_kzlabelnomouse.moc"
