#pragma once

#include <QLabel>

// A plain label of the status line; the main window keeps three of them in its status bar.
class KZMessageLabel : public QLabel
{
    Q_OBJECT
public:
    explicit KZMessageLabel(QWidget *parent = nullptr);
    ~KZMessageLabel() override;
};
