/*
 * Undoable parameter edits for the six primitive kinds, all built the same way. Each constructor
 * reads the node's present values as the old set and hands the old and new sets to KZValueCommand,
 * and apply later receives whichever set is to hold. The node is looked up again on each apply,
 * written through its own setter and then shown on the attribute panel. A command must therefore
 * be built before the node is changed, or the old set would already hold the new values.
 */
#include "undo/kzprimitivecommands.h"

#include "primitives/kzprimcubenode.h"
#include "primitives/kzprimcylindernode.h"
#include "primitives/kzprimplanenode.h"
#include "primitives/kzprimspherenode.h"
#include "primitives/kzprimtorusnode.h"
#include "primitives/kzprim3dtextnode.h"
#include "scene/kznoderegistry.h"
#include "undo/kzhandles.h"

#include <QObject>

namespace {

using kzundo::resolve;
} // namespace

// A null node gives a default vector as the old size, so the constructor never reads through a
// null pointer.
editPrimCubeCommand::editPrimCubeCommand(KZPrimCubeNode *node, const zvm::Vector3 &size)
    : KZValueCommand(QObject::tr("Edit Cube"), node, node ? node->size() : zvm::Vector3(), size)
{
}

void editPrimCubeCommand::apply(const zvm::Vector3 &size)
{
    // A null result means there is no cube node to write to, and the step then leaves both the
    // mesh and the panel alone.
    if (auto *node = target<KZPrimCubeNode>()) {
        node->setSize(size);
        // Shown after the setter, so the node already holds the applied size when it is passed on.
        showOnAttributePanel(node);
    }
}

// The braces fill Plane by position, so the order must stay size, uDivisions, vDivisions as in the
// struct; two swapped counts would still compile.
editPrimPlaneCommand::editPrimPlaneCommand(KZPrimPlaneNode *node, const zvm::Vector2 &size, int uDivisions,
                                           int vDivisions)
    : KZValueCommand(QObject::tr("Edit Plane"), node,
                     node ? kzprimvalues::Plane{node->size(), node->uDivisions(), node->vDivisions()}
                          : kzprimvalues::Plane(),
                     kzprimvalues::Plane{size, uDivisions, vDivisions})
{
}

void editPrimPlaneCommand::apply(const kzprimvalues::Plane &v)
{
    if (auto *node = target<KZPrimPlaneNode>()) {
        // The three values go in with one call, so the node is never given a new size alongside
        // old division counts.
        node->setParameters(v.size, v.uDivisions, v.vDivisions);
        showOnAttributePanel(node);
    }
}

// Height comes before radius here, in the struct and in setParameters. Both are floats, so the
// compiler would not notice an exchange in one of the three places.
editPrimCylinderCommand::editPrimCylinderCommand(KZPrimCylinderNode *node, float height, float radius, int rows,
                                                 int columns)
    : KZValueCommand(QObject::tr("Edit Cylinder"), node,
                     node ? kzprimvalues::Cylinder{node->height(), node->radius(), node->rows(), node->columns()}
                          : kzprimvalues::Cylinder(),
                     kzprimvalues::Cylinder{height, radius, rows, columns})
{
}

void editPrimCylinderCommand::apply(const kzprimvalues::Cylinder &v)
{
    if (auto *node = target<KZPrimCylinderNode>()) {
        node->setParameters(v.height, v.radius, v.rows, v.columns);
        showOnAttributePanel(node);
    }
}

// Both sets hold all three values even if just one was edited: going from 16 to 32 rows still
// records radius and columns, and undo writes all of them back.
editPrimSphereCommand::editPrimSphereCommand(KZPrimSphereNode *node, float radius, int rows, int columns)
    : KZValueCommand(QObject::tr("Edit Sphere"), node,
                     node ? kzprimvalues::Sphere{node->radius(), node->rows(), node->columns()}
                          : kzprimvalues::Sphere(),
                     kzprimvalues::Sphere{radius, rows, columns})
{
}

void editPrimSphereCommand::apply(const kzprimvalues::Sphere &v)
{
    if (auto *node = target<KZPrimSphereNode>()) {
        node->setParameters(v.radius, v.rows, v.columns);
        showOnAttributePanel(node);
    }
}

editPrimTorusCommand::editPrimTorusCommand(KZPrimTorusNode *node, float radius, float tubeRadius, int rings,
                                           int tubeRings)
    : KZValueCommand(QObject::tr("Edit Torus"), node,
                     node ? kzprimvalues::Torus{node->radius(), node->tubeRadius(), node->rings(), node->tubeRings()}
                          : kzprimvalues::Torus(),
                     kzprimvalues::Torus{radius, tubeRadius, rings, tubeRings})
{
}

// Serves redo and undo alike; the direction shows only in which set arrives as v.
void editPrimTorusCommand::apply(const kzprimvalues::Torus &v)
{
    if (auto *node = target<KZPrimTorusNode>()) {
        node->setParameters(v.radius, v.tubeRadius, v.rings, v.tubeRings);
        showOnAttributePanel(node);
    }
}

// Text and font are held by value in both sets, so undo does not depend on what the node holds by
// then.
editPrim3DTextCommand::editPrim3DTextCommand(KZPrim3DTextNode *node, const QString &text, const QFont &font,
                                             float depth, int alignment)
    : KZValueCommand(QObject::tr("Edit 3DText"), node,
                     node ? kzprimvalues::Text3D{node->text(), node->font(), node->depth(), node->alignment()}
                          : kzprimvalues::Text3D(),
                     kzprimvalues::Text3D{text, font, depth, alignment})
{
}

void editPrim3DTextCommand::apply(const kzprimvalues::Text3D &v)
{
    if (auto *node = target<KZPrim3DTextNode>()) {
        node->setParameters(v.text, v.font, v.depth, v.alignment);
        showOnAttributePanel(node);
    }
}
