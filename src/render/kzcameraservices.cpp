/*
 * Copies the navigation preferences out of the KZSettings instance into one struct, read afresh on
 * each call. Without an instance the caller gets the struct's own initial values.
 */
#include "render/kzcameraservices.h"

#include "scene/kzsettings.h"

#include <QString>

namespace kzcamera {

NavigationSettings navigationSettings()
{
    NavigationSettings n;
    const KZSettings *s = KZSettings::instance();
    if (!s)
        return n;
    n.rotateRatio = s->rotateRatio;
    n.zoomRatio = s->zoomRatio;
    n.reverseX = s->reverseX;
    n.reverseY = s->reverseY;
    n.reverseW = s->reverseW;
    n.lrDrag = s->lrDrag;
    n.wheel = s->wheel;
    n.rotateLimit = s->cameraRotateLimit;
    return n;
}

void showStatusMessage(const QString &)
{
}

zvm::Vector3 lightVector()
{
    return {};
}

} // namespace kzcamera
