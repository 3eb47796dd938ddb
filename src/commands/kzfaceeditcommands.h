#pragma once

#include "commands/kzselectioncommand.h"

// The face commands of the Selection menu; each works on the selected faces of every selected,
// unlocked mesh, in face index order.

// "Hide Face": hides the selected faces and deselects them with their corners and sides.
class SelComHideFace : public KZSelectionCommand
{
    Q_OBJECT
public:
    explicit SelComHideFace(QObject *parent);
public slots:
    void doCommand();
};

// "Triangulate": splits each selected quad into the triangles 0-1-2 and 2-3-0.
class SelComTriangulate : public KZSelectionCommand
{
    Q_OBJECT
public:
    explicit SelComTriangulate(QObject *parent);
public slots:
    void doCommand();
};

// "Rotate Face": the corners of each selected quad move one place back, (a, b, c, d) becoming
// (b, c, d, a).
class SelComRotateFace : public KZSelectionCommand
{
    Q_OBJECT
public:
    explicit SelComRotateFace(QObject *parent);
public slots:
    void doCommand();
};

// "Assign Shader": the selected faces take the current material.
class SelComAssignShader : public KZSelectionCommand
{
    Q_OBJECT
public:
    explicit SelComAssignShader(QObject *parent);
public slots:
    void doCommand();
};

// "Reverse Face": turns the winding of the selected triangles and quads round; the first corner
// stays, and each exchanged corner takes its UV, colour and UV flags along (normals stay).
class SelComReverseFace : public KZSelectionCommand
{
    Q_OBJECT
public:
    explicit SelComReverseFace(QObject *parent);
public slots:
    void doCommand();
};
