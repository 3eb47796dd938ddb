#pragma once

#include "widgets/kzdockwidget.h"

class QPlainTextEdit;

// The output panel: a read-only text view that receives every logged line. Constructing it makes
// its view the message handler's target.
class kzoutputwidget : public KZDockWidget
{
    Q_OBJECT
public:
    explicit kzoutputwidget(QWidget *parent = nullptr);
    ~kzoutputwidget() override;

    QPlainTextEdit *textView() const { return m_view; }

private:
    QPlainTextEdit *m_view = nullptr;
};
