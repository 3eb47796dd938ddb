/*
 * Gives camera code its navigation settings, status messages and light vector from two application
 * singletons, and copes with either being absent.
 */
#include "scene/kzcameraservices.h"

#include "scene/kzsettings.h"
#include "scene/kzsolution.h"

#include <QString>

namespace kzcamera {

NavigationSettings navigationSettings()
{
    NavigationSettings n;
    const KZSettings *s = KZSettings::instance();
    // Without a settings object the defaults of NavigationSettings stand.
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

void showStatusMessage(const QString &text)
{
    if (KZSolution *solution = KZSolution::instance())
        solution->message(text, 0);
}

zvm::Vector3 lightVector()
{
    const KZSolution *solution = KZSolution::instance();
    // Without a solution lightPosition gets a default vector to scale and rotate.
    return solution ? solution->lightDirection() : zvm::Vector3();
}

} // namespace kzcamera
