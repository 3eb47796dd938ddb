#pragma once

#include <QPlainTextEdit>

// A multi-line text field that reports the end of an edit: when it loses the focus, and on
// Alt+Return, which also leaves the field (the field keeps that key where the main window binds it).
class KZPlainTextEdit : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit KZPlainTextEdit(QWidget *parent = nullptr);
    ~KZPlainTextEdit() override;

signals:
    void editingFinished();

protected:
    bool event(QEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};
