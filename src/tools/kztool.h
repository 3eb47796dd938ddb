#pragma once

#include <QImage>
#include <QList>
#include <QPointer>
#include <QToolButton>

class KZMouseEvent;
class KZNode;
class KZOpenGLWidget;
class QAbstractButton;
class QEvent;
class QKeyEvent;

// Base of every tool: its own button on the tool bar and the receiver of the views' input.
// This holds the part of the protocol that the document and the views use; the concrete tools
// override the virtual operations, whose base bodies do nothing (or decline the event).
//
// The views offer every press, move (also without buttons, for hovering) and release to the
// current tool; a tool that returns false leaves the event to camera navigation.
class KZTool : public QToolButton
{
    Q_OBJECT
public:
    explicit KZTool(QWidget *parent = nullptr);
    ~KZTool() override;

    int toolId() const { return m_toolId; }

    // Makes the tool ready after it became current or after a document change.
    virtual void activate();
    // Recomputes the tool's handle after a menu command ran.
    virtual void updateHandle();
    // The current texture changed.
    virtual void onCurrentTextureChanged();
    // The main window made a node current (null clears it).
    virtual void onCurrentNodeChanged(KZNode *node);
    // The undo stack's index changed.
    virtual void onUndoIndexChanged(int index);
    // Creates the tool's overlay gizmos once the renderer exists.
    virtual void createGizmos();
    // Called by every view once per frame before the tool's overlays are drawn.
    virtual void updateOverlay(KZOpenGLWidget *view);

    // View input; true when the tool consumed the event.
    virtual bool viewEnterEvent(QEvent *event, KZOpenGLWidget *view);
    virtual bool viewLeaveEvent(QEvent *event, KZOpenGLWidget *view);
    virtual bool viewKeyPressEvent(QKeyEvent *event, KZOpenGLWidget *view);
    virtual bool viewKeyReleaseEvent(QKeyEvent *event, KZOpenGLWidget *view);
    virtual bool viewMousePressEvent(KZMouseEvent *event, KZOpenGLWidget *view);
    virtual bool viewMouseMoveEvent(KZMouseEvent *event, KZOpenGLWidget *view);
    virtual bool viewMouseReleaseEvent(KZMouseEvent *event, KZOpenGLWidget *view);

    // Sub-mode; setMode always emits modeChanged, even for the current mode.
    virtual void setMode(int mode);
    virtual int mode() const { return m_mode; }

    // The mode buttons of the tool option panel.
    void addModeButton(QAbstractButton *button);
    int modeButtonCount() const { return m_modeButtons.size(); }
    QAbstractButton *modeButton(int index) const;

    // True while the tool is in the middle of an edit (a drag not yet committed).
    virtual bool isEditing() const { return m_editing; }
    // Tools call it when a drag edit begins and when it ends (after its commit).
    virtual void setEditing(bool editing);

    virtual QImage iconImage() const { return m_iconImage; }

    // Choosing the tool: with or without an event (callers that choose a tool programmatically
    // pass none), the checked state toggles and toolClicked is emitted.
    void mousePressEvent(QMouseEvent *event) override;

signals:
    void toolClicked(QAbstractButton *tool);
    void enterEditing(bool editing);
    void modeChanged(int mode);

protected:
    void setToolId(int id) { m_toolId = id; }
    void setIconImage(const QImage &image) { m_iconImage = image; }

private:
    int m_toolId = 0;
    int m_mode = 0;
    bool m_editing = false;
    QImage m_iconImage;
    QList<QPointer<QAbstractButton>> m_modeButtons;
};
