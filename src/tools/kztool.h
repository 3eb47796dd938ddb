#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QToolButton>

class KZMeshNode;
class KZMouseEvent;
class KZNode;
class KZOpenGLWidget;
class QAbstractButton;
class QEvent;
class QKeyEvent;
class QPropertyAnimation;
class QVariantAnimation;

// Base of every tool: its own button on the tool bar and the receiver of the views' input.
// The concrete tools override the virtual operations, whose base bodies do nothing (or decline
// the event, or answer the stored value).
//
// What a tool may rely on:
// 1. setup() when it is added to the tool bar (no GL context exists yet);
// 2. createGizmos() once, after the first view created the renderer;
// 3. on being chosen: the option panel shows its page, the solution makes it current, then
//    activate(); every other tool gets deactivate(). Choosing it again runs activate() again;
// 4. while current, the view events below (moves also without buttons, for hovering) and
//    updateOverlay() once per frame and view;
// 5. updateHandle() after each menu command, and the change notifications;
// 6. deleteGizmos() when the main window closes, after the views released their GL objects and
//    the current tool was set to null.
//
// The gizmo lists hold the overlay meshes that the renderer draws for the tool; the tool creates
// and deletes those meshes itself (createGizmos / deleteGizmos), the lists do not own them.
class KZTool : public QToolButton
{
    Q_OBJECT
    Q_PROPERTY(QColor BackgroundColor READ backgroundColor WRITE setBackgroundColor)
public:
    explicit KZTool(QWidget *parent = nullptr);
    ~KZTool() override;

    // The tool ids (toolId()), by which the tool bar, the option pages and the views tell tools apart.
    enum Id : int {
        IdMove = 1, IdRotate = 2, IdScale = 3, IdSelect = 4, IdErase = 5, IdUniversal = 6, IdCutter = 7,
        IdSRT = 8, IdPatch = 9, IdUV = 10, IdMagnet = 11, IdWeight = 12, IdPen = 13, IdExtrude = 14,
        IdBevel = 15, IdBone = 16, IdBoneWeight = 17, IdAnimation = 18, IdNormal = 19, Id3DPaint = 20
    };

    int toolId() const { return m_toolId; }
    // The id of the document's current tool; 0 without a document or tool.
    static int currentToolId();

    // --- Life cycle and notifications ----------------------------------------------------------
    // Icon, text, object name, shortcut, tool tip and mask; called by the tool bar.
    virtual void setup();
    virtual void createGizmos();
    virtual void deleteGizmos();
    // Makes the tool ready after it was chosen (again) or after a document change.
    virtual void activate();
    virtual void deactivate();
    // Recomputes the tool's handle after a menu command ran.
    virtual void updateHandle();
    // The main window made a node current (null clears it).
    virtual void onCurrentNodeChanged(KZNode *node);
    virtual void onCurrentTextureChanged();
    virtual void onUndoIndexChanged(int index);
    // Called by every view once per frame before the tool's overlays are drawn.
    virtual void updateOverlay(KZOpenGLWidget *view);

    // --- View input; true when the tool consumed the event --------------------------------------
    virtual bool viewEnterEvent(QEvent *event, KZOpenGLWidget *view);
    virtual bool viewLeaveEvent(QEvent *event, KZOpenGLWidget *view);
    virtual bool viewKeyPressEvent(QKeyEvent *event, KZOpenGLWidget *view);
    virtual bool viewKeyReleaseEvent(QKeyEvent *event, KZOpenGLWidget *view);
    virtual bool viewMousePressEvent(KZMouseEvent *event, KZOpenGLWidget *view);
    virtual bool viewMouseMoveEvent(KZMouseEvent *event, KZOpenGLWidget *view);
    virtual bool viewMouseReleaseEvent(KZMouseEvent *event, KZOpenGLWidget *view);

    // --- Options --------------------------------------------------------------------------------
    virtual float radius() const;
    virtual void setRadius(float radius);
    // The navigation dock's buttons drive the tool with these; part is the dock's button part.
    // The move variant may write a status text, which the dock shows.
    virtual bool navigationPressEvent(Qt::MouseButton button, const QPoint &position, int part,
                                      int reserved, QString *statusText);
    virtual bool navigationMoveEvent(Qt::MouseButton button, const QPoint &position, int part,
                                     int reserved, QString *statusText);
    virtual bool navigationReleaseEvent(Qt::MouseButton button, const QPoint &position, int part,
                                        int reserved, QString *statusText);
    // Sub-mode; setMode always emits modeChanged, even for the current mode.
    virtual void setMode(int mode);
    virtual int mode() const;
    // The name of the current mode, empty without mode names.
    virtual QString modeName() const;
    virtual void addModeName(const QString &name);
    virtual void setWorldSpace(bool world);
    virtual void setShowRotateCircle(bool show);

    // --- Overlay meshes the renderer draws for the tool (not owned) ------------------------------
    virtual int gizmoCount() const;
    virtual KZMeshNode *gizmo(int index) const;
    // Returns the new count.
    virtual int addGizmo(KZMeshNode *mesh);
    virtual int guideCount() const;
    virtual KZMeshNode *guide(int index) const;
    virtual int addGuide(KZMeshNode *mesh);
    // Meshes in view pixel coordinates.
    virtual int screenOverlayCount() const;
    virtual KZMeshNode *screenOverlay(int index) const;
    virtual int addScreenOverlay(KZMeshNode *mesh);
    virtual int pointGizmoCount() const;
    virtual KZMeshNode *pointGizmo(int index) const;
    virtual int addPointGizmo(KZMeshNode *mesh);

    // --- State ----------------------------------------------------------------------------------
    virtual quint8 stateFlag() const;
    // True while the tool is in the middle of an edit (a drag not yet committed).
    virtual bool isEditing() const;
    virtual bool isHandleDragging() const;
    // Display mode some tools set for the renderer's colour fills.
    virtual int displayOption() const;
    virtual void setDisplayOption(int option);
    // The tinted icon image kept by setToolIcon (the view box shows it).
    virtual QImage iconImage() const;
    virtual void setMask(int mask);
    virtual int mask() const;
    // The mode buttons of the tool option panel.
    virtual void addModeButton(QAbstractButton *button);
    virtual int modeButtonCount() const;
    // Null for an index outside the list.
    virtual QAbstractButton *modeButton(int index) const;
    // Tools call it when a drag edit begins and when it ends (after its commit). While on, every
    // registered command action has its signals blocked, so no menu command, shortcut or add-on
    // action can fire during the edit.
    virtual void setEditing(bool editing);
    virtual void setHandleDragging(bool dragging);

    // --- The tools' fixed entries: text, name, icon, key and mask by tool id -----------------------
    struct Entry
    {
        int id;
        const char *text;      // translated for the button
        const char *name;      // object name "tool" + name
        const char *iconFile;  // under ":/svg/Resources/"
        Qt::Key key;           // single-key shortcut
        int mask;
    };
    // The entry of a tool id (1 to 21), or null.
    static const Entry *entry(int toolId);

    // --- Button look ----------------------------------------------------------------------------
    QColor backgroundColor() const { return m_backgroundColor; }
    // Rebuilds the button's style sheet with the colour; the current colour changes nothing.
    void setBackgroundColor(const QColor &color);
    // Loads the icon and keeps tinted copies of it (see the body).
    void setToolIcon(const QString &path);
    // Per channel a * w / 100 + b * (100 - w) / 100, each term truncated; alpha from a.
    static QColor blendColors(const QColor &a, const QColor &b, int weight);

    // Choosing the tool: with or without an event (callers that choose a tool programmatically
    // pass none), the checked state toggles and toolClicked is emitted; only a real press
    // starts the ripple.
    void mousePressEvent(QMouseEvent *event) override;

signals:
    void toolClicked(QAbstractButton *tool);
    void enterEditing(bool editing);
    void modeChanged(int mode);

public slots:
    void onRipValueChanged(const QVariant &value);

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

    void setToolId(int id) { m_toolId = id; }
    void setStateFlag(quint8 flag) { m_stateFlag = flag; }
    void setIconImage(const QImage &image) { m_iconImage = image; }
    // The common part of setup: text (translated; also the tool tip), object name "tool" + name,
    // icon ":/svg/Resources/" + iconFile, single-key shortcut and mask.
    void setupButton(const QString &text, const QString &name, const QString &iconFile,
                     const QKeySequence &key, int mask);
    // setupButton with the entry of the tool's id.
    void setupFromEntry();
    // Makes current the node a click on the mesh stands for: the mesh itself without a producer,
    // the primitive whose result it is, or the source mesh of the modifier whose result it is
    // (nothing when that modifier has none).
    static void makeMeshNodeCurrent(KZMeshNode *mesh);
    // The angle in whole degrees truncated towards zero to a multiple of 15, back in radians (the
    // Shift snap of the handle's rotations).
    static float snapAngle15(float angle);
    // Pixels a drag must cover before it changes anything ("Operation/OperationMargin").
    static float operationMargin();

private:
    void glideBackground(const QColor &color);

    int m_toolId = 0;
    quint8 m_stateFlag = 0;
    bool m_editing = false;
    bool m_handleDragging = false;
    int m_mask = 0;
    int m_mode = 0;
    QPropertyAnimation *m_hoverAnimation = nullptr;  // owned through the Qt parent
    QColor m_backgroundColor;
    QList<KZMeshNode *> m_gizmos;
    QList<KZMeshNode *> m_guides;
    QList<KZMeshNode *> m_screenOverlays;
    QList<KZMeshNode *> m_pointGizmos;
    QImage m_iconImage;
    int m_displayOption = 0;
    QList<QPointer<QAbstractButton>> m_modeButtons;
    QStringList m_modeNames;
    QVariantAnimation *m_ripple = nullptr;  // owned through the Qt parent
    QPoint m_pressPosition;
};
