#pragma once

#include "math/zvm.h"

class QString;

// What the camera reads from the rest of the application: the Navigation preferences, the status
// line and the light vector.
namespace kzcamera {

struct NavigationSettings
{
    float rotateRatio = 1.0f;  // "Navigation/rotateRatio"
    float zoomRatio = 1.0f;    // "Navigation/zoomRatio"
    bool reverseX = false;     // "Navigation/reverseX"
    bool reverseY = false;     // "Navigation/reverseY"
    bool reverseW = false;     // "Navigation/reverseW"
    int lrDrag = 1;            // "Navigation/LRdrag": 1 dolly, 2 zoom
    int wheel = 2;             // "Navigation/wheel": 1 dolly, 2 zoom, other: off
    int rotateLimit = 4;       // "Navigation/CameraRotateLimit": 4 both, 1 north, 2 south, 0 none
};

// The current values, read at every call so that changed preferences apply at once; the
// defaults while no settings exist.
NavigationSettings navigationSettings();
// Shows a plain status message (level 0).
void showStatusMessage(const QString &text);
// The solution's light vector.
zvm::Vector3 lightVector();

} // namespace kzcamera
