#include "undo/kzselectcommands.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"

#include <QObject>

// --- setSelectVertexCommand -------------------------------------------------------------------

setSelectVertexCommand::setSelectVertexCommand(KZMeshNode *mesh, int index, bool select)
    : KZPooledMeshCommand(mesh)
    , m_index(index)
    , m_new(select)
{
    // A region select pushes one per element: the translated text is shared, not rebuilt.
    static const QString text = QObject::tr("Select Vertex");
    setText(text);
    if (const KZVertex *vertex = vertexSlot(mesh, index))
        m_old = vertex->flags & KZVertex::Selected;
}

void setSelectVertexCommand::redo()
{
    countRedo();
    apply(m_new);
}

void setSelectVertexCommand::undo()
{
    countUndo();
    apply(m_old);
}

void setSelectVertexCommand::apply(bool on)
{
    KZMeshNode *mesh = this->mesh();
    if (!mesh || !vertexSlot(mesh, m_index))
        return;
    if (on)
        mesh->setVertexFlags(m_index, KZVertex::Selected);
    else
        mesh->clearVertexFlags(m_index, KZVertex::Selected);
}

// --- setSelectEdgeCommand ---------------------------------------------------------------------

setSelectEdgeCommand::setSelectEdgeCommand(KZMeshNode *mesh, const KZEdge *edge, bool select)
    : KZPooledMeshCommand(mesh)
    , m_lower(edge ? qint32(edge->lower) : -1)
    , m_higher(edge ? qint32(edge->higher) : -1)
    , m_new(select)
{
    // A region select pushes one per element: the translated text is shared, not rebuilt.
    static const QString text = QObject::tr("Select Edge");
    setText(text);
    if (edge)
        m_old = edge->flags & KZEdge::Selected;
}

void setSelectEdgeCommand::redo()
{
    countRedo();
    apply(m_new);
}

void setSelectEdgeCommand::undo()
{
    countUndo();
    apply(m_old);
}

void setSelectEdgeCommand::apply(bool on)
{
    KZMeshNode *mesh = this->mesh();
    KZEdge *edge = mesh && m_lower >= 0 ? mesh->findEdge(m_lower, m_higher) : nullptr;
    if (!edge)
        return;
    if (on)
        mesh->setEdgeFlags(edge, KZEdge::Selected);
    else
        mesh->clearEdgeFlags(edge, KZEdge::Selected);
}

// --- setSelectFaceCommand ---------------------------------------------------------------------

setSelectFaceCommand::setSelectFaceCommand(KZMeshNode *mesh, int index, bool select)
    : KZPooledMeshCommand(mesh)
    , m_index(index)
    , m_new(select)
{
    // A region select pushes one per element: the translated text is shared, not rebuilt.
    static const QString text = QObject::tr("Select Face");
    setText(text);
    if (const KZFace *face = faceSlot(mesh, index))
        m_old = face->flags & KZFace::Selected;
}

void setSelectFaceCommand::redo()
{
    countRedo();
    apply(m_new);
}

void setSelectFaceCommand::undo()
{
    countUndo();
    apply(m_old);
}

void setSelectFaceCommand::apply(bool on)
{
    KZMeshNode *mesh = this->mesh();
    if (!mesh || !faceSlot(mesh, m_index))
        return;
    if (on)
        mesh->setFaceFlags(m_index, KZFace::Selected);
    else
        mesh->clearFaceFlags(m_index, KZFace::Selected);
}

// --- setHideFaceCommand -----------------------------------------------------------------------

setHideFaceCommand::setHideFaceCommand(KZMeshNode *mesh, int index, bool hide)
    : KZMeshCommand(mesh)
    , m_index(index)
    , m_new(hide)
{
    setText(QObject::tr("Hide Face"));
    if (const KZFace *face = faceSlot(mesh, index))
        m_old = face->flags & KZFace::Hidden;
}

void setHideFaceCommand::redo()
{
    countRedo();
    apply(m_new);
}

void setHideFaceCommand::undo()
{
    countUndo();
    apply(m_old);
}

void setHideFaceCommand::apply(bool on)
{
    KZMeshNode *mesh = this->mesh();
    if (!mesh || !faceSlot(mesh, m_index))
        return;
    if (on)
        mesh->setFaceFlags(m_index, KZFace::Hidden);
    else
        mesh->clearFaceFlags(m_index, KZFace::Hidden);
    mesh->setDirty(KZMeshNode::DirtyAll);
}

// --- Corner flags -----------------------------------------------------------------------------

KZCornerFlagCommand::KZCornerFlagCommand(KZMeshNode *mesh, int index, int corner, quint8 bit,
                                         bool on)
    : KZMeshCommand(mesh)
    , m_index(index)
    , m_corner(qBound(0, corner, 3))
    , m_bit(bit)
    , m_new(on)
{
    if (const KZFace *face = faceSlot(mesh, index))
        m_old = face->cornerFlags[m_corner] & bit;
}

void KZCornerFlagCommand::redo()
{
    countRedo();
    apply(m_new);
}

void KZCornerFlagCommand::undo()
{
    countUndo();
    apply(m_old);
}

void KZCornerFlagCommand::apply(bool on)
{
    KZMeshNode *mesh = this->mesh();
    if (!mesh || !faceSlot(mesh, m_index))
        return;
    if (on)
        mesh->setCornerFlags(m_index, m_corner, m_bit);
    else
        mesh->clearCornerFlags(m_index, m_corner, m_bit);
}

setSelectUVCommand::setSelectUVCommand(KZMeshNode *mesh, int index, int corner, bool select)
    : KZCornerFlagCommand(mesh, index, corner, KZFace::CornerSelected, select)
{
    setText(QObject::tr("Set Select UV"));
}

setLockUVCommand::setLockUVCommand(KZMeshNode *mesh, int index, int corner, bool lock)
    : KZCornerFlagCommand(mesh, index, corner, KZFace::CornerLocked, lock)
{
    setText(QObject::tr("Set Pinned UV"));
}
