#include "undo/kzschematiccommands.h"

#include "scene/kznode.h"

#include <QObject>

deleteBlockCommand::deleteBlockCommand(KZGraphicsScene *scene, KZNode *node)
    : m_scene(scene)
    , m_node(node ? node->handle() : 0)
{
    setText(QObject::tr("Delete Block"));
    setTargetNode(node);
}

deleteBlockCommand::~deleteBlockCommand() = default;

void deleteBlockCommand::redo()
{
    countRedo();
}

void deleteBlockCommand::undo()
{
    countUndo();
}
