#pragma once

#include <QMessageBox>

// The prompt to save a modified document: Save, Discard or Cancel, Save by default.
class KZMessageBox : public QMessageBox
{
    Q_OBJECT
public:
    explicit KZMessageBox(QWidget *parent = nullptr);
    ~KZMessageBox() override;
};
