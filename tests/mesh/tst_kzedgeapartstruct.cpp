#include "kztest.h"

#include "kzmeshfixtures.h"

#include "mesh/kzedgeapartstruct.h"

#include <algorithm>

using namespace kzmesh;

namespace {

// A chain written from a fixed end and in a fixed direction: an open chain from its smaller end
// vertex, "0-1-2"; a ring from its smallest vertex towards the smaller neighbour, "(0-1-5-4)".
QString canonical(const KZEdgeApartChain &chain)
{
    QList<int> v;
    for (const KZEdgeApartLink *link : chain.links)
        v << link->vertex;
    if (!chain.closed) {
        if (v.first() > v.last())
            std::reverse(v.begin(), v.end());
    } else {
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
        QCOMPARE(l.first()->next, static_cast<KZEdgeApartLink *>(nullptr));
        QCOMPARE(l.last()->prev, static_cast<KZEdgeApartLink *>(nullptr));
    }
}

void addEdges(KZEdgeApartStruct &chains, KZMeshNode *mesh, const QString &pairs)
{
    for (const QString &pair : pairs.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        KZEdge *edge = mesh->findEdge(pair.section('-', 0, 0).toInt(), pair.section('-', 1, 1).toInt());
        QVERIFY2(edge, qPrintable(pair));
        chains.addEdge(edge);
    }
}

} // namespace

class tst_KZEdgeApartStruct : public QObject
{
    Q_OBJECT
private slots:
    void build_data();
    void build();
    void branchLeavesOneEndAlone();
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
    const KZEdgeApartChain &through = apart.chains.at(apart.chains.at(0).links.size() == 3 ? 0 : 1);
    const KZEdgeApartChain &alone = apart.chains.at(apart.chains.at(0).links.size() == 3 ? 1 : 0);
    QCOMPARE(through.links.size(), 3);
    QCOMPARE(through.links.at(1)->vertex, 5);
    QVERIFY(!through.closed);
    verifyOrientation(through);
    QCOMPARE(alone.links.size(), 1);
    QVERIFY(!alone.closed);
    QCOMPARE(alone.links.first()->prev, apart.linksByVertex.value(5));
    QStringList ends{QString::number(through.links.first()->vertex), QString::number(through.links.last()->vertex),
                     QString::number(alone.links.first()->vertex)};
    ends.sort();
    QCOMPARE(ends, (QStringList{"1", "4", "6"}));
}

KZ_TEST(tst_KZEdgeApartStruct)
#include "tst_kzedgeapartstruct.moc"
