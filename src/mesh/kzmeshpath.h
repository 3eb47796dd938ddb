#pragma once

#include <QList>
#include <QtGlobal>

// One node of the vertex graph the shortest-path search walks: one per mesh vertex, held by the
// caller in an array whose elements must not move during a search. Both ends of every mesh edge
// list each other as neighbours.
struct AStarNode
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float g = 0.0f;  // cost of the best known route from the start
    float h = 0.0f;  // estimate of the remaining cost: the straight distance to the goal
    AStarNode *parent = nullptr;  // the node this one was reached from; not owned
    qint32 vertex = -1;
    quint8 onPath = 0;  // set to 1 on every node of a found path; never reset by the search
    quint8 spare = 0;   // the caller's; the search does not touch it
    quint8 searchState = 0;  // the search's own (open or closed); back to 0 when a search ends
    QList<AStarNode *> neighbours;  // not owned
};

// A* search over AStarNode graphs: the cost of a step is the 3D distance between the two nodes,
// the estimate the 3D distance to the goal. The search keeps its state in the nodes.
class AStar
{
public:
    virtual ~AStar();

    // Before every search the caller resets g, h and parent of every node and empties path. On
    // success path runs from start to goal, each of its nodes marked onPath, and the result is
    // true; when the goal cannot be reached path stays as it was and the result is false.
    static bool search(QList<AStarNode *> &path, AStarNode *start, AStarNode *goal);
    // g = parent's g plus the distance to the parent (when there is a parent); h = the distance
    // to the goal.
    static void updateCost(AStarNode *node, const AStarNode *goal);
};
