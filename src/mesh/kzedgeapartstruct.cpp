// Chains of edges: linking a set of edges end to end.

#include "mesh/kzedgeapartstruct.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzmeshslots.h"

#include <QDebug>
#include <QSet>
#include <QVector>

#include <utility>

namespace {

// The other end of the edge when it has v as an end, else -1.
qint64 otherEnd(const KZEdge *edge, quint32 v)
{
    if (edge->lower == v)
        return edge->higher;
    if (edge->higher == v)
        return edge->lower;
    return -1;
}

} // namespace

KZEdgeApartStruct::KZEdgeApartStruct(KZMeshNode *mesh)
    : mesh(mesh)
{
}

KZEdgeApartStruct::~KZEdgeApartStruct()
{
    qDeleteAll(links);
}

void KZEdgeApartStruct::addEdge(KZEdge *edge)
{
    if (!edge || !mesh || edges.contains(edge))
        return;
    if (!kzmeshslots::vertexExists(mesh, edge->lower) || !kzmeshslots::vertexExists(mesh, edge->higher))
        return;
    edges.append(edge);
}

void KZEdgeApartStruct::build()
{
    // One link per distinct end vertex, in the order the ends first appear.
    QVector<quint32> vertices;
    QSet<quint32> seen;
    for (const KZEdge *edge : qAsConst(edges)) {
        for (quint32 v : {edge->lower, edge->higher}) {
            if (seen.contains(v))
                continue;
            seen.insert(v);
            vertices.append(v);
            auto *link = new KZEdgeApartLink;
            link->vertex = qint32(v);
            linksByVertex.insert(v, link);
            links.append(link);
        }
    }

    // Each vertex keeps its first two distinct neighbours in input order.
    for (quint32 v : qAsConst(vertices)) {
        KZEdgeApartLink *link = linksByVertex.value(v);
        if (!link->prev) {
            for (const KZEdge *edge : qAsConst(edges)) {
                const qint64 other = otherEnd(edge, v);
                if (other >= 0 && quint32(other) != v) {
                    link->prev = linksByVertex.value(quint32(other));
                    break;
                }
            }
        }
        if (!link->next) {
            for (const KZEdge *edge : qAsConst(edges)) {
                const qint64 other = otherEnd(edge, v);
                if (other >= 0 && quint32(other) != v
                    && !(link->prev && qint64(link->prev->vertex) == other)) {
                    link->next = linksByVertex.value(quint32(other));
                    break;
                }
            }
        }
    }

    for (const KZEdgeApartLink *link : qAsConst(links)) {
        if ((link->prev && link->prev->prev == link->prev) || (link->next && link->next->next == link->next))
            qDebug("KZEdgeApartStruct fault");
    }

    // Gathering: each walk starts at an open end when one is left, and follows prev before next.
    QList<KZEdgeApartLink *> remaining = links;
    while (!remaining.isEmpty()) {
        KZEdgeApartLink *current = remaining.first();
        for (KZEdgeApartLink *link : qAsConst(remaining)) {
            if (!link->prev || !link->next) {
                current = link;
                break;
            }
        }
        KZEdgeApartChain chain;
        while (current) {
            chain.links.append(current);
            remaining.removeOne(current);
            if (current->prev && remaining.contains(current->prev))
                current = current->prev;
            else if (current->next && remaining.contains(current->next))
                current = current->next;
            else
                current = nullptr;
        }
        chains.append(chain);
    }

    for (KZEdgeApartChain &chain : chains) {
        chain.closed = true;
        chain.head = chain.links.first();
        for (KZEdgeApartLink *link : qAsConst(chain.links)) {
            if (!link->prev || !link->next) {
                chain.head = link;
                chain.closed = false;
                break;
            }
        }
    }

    // Ordering: from the head along prev, turning each link so that its prev points onwards and
    // its next back.
    for (KZEdgeApartChain &chain : chains) {
        KZEdgeApartLink *head = chain.head;
        if (!head->prev) {
            head->prev = head->next;
            head->next = nullptr;
        }
        QList<KZEdgeApartLink *> rest = chain.links;
        rest.removeOne(head);
        chain.links = {head};
        KZEdgeApartLink *current = head;
        while (current->prev && rest.contains(current->prev)) {
            KZEdgeApartLink *link = current->prev;
            if (link->next != current)
                std::swap(link->prev, link->next);
            rest.removeOne(link);
            chain.links.append(link);
            current = link;
        }
    }
}
