#pragma once

#include "modifiers/kzmodhairnode.h"

#include <QVector2D>
#include <QWidget>

class KZDoubleSpinBox;
class KZSpinBox;
class KZSplineCtrlWidget;
class QCheckBox;
class QComboBox;
class QTabWidget;

// The hair modifier's own part of its attribute page, below the shared rows: three tabs ("Basic",
// "Side Curve" with the profile's curve editor, "Twist"). Dragging the radius, aspect ratio, twist
// or a profile point reshapes the strands live (the modifier re-places them without a rebuild);
// dragging the level rebuilds them. Every commit writes the widgets into the current hair modifier
// and, when the record differs from the one shown, pushes one "Edit HairNode" macro that spreads
// the changed value to every other selected hair modifier.
class KZHairPage : public QWidget
{
    Q_OBJECT
public:
    explicit KZHairPage(QWidget *parent = nullptr);
    ~KZHairPage() override;

    // Shows the node's values (no edit slot runs) and caches its record.
    void fill(KZModHairNode *node);
    // Fills again from the node last shown, when it is still alive.
    void refresh();
    const KZModHairParam &cachedRecord() const { return m_cache; }
    KZSplineCtrlWidget *curveEditor() const { return m_ctrl; }
    QTabWidget *tabs() const { return m_tabs; }

    // The change code of a commit: the highest-priority field that differs (profile 512, UV
    // assign 256, rotation 128, start ratio 64, level 32, section 16, use ctrl length 8, fill cap
    // 4, aspect ratio 2, radius 1), 0 when none does.
    static int changeCode(const KZModHairParam &old, const KZModHairParam &now);
    // One "Edit HairNode" macro: the other selected hair modifiers take the value the code names
    // where theirs differs, then the node's own command with its record from before the edit.
    static void editHairNode(KZModHairNode *node, const KZModHairParam &old, int code);

public slots:
    void modHairValueChanged();
    void modHairValueChangedRemake();
    void modHairCtrlValueChanged(int count, const QVector2D *points);
    void modHairEditingFinished();

private:
    KZModHairParam pageRecord(const KZModHairNode &node) const;

    QTabWidget *m_tabs = nullptr;
    KZDoubleSpinBox *m_radius = nullptr;
    KZDoubleSpinBox *m_ratio = nullptr;
    QCheckBox *m_length = nullptr;
    QCheckBox *m_cap = nullptr;
    QComboBox *m_uv = nullptr;
    QComboBox *m_section = nullptr;
    KZSpinBox *m_level = nullptr;
    KZSplineCtrlWidget *m_ctrl = nullptr;
    KZDoubleSpinBox *m_start = nullptr;
    KZDoubleSpinBox *m_rotate = nullptr;
    KZModHairParam m_cache;
    quint64 m_shown = 0;
};
