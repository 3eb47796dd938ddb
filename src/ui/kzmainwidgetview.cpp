// The View menu's camera actions: the six axis views, Change View, Reset Camera, Auto Ortho and
// the centering glide of the active view.

#include "ui/kzmainwidget.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "scene/kzcameranode.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetype.h"
#include "scene/kznullnode.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "scene/kztagbase.h"

#include "ui_kzmainwidget.h"

#include <QAction>
#include <QEasingCurve>
#include <QElapsedTimer>

#include <algorithm>

namespace {

// The mean of the mesh's gathered selection, else of its live vertices, else its translation.
zvm::Vector3 meshCentre(const KZMeshNode *mesh)
{
    zvm::Vector3 sum;
    int count = 0;
    for (qint32 v : mesh->selectedVertexSet()) {
        if (v < 0 || v >= mesh->selectedPositionCount())
            continue;
        sum += mesh->selectedPosition(v);
        ++count;
    }
    if (count == 0) {
        for (const KZVertex *vertex : mesh->liveVertices()) {
            sum += vertex->position;
            ++count;
        }
    }
    return count == 0 ? mesh->translation : sum / float(count);
}

// The point the view centres on for the node; false for kinds that have none.
bool centringPoint(const KZNode *node, zvm::Vector3 *point)
{
    const quint32 type = node->nodeType();
    if (type == N_MESH) {
        const auto *mesh = qobject_cast<const KZMeshNode *>(node);
        if (!mesh)
            return false;
        *point = meshCentre(mesh);
        return true;
    }
    if (type == N_BONE) {
        const auto *bone = qobject_cast<const KZBone *>(node);
        if (!bone)
            return false;
        *point = bone->headPosition();
        return true;
    }
    if (type == N_BONECONTAINER) {
        const auto *container = qobject_cast<const KZBoneContainer *>(node);
        if (!container)
            return false;
        const KZBone *bone = container->currentBone();
        *point = bone ? bone->headPosition() : container->translation;
        return true;
    }
    if (isModifier(type) || isPrimitive(type)) {
        const auto *object = qobject_cast<const KZNullNode *>(node);
        if (!object)
            return false;
        *point = object->translation;
        return true;
    }
    return false;
}

} // namespace

void kzmainwidget::onMenuCameraFront()
{
    onCameraBoxClicked(1);
}

void kzmainwidget::onMenuCameraBack()
{
    onCameraBoxClicked(2);
}

void kzmainwidget::onMenuCameraRight()
{
    onCameraBoxClicked(3);
}

void kzmainwidget::onMenuCameraLeft()
{
    onCameraBoxClicked(4);
}

void kzmainwidget::onMenuCameraTop()
{
    onCameraBoxClicked(5);
}

void kzmainwidget::onMenuCameraBottom()
{
    onCameraBoxClicked(6);
}

void kzmainwidget::onMenuCameraOrtho()
{
    m_viewBox->switchProjection();
}

void kzmainwidget::onMenuCameraReset()
{
    KZOpenGLWidget *view = m_viewBox->container()->activeView();
    KZCameraNode *camera = view ? view->camera() : nullptr;
    if (!camera)
        return;
    camera->reset();
    camera->finishChange();
    camera->updateMatrices();
    if (KZSolution *solution = KZSolution::instance())
        solution->updateViews(31);
}

void kzmainwidget::onMenuCameraAutoOrtho()
{
    if (KZSettings *settings = KZSettings::instance())
        settings->autoOrtho = m_form->actionCameraAutoOrtho->isChecked();
}

void kzmainwidget::onMenuCameraCentering()
{
    centerActiveView();
}

int kzmainwidget::centerActiveView()
{
    KZOpenGLWidget *view = m_viewBox->container()->activeView();
    KZCameraNode *camera = view ? view->camera() : nullptr;
    KZSolution *solution = KZSolution::instance();
    if (!camera || !solution)
        return 0;
    KZNode *node = solution->attributeNode();
    if (!node)
        node = solution->currentNode();
    if (node && isTag(node->nodeType())) {
        const auto *tag = qobject_cast<const KZTagBase *>(node);
        node = tag ? tag->owner() : nullptr;
    }
    zvm::Vector3 point;
    if (!node || !KZNodeRegistry::isLive(node) || !centringPoint(node, &point))
        return 0;

    camera->setTarget(point);
    // The way: from the point under the middle pixel, on the plane through the target facing the
    // camera, to the target; its length on screen sets the glide's time.
    const zvm::Vector3 centre =
        camera->screenToPlane(int(camera->width()) / 2, int(camera->height()) / 2, point);
    const zvm::Vector3 way = point - centre;
    const float pixels = (camera->project(point) - camera->project(centre)).length();
    const KZSettings *settings = KZSettings::instance();
    const int duration =
        settings && !settings->animateCamera ? -1 : int(std::max(5.0f, std::min(500.0f, 2.0f * pixels)));

    // Played on the spot, repainting the active view at each step: the pan offset moves the eye.
    const zvm::Vector3 start = camera->panOffset();
    const QEasingCurve easing(QEasingCurve::OutExpo);
    QElapsedTimer clock;
    clock.start();
    qint64 elapsed = 0;
    double progress = 0.0;
    while (duration > 0 && elapsed <= duration && progress <= 1.0) {
        camera->setPanOffset(start + way * float(progress));
        camera->updateOrbit();
        view->repaint();
        elapsed = clock.elapsed();
        progress = easing.valueForProgress(double(elapsed) / duration);
    }
    camera->finishCentering();
    solution->updateViews(31);
    return duration;
}
