#pragma once

#include "scene/kzundocommand.h"

class KZGraphicsScene;

// "Delete Block": takes a node's block out of the schematic; undo restores the schematic as it was
// when the command was made. The schematic view is not built yet: there is no scene and no block,
// so the command changes nothing (it is pushed so that a node deletion already holds the steps a
// schematic will need).
class deleteBlockCommand : public KZUndoCommand
{
public:
    deleteBlockCommand(KZGraphicsScene *scene, KZNode *node);
    ~deleteBlockCommand() override;
    void redo() override;
    void undo() override;

private:
    KZGraphicsScene *m_scene = nullptr;  // not owned; null while there is no schematic
    quint64 m_node = 0;
};
