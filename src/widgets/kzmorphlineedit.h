#pragma once

#include <QLineEdit>

// The name editor of a morph panel row: while disabled it looks like plain text on the window
// background.
class KZMorphLineEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit KZMorphLineEdit(QWidget *parent = nullptr);
};
