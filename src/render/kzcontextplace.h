#pragma once

#include <QOpenGLContext>
#include <QPointer>
#include <QSurface>

// An OpenGL context with the surface it was current on, both held weakly: where GPU objects were
// made, so that they can be deleted there (see KZRenderer::makeContextCurrent).
struct KZContextPlace
{
    QPointer<QOpenGLContext> context;
    QPointer<QObject> surfaceObject;  // the surface as the window or offscreen surface it is
    QSurface *surface = nullptr;

    // The current context on its surface; empty when there is none.
    static KZContextPlace current()
    {
        KZContextPlace place;
        QOpenGLContext *context = QOpenGLContext::currentContext();
        QSurface *surface = context ? context->surface() : nullptr;
        if (auto *object = dynamic_cast<QObject *>(surface)) {
            place.context = context;
            place.surfaceObject = object;
            place.surface = surface;
        }
        return place;
    }
    bool alive() const { return context && surfaceObject; }
    bool isCurrent() const { return context && QOpenGLContext::currentContext() == context && context->surface() == surface; }
};
