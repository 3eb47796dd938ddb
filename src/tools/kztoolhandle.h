#pragma once

#include "tools/kztoolmesh.h"

#include <QList>
#include <QPoint>
#include <QVector>

class KZCameraNode;
struct KZPickStruct;

// The move / rotate / scale manipulator: a centre octahedron, axis lines, arrows, boxes and
// spheres per axis and a screen rotation circle, each part its own overlay mesh. It stands at
// position + offset, keeps a constant size on screen (refit per view) and can be hit-tested on
// the screen positions of its last drawing.
//
// Every part vertex is rotated by the orientation and then by the drag rotation; the rotation
// circle instead always lies in the screen plane.
class KZToolHandle : public KZToolMesh
{
    Q_OBJECT
public:
    // Bits of flags(): which parts show, and whether the handle is enabled at all.
    enum Flag : quint32 {
        MoveArrows = 0x1,
        RotateSpheres = 0x2,
        ScaleBoxes = 0x4,
        RotateCircle = 0x8,
        Enabled = 0x10,
    };
    // Part codes of a hit (the pick record's handlePart).
    enum Part : quint32 {
        PartX = 0x1,
        PartY = 0x2,
        PartZ = 0x4,
        PartCentre = 0x7,
        PartScaleX = 0x8,
        PartScaleY = 0x10,
        PartScaleZ = 0x20,
        PartRotateX = 0x40,
        PartRotateY = 0x80,
        PartRotateZ = 0x100,
        PartRotateCircle = 0x200,
        PartNavigation = 0x400,  // a drag driven by the navigation dock
    };
    // Indexes into parts().
    enum PartMesh {
        CentreMesh, AxisMesh, ArrowXMesh, ArrowYMesh, ArrowZMesh, BoxXMesh, BoxYMesh, BoxZMesh,
        SphereXMesh, SphereYMesh, SphereZMesh, CircleMesh, PartMeshCount
    };

    KZToolHandle();
    ~KZToolHandle() override;

    // The setters refit the handle to the view when one is given.
    void setPosition(KZOpenGLWidget *view, const zvm::Vector3 &point);  // offset back to zero
    void setOffset(KZOpenGLWidget *view, const zvm::Vector3 &offset);
    void setRotation(KZOpenGLWidget *view, const zvm::Quaternion &rotation);  // drag rotation reset
    // Scale x, y, z, rotation w, x, y, z, translation x, y, z: position = translation, no offset,
    // orientation = rotation, drag rotation and drag scale reset.
    void setTransform(KZOpenGLWidget *view, const float srt[10]);
    // The vertices follow at the next refit.
    void setDragRotation(const zvm::Quaternion &rotation);

    // position + offset.
    zvm::Vector3 position() const { return m_position + m_offset; }
    zvm::Vector3 basePosition() const { return m_position; }
    zvm::Vector3 offset() const { return m_offset; }
    zvm::Quaternion orientation() const { return m_orientation; }
    zvm::Quaternion dragRotation() const { return m_dragRotation; }
    // The world length the last refit measured for 200 pixels diagonally at the handle.
    float handleScale() const { return m_handleScale; }
    // Storage for the drag scale of the tool that drags the handle; the drawing ignores it.
    zvm::Vector3 dragScale() const { return m_dragScale; }
    void setDragScale(const zvm::Vector3 &scale) { m_dragScale = scale; }
    quint32 flags() const { return m_flags; }
    // Stores only; visibility follows at the next setVisible.
    void setFlags(quint32 flags) { m_flags = flags; }
    bool isZReversed() const { return m_zRev; }

    bool isVisible() const { return m_visible; }
    // Shows the parts that the flags allow (nothing at all without a move, rotate or scale bit
    // for the centre and axis lines).
    void setVisible(bool visible);

    // Refit to a view: constant size on screen at the view's centre.
    void updateGeometry(KZOpenGLWidget *view);
    // The same for a camera and a view centre in pixels.
    void fitToCamera(const KZCameraNode *camera, const QPoint &centre);
    // Ready to draw in a view: refit, update and project the parts, and draw every edge of the
    // parts drawn with their edges in front. Nothing for a hidden handle.
    void prepareForView(KZOpenGLWidget *view);

    // Hit test at the cursor on the projected positions of the parts' last drawing; writes the
    // part code, tints the hit part and returns true on a hit. A hidden handle answers false
    // without touching the record.
    bool hitTest(float x, float y, KZPickStruct &pick);

    const QList<KZMeshNode *> &parts() const { return m_parts; }
    KZMeshNode *part(PartMesh which) const { return m_parts.at(which); }

    // The hover tints of the face corners.
    static zvm::Vector4 hotColor() { return {0.7f, 0.7f, 0.7f, 0.0f}; }
    static zvm::Vector4 hotCentreColor() { return {-0.9f, 0.5f, 1.0f, 0.0f}; }
    static zvm::Vector4 circleColor() { return {1.0f, 0.8f, 0.0f, 1.0f}; }
    static zvm::Vector4 hotCircleColor() { return {1.0f, 1.0f, 0.0f, 1.0f}; }

public slots:
    void onZRevChanged(bool reversed);

private:
    void markPartsDirty();
    void refitIfGiven(KZOpenGLWidget *view);
    // Places one part's unit vertices: scaled, moved along the axis, rotated, moved by p.
    void placePart(PartMesh which, float size, const zvm::Vector3 &shift, bool flipZ,
                   const zvm::Vector3 &p);
    void clearTints();

    zvm::Vector3 m_position;
    zvm::Vector3 m_offset;
    zvm::Quaternion m_dragRotation;
    zvm::Quaternion m_orientation;
    float m_handleScale = 1.0f;
    zvm::Vector3 m_dragScale{1.0f, 1.0f, 1.0f};
    bool m_visible = false;
    // Owned: every part but the centre, which is the base's mesh.
    std::unique_ptr<KZMeshNode> m_ownedParts[PartMeshCount - 1];
    QList<KZMeshNode *> m_parts;
    // Unit-size vertices of each part, in handle space (Z parts along +Z).
    QVector<zvm::Vector3> m_unitVertices[PartMeshCount];
    quint32 m_flags = 15;
    bool m_zRev = false;
};
