// Chains of edges: linking a set of edges end to end.

#include "mesh/kzedgeapartstruct.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzmeshslots.h"

#include <QDebug>
#include <QSet>
#include <QVector>

#include <utility>
#include <vector>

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
    if (!edge || !mesh || m_collected.contains(edge))
        return;
    if (!kzmeshslots::vertexExists(mesh, edge->lower) || !kzmeshslots::vertexExists(mesh, edge->higher))
        return;
    m_collected.insert(edge);
    edges.append(edge);
}

void KZEdgeApartStruct::build()
{
    // One link per distinct end vertex, in the order the ends first appear.
    for (const KZEdge *edge : qAsConst(edges)) {
        for (quint32 v : {edge->lower, edge->higher}) {
            if (linksByVertex.contains(v))
                continue;
            auto *link = new KZEdgeApartLink;
            link->vertex = qint32(v);
            linksByVertex.insert(v, link);
            links.append(link);
        }
    }

    // Each vertex keeps its first two distinct neighbours in input order: prev the first, next the
    // first after it that is another vertex (edges are distinct pairs, and an edge from a vertex to
    // itself leads nowhere).
    for (const KZEdge *edge : qAsConst(edges)) {
        if (edge->lower == edge->higher)
            continue;
        KZEdgeApartLink *lower = linksByVertex.value(edge->lower);
        KZEdgeApartLink *higher = linksByVertex.value(edge->higher);
        for (const auto &end : {std::make_pair(lower, higher), std::make_pair(higher, lower)}) {
            KZEdgeApartLink *link = end.first;
            if (!link->prev)
                link->prev = end.second;
            else if (!link->next && link->prev != end.second)
                link->next = end.second;
        }
    }

    for (const KZEdgeApartLink *link : qAsConst(links)) {
        if ((link->prev && link->prev->prev == link->prev) || (link->next && link->next->next == link->next))
            qDebug("KZEdgeApartStruct fault");
    }

    // Gathering: each walk starts at the first link left with an open end when there is one, else
    // at the first link left, and follows prev before next. The links left keep their creation
    // order, so two cursors that only move forwards find both firsts.
    const int count = links.size();
    QHash<const KZEdgeApartLink *, int> order;
    order.reserve(count);
    for (int i = 0; i < count; ++i)
        order.insert(links.at(i), i);
    std::vector<char> taken(size_t(count), 0);
    auto isLeft = [&](const KZEdgeApartLink *link) { return link && !taken[size_t(order.value(link))]; };
    int firstLeft = 0;
    int firstOpen = 0;
    for (int gathered = 0; gathered < count;) {
        while (firstLeft < count && taken[size_t(firstLeft)])
            ++firstLeft;
        while (firstOpen < count
               && (taken[size_t(firstOpen)] || (links.at(firstOpen)->prev && links.at(firstOpen)->next)))
            ++firstOpen;
        KZEdgeApartLink *current = links.at(firstOpen < count ? firstOpen : firstLeft);
        KZEdgeApartChain chain;
        while (current) {
            chain.links.append(current);
            taken[size_t(order.value(current))] = 1;
            ++gathered;
            if (isLeft(current->prev))
                current = current->prev;
            else if (isLeft(current->next))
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
    // its next back. Only the chain's own links not yet placed are followed.
    std::vector<char> rest(size_t(count), 0);
    for (KZEdgeApartChain &chain : chains) {
        KZEdgeApartLink *head = chain.head;
        if (!head->prev) {
            head->prev = head->next;
            head->next = nullptr;
        }
        for (const KZEdgeApartLink *link : qAsConst(chain.links))
            rest[size_t(order.value(link))] = link != head;
        const QList<KZEdgeApartLink *> gathered = chain.links;
        chain.links = {head};
        KZEdgeApartLink *current = head;
        while (current->prev && rest[size_t(order.value(current->prev))]) {
            KZEdgeApartLink *link = current->prev;
            if (link->next != current)
                std::swap(link->prev, link->next);
            rest[size_t(order.value(link))] = 0;
            chain.links.append(link);
            current = link;
        }
        for (const KZEdgeApartLink *link : gathered)
            rest[size_t(order.value(link))] = 0;
    }
}
