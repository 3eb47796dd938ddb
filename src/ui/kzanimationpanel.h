#pragma once

#include "widgets/kzdockwidget.h"

#include <QToolBar>
#include <QToolButton>

class KZScrollBar;
class KZSpinBox;

// A tool button of the animation bar that paints its icon alone, inset a little: the dimmed
// icon while disabled, the pressed one while held, the checked one while checked, else the
// normal one.
class KZAnimationButton : public QToolButton
{
    Q_OBJECT
public:
    explicit KZAnimationButton(QWidget *parent = nullptr);
    ~KZAnimationButton() override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The bottom tool bar that scrubs through the keyed bone animation: a frame scroll bar, a frame
// box and step buttons. A frame change poses every skeleton through the project and repaints the
// views; it pushes no undo command and leaves the document unmodified. Enter in the frame box
// takes the typed frame and hands the keyboard back to the active view, so that the tool keys
// answer again.
class kzanimationpanel : public QToolBar
{
    Q_OBJECT
public:
    explicit kzanimationpanel(QWidget *parent = nullptr);
    ~kzanimationpanel() override;

    // Sets the range to 0 .. last and shows frame 0 without posing.
    void setMaxFrame(int last);
    int maxFrame() const { return m_lastFrame; }
    // Shows the frame, poses the skeletons at it and repaints.
    void setFrame(int frame);

    KZScrollBar *frameScrollBar() const { return m_scrollBar; }
    KZSpinBox *frameSpinBox() const { return m_spinBox; }
    bool isPlaying() const { return m_playing; }

    // The shape of the SVG filled with the colour (the SVG's alpha channel alone is kept).
    static QPixmap tintedShape(const QString &svg, const QColor &colour);

signals:
    // The bar posed the skeletons at the frame (once per frame change made through it).
    void framePosed(int frame);

public slots:
    void onCurrentFrameChanged(int frame);
    void onPlayClicked();
    void onPrevClicked();
    void onNextClicked();
    void onForwardClicked();
    void onBackwardClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    KZAnimationButton *makeButton(const char *name, const char *text, const QString &icon,
                                  const QString &checkedIcon = QString());
    void pose(int frame);

    int m_lastFrame = 1000;
    bool m_playing = false;
    KZScrollBar *m_scrollBar = nullptr;
    KZSpinBox *m_spinBox = nullptr;
};

// The animation dock: an empty table, with no behaviour of its own.
class kzanimationwidget : public KZDockWidget
{
    Q_OBJECT
public:
    explicit kzanimationwidget(QWidget *parent = nullptr);
    ~kzanimationwidget() override;
};
