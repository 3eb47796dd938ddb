#include "kztest.h"
#include "kzmetatypes.h"

#include "kzeditfixture.h"

#include "edit/kzeditbevel.h"

#include <QUndoStack>

#include <functional>
#include <memory>
#include <utility>

using zvm::Vector3;

namespace {

using EdgeList = QVector<QPair<int, int>>;
using PointList = QVector<Vector3>;

} // namespace

Q_DECLARE_METATYPE(EdgeList)

class tst_KZEditBevel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void bevel_data();
    void bevel();
    void refused_data();
    void refused();
    void lockedMeshIsLeftOut();

private:
    std::unique_ptr<kzedittest::EditDocument> m_doc;
};

void tst_KZEditBevel::init()
{
    m_doc = std::make_unique<kzedittest::EditDocument>();
}

void tst_KZEditBevel::cleanup()
{
    m_doc.reset();
}

void tst_KZEditBevel::bevel_data()
{
    QTest::addColumn<MeshMaker>("make");
    QTest::addColumn<EdgeList>("selected");
    QTest::addColumn<float>("amount");
    QTest::addColumn<int>("collected");
    QTest::addColumn<int>("vertices");
    QTest::addColumn<int>("faces");
    QTest::addColumn<PointList>("made");

    // Both faces narrow along their sides, a quad joins them; the side faces keep the old corners.
    QTest::newRow("cube edge") << MeshMaker([] { return kzmesh::cube(); }) << EdgeList{{2, 3}} << 0.2f << 1 << 12 << 7
                               << PointList{{-1, 0.8f, -1}, {1, 0.8f, -1}, {-1, 1, -0.8f}, {1, 1, -0.8f}};
    // Two edges of one quad meet: its corner moves to the crossing of the slid sides.
    QTest::newRow("inset corner") << MeshMaker([] { return kzmesh::grid(2); }) << EdgeList{{1, 4}, {3, 4}} << 0.2f << 2
                                  << 9 + 7 << 6 << PointList{{0.8f, 0.8f, 0}};
    // Two edges in a line share the slid points along the side between them.
    QTest::newRow("shared slid points") << MeshMaker([] { return kzmesh::grid(2); }) << EdgeList{{1, 4}, {4, 7}}
                                        << 0.2f << 2 << 9 + 6 << 6 << PointList{{0.8f, 1, 0}, {1.2f, 1, 0}};
    // An edge on the border has one face: nothing to bevel there, the inner edge bevels alone.
    QTest::newRow("border edge skipped") << MeshMaker([] { return kzmesh::grid(2); }) << EdgeList{{0, 1}, {1, 4}}
                                         << 0.25f << 1 << 9 + 4 << 5 << PointList{{0.75f, 0, 0}, {1.25f, 1, 0}};
}

// The bevel's counts, the new corners, one "Bevel" step and an undo that restores the mesh, its
// selection and weights exactly.
void tst_KZEditBevel::bevel()
{
    QFETCH(MeshMaker, make);
    QFETCH(EdgeList, selected);
    QFETCH(float, amount);
    QFETCH(int, collected);
    QFETCH(int, vertices);
    QFETCH(int, faces);
    QFETCH(PointList, made);
    KZMeshNode *mesh = m_doc->mesh(*make());
    for (const auto &pair : selected)
        kzedittest::selectEdge(mesh, pair.first, pair.second, 0.5f);
    const QStringList before = kzedittest::picture(mesh);

    std::vector<KZBevelGroup> groups = kzedit::collectBevelEdges({mesh});
    QCOMPARE(int(groups.size()), 1);
    QCOMPARE(int(groups.front().edges.size()), collected);
    kzedit::setBevelAmount(groups, amount);
    QCOMPARE(kzedittest::picture(mesh), before);
    const int start = m_doc->steps();
    QVERIFY(kzedit::bevel(m_doc->solution.get(), groups));
    QVERIFY(groups.empty());
    QCOMPARE(m_doc->steps(), start + 1);
    QCOMPARE(m_doc->stack()->undoText(), QStringLiteral("Bevel"));
    QCOMPARE(kzmesh::liveVertexCount(mesh), vertices);
    QCOMPARE(kzmesh::liveFaceCount(mesh), faces);
    for (const Vector3 &p : made)
        QCOMPARE(kzedittest::verticesAt(mesh, p).size(), 1);
    const QStringList after = kzedittest::picture(mesh);

    m_doc->stack()->undo();
    QCOMPARE(kzedittest::picture(mesh), before);
    m_doc->stack()->redo();
    QCOMPARE(kzedittest::picture(mesh), after);
}

void tst_KZEditBevel::refused_data()
{
    QTest::addColumn<MeshMaker>("make");
    QTest::addColumn<EdgeList>("selected");

    QTest::newRow("nothing selected") << MeshMaker([] { return kzmesh::cube(); }) << EdgeList{};
    QTest::newRow("border edge only") << MeshMaker([] { return kzmesh::grid(2); }) << EdgeList{{0, 1}};
    QTest::newRow("edge of one quad") << MeshMaker([] { return kzmesh::quad(); }) << EdgeList{{0, 1}};
}

// No edge to bevel: refused, no step, the mesh untouched.
void tst_KZEditBevel::refused()
{
    QFETCH(MeshMaker, make);
    QFETCH(EdgeList, selected);
    KZMeshNode *mesh = m_doc->mesh(*make());
    for (const auto &pair : selected)
        kzedittest::selectEdge(mesh, pair.first, pair.second);
    const QStringList before = kzedittest::picture(mesh);
    std::vector<KZBevelGroup> groups = kzedit::collectBevelEdges({mesh});
    kzedit::setBevelAmount(groups, 0.2f);
    QVERIFY(!kzedit::bevel(m_doc->solution.get(), groups));
    QCOMPARE(m_doc->steps(), 0);
    QCOMPARE(kzedittest::picture(mesh), before);

    std::vector<KZBevelGroup> none;
    QVERIFY(!kzedit::bevel(m_doc->solution.get(), none));
    QCOMPARE(m_doc->steps(), 0);
}

void tst_KZEditBevel::lockedMeshIsLeftOut()
{
    KZMeshNode *mesh = m_doc->mesh(*kzmesh::cube());
    kzedittest::selectEdge(mesh, 2, 3);
    mesh->setLocked(true);
    QVERIFY(kzedit::collectBevelEdges({mesh, nullptr}).empty());
}

KZ_TEST(tst_KZEditBevel)
#include "tst_kzeditbevel.moc"
