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

editPrimCubeCommand::editPrimCubeCommand(KZPrimCubeNode *node, const zvm::Vector3 &size)
    : m_node(node ? node->handle() : 0)
    , m_new(size)
{
    setText(QObject::tr("Edit Cube"));
    setTargetNode(node);
    if (node)
        m_old = node->size();
}

void editPrimCubeCommand::redo()
{
    countRedo();
    apply(m_new);
}

void editPrimCubeCommand::undo()
{
    countUndo();
    apply(m_old);
}

void editPrimCubeCommand::apply(const zvm::Vector3 &size)
{
    if (auto *node = resolve<KZPrimCubeNode>(m_node))
        node->setSize(size);
}

editPrimPlaneCommand::editPrimPlaneCommand(KZPrimPlaneNode *node, const zvm::Vector2 &size, int uDivisions,
                                           int vDivisions)
    : m_node(node ? node->handle() : 0)
    , m_new{size, uDivisions, vDivisions}
{
    setText(QObject::tr("Edit Plane"));
    setTargetNode(node);
    if (node)
        m_old = {node->size(), node->uDivisions(), node->vDivisions()};
}

void editPrimPlaneCommand::redo()
{
    countRedo();
    apply(m_new);
}

void editPrimPlaneCommand::undo()
{
    countUndo();
    apply(m_old);
}

void editPrimPlaneCommand::apply(const Values &v)
{
    if (auto *node = resolve<KZPrimPlaneNode>(m_node))
        node->setParameters(v.size, v.uDivisions, v.vDivisions);
}

editPrimCylinderCommand::editPrimCylinderCommand(KZPrimCylinderNode *node, float height, float radius, int rows,
                                                 int columns)
    : m_node(node ? node->handle() : 0)
    , m_new{height, radius, rows, columns}
{
    setText(QObject::tr("Edit Cylinder"));
    setTargetNode(node);
    if (node)
        m_old = {node->height(), node->radius(), node->rows(), node->columns()};
}

void editPrimCylinderCommand::redo()
{
    countRedo();
    apply(m_new);
}

void editPrimCylinderCommand::undo()
{
    countUndo();
    apply(m_old);
}

void editPrimCylinderCommand::apply(const Values &v)
{
    if (auto *node = resolve<KZPrimCylinderNode>(m_node))
        node->setParameters(v.height, v.radius, v.rows, v.columns);
}

editPrimSphereCommand::editPrimSphereCommand(KZPrimSphereNode *node, float radius, int rows, int columns)
    : m_node(node ? node->handle() : 0)
    , m_new{radius, rows, columns}
{
    setText(QObject::tr("Edit Sphere"));
    setTargetNode(node);
    if (node)
        m_old = {node->radius(), node->rows(), node->columns()};
}

void editPrimSphereCommand::redo()
{
    countRedo();
    apply(m_new);
}

void editPrimSphereCommand::undo()
{
    countUndo();
    apply(m_old);
}

void editPrimSphereCommand::apply(const Values &v)
{
    if (auto *node = resolve<KZPrimSphereNode>(m_node))
        node->setParameters(v.radius, v.rows, v.columns);
}

editPrimTorusCommand::editPrimTorusCommand(KZPrimTorusNode *node, float radius, float tubeRadius, int rings,
                                           int tubeRings)
    : m_node(node ? node->handle() : 0)
    , m_new{radius, tubeRadius, rings, tubeRings}
{
    setText(QObject::tr("Edit Torus"));
    setTargetNode(node);
    if (node)
        m_old = {node->radius(), node->tubeRadius(), node->rings(), node->tubeRings()};
}

void editPrimTorusCommand::redo()
{
    countRedo();
    apply(m_new);
}

void editPrimTorusCommand::undo()
{
    countUndo();
    apply(m_old);
}

void editPrimTorusCommand::apply(const Values &v)
{
    if (auto *node = resolve<KZPrimTorusNode>(m_node))
        node->setParameters(v.radius, v.tubeRadius, v.rings, v.tubeRings);
}

editPrim3DTextCommand::editPrim3DTextCommand(KZPrim3DTextNode *node, const QString &text, const QFont &font,
                                             float depth, int alignment)
    : m_node(node ? node->handle() : 0)
    , m_new{text, font, depth, alignment}
{
    setText(QObject::tr("Edit 3DText"));
    setTargetNode(node);
    if (node)
        m_old = {node->text(), node->font(), node->depth(), node->alignment()};
}

void editPrim3DTextCommand::redo()
{
    countRedo();
    apply(m_new);
}

void editPrim3DTextCommand::undo()
{
    countUndo();
    apply(m_old);
}

void editPrim3DTextCommand::apply(const Values &v)
{
    if (auto *node = resolve<KZPrim3DTextNode>(m_node))
        node->setParameters(v.text, v.font, v.depth, v.alignment);
}
