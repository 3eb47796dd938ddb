/*
 * Tests how KZEdgeApartStruct joins a set of mesh edges into chains of vertices, open or closed.
 * Edges go in through addEdge, build() then makes the chains, and the tests read them from the
 * public lists. The fixed rows compare chains as text in a canonical form, so start and direction
 * do not matter there. The random test compares them unsorted with a slow reference build, where
 * both matter.
 */
#include "kztest.h"

#include "kzmeshfixtures.h"

#include "mesh/kzedgeapartstruct.h"

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

using namespace kzmesh;

namespace {

// A chain written from a fixed end and in a fixed direction: an open chain from its smaller end
// vertex, "0-1-2"; a ring from its smallest vertex towards the smaller neighbour, "(0-1-5-4)".
QString canonical(const KZEdgeApartChain &chain)
{
    QList<int> v;
    for (const KZEdgeApartLink *link : chain.links)
        v << link->vertex;
    // first() and last() need at least one link, so an empty chain must not be passed in.
    if (!chain.closed) {
        if (v.first() > v.last())
            std::reverse(v.begin(), v.end());
    } else {
        // Links 4, 5, 1, 0 rotate to 0, 4, 5, 1; the last, 1, is below 4, so the tail is reversed
        // and the ring reads 0-1-5-4.
        std::rotate(v.begin(), std::min_element(v.begin(), v.end()), v.end());
        if (v.size() > 2 && v.last() < v.at(1))
            std::reverse(v.begin() + 1, v.end());
    }
    QStringList parts;
    for (int i : v)
        parts << QString::number(i);
    const QString text = parts.join(QLatin1Char('-'));
    return chain.closed ? QLatin1Char('(') + text + QLatin1Char(')') : text;
}

// Every link of a chain points onwards through prev and back through next.
void verifyOrientation(const KZEdgeApartChain &chain)
{
    const QList<KZEdgeApartLink *> &l = chain.links;
    QCOMPARE(chain.head, l.first());
    for (int i = 0; i + 1 < l.size(); ++i) {
        QCOMPARE(l.at(i)->prev, l.at(i + 1));
        QCOMPARE(l.at(i + 1)->next, l.at(i));
    }
    if (chain.closed) {
        QCOMPARE(l.last()->prev, l.first());
        QCOMPARE(l.first()->next, l.last());
    } else if (l.size() > 1) {
        // A chain of a single link is exempt from this: after a branch its prev may still lead
        // into another chain.
        QCOMPARE(l.first()->next, static_cast<KZEdgeApartLink *>(nullptr));
        QCOMPARE(l.last()->prev, static_cast<KZEdgeApartLink *>(nullptr));
    }
}

// Takes pairs such as "0-1 1-2". QVERIFY2 returns from this helper only, so an edge that is not
// found fails the test and skips the remaining pairs, while the caller runs on.
void addEdges(KZEdgeApartStruct &chains, KZMeshNode *mesh, const QString &pairs)
{
    for (const QString &pair : pairs.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        KZEdge *edge = mesh->findEdge(pair.section('-', 0, 0).toInt(), pair.section('-', 1, 1).toInt());
        QVERIFY2(edge, qPrintable(pair));
        chains.addEdge(edge);
    }
}

// The chains as first built, with a search of every list at each step: each chain's vertices in
// order, "(...)" around a ring. The reference the linear build must match chain for chain.
QStringList referenceChains(const QList<KZEdge *> &edges)
{
    struct Link
    {
        Link *prev = nullptr;
        Link *next = nullptr;
        quint32 vertex = 0;
    };
    // Owns the links. The other containers hold raw pointers, which stay valid as the vector grows
    // because each link is an allocation of its own.
    std::vector<std::unique_ptr<Link>> owned;
    QHash<quint32, Link *> byVertex;
    QList<Link *> links;
    for (const KZEdge *edge : edges) {
        // Links are listed in order of first appearance, lower end before higher. The searches
        // below start from the front of that list, so it decides the order of the chains.
        for (quint32 v : {edge->lower, edge->higher}) {
            if (byVertex.contains(v))
                continue;
            owned.push_back(std::make_unique<Link>());
            owned.back()->vertex = v;
            byVertex.insert(v, owned.back().get());
            links << owned.back().get();
        }
    }
    // The vertex across the edge from v, or -1 if v is not on it; qint64 keeps -1 apart from the
    // whole quint32 range.
    auto otherEnd = [](const KZEdge *edge, quint32 v) -> qint64 {
        return edge->lower == v ? qint64(edge->higher) : edge->higher == v ? qint64(edge->lower) : -1;
    };
    for (Link *link : links) {
        const quint32 v = link->vertex;
        // The first edge that touches v gives prev. With edges 5-1, 5-4, 5-6, vertex 5 gets prev 1
        // and next 4; 6 finds no place there, though its own prev is 5.
        for (const KZEdge *edge : edges) {
            const qint64 other = otherEnd(edge, v);
            if (other >= 0 && quint32(other) != v) {
                link->prev = byVertex.value(quint32(other));
                break;
            }
        }
        for (const KZEdge *edge : edges) {
            const qint64 other = otherEnd(edge, v);
            // Edges leading to the prev neighbour are passed over, so a repeated edge cannot make
            // next equal to prev.
            if (other >= 0 && quint32(other) != v && !(link->prev && qint64(link->prev->vertex) == other)) {
                link->next = byVertex.value(quint32(other));
                break;
            }
        }
    }
    QList<QList<Link *>> chains;
    QList<Link *> remaining = links;
    while (!remaining.isEmpty()) {
        // A link with a free side is preferred, so that an open run is entered at an end; failing
        // that, the first link left is taken.
        Link *current = remaining.first();
        for (Link *link : remaining) {
            if (!link->prev || !link->next) {
                current = link;
                break;
            }
        }
        QList<Link *> chain;
        while (current) {
            chain << current;
            // Taking the link out at once ends the walk on a ring and keeps a link from landing in
            // two chains.
            remaining.removeOne(current);
            current = current->prev && remaining.contains(current->prev)   ? current->prev
                      : current->next && remaining.contains(current->next) ? current->next
                                                                           : nullptr;
        }
        chains << chain;
    }
    QStringList out;
    for (const QList<Link *> &chain : chains) {
        Link *head = chain.first();
        // Stays true only if each link of the chain has both sides set; otherwise the first link
        // with a free side becomes the head.
        bool closed = true;
        for (Link *link : chain) {
            if (!link->prev || !link->next) {
                head = link;
                closed = false;
                break;
            }
        }
        if (!head->prev) {
            head->prev = head->next;
            head->next = nullptr;
        }
        QList<Link *> rest = chain;
        rest.removeOne(head);
        QStringList vertices{QString::number(head->vertex)};
        for (Link *current = head; current->prev && rest.contains(current->prev);) {
            Link *link = current->prev;
            // next must lead back to the link before. In 0-1-2, vertex 1 starts with prev 0 and
            // next 2 and is swapped; vertex 2 starts with prev 1, and after its swap prev is null,
            // which ends the loop.
            if (link->next != current)
                std::swap(link->prev, link->next);
            rest.removeOne(link);
            vertices << QString::number(link->vertex);
            current = link;
        }
        const QString text = vertices.join(QLatin1Char('-'));
        out << (closed ? QLatin1Char('(') + text + QLatin1Char(')') : text);
    }
    return out;
}

} // namespace

class tst_KZEdgeApartStruct : public QObject
{
    Q_OBJECT
private slots:
    void build_data();
    void build();
    void branchLeavesOneEndAlone();
    void matchesReference();
};

// Edges of grid(3): vertex i + 4j at (i, j).
void tst_KZEdgeApartStruct::build_data()
{
    QTest::addColumn<QString>("edges");
    QTest::addColumn<int>("emptyVertex");  // a vertex slot emptied before the edges are added
    QTest::addColumn<int>("collected");
    QTest::addColumn<QStringList>("chains");

    QTest::newRow("square ring") << "0-4 4-5 5-1 1-0" << -1 << 4 << QStringList{"(0-1-5-4)"};
    QTest::newRow("ring of eight") << "4-8 0-1 9-10 1-2 2-6 6-10 8-9 0-4" << -1 << 8
                                   << QStringList{"(0-1-2-6-10-9-8-4)"};
    QTest::newRow("path") << "0-1 1-2 2-3" << -1 << 3 << QStringList{"0-1-2-3"};
    QTest::newRow("path shuffled") << "2-3 0-1 1-2" << -1 << 3 << QStringList{"0-1-2-3"};
    QTest::newRow("two paths") << "0-1 8-9 1-2" << -1 << 3 << QStringList{"0-1-2", "8-9"};
    QTest::newRow("single edge") << "5-6" << -1 << 1 << QStringList{"5-6"};
    // A repeat counts once in either direction: three edges go in, one is collected.
    QTest::newRow("same edge twice") << "0-1 1-0 0-1" << -1 << 1 << QStringList{"0-1"};
    QTest::newRow("missing end vertex") << "0-1 1-2" << 2 << 1 << QStringList{"0-1"};
    QTest::newRow("nothing") << "" << -1 << 0 << QStringList();
}

void tst_KZEdgeApartStruct::build()
{
    QFETCH(QString, edges);
    QFETCH(int, emptyVertex);
    QFETCH(int, collected);
    QFETCH(QStringList, chains);
    auto mesh = grid(3);
    updated(mesh.get());
    if (emptyVertex >= 0) {
        // Done before addEdges, so edge 1-2 must still be found in the mesh but not be collected,
        // which leaves one edge.
        mesh->freeVertexSlot(emptyVertex);
    }
    KZEdgeApartStruct apart(mesh.get());
    addEdges(apart, mesh.get(), edges);
    QCOMPARE(apart.edges.size(), collected);

    apart.build();

    QStringList built;
    for (const KZEdgeApartChain &chain : qAsConst(apart.chains)) {
        verifyOrientation(chain);
        built << canonical(chain);
    }
    // The order of the chains is not tested here; the expected lists are written in sorted order.
    built.sort();
    QCOMPARE(built, chains);
    for (const KZEdgeApartLink *link : qAsConst(apart.links))
        QCOMPARE(link->mark, -1);
}

// Three edges meeting at vertex 5: one chain runs through 5 and two of the ends; the third end
// is a chain of its own whose link still points at 5's.
void tst_KZEdgeApartStruct::branchLeavesOneEndAlone()
{
    auto mesh = grid(3);
    updated(mesh.get());
    KZEdgeApartStruct apart(mesh.get());
    addEdges(apart, mesh.get(), QStringLiteral("5-1 5-4 5-6"));
    apart.build();

    QCOMPARE(apart.chains.size(), 2);
    // Either chain may come first, so the one with three links is picked as the run through 5.
    const KZEdgeApartChain &through = apart.chains.at(apart.chains.at(0).links.size() == 3 ? 0 : 1);
    const KZEdgeApartChain &alone = apart.chains.at(apart.chains.at(0).links.size() == 3 ? 1 : 0);
    QCOMPARE(through.links.size(), 3);
    QCOMPARE(through.links.at(1)->vertex, 5);
    QVERIFY(!through.closed);
    verifyOrientation(through);
    QCOMPARE(alone.links.size(), 1);
    QVERIFY(!alone.closed);
    QCOMPARE(alone.links.first()->prev, apart.linksByVertex.value(5));
    // Which end is left alone is not fixed, only that the three together are 1, 4 and 6.
    QStringList ends{QString::number(through.links.first()->vertex), QString::number(through.links.last()->vertex),
                     QString::number(alone.links.first()->vertex)};
    ends.sort();
    QCOMPARE(ends, (QStringList{"1", "4", "6"}));
}

// Random sets of a grid's edges in random order (branches, rings, runs): the same chains, in the
// same order, each from the same link in the same direction, as the reference build.
void tst_KZEdgeApartStruct::matchesReference()
{
    auto mesh = grid(5);
    updated(mesh.get());
    QList<KZEdge *> all;
    for (KZEdge *edge : mesh->edges())
        all << edge;
    // The fixed seed repeats the same numbers on each run, though std::shuffle may use them
    // differently in another standard library.
    std::mt19937 random(5);
    for (int round = 0; round < 200; ++round) {
        QList<KZEdge *> edges = all;
        std::shuffle(edges.begin(), edges.end(), random);
        // Keeps the first 0 to all of the shuffled edges; the + 1 lets the full set come up too.
        edges = edges.mid(0, int(random() % quint32(edges.size() + 1)));
        KZEdgeApartStruct apart(mesh.get());
        for (KZEdge *edge : edges)
            apart.addEdge(edge);
        apart.build();
        QStringList built;
        for (const KZEdgeApartChain &chain : qAsConst(apart.chains)) {
            QStringList vertices;
            for (const KZEdgeApartLink *link : chain.links)
                vertices << QString::number(link->vertex);
            const QString text = vertices.join(QLatin1Char('-'));
            built << (chain.closed ? QLatin1Char('(') + text + QLatin1Char(')') : text);
        }
        // The reference gets the edges in the order they were added, as that order decides the
        // links. Nothing is sorted or put in canonical form, so chain order, first link and
        // direction must all agree.
        QCOMPARE(built, referenceChains(edges));
    }
}

KZ_TEST(tst_KZEdgeApartStruct)
#include "tst_kzedgeapartstruct.moc"
