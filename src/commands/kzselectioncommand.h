#pragma once

#include <QAction>
#include <QList>

class KZMeshNode;
class QKeySequence;

// The commands of the Selection menu, which edit or walk the selected vertices, edges and faces of
// the selected meshes. Every command works on each selected, unlocked mesh of the node tree on its
// own, tests what it needs before it changes anything (a level-4 notice and nothing else when it
// is missing) and makes its changes as one undo step titled with its menu text.
class KZSelectionCommand : public QAction
{
    Q_OBJECT
public:
    explicit KZSelectionCommand(QObject *parent);
};

namespace kzselcom {

// Text (translated with the object name as context), object name and default key of a command.
void setUp(QAction *command, const char *objectName, const char *text, const QKeySequence &key);

// The node tree's meshes that are selected and not locked, in tree order.
QList<KZMeshNode *> targetMeshes();

// The level-4 notice, translated in the context of the command's class.
void notice(const char *context, const char *text);
// The element notices by kind.
void vertexNotFound(const char *context);
void edgeNotFound(const char *context);
void faceNotFound(const char *context);

// Whether an occupied slot holds a selected element (the edge table as it stands).
bool hasSelectedVertex(const KZMeshNode &mesh);
bool hasSelectedEdge(const KZMeshNode &mesh);
bool hasSelectedFace(const KZMeshNode &mesh);
// A selected face with four corners.
bool hasSelectedQuad(const KZMeshNode &mesh);

// The meshes of the list that pass the test.
template <typename Test>
QList<KZMeshNode *> meshesWith(const QList<KZMeshNode *> &meshes, Test test)
{
    QList<KZMeshNode *> out;
    for (KZMeshNode *mesh : meshes) {
        if (test(*mesh))
            out.append(mesh);
    }
    return out;
}

} // namespace kzselcom
