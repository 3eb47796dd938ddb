// The shortest vertex path: A* over the vertex graph.

#include "mesh/kzmeshpath.h"

#include <QSet>

#include <cmath>
#include <limits>

namespace {

float distance(const AStarNode *a, const AStarNode *b)
{
    const float dx = a->x - b->x;
    const float dy = a->y - b->y;
    const float dz = a->z - b->z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace

AStar::~AStar() = default;

void AStar::updateCost(AStarNode *node, const AStarNode *goal)
{
    if (node->parent)
        node->g = distance(node, node->parent) + node->parent->g;
    node->h = distance(goal, node);
}

bool AStar::search(QList<AStarNode *> &path, AStarNode *start, AStarNode *goal)
{
    if (!start || !goal)
        return false;
    start->parent = nullptr;
    updateCost(start, goal);
    QSet<AStarNode *> open{start};
    QSet<AStarNode *> closed;

    while (!open.isEmpty()) {
        // The whole open set is scanned; the first node met wins among equal totals.
        AStarNode *current = nullptr;
        float best = std::numeric_limits<float>::max();
        for (AStarNode *node : qAsConst(open)) {
            const float total = node->g + node->h;
            if (total < best) {
                best = total;
                current = node;
            }
        }
        if (!current)
            return false;

        if (current == goal) {
            // Parents only ever move to strictly cheaper routes, so they form a tree; the bound
            // merely keeps a corrupt graph from looping.
            int steps = closed.size() + open.size();
            for (AStarNode *node = goal; node && steps >= 0; node = node->parent, --steps) {
                node->onPath = 1;
                path.prepend(node);
                if (node == start)
                    break;
            }
            return true;
        }

        for (AStarNode *n : qAsConst(current->neighbours)) {
            const float d = distance(n, current);
            const float t = d + current->g + n->h;
            if (open.contains(n)) {
                if (t < n->g + n->h) {
                    n->parent = current;
                    n->g = d + current->g;
                    n->h = distance(goal, n);
                }
            } else if (closed.contains(n)) {
                if (t < n->g + n->h) {
                    n->parent = current;
                    updateCost(n, goal);
                    closed.remove(n);
                    open.insert(n);
                }
            } else {
                n->parent = current;
                n->g = d + current->g;
                n->h = distance(goal, n);
                open.insert(n);
            }
        }
        open.remove(current);
        closed.insert(current);
    }
    // Unreachable goal: reported as a failure, the path left untouched.
    return false;
}
