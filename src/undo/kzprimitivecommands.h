#pragma once

#include "math/zvm.h"
#include "scene/kzundocommand.h"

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

class editPrimCubeCommand : public KZUndoCommand
{
public:
    editPrimCubeCommand(KZPrimCubeNode *node, const zvm::Vector3 &size);
    void redo() override;
    void undo() override;

private:
    void apply(const zvm::Vector3 &size);
    quint64 m_node = 0;
    zvm::Vector3 m_old;
    zvm::Vector3 m_new;
};

class editPrimPlaneCommand : public KZUndoCommand
{
public:
    editPrimPlaneCommand(KZPrimPlaneNode *node, const zvm::Vector2 &size, int uDivisions, int vDivisions);
    void redo() override;
    void undo() override;

private:
    struct Values
    {
        zvm::Vector2 size;
        int uDivisions = 1;
        int vDivisions = 1;
    };
    void apply(const Values &values);
    quint64 m_node = 0;
    Values m_old;
    Values m_new;
};

class editPrimCylinderCommand : public KZUndoCommand
{
public:
    editPrimCylinderCommand(KZPrimCylinderNode *node, float height, float radius, int rows, int columns);
    void redo() override;
    void undo() override;

private:
    struct Values
    {
        float height = 0.0f;
        float radius = 0.0f;
        int rows = 0;
        int columns = 0;
    };
    void apply(const Values &values);
    quint64 m_node = 0;
    Values m_old;
    Values m_new;
};

class editPrimSphereCommand : public KZUndoCommand
{
public:
    editPrimSphereCommand(KZPrimSphereNode *node, float radius, int rows, int columns);
    void redo() override;
    void undo() override;

private:
    struct Values
    {
        float radius = 0.0f;
        int rows = 0;
        int columns = 0;
    };
    void apply(const Values &values);
    quint64 m_node = 0;
    Values m_old;
    Values m_new;
};

class editPrimTorusCommand : public KZUndoCommand
{
public:
    editPrimTorusCommand(KZPrimTorusNode *node, float radius, float tubeRadius, int rings, int tubeRings);
    void redo() override;
    void undo() override;

private:
    struct Values
    {
        float radius = 0.0f;
        float tubeRadius = 0.0f;
        int rings = 0;
        int tubeRings = 0;
    };
    void apply(const Values &values);
    quint64 m_node = 0;
    Values m_old;
    Values m_new;
};

class editPrim3DTextCommand : public KZUndoCommand
{
public:
    editPrim3DTextCommand(KZPrim3DTextNode *node, const QString &text, const QFont &font, float depth,
                          int alignment);
    void redo() override;
    void undo() override;

private:
    struct Values
    {
        QString text;
        QFont font;
        float depth = 0.0f;
        int alignment = 1;
    };
    void apply(const Values &values);
    quint64 m_node = 0;
    Values m_old;
    Values m_new;
};
