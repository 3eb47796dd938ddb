// The shortest vertex path: A* over the vertex graph.

#include "mesh/kzmeshpath.h"

#include <QHash>

#include <queue>
#include <vector>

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

    // The open set is a heap ordered by total cost, earlier entries first among equal totals. A
    // node whose cost drops is pushed again; entries that no longer match their node's total, or
    // whose node left the open set, are skipped when they come up.
    struct Entry
    {
        float total;
        quint64 order;
        AStarNode *node;
    };
    const auto later = [](const Entry &a, const Entry &b) {
        return a.total > b.total || (a.total == b.total && a.order > b.order);
    };
    std::priority_queue<Entry, std::vector<Entry>, decltype(later)> open(later);
    enum : quint8 { Open = 1, Closed = 2 };
    QHash<AStarNode *, quint8> state;
    quint64 order = 0;
    const auto push = [&](AStarNode *node) {
        state[node] = Open;
        open.push({node->g + node->h, order++, node});
    };
    push(start);

    while (!open.empty()) {
        const Entry top = open.top();
        open.pop();
        AStarNode *current = top.node;
        if (state.value(current) != Open || top.total != current->g + current->h)
            continue;

        if (current == goal) {
            // Parents only ever move to strictly cheaper routes, so they form a tree; the bound
            // merely keeps a corrupt graph from looping.
            int steps = state.size();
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
            const quint8 seen = state.value(n);
            if (seen == Open) {
                if (t < n->g + n->h) {
                    n->parent = current;
                    n->g = d + current->g;
                    n->h = distance(goal, n);
                    push(n);
                }
            } else if (seen == Closed) {
                if (t < n->g + n->h) {
                    n->parent = current;
                    updateCost(n, goal);
                    push(n);
                }
            } else {
                n->parent = current;
                n->g = d + current->g;
                n->h = distance(goal, n);
                push(n);
            }
        }
        state[current] = Closed;
    }
    // Unreachable goal: reported as a failure, the path left untouched.
    return false;
}
