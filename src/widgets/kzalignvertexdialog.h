#pragma once

#include <QDialog>

class QCheckBox;
class QDoubleSpinBox;
class QPushButton;
class QRadioButton;

// "Align Vertex": per axis whether to align it and the coordinate to align to, with buttons that
// show the selection's minimum and maximum and copy the shown value into the axis's field. The
// vertex command offers World/Local and refills the dialog when the user switches (onSetWorld);
// the bone command hides that choice.
class KZAlignVertexDialog : public QDialog
{
    Q_OBJECT
public:
    explicit KZAlignVertexDialog(QWidget *parent = nullptr);
    ~KZAlignVertexDialog() override;

    // The bound buttons show the value with two decimals.
    void setMinX(float value);
    void setMinY(float value);
    void setMinZ(float value);
    void setMaxX(float value);
    void setMaxY(float value);
    void setMaxZ(float value);
    void setValueX(float value);
    void setValueY(float value);
    void setValueZ(float value);
    void setCheckedX(bool checked);
    void setCheckedY(bool checked);
    void setCheckedZ(bool checked);
    float valueX() const;
    float valueY() const;
    float valueZ() const;
    bool isCheckedX() const;
    bool isCheckedY() const;
    bool isCheckedZ() const;

    bool isWorld() const;
    // Sets the World/Local pair without emitting onSetWorld.
    void setWorld(bool world);
    // Hides World/Local; onSetWorld is never emitted afterwards.
    void hideCoordinateChoice();

signals:
    void onSetWorld(KZAlignVertexDialog *dialog, bool world);

private:
    struct Axis
    {
        QCheckBox *check = nullptr;
        QDoubleSpinBox *spin = nullptr;
        QPushButton *min = nullptr;
        QPushButton *max = nullptr;
    };
    void setupUi();
    // Copies the number the button shows into the axis's field.
    void copyBound(int axis, const QPushButton *button);
    void onGeometryChanged();

    Axis m_axes[3];
    QRadioButton *m_world = nullptr;
    QRadioButton *m_local = nullptr;
    bool m_choiceHidden = false;
};
