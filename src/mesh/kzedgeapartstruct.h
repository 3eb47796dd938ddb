#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QtGlobal>

class KZEdge;
class KZMeshNode;

// One vertex of the edges given to a KZEdgeApartStruct. After the build, prev points to the
// following link of its chain and next to the preceding one.
struct KZEdgeApartLink
{
    KZEdgeApartLink *prev = nullptr;  // not owned
    KZEdgeApartLink *next = nullptr;  // not owned
    qint32 vertex = -1;
    qint32 mark = -1;  // free for the callers; the build leaves it at -1
};

// One run of edges: its links in order from one end to the other (for a ring from its first
// link round), head the first link, closed true for a ring.
struct KZEdgeApartChain
{
    QList<KZEdgeApartLink *> links;  // owned by the KZEdgeApartStruct
    KZEdgeApartLink *head = nullptr;
    bool closed = false;
};

// Splits a set of edges of one mesh into chains: open runs from one end to the other, and closed
// rings. Callers create one on the stack, add the edges, build once and read chains before the
// object goes (the chains point into its links). At a vertex where more than two edges meet only
// the first two (in the order added) continue its chain. Which end an open chain starts from and
// where a ring starts are not to be relied on.
class KZEdgeApartStruct
{
public:
    explicit KZEdgeApartStruct(KZMeshNode *mesh);
    ~KZEdgeApartStruct();
    KZEdgeApartStruct(const KZEdgeApartStruct &) = delete;
    KZEdgeApartStruct &operator=(const KZEdgeApartStruct &) = delete;

    // Collects the edge unless it is collected already or an end vertex slot of the mesh is empty.
    void addEdge(KZEdge *edge);
    // Links the collected edges into chains; meant to run once.
    void build();

    QList<KZEdge *> edges;  // the input; not owned
    QHash<quint32, KZEdgeApartLink *> linksByVertex;
    QList<KZEdgeApartLink *> links;  // owned, in creation order
    QList<KZEdgeApartChain> chains;
    KZMeshNode *mesh = nullptr;  // not owned

private:
    QSet<const KZEdge *> m_collected;  // the edges of `edges`, for the duplicate check
};
