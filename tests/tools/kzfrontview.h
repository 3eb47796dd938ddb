#pragma once

// A document whose first view looks through the front camera (640 x 480), with a tool made
// current, for the modelling tools' tests that drive the tool through the view's mouse events.

#include "mesh/kzpickfixture.h"
#include "render/viewtestutil.h"

#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"

#include <QUndoStack>

#include <cmath>
#include <memory>

namespace kzfront {

struct FrontView
{
    // False when the document has no front camera.
    bool open(KZTool *tool)
    {
        doc = std::make_unique<kzscene::Document>();
        KZMainBox *box = doc->window->viewBox();
        view = box->container()->widget(0);
        for (KZCameraNode *each : box->cameras()) {
            if (each && each->viewType() == KZCameraNode::Front)
                camera = each;
        }
        if (!camera)
            return false;
        view->setCamera(camera);
        view->setActive(true);
        camera->setViewportSize(640, 480);
        camera->updateMatrices();
        KZOpenGLWidget::inputState() = KZViewInputState();
        meshes.clear();
        this->tool = tool;
        tool->createGizmos();
        doc->solution()->setCurrentTool(tool);
        return true;
    }
    void close()
    {
        if (doc)
            doc->solution()->setCurrentTool(nullptr);
        if (tool)
            tool->deleteGizmos();
        tool = nullptr;
        doc.reset();
    }

    KZMeshNode *addMesh()
    {
        KZMeshNode *mesh = doc->addMesh();
        mesh->setSelected(true);
        meshes.append(mesh);
        return mesh;
    }
    // What a drawn frame leaves for the picks: every mesh updated, projected and front-flagged.
    void frame()
    {
        for (KZMeshNode *mesh : qAsConst(meshes))
            kzpick::prepare(mesh, camera);
        tool->updateOverlay(view);
    }
    QPointF pixelOf(const zvm::Vector3 &world) const
    {
        const zvm::Vector3 s = camera->project(world);
        return QPointF(std::round(s.x), std::round(s.y));
    }
    void press(const QPointF &at, Qt::MouseButton button = Qt::LeftButton)
    {
        frame();
        viewtest::press(view, at, button);
    }
    void move(const QPointF &at, Qt::MouseButtons held = Qt::NoButton)
    {
        frame();
        viewtest::move(view, at, held);
    }
    void release(const QPointF &at, Qt::MouseButton button = Qt::LeftButton)
    {
        viewtest::release(view, at, button);
    }
    void click(const QPointF &at)
    {
        press(at);
        release(at);
    }

    int steps() const { return doc->stack()->count(); }
    QString lastStep() const { return doc->stack()->undoText(); }
    int lastStepSize() const
    {
        const QUndoCommand *last = doc->stack()->command(doc->stack()->index() - 1);
        return last ? last->childCount() : -1;
    }

    std::unique_ptr<kzscene::Document> doc;
    KZTool *tool = nullptr;
    KZOpenGLWidget *view = nullptr;
    KZCameraNode *camera = nullptr;
    QList<KZMeshNode *> meshes;
};

} // namespace kzfront
