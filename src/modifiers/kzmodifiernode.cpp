/*
 * Holds what the modifier kinds share: chain links, owned meshes, and the guard around a rebuild.
 * A rebuild goes through runRebuild, which calls the kind's rebuild; that may ask admitResult
 * before making anything. A refusal or a lack of memory ends in reportProblem, which keeps the
 * text for buildProblem and shows it. Port changes take another path: they only mark the modifier
 * changed.
 */
#include "modifiers/kzmodifiernode.h"

#include "app/kzmemory.h"
#include "app/kzmemorybudget.h"
#include "mesh/kzmeshnode.h"
#include "modifiers/kzresultlimit.h"
#include "scene/kznodetype.h"
#include "scene/kzsolution.h"
#include "scene/kzvariantnode.h"

#include <QDebug>
#include <QLocale>

#include <new>

KZModifierNode::KZModifierNode()
{
    setNodeType(N_MODIFIER);
    addNodePort(visibleNode(), QStringLiteral("visible"));
    addNodePort(lockNode(), QStringLiteral("locked"));
    setVisible(true);
    setLocked(false);
    if (KZSolution *solution = KZSolution::instance())
        solution->connectFlagPorts(this);
    // Connected after the initial flags are set, so that setting them cannot mark a new modifier
    // as changed through these connections.
    connect(visibleNode(), &KZVariantNode::refresh, this, &KZModifierNode::refresh);
    connect(lockNode(), &KZVariantNode::refresh, this, &KZModifierNode::refresh);
}

KZModifierNode::~KZModifierNode()
{
    // Meshes given back through removeOwnedMesh are no longer listed and survive; the result mesh
    // is deleted by its unique_ptr.
    qDeleteAll(m_ownedMeshes);
}

void KZModifierNode::setInput(KZMeshNode *source, KZModifierNode *previous)
{
    m_source = source;
    m_previous = previous;
}

KZMeshNode *KZModifierNode::inputMesh() const
{
    // A previous modifier without a result mesh gives null here, with no fallback to the source.
    return m_previous ? m_previous->outputMesh() : m_source;
}

void KZModifierNode::invalidate()
{
    if (KZMeshNode *result = outputMesh())
        result->clear();
}

KZMeshNode *KZModifierNode::attachedMesh(int index) const
{
    return index >= 0 && index < m_ownedMeshes.size() ? m_ownedMeshes.at(index) : nullptr;
}

void KZModifierNode::addOwnedMesh(KZMeshNode *mesh)
{
    if (!mesh)
        return;
    // A mesh must be added only once, since the destructor deletes each entry of the list.
    mesh->setOwner(this);
    m_ownedMeshes.append(mesh);
}

bool KZModifierNode::removeOwnedMesh(KZMeshNode *mesh)
{
    return m_ownedMeshes.removeOne(mesh);
}

void KZModifierNode::refresh(KZNode *node)
{
    Q_UNUSED(node)
    setChanged(true);
}

void KZModifierNode::setOutputMesh(KZMeshNode *mesh)
{
    if (mesh)
        mesh->setOwner(this);
    // Deletes the result held before, so pointers to that mesh or its tags end here.
    m_outputMesh.reset(mesh);
}

void KZModifierNode::copyNodeStateTo(KZModifierNode &copy) const
{
    copy.setName(name());
    copy.setVisible(isVisible());
    copy.setLocked(isLocked());
    copy.scale = scale;
    copy.rotation = rotation;
    copy.translation = translation;
}

void KZModifierNode::runRebuild()
{
    m_problem.clear();
    try {
        // The scope lies inside the try block, so it has ended by the time the handler runs
        // failBuild.
        kzmemory::BudgetScope budget;
        rebuild();
    } catch (const std::bad_alloc &) {
        failBuild(tr("Not enough memory to build %1; it shows nothing.").arg(name()));
    }
    // The shown text is forgotten only after a success; repeated failures with the same text stay
    // quiet, while a failure after a good build is shown again.
    if (m_problem.isEmpty())
        m_shown.clear();
}

void KZModifierNode::failBuild(const QString &text)
{
    // The result is dropped first, so that its memory is among what can be given back before the
    // message is put together.
    abandonResult();
    kzmemory::returnFreeMemory();
    reportProblem(text);
}

bool KZModifierNode::admitResult(qint64 vertices, qint64 faces)
{
    const KZMeshNode *source = sourceMesh();
    return admitResult(vertices, faces, source ? qMax(source->vertexCount(), source->faceCount()) : 0);
}

bool KZModifierNode::admitResult(qint64 vertices, qint64 faces, qint64 grownElements)
{
    const KZMeshNode *source = sourceMesh();
    // With a source of 1000 vertices and 1800 faces, 50 grown elements count as 50 and 5000 count
    // as 1800; without a source the count is 0.
    const qint64 sourceElements =
        qMin(grownElements, source ? qint64(qMax(source->vertexCount(), source->faceCount())) : qint64(0));
    const QLocale locale;
    if (!kzresultlimit::admits(vertices, faces, sourceElements)) {
        reportProblem(tr("%1 is not built: its result would have %2 vertices and %3 faces, more than the %4 "
                         "allowed here.")
                          .arg(name(), locale.toString(vertices), locale.toString(faces),
                               locale.toString(kzresultlimit::limitFor(sourceElements))));
        return false;
    }
    if (kzresultlimit::fitsMemory(vertices, faces))
        return true;
    // Integer division drops the fraction, so the message shows whole megabytes rounded down; room
    // below zero is shown as 0.
    const qint64 MB = qint64(1) << 20;
    reportProblem(tr("Not enough memory to build %1: its result would have %2 vertices and %3 faces, about %4 MB, "
                     "and %5 MB are left.")
                      .arg(name(), locale.toString(vertices), locale.toString(faces),
                           locale.toString(kzresultlimit::bytesFor(vertices, faces) / MB),
                           locale.toString(qMax<qint64>(0, kzmemory::roomLeft()) / MB)));
    return false;
}

void KZModifierNode::abandonResult()
{
    invalidate();
}

void KZModifierNode::reportProblem(const QString &text)
{
    // Stored before the repeat test, so buildProblem has the reason even when the message is not
    // shown again.
    m_problem = text;
    if (text == m_shown)
        return;
    m_shown = text;
    qWarning().noquote() << text;
    if (KZSolution *solution = KZSolution::instance())
        solution->message(text, 1);
}
