#pragma once

#include "tools/kztool.h"

#include "edit/kzeditweightpaint.h"
#include "tools/kztoolelementselect.h"

#include <QPoint>
#include <QVariant>

#include <memory>

class KZBone;
class KZCameraNode;
class KZMeshNode;
class KZToolCircle;

// The bone-weight tool: paints the current bone's skin weights on the selected meshes.
// Modes: 0 Paint and 4 Eraser (brush strokes), 1 Gradation (a linear ramp dragged across the
// mesh), 2 Eyedropper (reads a weight back into the panel), 3 Set (selects vertices; the panel's
// Apply gives them one weight). A stroke is previewed as coloured points and committed on release
// as one "Edit BoneWeight" step (kzedit::BoneWeightStroke). Ctrl+Shift+click is the eyedropper in
// every mode; Shift adds and Ctrl subtracts in Paint and Gradation; Alt resizes the brush (or
// starts a flow selection on a vertex in Set). The current bone is the bone panel's skeleton's
// current bone. Keyboard modifiers are read from the event and the live keyboard.
class KZToolBoneWeight : public KZTool
{
    Q_OBJECT
public:
    enum Mode { Paint = 0, Gradation = 1, Eyedropper = 2, Set = 3, Eraser = 4 };

    explicit KZToolBoneWeight(QWidget *parent = nullptr);
    ~KZToolBoneWeight() override;

    void setup() override;
    void createGizmos() override;
    void deleteGizmos() override;
    void activate() override;
    void deactivate() override;
    void updateOverlay(KZOpenGLWidget *view) override;
    bool viewMousePressEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;
    bool viewMouseMoveEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;
    bool viewMouseReleaseEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;
    // The select circle and the paint circle.
    void setRadius(float radius) override;
    float radius() const override;
    // Stores the mode without emitting modeChanged.
    void setMode(int mode) override;
    int mode() const override { return m_mode; }

    // The panel's options: "weight" (double, 0..1), "paintOperation" (int), "falloff",
    // "normalize", "ignoreSelection", "limitWidth" (bool), "applyWeight" (double, 0..1).
    void applyOption(int toolId, const QString &option, const QVariant &value);
    // The Set mode's Apply: the weight on every selected vertex (see kzedit::applyBoneWeight).
    void applyWeight(float weight);

    // The bone the tool writes: the current bone of the bone panel's skeleton, when live.
    static KZBone *currentWeightBone();

    // --- State, for the panel and tests --------------------------------------------------------
    int paintOperation() const { return m_paintOperation; }
    bool falloff() const { return m_falloff; }
    bool normalize() const { return m_normalize; }
    bool ignoreSelection() const { return m_ignoreSelection; }
    bool limitWidth() const { return m_limitWidth; }
    float weightValue() const { return m_weight; }
    int strokeOperation() const { return m_strokeOperation; }
    bool isPainting() const { return m_painting; }
    bool isGradationDragging() const { return m_gradation; }
    bool isClickSelecting() const { return m_clickSelect; }
    const kzedit::BoneWeightStroke &stroke() const { return m_stroke; }
    const KZToolElementSelect &selection() const { return m_select; }
    KZToolCircle *paintCircle() const { return m_paintCircle.get(); }
    KZMeshNode *strokePoints() const { return m_strokePoints.get(); }
    KZMeshNode *gradationOutline() const { return m_outline.get(); }
    QPoint lastPoint() const { return m_last; }

signals:
    void onRadiusChanged(float rad);
    void onBoneWeightValueChanged(double value);

private:
    void pickWeight(KZCameraNode *camera, const QPoint &at);
    // A press's steps: the stroke's operation from the buttons and keys (false when the press
    // picked the weight instead), then the press in the Set mode, and the start of a paint,
    // eraser or gradation stroke or of the paint circle's resizing; each returns the press's
    // result.
    bool chooseStrokeOperation(KZMouseEvent *event, KZCameraNode *camera);
    bool pressSet(KZOpenGLWidget *view, const QPoint &at, bool alt);
    bool pressStroke(KZOpenGLWidget *view, const QPoint &at, bool alt);
    bool strokeAllowed(const KZCameraNode *camera) const;
    // A stroke that can touch no vertex would paint nothing in silence: the press says what is
    // missing (the current bone, a selected mesh, or vertices shown and in the element mode).
    void tellWhatIsMissing(const KZCameraNode *camera) const;
    void startStroke();
    void updateGradation(KZCameraNode *camera, const QPoint &at);
    void commitStroke();
    void prepareStrokeOptions();

    int m_mode = Paint;
    int m_paintOperation = kzedit::OverWrite;
    bool m_falloff = true;
    bool m_normalize = true;
    bool m_ignoreSelection = false;
    bool m_limitWidth = false;
    float m_weight = 1.0f;

    int m_strokeOperation = kzedit::OverWrite;
    QPoint m_press;
    QPoint m_start;
    QPoint m_last;
    bool m_clickSelect = false;
    bool m_clickDragStarted = false;
    bool m_painting = false;
    bool m_gradation = false;
    bool m_rightButton = false;

    kzedit::BoneWeightStroke m_stroke;
    KZToolElementSelect m_select;
    std::unique_ptr<KZToolCircle> m_paintCircle;
    std::unique_ptr<KZMeshNode> m_outline;
    std::unique_ptr<KZMeshNode> m_strokePoints;
};
