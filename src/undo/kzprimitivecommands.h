#pragma once

#include "math/zvm.h"
#include "scene/kzundocommand.h"
#include "undo/kzvaluecommand.h"

#include <QFont>
#include <QString>

class KZPrimCubeNode;
class KZPrimCylinderNode;
class KZPrimPlaneNode;
class KZPrimSphereNode;
class KZPrimTorusNode;
class KZPrim3DTextNode;

// Parameter edits of the primitive kinds ("Assign Shader" is in kzmodifiercommands.h). The
// constructor reads the node's current values as the old set; redo stores the new set and rebuilds
// the mesh, undo the old set. A set the kind rejects (a count below its minimum, a non-finite size)
// changes nothing. The node is resolved through the registry, so a command outliving its node does
// nothing.

// The parameter sets of the kinds with more than one parameter.
namespace kzprimvalues {

struct Plane
{
    zvm::Vector2 size;
    int uDivisions = 1;
    int vDivisions = 1;
};

struct Cylinder
{
    float height = 0.0f;
    float radius = 0.0f;
    int rows = 0;
    int columns = 0;
};

struct Sphere
{
    float radius = 0.0f;
    int rows = 0;
    int columns = 0;
};

struct Torus
{
    float radius = 0.0f;
    float tubeRadius = 0.0f;
    int rings = 0;
    int tubeRings = 0;
};

struct Text3D
{
    QString text;
    QFont font;
    float depth = 0.0f;
    int alignment = 1;
};

} // namespace kzprimvalues

class editPrimCubeCommand : public KZValueCommand<zvm::Vector3>
{
public:
    editPrimCubeCommand(KZPrimCubeNode *node, const zvm::Vector3 &size);

private:
    void apply(const zvm::Vector3 &value) override;
};

class editPrimPlaneCommand : public KZValueCommand<kzprimvalues::Plane>
{
public:
    editPrimPlaneCommand(KZPrimPlaneNode *node, const zvm::Vector2 &size, int uDivisions, int vDivisions);

private:
    void apply(const kzprimvalues::Plane &value) override;
};

class editPrimCylinderCommand : public KZValueCommand<kzprimvalues::Cylinder>
{
public:
    editPrimCylinderCommand(KZPrimCylinderNode *node, float height, float radius, int rows, int columns);

private:
    void apply(const kzprimvalues::Cylinder &value) override;
};

class editPrimSphereCommand : public KZValueCommand<kzprimvalues::Sphere>
{
public:
    editPrimSphereCommand(KZPrimSphereNode *node, float radius, int rows, int columns);

private:
    void apply(const kzprimvalues::Sphere &value) override;
};

class editPrimTorusCommand : public KZValueCommand<kzprimvalues::Torus>
{
public:
    editPrimTorusCommand(KZPrimTorusNode *node, float radius, float tubeRadius, int rings, int tubeRings);

private:
    void apply(const kzprimvalues::Torus &value) override;
};

class editPrim3DTextCommand : public KZValueCommand<kzprimvalues::Text3D>
{
public:
    editPrim3DTextCommand(KZPrim3DTextNode *node, const QString &text, const QFont &font, float depth,
                          int alignment);

private:
    void apply(const kzprimvalues::Text3D &value) override;
};
