#pragma once

#include "widgets/material/qtmaterialoverlaywidget.h"

#include <memory>

struct QtMaterialSnackbarPrivate;
class QtMaterialSnackbarStateMachine;

// Short text messages shown one at a time in a rounded box that slides up from the bottom edge of
// the covered widget, stays for the display duration and slides down again. Messages queue up;
// an instant message interrupts the one on display. Transparent for the mouse unless it dismisses
// on click and a message is fully shown.
class QtMaterialSnackbar : public QtMaterialOverlayWidget
{
    Q_OBJECT
public:
    explicit QtMaterialSnackbar(QWidget *parent = nullptr);
    ~QtMaterialSnackbar() override;

    // The own box colour when theme colours are off and it is valid, else the theme's "canvas".
    QColor boxColor() const;
    void setBoxColor(const QColor &color);   // also switches theme colours off
    // The own message colour when theme colours are off and it is valid, else "canvas".
    QColor messageColor() const;
    void setMessageColor(const QColor &color);   // also switches theme colours off
    qreal boxOpacity() const;
    void setBoxOpacity(qreal opacity);
    int textAreaWidth() const;
    void setTextAreaWidth(int width);
    int displayDuration() const;   // milliseconds a fully shown message stays
    void setDisplayDuration(int duration);
    bool dismissOnClick() const;
    void setDismissOnClick(bool value);
    bool themeColorsEnabled() const;
    void setThemeColorsEnabled(bool value);
    qreal fontPointSize() const;
    void setFontPointSize(qreal size);

    // The queue; the first entry is the message on display.
    QStringList messages() const;
    QtMaterialSnackbarStateMachine *stateMachine() const;

public slots:
    void addMessage(const QString &message);
    // Shows the message right after the one on display, which slides out at once. While three or
    // more messages are queued the message is dropped: the result is false then.
    bool addInstantMessage(const QString &message);

protected slots:
    // Removes the message on display and moves on to the next one or back to hidden.
    void dequeue();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    friend class QtMaterialSnackbarStateMachine;
    const std::unique_ptr<QtMaterialSnackbarPrivate> d;
};
