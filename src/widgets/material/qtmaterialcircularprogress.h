#pragma once

#include <QColor>
#include <QProgressBar>

#include <memory>

struct QtMaterialCircularProgressPrivate;
class QtMaterialCircularProgressDelegate;

// A progress bar drawn as a ring: in determinate mode an arc whose sweep shows the value, in
// indeterminate mode (the default) a rotating dashed circle whose dash grows and shrinks in a
// loop. A disabled progress shows a grey cross.
class QtMaterialCircularProgress : public QProgressBar
{
    Q_OBJECT
    Q_PROPERTY(qreal lineWidth WRITE setLineWidth READ lineWidth)
    Q_PROPERTY(qreal size WRITE setSize READ size)
    Q_PROPERTY(QColor color WRITE setColor READ color)
public:
    enum ProgressMode { DeterminateProgress = 0, IndeterminateProgress = 1 };

    explicit QtMaterialCircularProgress(QWidget *parent = nullptr);
    ~QtMaterialCircularProgress() override;

    int progressMode() const;
    void setProgressMode(int mode);
    bool themeColorsEnabled() const;
    void setThemeColorsEnabled(bool value);
    // The own colour when theme colours are off and it is valid, else the theme's "primary1".
    QColor color() const;
    void setColor(const QColor &color);   // also switches theme colours off
    qreal lineWidth() const;
    void setLineWidth(qreal width);
    // Diameter of the ring in pixels (the widget's own size is QWidget::size()).
    int size() const;
    void setSize(int size);

    QSize sizeHint() const override;

    QtMaterialCircularProgressDelegate *delegate() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const std::unique_ptr<QtMaterialCircularProgressPrivate> d;
};

// The looping numbers of the indeterminate ring, driven by the progress's animation group.
class QtMaterialCircularProgressDelegate : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qreal dashOffset WRITE setDashOffset READ dashOffset)
    Q_PROPERTY(qreal dashLength WRITE setDashLength READ dashLength)
    Q_PROPERTY(int angle WRITE setAngle READ angle)
public:
    explicit QtMaterialCircularProgressDelegate(QtMaterialCircularProgress *parent);

    void setDashOffset(qreal offset);
    qreal dashOffset() const { return m_dashOffset; }
    void setDashLength(qreal length);
    qreal dashLength() const { return m_dashLength; }
    void setAngle(int angle);
    int angle() const { return m_angle; }

private:
    QtMaterialCircularProgress *const m_progress;
    qreal m_dashOffset = 0;
    qreal m_dashLength = 89;
    int m_angle = 0;
};
