#pragma once

#include "widgets/kzdockwidget.h"

#include "math/zvm.h"
#include "tools/kztool.h"

#include <QPointer>
#include <QString>

class KZDoubleSpinBox;
class KZNode;
class KZTool;
class QPushButton;
struct KZTransformSRT;

// The panel for exact transform values: nine fields (translation, scale and rotation angles in
// degrees, each X, Y and Z) and Apply. Their meaning follows the current tool: with the move,
// rotate and scale tools a translation, angles or factors applied to the selection; with the
// transform (SRT) tool the current node's own values, applied as one "Edit SRT"; with any other
// tool nothing (the fields are cleared and disabled; the bone tool shows values it never applies).
class kzcoodinatewidget : public KZDockWidget
{
    Q_OBJECT
public:
    explicit kzcoodinatewidget(QWidget *parent = nullptr);
    ~kzcoodinatewidget() override;

    // The tool just chosen: title, values and enabled fields follow it.
    void setCurrentTool(KZTool *tool);
    // Shows a node transform while a transform tool is current.
    void setTransform(const KZTransformSRT &transform);
    // Zero in every field, fields and Apply disabled.
    void clearFields();
    // Shows the values again for the current node (after a change of node or an undo step).
    void refresh();

    KZTool *tool() const { return m_tool; }
    // 0..2 translation, 3..5 scale, 6..8 angles (X, Y, Z each).
    KZDoubleSpinBox *field(int index) const { return m_fields[index]; }
    QPushButton *applyButton() const { return m_apply; }
    QString savedTitle() const { return m_savedTitle; }

public slots:
    void apply();

private:
    void buildForm();
    void enableFields(bool translation, bool scale, bool rotation);
    zvm::Vector3 typed(int first) const;
    void applySRT(KZNode *node);
    void applyFromField();

    KZDoubleSpinBox *m_fields[9] = {};
    QPushButton *m_apply = nullptr;
    QPointer<KZTool> m_tool;
    QString m_savedTitle;
    zvm::Vector3 m_shownScale{0.0f, 0.0f, 0.0f};
    zvm::Quaternion m_shownRotation;
    zvm::Vector3 m_shownTranslation;
    zvm::Vector3 m_shownAngles;
};
