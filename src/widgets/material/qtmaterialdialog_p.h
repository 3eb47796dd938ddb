#pragma once

#include <QWidget>

class QStackedLayout;
class QtMaterialDialog;

// The live card of a material dialog; it holds the caller's layout. Its offset is the bottom
// margin of the dialog's layout, which pushes the centred card up by half of it.
class QtMaterialDialogWindow : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int offset WRITE setOffset READ offset)
public:
    explicit QtMaterialDialogWindow(QtMaterialDialog *dialog, QWidget *parent = nullptr);

    void setOffset(int offset);
    int offset() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QtMaterialDialog *const m_dialog;
};

// Stands in for the card while it moves: draws a snapshot of it at the animated opacity.
class QtMaterialDialogProxy : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(qreal opacity WRITE setOpacity READ opacity)
public:
    enum Mode { Transparent = 0, SemiTransparent = 1, Opaque = 2 };

    QtMaterialDialogProxy(QtMaterialDialogWindow *source, QStackedLayout *layout, QtMaterialDialog *dialog,
                          QWidget *parent = nullptr);

    void setOpacity(qreal opacity);
    qreal opacity() const { return m_opacity; }
    int mode() const { return m_mode; }

    QSize sizeHint() const override;

public slots:
    void makeOpaque();
    void makeTransparent();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QtMaterialDialogWindow *const m_source;
    QStackedLayout *const m_layout;
    QtMaterialDialog *const m_dialog;
    qreal m_opacity = 0;
    int m_mode = Transparent;
};
