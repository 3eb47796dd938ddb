#pragma once

// Helpers of the tests that drive the real main window on an X server: menu entries as the user
// reads them, the shown and active window, and the points a user clicks in a view.

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "render/kzrenderer.h"
#include "render/viewtestutil.h"
#include "rig/kzbonecontainer.h"
#include "scene/kzcameranode.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "tools/kztoolhandle.h"
#include "tools/kztooluniv.h"
#include "ui/kzmainwidget.h"

#include <QAction>
#include <QImage>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QPointF>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

namespace kzsession {

// The entry with this text in the menu, looked up by what the user reads.
inline QAction *entry(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text().remove(QLatin1Char('&')) == text)
            return action;
    }
    return nullptr;
}

// Waits for the shown window and makes it the active one on the test server (which has no window
// manager), so that its shortcuts answer the keys. False when it did not come up.
inline bool activate(QWidget *window)
{
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    QApplication::setActiveWindow(window);
    return QTest::qWaitFor([window] { return window->isActiveWindow(); });
}

// The main window shown and made the active one.
struct ShownWindow
{
    ShownWindow()
    {
        KZRenderer::setFailureNotifier([](const QString &) {});
        settings.glSamples = 0;
        window.resize(1280, 800);
        window.show();
    }
    ~ShownWindow() { KZRenderer::setFailureNotifier(nullptr); }
    bool ready() { return activate(&window); }
    KZSettings settings;
    kzmainwidget window;
};

// Settings of their own in a temporary folder, kept while main windows quit and start again over
// them: the tests of what a restart brings back. Opened in initTestCase, closed in cleanupTestCase.
struct RestartFolder
{
    void open()
    {
        KZRenderer::setFailureNotifier([](const QString &) {});
        settings = std::make_unique<KZSettings>();
        settings->setFolder(dir.path());
        settings->glSamples = 0;
    }
    void close()
    {
        window.reset();
        settings.reset();
        KZRenderer::setFailureNotifier(nullptr);
    }
    // A new main window, given `prepare` before it shows, shown and made the active one.
    bool start(const std::function<void(kzmainwidget *)> &prepare = {})
    {
        window = std::make_unique<kzmainwidget>();
        if (prepare)
            prepare(window.get());
        window->show();
        return activate(window.get());
    }

    QTemporaryDir dir;
    std::unique_ptr<KZSettings> settings;
    std::unique_ptr<kzmainwidget> window;
};

// The vertex of the mesh nearest the camera's eye.
inline int vertexNearestEye(const KZMeshNode *mesh, const KZCameraNode *camera)
{
    const zvm::Vector3 eye = camera->eyePosition();
    int nearest = 0;
    for (int v = 1; v < mesh->vertexCount(); ++v) {
        if ((mesh->vertexPosition(v) - eye).length() < (mesh->vertexPosition(nearest) - eye).length())
            nearest = v;
    }
    return nearest;
}

// The pixel of the universal tool's handle centre as last drawn.
inline QPointF handleCentre(const KZToolUniv *tool)
{
    const KZMeshNode *centrePart = tool->handle()->part(KZToolHandle::CentreMesh);
    zvm::Vector3 sum;
    for (const KZVertex *vertex : centrePart->vertices())
        sum += vertex->screen;
    sum = sum * (1.0f / float(centrePart->vertexCount()));
    return QPointF(std::round(sum.x), std::round(sum.y));
}

// The pixel the camera draws a world point at, rounded as the mouse reports it.
inline QPointF pixelOf(const KZCameraNode *camera, const zvm::Vector3 &world)
{
    const zvm::Vector3 s = camera->project(world);
    return QPointF(std::round(s.x), std::round(s.y));
}

// A left click, and a left-button drag through the middle of the way, in the widget.
using viewtest::click;
using viewtest::drag;

// The key of the main window's Redo entry, typed into `target` (the window when null) as the
// user types it; false when the entry has no key.
inline bool typeRedoKey(kzmainwidget &window, QWidget *target = nullptr)
{
    const QKeySequence key = window.redoAction() ? window.redoAction()->shortcut() : QKeySequence();
    if (key.isEmpty())
        return false;
    QTest::keySequence(target ? target : &window, key);
    return true;
}

// The front view of the quad layout, made the active view by a click near its corner; null when
// the layout shows none or the click does not activate it.
inline KZOpenGLWidget *activeFrontView(kzmainwidget &window)
{
    KZMainBox *box = window.viewBox();
    box->setViewLayout(2);
    for (int i = 0; i < 8; ++i) {
        KZOpenGLWidget *each = box->container()->widget(i);
        if (each && each->isVisible() && each->camera() && each->camera()->viewType() == KZCameraNode::Front) {
            click(each, QPointF(5, 5));
            return each->isActive() ? each : nullptr;
        }
    }
    return nullptr;
}

// The faces and vertices the mesh has (slots emptied by a deletion or an undo left out).
inline int liveFaces(const KZMeshNode *mesh)
{
    int count = 0;
    for (const KZFace *face : mesh->faces())
        count += face ? 1 : 0;
    return count;
}

inline int liveVertices(const KZMeshNode *mesh)
{
    int count = 0;
    for (const KZVertex *vertex : mesh->vertices())
        count += vertex ? 1 : 0;
    return count;
}

// Pixels within four of p that differ clearly between the two images.
inline int changedPixelsAround(const QImage &image, const QImage &reference, const QPoint &p)
{
    int count = 0;
    for (int dy = -4; dy <= 4; ++dy) {
        for (int dx = -4; dx <= 4; ++dx) {
            const QPoint q(p.x() + dx, p.y() + dy);
            if (!image.rect().contains(q) || !reference.rect().contains(q))
                continue;
            const QColor a = image.pixelColor(q);
            const QColor b = reference.pixelColor(q);
            if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 30)
                ++count;
        }
    }
    return count;
}

// The entry Create > submenu > text; null when a step is missing.
inline QAction *createEntry(const kzmainwidget &window, const QString &submenu, const QString &text)
{
    const QMenu *createMenu = window.findChild<QMenu *>(QStringLiteral("menuCreate"));
    QAction *sub = createMenu ? entry(createMenu, submenu) : nullptr;
    return sub && sub->menu() ? entry(sub->menu(), text) : nullptr;
}

// Create > Primitive > the named entry, then Ctrl+E: the polygonized mesh, which is the current
// node; null when a step failed.
inline KZMeshNode *polygonizedPrimitive(kzmainwidget &window, const QString &primitive)
{
    QAction *action = createEntry(window, QStringLiteral("Primitive"), primitive);
    if (!action)
        return nullptr;
    action->trigger();
    QTest::keyClick(&window, Qt::Key_E, Qt::ControlModifier);
    return qobject_cast<KZMeshNode *>(KZSolution::instance()->currentNode());
}

// Create > RootBone, then Bone > "Inset MMD Bone" when standard: the new skeleton, which is the
// current node; null when a step failed.
inline KZBoneContainer *newSkeleton(kzmainwidget &window, bool standard)
{
    QAction *root = entry(window.findChild<QMenu *>(QStringLiteral("menuCreate")), QStringLiteral("RootBone"));
    if (!root)
        return nullptr;
    root->trigger();
    auto *skeleton = qobject_cast<KZBoneContainer *>(KZSolution::instance()->currentNode());
    QAction *inset = entry(window.findChild<QMenu *>(QStringLiteral("menuBone")), QStringLiteral("Inset MMD Bone"));
    if (!skeleton || (standard && !inset))
        return nullptr;
    if (standard)
        inset->trigger();
    return skeleton;
}

// Create > Modifiers > the named entry, then the new modifier moved under the mesh as a drop in
// the node tree would put it; null when a step failed (the entry missing or disabled included).
template <typename T>
T *modifierUnder(kzmainwidget &window, const QString &text, KZMeshNode *mesh)
{
    QAction *action = createEntry(window, QStringLiteral("Modifiers"), text);
    if (!action || !action->isEnabled())
        return nullptr;
    action->trigger();
    auto *modifier = qobject_cast<T *>(KZSolution::instance()->currentNode());
    if (!modifier || !window.project()->moveNode(1, mesh, modifier, false))
        return nullptr;
    window.project()->updateSelection();
    return modifier;
}

} // namespace kzsession
