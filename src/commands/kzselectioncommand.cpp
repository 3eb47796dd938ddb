/*
 * Shared groundwork for the selection commands. A command's constructor calls setUp once; when
 * run, it takes targetMeshes, narrows or tests them with the hasSelected checks, and shows a
 * notice if nothing is left, before it opens an undo step. Nothing is cached here, so each run
 * sees the current project and selection.
 */
#include "commands/kzselectioncommand.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"

#include <QCoreApplication>
#include <QKeySequence>

KZSelectionCommand::KZSelectionCommand(QObject *parent)
    : QAction(parent)
{
}

namespace kzselcom {

// The object name doubles as translation context, so a command must pass the same string to
// notice. The text set here also titles the undo step of commands that pass text() to KZUndoMacro.
void setUp(QAction *command, const char *objectName, const char *text, const QKeySequence &key)
{
    command->setText(QCoreApplication::translate(objectName, text));
    command->setObjectName(QLatin1String(objectName));
    if (!key.isEmpty())
        command->setShortcut(key);
}

// Without a project the list is empty, which callers handle like a missing selection.
QList<KZMeshNode *> targetMeshes()
{
    QList<KZMeshNode *> meshes;
    KZProject *project = KZProject::instance();
    if (!project)
        return meshes;
    for (KZMeshNode *mesh : project->selectedNodes()) {
        if (mesh && !mesh->isDeleted() && mesh->isSelected() && !mesh->isLocked())
            meshes.append(mesh);
    }
    return meshes;
}

// Without a solution the message is dropped silently.
void notice(const char *context, const char *text)
{
    if (KZSolution *solution = KZSolution::instance())
        solution->message(QCoreApplication::translate(context, text), 4);
}

void vertexNotFound(const char *context)
{
    notice(context, "Vertex Selection not found.");
}

void edgeNotFound(const char *context)
{
    notice(context, "Edge Selection not found.");
}

void faceNotFound(const char *context)
{
    notice(context, "Face Selection not found.");
}

bool hasSelectedVertex(const KZMeshNode &mesh)
{
    return mesh.hasSelection(true, false, false);
}

bool hasSelectedEdge(const KZMeshNode &mesh)
{
    return mesh.hasSelection(false, true, false);
}

bool hasSelectedFace(const KZMeshNode &mesh)
{
    return mesh.hasSelection(false, false, true);
}

// Stops at the first match and skips empty slots; a hidden quad counts too, since only the
// Selected flag is tested.
bool hasSelectedQuad(const KZMeshNode &mesh)
{
    for (const KZFace *face : mesh.faces()) {
        if (face && face->cornerCount == 4 && (face->flags & KZFace::Selected))
            return true;
    }
    return false;
}

} // namespace kzselcom
