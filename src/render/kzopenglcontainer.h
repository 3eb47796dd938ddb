#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class KZMainBox;
class KZOpenGLWidget;
class QWidget;
struct KZViewOptions;

// The seven views of the view box: it creates and owns them, knows the active view, the view that
// last received input and whether a camera drag is in progress, and carries out every repaint
// request of the system (the solution's updateViews).
//
// Views, in creation order: 0 the single layout's view; 1 and 2 the dual layout's; 3 to 6 the quad
// layout's (top left, top right, bottom left, bottom right).
//
// The repaint rule (updateViews): while a camera drag is in progress and the current tool is not
// the UV tool, a non-negative flag repaints only the input view; otherwise every view of the
// current layout is scheduled for one repaint.
class KZOpenGLContainer : public QObject
{
    Q_OBJECT
public:
    explicit KZOpenGLContainer(QObject *parent = nullptr);
    ~KZOpenGLContainer() override;

    KZMainBox *viewBox() const { return m_viewBox; }
    void setViewBox(KZMainBox *box) { m_viewBox = box; }

    // Creates a view (a child of parent) and appends it.
    KZOpenGLWidget *createView(QWidget *parent, bool hudView);
    KZOpenGLWidget *widget(int i) const;
    int viewCount() const { return m_views.size(); }
    QList<KZOpenGLWidget *> views() const;
    // The view the current layout starts from: 0, 2 or 4 for the single, dual and quad layouts.
    KZOpenGLWidget *mainView() const;
    // The view box's layout (0 single, 1 dual, 2 quad); 0 without a view box.
    int layout() const;

    KZOpenGLWidget *activeView() const;
    // The active view (what the solution calls the current view).
    KZOpenGLWidget *currentView() const;
    // Makes the view active without colour, focus or name changes (layout switches).
    void setActiveView(KZOpenGLWidget *view);
    KZOpenGLWidget *inputView() const;
    void setInputView(KZOpenGLWidget *view);
    bool isNavigating() const { return m_navigating; }
    void setNavigating(bool navigating) { m_navigating = navigating; }

    // Copies the first four option bytes into the active view's camera and repaints every view.
    void setViewOptions(const KZViewOptions &options);
    // Schedules repaints; only the sign of flag matters (callers pass 31, 0 or -1).
    void updateViews(int flag);
    // Rebuilds every gizmo and repaints every view at once.
    void redrawAll();
    // Frees every view's GL objects (window close).
    void releaseGL();

public slots:
    // The view took the keyboard focus: it becomes the active view.
    void onActiveChanged(KZOpenGLWidget *view);

private:
    void showOptions(KZOpenGLWidget *view);

    KZMainBox *m_viewBox = nullptr;
    QList<QPointer<KZOpenGLWidget>> m_views;  // owned
    QPointer<KZOpenGLWidget> m_activeView;
    QPointer<KZOpenGLWidget> m_inputView;
    bool m_navigating = false;
};
