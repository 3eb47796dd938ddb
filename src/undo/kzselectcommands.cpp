#include "undo/kzselectcommands.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kznoderegistry.h"

#include <QObject>

// --- setSelectVertexCommand -------------------------------------------------------------------

setSelectVertexCommand::setSelectVertexCommand(KZMeshNode *mesh, int index, bool select)
    : KZValueCommand(mesh, false, select)
    , m_index(index)
{
    // A region select pushes one per element: the translated text is shared, not rebuilt.
    static const QString text = QObject::tr("Select Vertex");
    setText(text);
    if (const KZVertex *vertex = vertexSlot(mesh, index))
        setOldValue(vertex->flags & KZVertex::Selected);
}

void setSelectVertexCommand::apply(const bool &on)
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
    : KZValueCommand(mesh, false, select)
    , m_lower(edge ? qint32(edge->lower) : -1)
    , m_higher(edge ? qint32(edge->higher) : -1)
{
    // A region select pushes one per element: the translated text is shared, not rebuilt.
    static const QString text = QObject::tr("Select Edge");
    setText(text);
    if (edge)
        setOldValue(edge->flags & KZEdge::Selected);
}

void setSelectEdgeCommand::apply(const bool &on)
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
    : KZValueCommand(mesh, false, select)
    , m_index(index)
{
    // A region select pushes one per element: the translated text is shared, not rebuilt.
    static const QString text = QObject::tr("Select Face");
    setText(text);
    if (const KZFace *face = faceSlot(mesh, index))
        setOldValue(face->flags & KZFace::Selected);
}

void setSelectFaceCommand::apply(const bool &on)
{
    KZMeshNode *mesh = this->mesh();
    if (!mesh || !faceSlot(mesh, m_index))
        return;
    if (on)
        mesh->setFaceFlags(m_index, KZFace::Selected);
    else
        mesh->clearFaceFlags(m_index, KZFace::Selected);
}

// --- KZRegionSelectCommand --------------------------------------------------------------------

KZRegionSelectCommand::KZRegionSelectCommand(const QString &text)
{
    setText(text);
}

void KZRegionSelectCommand::reserve(std::size_t count)
{
    m_elements.reserve(m_elements.size() + count);
}

void KZRegionSelectCommand::beginRun(KZMeshNode *mesh)
{
    if (mesh == m_lastMesh)
        return;
    m_lastMesh = mesh;
    m_runs.push_back(Run{mesh->handle(), m_elements.size()});
    if (!targetNode())
        setTargetNode(mesh);
    else if (targetNode() != mesh)
        addHeldNode(mesh);
}

void KZRegionSelectCommand::selectVertex(KZMeshNode *mesh, int index, bool select)
{
    beginRun(mesh);
    const KZVertex *vertex = index >= 0 && index < mesh->vertexCount() ? mesh->vertexAt(index)
                                                                      : nullptr;
    const Element element{index, -1, Vertex, vertex && (vertex->flags & KZVertex::Selected),
                          select};
    m_elements.push_back(element);
    countRedo();
    apply(mesh, element, select);
}

void KZRegionSelectCommand::selectEdge(KZMeshNode *mesh, KZEdge *edge, bool select)
{
    beginRun(mesh);
    const Element element{edge ? qint32(edge->lower) : -1, edge ? qint32(edge->higher) : -1, Edge,
                          edge && (edge->flags & KZEdge::Selected), select};
    m_elements.push_back(element);
    countRedo();
    // The record in hand is the one the pair finds.
    if (!edge)
        return;
    if (select)
        mesh->setEdgeFlags(edge, KZEdge::Selected);
    else
        mesh->clearEdgeFlags(edge, KZEdge::Selected);
}

void KZRegionSelectCommand::selectFace(KZMeshNode *mesh, int index, bool select)
{
    const KZFace *face = index >= 0 && index < mesh->faceCount() ? mesh->faceAt(index) : nullptr;
    // Selecting refuses a missing or hidden face, as KZMeshNode::selectFace does.
    if (select && (!face || (face->flags & KZFace::Hidden)))
        return;
    beginRun(mesh);
    const Element element{index, -1, Face, face && (face->flags & KZFace::Selected), select};
    m_elements.push_back(element);
    countRedo();
    apply(mesh, element, select);
}

void KZRegionSelectCommand::apply(KZMeshNode *mesh, const Element &element, bool on)
{
    switch (element.kind) {
    case Vertex:
        if (element.a < 0 || element.a >= mesh->vertexCount() || !mesh->vertexAt(element.a))
            return;
        if (on)
            mesh->setVertexFlags(element.a, KZVertex::Selected);
        else
            mesh->clearVertexFlags(element.a, KZVertex::Selected);
        return;
    case Edge: {
        KZEdge *edge = element.a >= 0 ? mesh->findEdge(element.a, element.b) : nullptr;
        if (!edge)
            return;
        if (on)
            mesh->setEdgeFlags(edge, KZEdge::Selected);
        else
            mesh->clearEdgeFlags(edge, KZEdge::Selected);
        return;
    }
    case Face:
        if (element.a < 0 || element.a >= mesh->faceCount() || !mesh->faceAt(element.a))
            return;
        if (on)
            mesh->setFaceFlags(element.a, KZFace::Selected);
        else
            mesh->clearFaceFlags(element.a, KZFace::Selected);
        return;
    }
}

void KZRegionSelectCommand::redo()
{
    if (m_ran) {
        m_ran = false;
        return;
    }
    for (std::size_t r = 0; r < m_runs.size(); ++r) {
        const std::size_t end = r + 1 < m_runs.size() ? m_runs[r + 1].first : m_elements.size();
        KZMeshNode *mesh = KZNodeRegistry::resolveAs<KZMeshNode>(m_runs[r].mesh);
        for (std::size_t i = m_runs[r].first; i < end; ++i) {
            countRedo();
            if (mesh)
                apply(mesh, m_elements[i], m_elements[i].requested);
        }
    }
}

void KZRegionSelectCommand::undo()
{
    for (std::size_t r = m_runs.size(); r-- > 0;) {
        const std::size_t end = r + 1 < m_runs.size() ? m_runs[r + 1].first : m_elements.size();
        KZMeshNode *mesh = KZNodeRegistry::resolveAs<KZMeshNode>(m_runs[r].mesh);
        for (std::size_t i = end; i-- > m_runs[r].first;) {
            countUndo();
            if (mesh)
                apply(mesh, m_elements[i], m_elements[i].old);
        }
    }
}

// --- setHideFaceCommand -----------------------------------------------------------------------

setHideFaceCommand::setHideFaceCommand(KZMeshNode *mesh, int index, bool hide)
    : KZValueCommand(mesh, false, hide)
    , m_index(index)
{
    setText(QObject::tr("Hide Face"));
    if (const KZFace *face = faceSlot(mesh, index))
        setOldValue(face->flags & KZFace::Hidden);
}

void setHideFaceCommand::apply(const bool &on)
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
    : KZValueCommand(mesh, false, on)
    , m_index(index)
    , m_corner(qBound(0, corner, 3))
    , m_bit(bit)
{
    if (const KZFace *face = faceSlot(mesh, index))
        setOldValue(face->cornerFlags[m_corner] & bit);
}

void KZCornerFlagCommand::apply(const bool &on)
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
