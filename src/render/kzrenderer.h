#pragma once

// The renderer singleton: the OpenGL resources shared by all views. Only the entry points other
// subsystems already call exist so far; the renderer itself is not built yet, so there is never
// an instance and the share-context calls do nothing.
class KZRenderer
{
public:
    // The renderer, or null while none exists (always, for now).
    static KZRenderer *instance();

    // Makes the global share context current on its own surface so that GL objects can be
    // created or destroyed outside painting; always paired with doneShareContext. Nothing while
    // no such context exists.
    static void makeShareContextCurrent();
    static void doneShareContext();
};
