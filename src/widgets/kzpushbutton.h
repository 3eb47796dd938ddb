#pragma once

#include <QCheckBox>
#include <QPoint>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

class QMenu;
class QVariantAnimation;

// Controls whose only additions to their Qt bases are the click ripple (a translucent disc that
// grows from the press point and fades out) and a few behaviours around it.

// A push button with a ripple. A checkable button shows the ripple only while checked; a button
// with a menu never shows it.
class KZPushButton : public QPushButton
{
    Q_OBJECT
public:
    explicit KZPushButton(QWidget *parent = nullptr);
    explicit KZPushButton(const QString &text, QWidget *parent = nullptr);
    ~KZPushButton() override;

    void setMenu(QMenu *menu);
    QVariantAnimation *rippleAnimation() const { return m_ripple; }

public slots:
    void onRipValueChanged(const QVariant &value);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QVariantAnimation *m_ripple = nullptr;
    QPoint m_pressPoint;
    bool m_hasMenu = false;
};

// A push button that also answers the right button: a right press presses it like a left press,
// a right release emits rightClicked() (and no clicked()). Only a checkable, unchecked button
// starts the ripple, which shows once the button is checked.
class KZRPushButton : public QPushButton
{
    Q_OBJECT
public:
    explicit KZRPushButton(QWidget *parent = nullptr);
    ~KZRPushButton() override;

    QVariantAnimation *rippleAnimation() const { return m_ripple; }

signals:
    void rightClicked();

public slots:
    void onRipValueChanged(const QVariant &value);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QVariantAnimation *m_ripple = nullptr;
    QPoint m_pressPoint;
};

// A check box with a ripple; it never keeps the keyboard focus.
class KZCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    explicit KZCheckBox(QWidget *parent = nullptr);
    ~KZCheckBox() override;

    QVariantAnimation *rippleAnimation() const { return m_ripple; }

public slots:
    void onRipValueChanged(const QVariant &value);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    QVariantAnimation *m_ripple = nullptr;
    QPoint m_pressPoint;
};

// A radio button with a ripple; it never keeps the keyboard focus.
class KZRadioButton : public QRadioButton
{
    Q_OBJECT
public:
    explicit KZRadioButton(QWidget *parent = nullptr);
    ~KZRadioButton() override;

    QVariantAnimation *rippleAnimation() const { return m_ripple; }

public slots:
    void onRipValueChanged(const QVariant &value);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    QVariantAnimation *m_ripple = nullptr;
    QPoint m_pressPoint;
};

// A slider with a ripple at the press point.
class KZSlider : public QSlider
{
    Q_OBJECT
public:
    explicit KZSlider(QWidget *parent = nullptr);
    ~KZSlider() override;

    QVariantAnimation *rippleAnimation() const { return m_ripple; }

public slots:
    void onRipValueChanged(const QVariant &value);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QVariantAnimation *m_ripple = nullptr;
    QPoint m_pressPoint;
};
