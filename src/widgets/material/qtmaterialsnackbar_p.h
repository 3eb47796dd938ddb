#pragma once

#include <QColor>
#include <QStateMachine>
#include <QStringList>
#include <QTimer>

class QtMaterialSnackbar;

// The timing of the snackbar: states hidden (initial), visible and final, driven by transition
// events 1 (show), 2 (hide), 3 (queue empty) and 4 (next message). Entering visible starts the
// display timer once the box has slid in; entering final removes the message once it has slid out.
class QtMaterialSnackbarStateMachine : public QStateMachine
{
    Q_OBJECT
    Q_PROPERTY(qreal offset WRITE setOffset READ offset)
public:
    explicit QtMaterialSnackbarStateMachine(QtMaterialSnackbar *parent);
    ~QtMaterialSnackbarStateMachine() override;

    // 1: the box lies below the bottom edge; 0: fully shown.
    qreal offset() const { return m_offset; }
    void setOffset(qreal offset);

    QTimer *timer() { return &m_timer; }

public slots:
    // Ends the message on display: stops the timer and slides the box out.
    void progress();

protected slots:
    void snackbarShown();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QtMaterialSnackbar *const m_snackbar;
    QTimer m_timer;
    qreal m_offset = 1;
};

struct QtMaterialSnackbarPrivate
{
    QtMaterialSnackbarStateMachine *stateMachine = nullptr;
    QColor boxColor;
    QColor messageColor;
    qreal boxOpacity = 0.8;
    QStringList messages;
    int displayDuration = 3000;
    int textAreaWidth = 300;
    bool dismissOnClick = false;
    bool themeColorsEnabled = true;
};
