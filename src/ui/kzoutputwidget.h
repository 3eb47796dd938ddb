#pragma once

#include <QDockWidget>

class QPlainTextEdit;

// The output dock: a read-only text view that receives every logged line. Constructing it makes
// its view the message handler's target.
class kzoutputwidget : public QDockWidget
{
    Q_OBJECT
public:
    explicit kzoutputwidget(QWidget *parent = nullptr);
    ~kzoutputwidget() override;

    QPlainTextEdit *textView() const { return m_view; }

private:
    QPlainTextEdit *m_view = nullptr;
};
