// The shortest vertex path: A* over the vertex graph.

#include "mesh/kzmeshpath.h"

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
    // Each node's state lives in the node (a hash of states cost more than the search itself);
    // the nodes reached are listed so that their states go back to 0 however the search ends.
    enum : quint8 { Open = 1, Closed = 2 };
    std::vector<AStarNode *> reached;
    struct Reset
    {
        std::vector<AStarNode *> &nodes;
        ~Reset()
        {
            for (AStarNode *node : nodes)
                node->searchState = 0;
        }
    } reset{reached};
    quint64 order = 0;
    const auto push = [&](AStarNode *node) {
        if (node->searchState == 0)
            reached.push_back(node);
        node->searchState = Open;
        open.push({node->g + node->h, order++, node});
    };
    push(start);

    while (!open.empty()) {
        const Entry top = open.top();
        open.pop();
        AStarNode *current = top.node;
        if (current->searchState != Open || top.total != current->g + current->h)
            continue;

        if (current == goal) {
            // Parents only ever move to strictly cheaper routes, so they form a tree; the bound
            // merely keeps a corrupt graph from looping.
            int steps = int(reached.size());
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
            const quint8 seen = n->searchState;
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
        current->searchState = Closed;
    }
    // Unreachable goal: reported as a failure, the path left untouched.
    return false;
}
