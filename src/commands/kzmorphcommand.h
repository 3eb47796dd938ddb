#pragma once

#include <QAction>

// The commands of the Morph menu, which make, remove, reset, select and edit the morphs of the
// current morph tag (KZSolution::currentTag) or, for "Assign MorphNode", of another mesh with the
// current mesh's vertices. Refusals are status-line notices; modal questions go through the
// dialog service.

class KZMorphCommand : public QAction
{
    Q_OBJECT
public:
    explicit KZMorphCommand(QObject *parent);
};

// "Assign MorphNode": the current mesh's shape becomes a morph of a chosen mesh with as many used
// and existing vertices, or replaces the offsets of its morph of the same name.
class MorphComAssignMorph : public KZMorphCommand
{
    Q_OBJECT
public:
    explicit MorphComAssignMorph(QObject *parent);
    // The last state of the dialog's "OnlySelected" box (not saved).
    static bool onlySelected();

public slots:
    void doCommand();
};

// "Remove MorphMode": removes the selected morph of the current morph tag.
class MorphComRemoveMorph : public KZMorphCommand
{
    Q_OBJECT
public:
    explicit MorphComRemoveMorph(QObject *parent);
public slots:
    void doCommand();
};

// "Reset All MorphValue": every live morph of the current morph tag to 0, as one step.
class MorphComResetMorph : public KZMorphCommand
{
    Q_OBJECT
public:
    explicit MorphComResetMorph(QObject *parent);
public slots:
    void doCommand();
};

// "Regist SchematicView": would add the selected morph as a schematic block; without a schematic
// view it says so and changes nothing.
class MorphComRegistSchematic : public KZMorphCommand
{
    Q_OBJECT
public:
    explicit MorphComRegistSchematic(QObject *parent);
public slots:
    void doCommand();
};

// "Select Affected Vertex": selects the vertices the selected morph moves (unless the mesh is
// locked); the selection so far stays.
class MorphComSelectVertex : public KZMorphCommand
{
    Q_OBJECT
public:
    explicit MorphComSelectVertex(QObject *parent);
public slots:
    void doCommand();
};

// "Edit Attribute": the morph attribute dialog for the current morph tag; what it changes is one
// step when accepted.
class MorphComEditAttr : public KZMorphCommand
{
    Q_OBJECT
public:
    explicit MorphComEditAttr(QObject *parent);
public slots:
    void doCommand();
};
