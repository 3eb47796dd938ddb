/*
 * Keeps the box's views in step: activation, option edits and repaint requests pass through here.
 * A view's onActive signal lands in onActiveChanged(), which switches the others off and hands the
 * new view's options to the view box. Repaints go through updateViews(), which picks the views
 * from the box's layout and the drag state. Views are held through QPointer, so a view destroyed
 * elsewhere reads as null and its slot in the list remains.
 */
#include "render/kzopenglcontainer.h"

#include "render/kzmainbox.h"
#include "render/kzopenglwidget.h"
#include "scene/kzcameranode.h"
#include "scene/kzsolution.h"
#include "tools/kztool.h"

namespace {


// False without a solution or a current tool, so a drag then keeps to the input view.
bool uvToolIsCurrent()
{
    const KZSolution *solution = KZSolution::instance();
    const KZTool *tool = solution ? solution->currentTool() : nullptr;
    return tool && tool->toolId() == KZTool::IdUV;
}

} // namespace

KZOpenGLContainer::KZOpenGLContainer(QObject *parent)
    : QObject(parent)
{
}

KZOpenGLContainer::~KZOpenGLContainer()
{
    // A parent widget may have deleted its views already; those entries are null and the delete
    // does nothing.
    for (const QPointer<KZOpenGLWidget> &view : qAsConst(m_views))
        delete view.data();
}

KZOpenGLWidget *KZOpenGLContainer::createView(QWidget *parent, bool hudView)
{
    auto *view = new KZOpenGLWidget(parent, this);
    view->setHudView(hudView);
    connect(view, &KZOpenGLWidget::onActive, this, &KZOpenGLContainer::onActiveChanged);
    view->scheduleUpdate();
    m_views.append(view);
    return view;
}

KZOpenGLWidget *KZOpenGLContainer::activeView() const
{
    return m_activeView;
}

KZOpenGLWidget *KZOpenGLContainer::currentView() const
{
    return m_activeView;
}

KZOpenGLWidget *KZOpenGLContainer::inputView() const
{
    return m_inputView;
}

void KZOpenGLContainer::setInputView(KZOpenGLWidget *view)
{
    m_inputView = view;
}

KZOpenGLWidget *KZOpenGLContainer::widget(int i) const
{
    // Positions follow creation order and must stay fixed, since the layouts address views by
    // number; a bad index gives null.
    return i >= 0 && i < m_views.size() ? m_views.at(i).data() : nullptr;
}

QList<KZOpenGLWidget *> KZOpenGLContainer::views() const
{
    QList<KZOpenGLWidget *> list;
    // Null entries are kept so that list positions match widget(i); callers have to check each
    // one.
    for (const QPointer<KZOpenGLWidget> &view : m_views)
        list.append(view.data());
    return list;
}

int KZOpenGLContainer::layout() const
{
    return m_viewBox ? m_viewBox->viewLayout() : 0;
}

KZOpenGLWidget *KZOpenGLContainer::mainView() const
{
    switch (layout()) {
    case 0: return widget(0);
    case 1: return widget(2);
    case 2: return widget(4);
    default: return nullptr;
    }
}

void KZOpenGLContainer::showOptions(KZOpenGLWidget *view)
{
    if (!m_viewBox)
        return;
    m_viewBox->setViewOptionButtons(view ? view->viewOptions() : nullptr);
}

void KZOpenGLContainer::onActiveChanged(KZOpenGLWidget *view)
{
    // Ends the recursion when setActive(true) below reports the same view again.
    if (!view || view == m_activeView)
        return;
    for (const QPointer<KZOpenGLWidget> &other : qAsConst(m_views)) {
        if (other && other != view)
            other->setActive(false);
    }
    m_activeView = view;  // before the focus change, which reports back here
    view->setActive(true);
    showOptions(view);
}

void KZOpenGLContainer::setActiveView(KZOpenGLWidget *view)
{
    // Leaves the setActive() state of all views as it was; null clears the active view and passes
    // null options to the box.
    m_activeView = view;
    showOptions(view);
}

void KZOpenGLContainer::setViewOptions(const KZViewOptions &options)
{
    if (!m_activeView)
        return;
    if (KZViewOptions *target = m_activeView->viewOptions()) {
        target->showVertices = options.showVertices;
        target->showEdges = options.showEdges;
        target->showFaces = options.showFaces;
        target->frontMode = options.frontMode;
    }
    // A negative flag gets past the drag shortcut, so the change is not limited to the input view.
    updateViews(-1);
}

void KZOpenGLContainer::updateViews(int flag)
{
    if (m_navigating && flag >= 0 && !uvToolIsCurrent()) {
        if (m_inputView)
            m_inputView->scheduleUpdate();
        return;
    }
    // An unknown layout leaves last below first, and the loop runs zero times. The quad layout
    // gives 3 to 6, four views.
    int first = 0, last = -1;
    switch (layout()) {
    case 0: first = last = 0; break;
    case 1: first = 1; last = 2; break;
    case 2: first = 3; last = 6; break;
    default: break;
    }
    for (int i = first; i <= last; ++i) {
        KZOpenGLWidget *view = widget(i);
        if (view && !view->isPointerInside())
            view->scheduleUpdate();
    }
    // The view under the pointer is reached through the input view.
    if (m_inputView)
        m_inputView->scheduleUpdate();
}

void KZOpenGLContainer::redrawAll()
{
    for (const QPointer<KZOpenGLWidget> &view : qAsConst(m_views)) {
        if (view)
            view->redraw();
    }
}

void KZOpenGLContainer::releaseGL()
{
    for (const QPointer<KZOpenGLWidget> &view : qAsConst(m_views)) {
        if (view)
            view->releaseGL();
    }
}
