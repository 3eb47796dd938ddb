#pragma once

// A document whose first view looks through the front camera (640 x 480), with a tool made
// current, for the modelling tools' tests that drive the tool through the view's mouse events;
// and the scenes, keys and pointer steps those tests share.

#include "mesh/kzpickfixture.h"
#include "render/viewtestutil.h"

#include "app/kzkeyboard.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "tools/kzmouseevent.h"
#include "tools/kztoolhandle.h"

#include <QUndoStack>

#include <cmath>
#include <memory>

namespace kzfront {

using kzmesh::addGrid;

using kzscene::heldKeys;

// The screen centre of a handle part as the view last showed it, rounded as the mouse reports it.
inline QPointF partPixel(const KZToolHandle *handle, KZToolHandle::PartMesh part)
{
    const KZMeshNode *mesh = handle->part(part);
    zvm::Vector3 sum;
    for (const KZVertex *vertex : mesh->vertices())
        sum += vertex->screen;
    sum = sum * (1.0f / float(mesh->vertexCount()));
    return QPointF(std::round(sum.x), std::round(sum.y));
}

// Turns every face of the mesh towards the camera, as a user would look at it, then prepares the
// mesh for the picks as a drawn frame does.
inline void faceTheCamera(KZMeshNode *mesh, const KZCameraNode *camera)
{
    for (int f = 0; f < mesh->faceCount(); ++f) {
        if (mesh->faceAt(f) && !mesh->isFaceFacingCamera(camera, f)) {
            const KZFace *face = mesh->faceAt(f);
            qint32 reversed[4];
            for (int c = 0; c < face->cornerCount; ++c)
                reversed[c] = face->vertexIndices[face->cornerCount - 1 - c];
            mesh->setFaceTopology(f, face->cornerCount, reversed);
        }
    }
    mesh->setDirty(KZMeshNode::DirtyAll);
    kzpick::prepare(mesh, camera);
}

// Mouse events handed to the tool as the view hands them, without the view's own handling: the
// press and release are of the left button, `buttons` the ones held after the event.
inline bool toolPress(KZTool *tool, KZOpenGLWidget *view, const QPointF &at, Qt::MouseButtons buttons,
                      Qt::KeyboardModifiers modifiers)
{
    KZMouseEvent event(at, Qt::LeftButton, buttons, modifiers);
    return tool->viewMousePressEvent(&event, view);
}

inline bool toolMove(KZTool *tool, KZOpenGLWidget *view, const QPointF &at, Qt::MouseButtons buttons,
                     Qt::KeyboardModifiers modifiers)
{
    KZMouseEvent event(at, Qt::NoButton, buttons, modifiers);
    return tool->viewMouseMoveEvent(&event, view);
}

inline bool toolRelease(KZTool *tool, KZOpenGLWidget *view, const QPointF &at, Qt::MouseButtons buttons,
                        Qt::KeyboardModifiers modifiers)
{
    KZMouseEvent event(at, Qt::LeftButton, buttons, modifiers);
    return tool->viewMouseReleaseEvent(&event, view);
}

struct FrontView
{
    // False when the document has no front camera.
    bool open(KZTool *tool)
    {
        doc = std::make_unique<kzscene::Document>();
        camera = viewtest::useFrontCamera(doc->window->viewBox(), &view);
        if (!camera)
            return false;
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
