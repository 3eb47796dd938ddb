#include "tools/kztoolbevel.h"

#include "app/kzkeyboard.h"
#include "mesh/kzgeometry.h"
#include "mesh/kzmeshcommit.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshpicking.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzmeshselection.h"
#include "mesh/kzpickstruct.h"
#include "render/kzopenglwidget.h"
#include "scene/kzcameranode.h"
#include "scene/kzlivereads.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "tools/kzmouseevent.h"
#include "tools/kztoolfaces.h"
#include "tools/kztoolmacro.h"
#include "tools/kztoolmesh.h"

#include <QHash>
#include <QVariant>

#include <cmath>
#include <cstdlib>

using kztoolfaces::cornerIndex;
using kztoolfaces::faceOf;
using kztoolfaces::vertexExists;
using zvm::Vector3;

namespace {

KZPickStruct edgePick()
{
    KZPickStruct pick;
    pick.pickEdges = true;
    pick.clearHot = true;
    pick.allElementKinds = true;
    pick.selectedOnly = true;
    pick.radius = 10.0f;
    return pick;
}

KZPickStruct flowPick()
{
    KZPickStruct pick = edgePick();
    pick.clearHot = false;
    pick.radius = kzlive::vertexClickMargin();
    return pick;
}

// The neighbour of end v of the edge {v, other} in the face: the third corner of a triangle; in a
// quad the corner after v, or the one before it when the corner after v is the other end.
qint32 neighbourOf(const KZFace *face, qint32 v, qint32 other)
{
    const int n = face->cornerCount;
    if (n == 3) {
        for (int c = 0; c < 3; ++c) {
            if (face->vertexIndices[c] != v && face->vertexIndices[c] != other)
                return face->vertexIndices[c];
        }
        return v;
    }
    const int c = cornerIndex(face, v);
    const qint32 after = face->vertexIndices[(c + 1) % n];
    return after == other ? face->vertexIndices[(c + n - 1) % n] : after;
}

Vector3 unitDirection(const KZMeshNode *mesh, qint32 from, qint32 to)
{
    return (mesh->vertexPosition(to) - mesh->vertexPosition(from)).normalized();
}

// The corner number of (face, vertex) in the record: 0, 1 in the first face at the lower and the
// higher end, 2, 3 in the second at the higher and the lower end; -1 when not a corner of it.
int cornerNumber(const KZBevelEdge &record, int face, qint32 v)
{
    if (face == record.faces[0])
        return v == record.lower ? 0 : v == record.higher ? 1 : -1;
    if (face == record.faces[1])
        return v == record.higher ? 2 : v == record.lower ? 3 : -1;
    return -1;
}

} // namespace

KZToolBevel::KZToolBevel(QWidget *parent)
    : KZTool(parent)
{
    setToolId(15);
}

KZToolBevel::~KZToolBevel() = default;

void KZToolBevel::setup()
{
    setupFromEntry();
}

void KZToolBevel::createGizmos()
{
    if (m_preview)
        return;
    m_preview = std::make_unique<KZMeshNode>();
    m_preview->setOverlayDrawMask(0x2);
    m_preview->setOverrideColor(KZToolMesh::EdgeColorOverride, zvm::Vector4(1.0f, 0.0f, 0.0f, 0.8f));
    m_preview->setDirty(KZMeshNode::DirtyAll);
    m_preview->setVisible(false);
    addGuide(m_preview.get());

    m_brush = std::make_unique<KZToolCircle>();
    m_brush->mesh()->setVisible(false);
    addScreenOverlay(m_brush->mesh());
}

void KZToolBevel::deleteGizmos()
{
    m_groups.clear();
    m_preview.reset();
    m_brush.reset();
}

void KZToolBevel::updateOverlay(KZOpenGLWidget *view)
{
    if (m_flowSelect && m_brush && view)
        m_brush->mesh()->setVisible(view->isActive());
}

void KZToolBevel::applyOption(int toolId, const QString &option, const QVariant &value)
{
    if (toolId == this->toolId() && option == QLatin1String("applyBevel"))
        applyAmount(float(value.toDouble()));
}

// --- Gestures -------------------------------------------------------------------------------------

bool KZToolBevel::viewMousePressEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    if (m_pressed)
        return true;
    if (!view || !view->camera() || event->buttons() != Qt::LeftButton)
        return false;
    KZCameraNode *camera = view->camera();
    const float x = float(event->pos().x());
    const float y = float(event->pos().y());
    if (KZKeyboard::isAltHeld()) {
        KZPickStruct pick = edgePick();
        pick.radius = kzlive::vertexClickMargin();
        pickHotElement(camera, x, y, pick);
        if (pick.mesh && !pick.mesh->isLocked() && m_brush) {
            m_flowSelect = true;
            m_brush->setRadius(kzlive::vertexClickMargin() * 0.5f);
            m_brush->setCenter(x, y);
            m_brush->mesh()->setVisible(true);
            setEditing(true);
            return true;
        }
        return false;
    }
    KZPickStruct pick = edgePick();
    pickHotElement(camera, x, y, pick);
    if (pick.mesh && pick.edge && !pick.mesh->isLocked()) {
        view->setCursor(Qt::SizeVerCursor);
        m_pressPoint = event->pos();
        m_pressed = true;
        m_dragging = false;
        m_pressedOnNothing = false;
        m_pressPlanePoint = camera->screenToPlane(event->pos().x(), event->pos().y(), camera->target());
        pick.mesh->clickSelectEdge(pick.edge);
        setEditing(true);
    } else {
        m_pressedOnNothing = true;
    }
    return m_pressed;
}

bool KZToolBevel::viewMouseMoveEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    if (!view || !view->camera())
        return false;
    KZCameraNode *camera = view->camera();
    const float x = float(event->pos().x());
    const float y = float(event->pos().y());
    if (m_flowSelect) {
        if (m_brush)
            m_brush->setCenter(x, y);
        KZPickStruct pick = flowPick();
        pickHotElement(camera, x, y, pick);
        return true;
    }
    if (!m_pressed) {
        KZPickStruct pick = edgePick();
        pickHotElement(camera, x, y, pick);
        return false;
    }
    if (!m_dragging) {
        if ((event->pos() - m_pressPoint).manhattanLength() >= int(operationMargin())) {
            m_dragging = true;
            collectEdges();
        }
        return true;
    }
    const Vector3 at = camera->screenToPlane(event->pos().x(), event->pos().y(), camera->target());
    // Only the world x distance counts.
    m_amount = std::fabs(at.x - m_pressPlanePoint.x);
    setAmount(m_amount);
    emit onBevelValueChanged(m_amount);
    return true;
}

bool KZToolBevel::viewMouseReleaseEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    if (event->buttons() == Qt::LeftButton)
        return false;
    if (m_flowSelect) {
        m_flowSelect = false;
        {
            KZToolMacro macro(tr("Flow Select"));
            KZPickStruct pick = flowPick();
            selectHotElements(pick, true);
        }
        setEditing(false);
        if (m_brush)
            m_brush->mesh()->setVisible(false);
        return true;
    }
    if (m_pressed) {
        if (view)
            view->setCursor(Qt::ArrowCursor);
        if (m_dragging)
            applyBevel();
        m_pressed = false;
        m_dragging = false;
        if (m_preview)
            m_preview->setVisible(false);
        setEditing(false);
        return true;
    }
    if (m_pressedOnNothing) {
        m_pressedOnNothing = false;
        unselectAll();
        setEditing(false);
        return true;
    }
    return false;
}

// --- Collecting and sliding -----------------------------------------------------------------------

void KZToolBevel::collectEdges()
{
    m_groups.clear();
    if (m_preview)
        m_preview->clear();
    const KZProject *project = KZProject::instance();
    if (!project)
        return;
    bool any = false;
    for (KZMeshNode *mesh : project->meshes()) {
        if (!mesh || !mesh->isSelected() || mesh->isLocked())
            continue;
        KZBevelGroup group;
        group.mesh = mesh;
        for (KZEdge *edge : mesh->edges()) {
            const qint32 lower = qint32(edge->lower);
            const qint32 higher = qint32(edge->higher);
            if (!(edge->flags & KZEdge::Selected) || edge->faces.size() != 2 || !vertexExists(mesh, lower)
                || !vertexExists(mesh, higher))
                continue;
            const KZFace *first = faceOf(mesh, edge->faces.at(0));
            const KZFace *second = faceOf(mesh, edge->faces.at(1));
            if (!first || !second || first->cornerCount <= 2 || second->cornerCount <= 2 || first == second)
                continue;
            KZBevelEdge record;
            record.mesh = mesh;
            record.edge = edge;
            record.lower = lower;
            record.higher = higher;
            record.faces[0] = edge->faces.at(0);
            record.faces[1] = edge->faces.at(1);
            const int c = cornerIndex(first, lower);
            record.forward = first->vertexIndices[(c + 1) % first->cornerCount] == higher;
            record.direction[0] = unitDirection(mesh, lower, neighbourOf(first, lower, higher));
            record.direction[1] = unitDirection(mesh, higher, neighbourOf(first, higher, lower));
            record.direction[2] = unitDirection(mesh, higher, neighbourOf(second, higher, lower));
            record.direction[3] = unitDirection(mesh, lower, neighbourOf(second, lower, higher));
            const Vector3 a = mesh->vertexPosition(lower);
            const Vector3 b = mesh->vertexPosition(higher);
            record.base[0] = a;
            record.base[1] = b;
            record.base[2] = b;
            record.base[3] = a;
            qint32 corners[4];
            for (int k = 0; k < 4; ++k) {
                record.position[k] = record.base[k];
                corners[k] = m_preview ? m_preview->appendVertex(record.base[k]) : -1;
                record.previewCorner[k] = corners[k];
            }
            if (m_preview)
                record.previewFace = m_preview->appendFace(4, corners);
            group.edges.push_back(record);
            any = true;
        }
        m_groups.push_back(std::move(group));
    }
    if (!m_preview)
        return;
    m_preview->rebuildEdges();
    m_preview->setDirty(KZMeshNode::DirtyAll);
    m_preview->setVisible(any);
}

void KZToolBevel::setAmount(float amount)
{
    for (KZBevelGroup &group : m_groups) {
        for (KZBevelEdge &record : group.edges) {
            for (int k = 0; k < 4; ++k) {
                record.position[k] = record.base[k] + record.direction[k] * amount;
                if (m_preview && record.previewCorner[k] >= 0 && record.previewCorner[k] < m_preview->vertexCount())
                    m_preview->setVertexPosition(record.previewCorner[k], record.position[k]);
            }
        }
    }
    if (m_preview)
        m_preview->setDirty(KZMeshNode::DirtyGeometry);
}

void KZToolBevel::applyAmount(float value)
{
    if (value == 0.0f)
        return;
    m_amount = std::fabs(value);
    collectEdges();
    setAmount(m_amount);
    applyBevel();
    if (m_preview)
        m_preview->setVisible(false);
}

// --- Applying -------------------------------------------------------------------------------------

namespace {

// The bevel edges ending at one vertex and the vertices made for it.
struct VertexEntry
{
    QVector<Vector3> slidPositions;
    QVector<int> slidVertices;
};

// A face on a bevelled edge and the records that lie on it.
struct FaceEntry
{
    int face = -1;
    QVector<int> records;
};

} // namespace

void KZToolBevel::applyBevel()
{
    bool any = false;
    for (const KZBevelGroup &group : m_groups)
        any = any || !group.edges.empty();
    if (!any)
        return;
    KZToolMacro macro(tr("Bevel"));

    // Same-value commands whose undo gives the restored edges their selection and weight back.
    for (KZBevelGroup &group : m_groups) {
        KZMeshNode *mesh = group.mesh;
        for (KZBevelEdge &record : group.edges) {
            const KZEdge *edge = mesh->findEdge(record.lower, record.higher);
            if (!edge)
                continue;
            if (edge->flags & KZEdge::Selected)
                mesh->selectEdge(edge, true);
            mesh->setEdgeWeight(edge, edge->weight, edge->weight);
        }
        if (group.edges.empty())
            continue;
        mesh->buildEdge();
        for (KZBevelEdge &record : group.edges)
            record.edge = mesh->findEdge(record.lower, record.higher);
    }

    std::vector<QVector<FaceEntry>> faceEntries(m_groups.size());
    std::vector<QHash<qint32, VertexEntry>> vertexEntries(m_groups.size());
    for (size_t g = 0; g < m_groups.size(); ++g) {
        QHash<int, int> faceSlot;
        for (int r = 0; r < int(m_groups[g].edges.size()); ++r) {
            const KZBevelEdge &record = m_groups[g].edges[size_t(r)];
            for (int f : record.faces) {
                if (!faceSlot.contains(f)) {
                    faceSlot.insert(f, faceEntries[g].size());
                    faceEntries[g].append(FaceEntry{f, {}});
                }
                faceEntries[g][faceSlot.value(f)].records.append(r);
            }
        }
    }

    // Each face takes the slid corners in place of the corners on bevelled edges.
    for (size_t g = 0; g < m_groups.size(); ++g) {
        KZBevelGroup &group = m_groups[g];
        KZMeshNode *mesh = group.mesh;
        for (const FaceEntry &entry : qAsConst(faceEntries[g])) {
            const KZFace *face = faceOf(mesh, entry.face);
            if (!face)
                continue;
            const int n = qBound(0, int(face->cornerCount), 4);
            qint32 corners[4];
            zvm::Vector2 uvs[4];
            for (int i = 0; i < n; ++i) {
                corners[i] = face->vertexIndices[i];
                uvs[i] = face->uvs[i];
            }
            for (int i = 0; i < n; ++i) {
                const qint32 c = face->vertexIndices[i];
                int ending[2] = {-1, -1};
                int count = 0;
                for (int r : entry.records) {
                    const KZBevelEdge &record = group.edges[size_t(r)];
                    if ((record.lower == c || record.higher == c) && count < 2)
                        ending[count++] = r;
                }
                if (count == 0)
                    continue;
                KZBevelEdge &first = group.edges[size_t(ending[0])];
                const int k = cornerNumber(first, entry.face, c);
                VertexEntry &slid = vertexEntries[g][c];
                int made = -1;
                if (count == 1) {
                    const Vector3 p = first.position[k];
                    for (int s = 0; s < slid.slidPositions.size() && made < 0; ++s) {
                        if (slid.slidPositions.at(s) == p)
                            made = slid.slidVertices.at(s);
                    }
                    if (made < 0) {
                        made = mesh->addVertex(p);
                        slid.slidPositions.append(p);
                        slid.slidVertices.append(made);
                    }
                    first.newCorner[k] = made;
                } else {
                    KZBevelEdge &second = group.edges[size_t(ending[1])];
                    const int j = cornerNumber(first, entry.face, c == first.lower ? first.higher : first.lower);
                    const int k2 = cornerNumber(second, entry.face, c);
                    const int j2 = cornerNumber(second, entry.face, c == second.lower ? second.higher : second.lower);
                    Vector3 a;
                    Vector3 b;
                    Vector3 p;
                    if (closestPointsOfLines(first.position[k], first.position[j], second.position[k2],
                                             second.position[j2], a, b))
                        p = (a + b) * 0.5f;
                    else
                        p = (first.position[k] + second.position[k2]) * 0.5f;
                    made = mesh->addVertex(p);
                    first.newCorner[k] = made;
                    second.newCorner[k2] = made;
                }
                corners[i] = made;
            }
            const int added = mesh->addFace(n, corners);
            if (added >= 0) {
                mesh->editFaceShader(added, face->shaderIndex);
                mesh->editFaceUVs(added, uvs);
            }
        }
    }

    // The quad of each edge, wound against its first face.
    for (KZBevelGroup &group : m_groups) {
        KZMeshNode *mesh = group.mesh;
        for (KZBevelEdge &record : group.edges) {
            if (record.edge)
                mesh->clearEdgeFlags(record.edge, KZEdge::Selected);
            qint32 quad[4] = {record.newCorner[0], record.newCorner[1], record.newCorner[2], record.newCorner[3]};
            if (record.forward)
                std::swap(quad[1], quad[3]);
            if (quad[0] < 0 || quad[1] < 0 || quad[2] < 0 || quad[3] < 0)
                continue;
            const KZFace *first = faceOf(mesh, record.faces[0]);
            const int added = mesh->addFace(4, quad);
            if (added >= 0 && first)
                mesh->editFaceShader(added, first->shaderIndex);
        }
    }

    for (size_t g = 0; g < m_groups.size(); ++g) {
        KZMeshNode *mesh = m_groups[g].mesh;
        if (m_groups[g].edges.empty())
            continue;
        for (const FaceEntry &entry : qAsConst(faceEntries[g]))
            mesh->deleteFace(entry.face);
        mesh->buildEdge();
        mesh->setDirty(KZMeshNode::DirtyAll);
        mesh->gatherSelection();
    }
    m_groups.clear();
    if (m_preview) {
        m_preview->clear();
        m_preview->setDirty(KZMeshNode::DirtyAll);
    }
}
