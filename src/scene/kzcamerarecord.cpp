#include "scene/kzcamerarecord.h"

#include "scene/kznodetype.h"

#include <QDataStream>

#include <algorithm>
#include <cmath>
#include <limits>

using zvm::Vector3;

namespace {

void writeVector(QDataStream &out, const Vector3 &v)
{
    out << v.x << v.y << v.z;
}

void readVector(QDataStream &in, Vector3 &v)
{
    in >> v.x >> v.y >> v.z;
}

bool finite(const Vector3 &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Whether a stored viewport size converts to an int (the camera takes pixels): finite and inside
// the int range, whose bounds are -2^31 and 2^31 as floats.
bool viewportSizeFits(float size)
{
    const float bound = -float(std::numeric_limits<int>::min());
    return size >= -bound && size < bound;
}

} // namespace

KZCameraRecord KZCameraRecord::capture(KZCameraNode &camera)
{
    camera.updateOrbit();
    camera.updateMatrices();
    camera.setTarget(camera.target());

    KZCameraRecord r;
    r.nodeType = qint32(camera.nodeType());
    r.viewKind = camera.viewType();
    r.name = camera.name();
    r.width = camera.width();
    r.height = camera.height();
    r.ortho = camera.isOrtho();
    r.fieldOfView = camera.fieldOfView();
    r.panOffset = camera.panOffset();
    r.target = camera.target();
    r.rotation = camera.rotation();
    r.distance = camera.distance();
    r.reverse = camera.isReverse();
    r.pivotShift = camera.pivotShift();
    r.orthoScale = camera.orthoScale();
    r.options = *camera.viewOptions();
    return r;
}

void KZCameraRecord::write(QDataStream &out) const
{
    out << nodeType << viewKind << name << width << height << ortho << fieldOfView;
    writeVector(out, panOffset);
    writeVector(out, target);
    writeVector(out, rotation);
    out << distance << reverse;
    writeVector(out, pivotShift);
    out << orthoScale << options.showVertices << options.showEdges << options.showFaces
        << options.frontMode << options.showGrid;
}

bool KZCameraRecord::read(QDataStream &in)
{
    in >> nodeType;
    if (in.status() != QDataStream::Ok || quint32(nodeType) != N_CAMERA)
        return false;
    return readFields(in);
}

bool KZCameraRecord::readFields(QDataStream &in)
{
    nodeType = qint32(N_CAMERA);
    in >> viewKind >> name >> width >> height >> ortho >> fieldOfView;
    readVector(in, panOffset);
    readVector(in, target);
    readVector(in, rotation);
    in >> distance >> reverse;
    readVector(in, pivotShift);
    in >> orthoScale >> options.showVertices >> options.showEdges >> options.showFaces
        >> options.frontMode >> options.showGrid;
    if (in.status() != QDataStream::Ok)
        return false;
    // Every change of the field of view is clamped to 1..120 degrees; a value outside is damage
    // (0 would divide by zero in the projection).
    if (!(fieldOfView >= 1.0f && fieldOfView <= 120.0f))
        return false;
    return viewportSizeFits(width) && viewportSizeFits(height) && std::isfinite(distance) && std::isfinite(orthoScale) && finite(panOffset)
           && finite(target) && finite(rotation) && finite(pivotShift);
}

void KZCameraRecord::applyTo(KZCameraNode &camera) const
{
    // A stored size below one pixel would divide by zero in the projection; one beyond the int range
    // (which the record's reader may let through) cannot be converted and counts as one pixel too.
    const int w = viewportSizeFits(width) ? std::max(1, int(width)) : 1;
    const int h = viewportSizeFits(height) ? std::max(1, int(height)) : 1;
    camera.reset();
    camera.setViewportSize(w, h);
    camera.restoreState(ortho, panOffset, target, pivotShift, rotation, fieldOfView, distance);
    if (camera.viewType() != KZCameraNode::UV)
        camera.setReverse(reverse);
    // Rebuild the projection from the restored values (the orthographic scale is clamped).
    if (camera.isOrtho())
        camera.setOrthoScale(orthoScale);
    else
        camera.setViewportSize(w, h);
    *camera.viewOptions() = options;
    camera.updateMatrices();
    camera.finishChange();
}
