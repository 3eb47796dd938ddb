#pragma once

#include <QKeySequenceEdit>

// The shortcut field of the preferences: it holds exactly one key combination, the last one
// pressed, and each key press ends the editing at once (editingFinished()).
class KZKeySequenceEdit : public QKeySequenceEdit
{
    Q_OBJECT
public:
    explicit KZKeySequenceEdit(QWidget *parent = nullptr);
    ~KZKeySequenceEdit() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
