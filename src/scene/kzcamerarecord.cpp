#include "scene/kzcamerarecord.h"

#include "scene/kznodetype.h"

#include <QCoreApplication>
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

// Whole pixels of a stored size, at least one: a size below one pixel would divide by zero in the
// projection. A size outside the int range never reaches here (valueFault refuses it); were it
// to, it is taken as one pixel rather than converted.
int viewportPixels(float size)
{
    return viewportSizeFits(size) ? std::max(1, int(size)) : 1;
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
    return in.status() == QDataStream::Ok && valueFault().isEmpty();
}

QString KZCameraRecord::valueFault() const
{
    // Every change of the field of view is clamped to 1..120 degrees; a value outside is damage
    // (0 would divide by zero in the projection).
    if (!(fieldOfView >= 1.0f && fieldOfView <= 120.0f))
        return QCoreApplication::translate("KZCameraRecord", "field of view %1 is outside 1 to 120")
            .arg(double(fieldOfView));
    if (!(std::isfinite(distance) && std::isfinite(orthoScale) && finite(panOffset) && finite(target)
          && finite(rotation) && finite(pivotShift) && std::isfinite(width) && std::isfinite(height)))
        return QCoreApplication::translate("KZCameraRecord", "a camera value is not a finite number");
    if (!viewportSizeFits(width) || !viewportSizeFits(height))
        return QCoreApplication::translate("KZCameraRecord", "viewport size %1 x %2 is outside the int range")
            .arg(double(width))
            .arg(double(height));
    return QString();
}

void KZCameraRecord::applyTo(KZCameraNode &camera) const
{
    const int w = viewportPixels(width);
    const int h = viewportPixels(height);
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
