#pragma once

#include <QLabel>
#include <QPixmap>
#include <QPoint>
#include <QPointer>

#include <memory>

class QPropertyAnimation;
class QVariantAnimation;

// A caption of the forms: a rounded tinted box with an optional small icon before the text.
class KZColoredLabel : public QLabel
{
    Q_OBJECT
public:
    explicit KZColoredLabel(QWidget *parent = nullptr);
    ~KZColoredLabel() override;

    // Scaled to dpiScaled(16) pixels square (aspect kept) when the display is scaled.
    void setIcon(const QPixmap &pixmap);
    QPixmap icon() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_icon;
};

// The clickable section header of the tool option pages. A disclosure triangle shows whether the
// section is open; a left click toggles it, shows or hides the section's widgets and fades the
// section in anew. Starts open.
class KZColoredHeaderLabel : public QLabel
{
    Q_OBJECT
public:
    explicit KZColoredHeaderLabel(QWidget *parent = nullptr);
    ~KZColoredHeaderLabel() override;

    void setOpen(bool open);
    bool isOpen() const { return m_open; }

    // The section shown and hidden with the header (not owned). While animated widgets are on,
    // it also gets an opacity effect that fades it in on every toggle.
    void setFadeWidget(QWidget *widget);
    // A second widget shown and hidden with the section (not owned).
    void setSecondWidget(QWidget *widget);

    QWidget *fadeWidget() const { return m_sectionWidget; }
    QPropertyAnimation *fadeAnimation() const { return m_fadeAnimation.get(); }
    QVariantAnimation *rippleAnimation() const { return m_ripple; }

signals:
    void clicked(bool bOpen);

public slots:
    void onRipValueChanged(const QVariant &value);
    void onFadeFinished();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void showSection();

    bool m_open = true;
    bool m_pressed = false;
    QPointer<QWidget> m_sectionWidget;
    QPointer<QWidget> m_secondWidget;
    QVariantAnimation *m_ripple = nullptr;   // child of the label
    std::unique_ptr<QPropertyAnimation> m_fadeAnimation;
    QPoint m_pressPoint;
};
