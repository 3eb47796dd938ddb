#pragma once

#include "app/kzutility.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "scene/kzcameranode.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "tools/kzmouseevent.h"
#include "tools/kztool.h"

#include <QApplication>
#include <QMouseEvent>
#include <QVector>
#include <QWidget>

#include <memory>

// Shared helpers of the view tests: a document with a view box in a window, a tool that records
// what the views hand it, and synthetic mouse events.
namespace viewtest {

// One call the views made on a tool.
struct ToolCall
{
    enum Kind { Press, Move, Release, Enter, Leave, KeyPress, KeyRelease } kind;
    QEvent::Type type;
    QPointF position;
    Qt::MouseButton button;
    Qt::MouseButtons buttons;
    Qt::KeyboardModifiers modifiers;
    double pressure;
    KZOpenGLWidget *view;
};

class RecordingTool : public KZTool
{
public:
    explicit RecordingTool(int id = 6) { setToolId(id); }

    bool viewMousePressEvent(KZMouseEvent *event, KZOpenGLWidget *view) override
    {
        record(ToolCall::Press, event, view);
        return takePress;
    }
    bool viewMouseMoveEvent(KZMouseEvent *event, KZOpenGLWidget *view) override
    {
        record(ToolCall::Move, event, view);
        return takeMove;
    }
    bool viewMouseReleaseEvent(KZMouseEvent *event, KZOpenGLWidget *view) override
    {
        record(ToolCall::Release, event, view);
        return takeRelease;
    }
    bool viewEnterEvent(QEvent *, KZOpenGLWidget *view) override
    {
        calls.append({ToolCall::Enter, QEvent::Enter, {}, Qt::NoButton, {}, {}, 0.0, view});
        return false;
    }
    bool viewLeaveEvent(QEvent *, KZOpenGLWidget *view) override
    {
        calls.append({ToolCall::Leave, QEvent::Leave, {}, Qt::NoButton, {}, {}, 0.0, view});
        return false;
    }
    bool viewKeyPressEvent(QKeyEvent *, KZOpenGLWidget *view) override
    {
        calls.append({ToolCall::KeyPress, QEvent::KeyPress, {}, Qt::NoButton, {}, {}, 0.0, view});
        return true;
    }

    int count(ToolCall::Kind kind) const
    {
        int n = 0;
        for (const ToolCall &call : calls)
            n += call.kind == kind ? 1 : 0;
        return n;
    }
    ToolCall last(ToolCall::Kind kind) const
    {
        for (int i = calls.size() - 1; i >= 0; --i)
            if (calls.at(i).kind == kind)
                return calls.at(i);
        return {};
    }

    QVector<ToolCall> calls;
    bool takePress = false;
    bool takeMove = false;
    bool takeRelease = false;

private:
    void record(ToolCall::Kind kind, KZMouseEvent *event, KZOpenGLWidget *view)
    {
        calls.append({kind, event->type(), event->localPos(), event->button(), event->buttons(),
                      event->modifiers(), event->pressure(), view});
    }
};

// Settings, a document (solution and project) and a window whose layout is the view box. The
// window is not shown unless a test shows it.
struct ViewBoxFixture
{
    ViewBoxFixture()
    {
        overrideLogicalDpi(96.0);
        settings = std::make_unique<KZSettings>();
        solution = std::make_unique<KZSolution>(nullptr);
        project = std::make_unique<KZProject>();
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        box = new KZMainBox(window.get());
    }
    ~ViewBoxFixture()
    {
        if (solution)
            solution->setCurrentTool(nullptr);
        window.reset();
        project.reset();
        solution.reset();
        settings.reset();
        overrideLogicalDpi(0.0);
    }

    KZOpenGLContainer *container() const { return box->container(); }
    KZOpenGLWidget *view(int i) const { return box->container()->widget(i); }

    std::unique_ptr<KZSettings> settings;
    std::unique_ptr<KZSolution> solution;
    std::unique_ptr<KZProject> project;
    std::unique_ptr<QWidget> window;
    KZMainBox *box = nullptr;  // the window's layout
};

inline void sendMouse(QWidget *target, QEvent::Type type, const QPointF &pos, Qt::MouseButton button,
                      Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                      Qt::MouseEventSource source = Qt::MouseEventNotSynthesized)
{
    QMouseEvent event(type, pos, pos, target->mapToGlobal(pos.toPoint()), button, buttons, modifiers, source);
    QApplication::sendEvent(target, &event);
}

inline void press(QWidget *target, const QPointF &pos, Qt::MouseButton button,
                  Qt::MouseButtons held = Qt::NoButton, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    sendMouse(target, QEvent::MouseButtonPress, pos, button, held | button, modifiers);
}

inline void move(QWidget *target, const QPointF &pos, Qt::MouseButtons held,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    sendMouse(target, QEvent::MouseMove, pos, Qt::NoButton, held, modifiers);
}

inline void release(QWidget *target, const QPointF &pos, Qt::MouseButton button,
                    Qt::MouseButtons stillHeld = Qt::NoButton)
{
    sendMouse(target, QEvent::MouseButtonRelease, pos, button, stillHeld);
}

// A left click in the widget.
inline void click(QWidget *target, const QPointF &at)
{
    press(target, at, Qt::LeftButton);
    release(target, at, Qt::LeftButton);
}

// A left-button drag in the widget, through the middle of the way.
inline void drag(QWidget *target, const QPointF &from, const QPointF &to)
{
    press(target, from, Qt::LeftButton);
    move(target, (from + to) / 2, Qt::LeftButton);
    move(target, to, Qt::LeftButton);
    release(target, to, Qt::LeftButton);
}

// The first view of the box looking through the box's front camera (640 x 480), made the active
// view, with the views' shared input state cleared; the camera, null when the box has none.
inline KZCameraNode *useFrontCamera(KZMainBox *box, KZOpenGLWidget **viewOut)
{
    KZOpenGLWidget *view = box->container()->widget(0);
    KZCameraNode *front = nullptr;
    for (KZCameraNode *camera : box->cameras()) {
        if (camera && camera->viewType() == KZCameraNode::Front)
            front = camera;
    }
    *viewOut = view;
    if (!front)
        return nullptr;
    view->setCamera(front);
    view->setActive(true);
    front->setViewportSize(640, 480);
    front->updateMatrices();
    KZOpenGLWidget::inputState() = KZViewInputState();
    return front;
}

} // namespace viewtest
