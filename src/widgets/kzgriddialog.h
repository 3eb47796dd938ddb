#pragma once

#include <QDialog>

class KZDoubleSpinBox;
class KZSpinBox;
class QPaintEvent;

// The view box's frameless popup of the grid settings: the number of grid rows (2 to 1024, in
// steps of 2) and the grid spacing (1 to 100). The UV view's grid keeps its spacing: the dialog
// is then built with the spacing disabled. It fades in when shown.
class kzgriddialog : public QDialog
{
    Q_OBJECT
public:
    explicit kzgriddialog(QWidget *parent = nullptr, bool disableSpace = false);

    int gridRows() const;
    float gridSpace() const;
    // Set without emitting the spin boxes' signals.
    void setGridRows(int rows);
    void setGridSpace(float space);

    KZSpinBox *rowsField() const { return m_rows; }
    KZDoubleSpinBox *spaceField() const { return m_space; }

public slots:
    void onFadeInFinished();

protected:
    // A one-pixel dark frame around the window colour.
    void paintEvent(QPaintEvent *event) override;

private:
    KZSpinBox *m_rows = nullptr;
    KZDoubleSpinBox *m_space = nullptr;
};
