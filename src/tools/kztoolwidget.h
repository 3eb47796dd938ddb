#pragma once

#include "math/zvm.h"
#include "scene/kzshortcutitem.h"
#include "tools/kztool.h"
#include "widgets/kzdockwidget.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <initializer_list>

class KZ3DVectorWidget;
class KZCheckBox;
class KZColoredHeaderLabel;
class KZDoubleSpinBox;
class KZRPushButton;
class KZSlider;
class KZSpinBox;
class KZTool;
class QAbstractButton;
class QComboBox;
class QKeyEvent;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QVBoxLayout;

// The tool option panel: one page of options per tool in a stacked widget (the page's object name
// is the tool's), followed by the environment editor (light direction, light colour, outline
// size). It forwards every option change to the tool concerned, keeps paired sliders and spin
// boxes in step, takes values the tools report back, cycles a tool's sub-mode when the tool is
// chosen again and lets the sub-mode buttons take keyboard shortcuts.
//
// Handle, World and Local are shared: a click on one page's control sets the same state on the
// Universal, Move, Scale, Rotate, Magnet, Bone, Animation and Normal pages, and every tool learns
// it. The erase tool has no page of options: its page stays disabled as a whole, its controls keep
// their coupling (and their own enabled states), and what the page would send goes through the
// tool base where the base has the operation, else out through toolOptionChanged.
class kztoolwidget : public KZDockWidget
{
    Q_OBJECT
public:
    explicit kztoolwidget(QWidget *parent = nullptr);
    ~kztoolwidget() override;

    // The page widget of the given object name under root (the option pages name every control).
    template <class T> static T *named(const QWidget *root, const char *name)
    {
        return root->findChild<T *>(QLatin1String(name));
    }

    // Keeps the tool by its id and connects what it reports back to the panel.
    void addTool(KZTool *tool);
    // Shows the tool's page (called by the tool bar before the tool becomes the solution's
    // current tool); choosing the current, idle tool again advances its sub-mode.
    void setTool(KZTool *tool, const QString &pageName);
    // Called once after every tool was added: the sub-mode buttons become shortcut items, and the
    // select tool takes its buttons' texts as mode names.
    void registerSubToolShortcuts();
    // A key that one of the hidden sub-mode buttons has as its shortcut chooses that button's
    // tool; true when the key was used.
    bool handleShortcut(QKeyEvent *event);

    QList<KZTool *> tools() const;
    KZTool *currentTool() const { return m_currentTool; }
    QString currentPage() const { return m_currentPage; }
    // The tool of an id (null when none was added).
    KZTool *tool(int toolId) const;
    QStackedWidget *stackedWidget() const { return m_stack; }
    QWidget *page(const QString &name) const;
    QList<KZShortcutItem> shortcutItems() const { return m_shortcutItems; }
    QColor paintColor() const { return m_paintColor; }

    // Section headers: 0 the tool pages, 1 the environment.
    bool headerExpanded(int index) const;
    void setHeaderExpanded(int index, bool on);

    // The environment editor.
    KZ3DVectorWidget *environmentEditor() const { return m_environmentEditor; }
    QColor lightColor() const;
    zvm::Vector3 lightDirection() const;
    void setLightColor(const QColor &color);
    void setLightDirection(float x, float y, float z);
    void setOutlineSize(int value);
    void resetEnvironment();
    // Gives the solution the editor's light angles, light colour and outline size.
    void applyEnvironment();
    // The editor shows the solution's light colour, direction and outline size (an opened file's,
    // a script's); values it already shows stay untouched, so its own edits do not come back.
    void showSolutionLight();

signals:
    void subToolChanged(KZTool *tool);
    // The hook of options whose tool operation is not on the tool base: each tool's own code
    // connects to it (or the panel calls the tool directly). Options by tool id:
    // cutter 7 "cutRatio" (float), "cutValue" (double); extrude 14 "perFaces" (bool),
    // "applyExtrude" (double); UV 10 "snapGrid", "snapCenter", "selectNear" (bool);
    // weight 12 "applyWeight" (double); bevel 15 "applyBevel" (double); bone 16 "rotateCircle",
    // "following" (bool); bone weight 17 "weight" (double), "paintOperation" (int), "falloff",
    // "normalize", "ignoreSelection", "limitWidth" (bool), "applyWeight" (double);
    // animation 18 "rotateCircle" (bool), "eraseKey", "defaultPose" (no value);
    // normal 19 "rotateCircle" (bool); 3D paint 20 "paintColor" (QColor).
    void toolOptionChanged(int toolId, const QString &option, const QVariant &value);

public slots:
    // Header text "tool (key)" and the fading caption "tool::mode" in the view box.
    void redrawToolString(KZTool *tool);

    // Shared options (the radius a tool reports goes to every tool).
    void onRadiusChanged(float radius);

    void onUnivOptionChanged();
    void onUnivOptionChangedByRightClick(QAbstractButton *clicked);
    void onSRTOptionChanged();
    void onSRTOptionChangedByRightClick(QAbstractButton *clicked);
    void onMoveOptionChanged();
    void onScaleOptionChanged();
    void onRotateOptionChanged();
    void onSelBtnClicked();

    void onCutterModeBtnClicked();
    void setCutterMode(int mode);
    void onCutterSliderValueChanged(int value);
    void onCutterPacentSpinValueChanged(double percent);
    void onCutterValueSpinValueChanged(double value);
    void onCutterIndexChanged(int index);
    void onCutterBtnClicked();
    void onCutterValueChanged(int percent, float value);

    void onPatchBtnPressed();
    void onExtrudeBtnPressed();
    void onExtrudeSliderValueChanged(int value);
    void onExtrudeSpinValueChanged(double value);
    void onExtrudeValueChanged(float value);
    void onExtrudeApply();
    void onUVBtnClicked();

    void onMagnetOptionChanged();
    void onMagnetValueChanged();
    void onMagnetOptionSelectChanged();
    void onMagnetBezierEditingFinished(QPointF p1, QPointF p2);

    void onWeightSliderValueChanged(int value);
    void onWeightSpinValueChanged(double value);
    void onWeightValueChanged(int value);
    void onWeightApply();
    void onPenBtnPressed();
    void onBevelSliderValueChanged(int value);
    void onBevelSpinValueChanged(double value);
    void onBevelValueChanged(float value);
    void onBevelApply();

    void onBoneOptionChanged();
    void onBoneWeightSliderValueChanged(int value);
    void onBoneWeightSpinValueChanged(double value);
    void onBoneWeightPaintOptionChanged(int index);
    void onBoneWeightApply();
    void onBoneWeightOptionChanged();
    void setBoneWeightMode(int mode);

    void onAnimOptionChanged();
    void onAnimEraseKey();
    void onAnimDefaultPose();
    void onNormalOptionChanged();
    void onNormalSliderValueChanged(int value);

    void on3DPaintOptionChanged();
    void on3DPaintSetColorInternal(const QColor &color);
    void on3DPaintUpdate(const QString &senderName);
    void update3DPaintSpinVal();
    void on3DColorChanged();

private:
    // Page construction (kztoolwidgetpages.cpp).
    void createPages();
    struct SharedButtons;
    void createModellingPages(SharedButtons &shared);
    void createTransformPages(SharedButtons &shared);
    void createRigPages(SharedButtons &shared);
    QWidget *addPage(const QString &name);
    void connectPages();
    void connectClicks(std::initializer_list<const char *> names, void (kztoolwidget::*slot)());
    void connectTransformPages();
    void connectModellingPages();
    void connectMagnetPages();
    void connectRigPages();
    // A tool's signals and options as addTool connects them: the tools with a brush radius, and
    // the 3D paint tool.
    void connectRadiusTool(KZTool *tool, int id);
    void connectPaintTool(KZTool *tool);

    // Shared World and Handle: every tool learns the state of the page's controls.
    void applyWorld(bool world);
    void applyHandle(bool show);
    void repaint31();
    // The number of the checked button of a sub-mode list (0 when none is).
    static int checkedIndex(const QList<QAbstractButton *> &buttons);
    // Checks button mode of the tool's sub-mode list, gives the tool the mode and tells the caption.
    void stepSubMode(KZTool *tool, int mode);
    void cycleSubMode(KZTool *chosen);
    void sendToTool(int toolId, const QString &option, const QVariant &value = QVariant());
    void setPaintColorFrame(const QColor &color);
    QWidget *child(const char *name) const;

    QStackedWidget *m_stack = nullptr;            // widgets below are owned through their Qt parents
    KZColoredHeaderLabel *m_header0 = nullptr;
    KZColoredHeaderLabel *m_header1 = nullptr;
    KZ3DVectorWidget *m_environmentEditor = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QPointer<KZTool> m_toolById[22];
    QList<QPointer<KZTool>> m_tools;
    QPointer<KZTool> m_currentTool;
    QString m_currentPage;
    QColor m_paintColor{255, 0, 0, 255};
    QList<QAbstractButton *> m_handleGroup;
    QList<QAbstractButton *> m_worldGroup;
    QList<QAbstractButton *> m_localGroup;
    // Sub-mode buttons by tool id, in mode order.
    QHash<int, QList<QAbstractButton *>> m_subButtons;
    QList<KZShortcutItem> m_shortcutItems;
};
