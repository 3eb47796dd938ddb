#pragma once

#include "commands/kzselectioncommand.h"

// The commands of the Selection family that change only the element selection: the walks along
// loops, rings and belts of quads, the border, the face floods, and the conversions and growths of
// the "Convert Selection" submenu. They add to the selection (Belt Sellect Face alone takes the
// edge selection away) and select through undo commands, so one undo takes a whole run back.

// "Loop Select Edge": the edge loops through the selected edges, both ways.
class SelComLoopSelectEdge : public KZSelectionCommand
{
    Q_OBJECT
public:
    explicit SelComLoopSelectEdge(QObject *parent);
public slots:
    void doCommand();
};

// "Ring Select Edge": the edge rings across quads through the selected edges.
class SelComRingSelectEdge : public KZSelectionCommand
{
    Q_OBJECT
public:
    explicit SelComRingSelectEdge(QObject *parent);
public slots:
    void doCommand();
};

// "Belt Sellect Face": the quads the rings through the selected edges cross; the edge selection
// is cleared.
class SelComBeltFace : public KZSelectionCommand
{
    Q_OBJECT
public:
    explicit SelComBeltFace(QObject *parent);
public slots:
    void doCommand();
};

// "Select Ridge Edge": every open border edge (exactly one face).
class SelComRidgeEdge : public KZSelectionCommand
{
    Q_OBJECT
public:
    explicit SelComRidgeEdge(QObject *parent);
public slots:
    void doCommand();
};

// "Select Surrounded By Edge": the faces reachable from the selected faces without crossing a
// selected edge.
class SelComSurroundedFace : public KZSelectionCommand
{
    Q_OBJECT
public:
    explicit SelComSurroundedFace(QObject *parent);
public slots:
    void doCommand();
};

// "Edge To Vertex": both ends of every selected edge.
class SelComEdgeToVertex : public KZSelectionCommand
{
    Q_OBJECT
public:
    explicit SelComEdgeToVertex(QObject *parent);
public slots:
    void doCommand();
};

// "Edge To LinePolygon": the line polygons lying on selected edges.
class SelComEdgeToLinePolygon : public KZSelectionCommand
{
    Q_OBJECT
public:
    explicit SelComEdgeToLinePolygon(QObject *parent);
public slots:
    void doCommand();
};

// "Face To Vertex": the corners of the selected visible faces.
class SelComFaceToVertex : public KZSelectionCommand
{
    Q_OBJECT
public:
    explicit SelComFaceToVertex(QObject *parent);
public slots:
    void doCommand();
};

// "Face To Edge": the sides of the selected visible faces.
class SelComFaceToEdge : public KZSelectionCommand
{
    Q_OBJECT
public:
    explicit SelComFaceToEdge(QObject *parent);
public slots:
    void doCommand();
};

// "Expand Vertex Selection": one ring of edge neighbours of the selected vertices.
class SelComExpandVertSel : public KZSelectionCommand
{
    Q_OBJECT
public:
    explicit SelComExpandVertSel(QObject *parent);
public slots:
    void doCommand();
};

// "Expand Face Selection": the faces sharing a side with a selected face of three or four corners.
class SelComExpandFaceSel : public KZSelectionCommand
{
    Q_OBJECT
public:
    explicit SelComExpandFaceSel(QObject *parent);
public slots:
    void doCommand();
};

// "Select Chained Face": every face edge-connected to a selected face.
class SelComChainedFace : public KZSelectionCommand
{
    Q_OBJECT
public:
    explicit SelComChainedFace(QObject *parent);
public slots:
    void doCommand();
};
