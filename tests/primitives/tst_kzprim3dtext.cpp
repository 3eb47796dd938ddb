#include "kzmessagecatcher.h"
#include "kztest.h"
#include "kzprimfixtures.h"
#include "kzscenefixture.h"

#include "app/kzallocationcheck.h"
#include "mesh/kzmeshrecords.h"
#include "primitives/kzprim3dtextnode.h"
#include "primitives/kzprimsvgnode.h"
#include "scene/kznodetype.h"

#include <QAction>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHash>
#include <QPainterPath>

#include <cmath>
#include <numeric>

using namespace kzprim;

namespace {

const QString kFamily = QStringLiteral("DejaVu Sans");

QFont dejaVu(int pixelSize = 20)
{
    QFont font(kFamily);
    font.setPixelSize(pixelSize);
    return font;
}

struct Extent
{
    zvm::Vector3 min{1e30f, 1e30f, 1e30f};
    zvm::Vector3 max{-1e30f, -1e30f, -1e30f};
};

Extent extentOf(const KZMeshNode *mesh)
{
    Extent e;
    for (const zvm::Vector3 &p : positions(mesh)) {
        e.min = zvm::Vector3(std::min(e.min.x, p.x), std::min(e.min.y, p.y), std::min(e.min.z, p.z));
        e.max = zvm::Vector3(std::max(e.max.x, p.x), std::max(e.max.y, p.y), std::max(e.max.z, p.z));
    }
    return e;
}

// Every edge lies on exactly two faces (pinched: on an even number of faces, where two pieces of
// the solid touch along an edge); the first edge that does not, or an empty text.
QString openEdge(KZMeshNode *mesh, bool pinched = false)
{
    mesh->rebuildEdges();
    for (const KZEdge *edge : mesh->edges())
        if (pinched ? edge->faces.size() % 2 != 0 || edge->faces.size() == 0 : edge->faces.size() != 2)
            return QStringLiteral("edge %1-%2 on %3 faces").arg(edge->lower).arg(edge->higher).arg(edge->faces.size());
    return QString();
}

bool onPlane(const KZMeshNode *mesh, int f, float z)
{
    const KZFace *face = mesh->faceAt(f);
    for (int c = 0; c < face->cornerCount; ++c)
        if (std::fabs(mesh->vertexAt(face->vertexIndices[c])->position.z - z) > 1e-4f)
            return false;
    return true;
}

// The edges of the z = 0 cap that belong to one cap triangle only (the outline), as vertex pairs.
QList<QPair<int, int>> outlineEdges(const KZMeshNode *mesh)
{
    QHash<quint64, int> use;
    for (int f = 0; f < mesh->faceCount(); ++f) {
        const KZFace *face = mesh->faceAt(f);
        if (face->cornerCount != 3 || !onPlane(mesh, f, 0.0f))
            continue;
        for (int c = 0; c < 3; ++c)
            ++use[KZEdge::makeKey(face->vertexIndices[c], face->vertexIndices[(c + 1) % 3])];
    }
    QList<QPair<int, int>> edges;
    for (auto it = use.cbegin(); it != use.cend(); ++it)
        if (it.value() == 1)
            edges.append({KZEdge::lowerOfKey(it.key()), KZEdge::higherOfKey(it.key())});
    return edges;
}

// The number of separate loops the outline edges form.
int loopCount(const QList<QPair<int, int>> &edges, int vertices)
{
    QVector<int> parent(vertices);
    std::iota(parent.begin(), parent.end(), 0);
    std::function<int(int)> root = [&](int v) { return parent[v] == v ? v : parent[v] = root(parent[v]); };
    QSet<int> used;
    for (const auto &e : edges) {
        parent[root(e.first)] = root(e.second);
        used << e.first << e.second;
    }
    QSet<int> roots;
    for (int v : used)
        roots << root(v);
    return roots.size();
}

double capArea(const KZMeshNode *mesh)
{
    double area = 0.0;
    for (int f = 0; f < mesh->faceCount(); ++f)
        if (mesh->faceAt(f)->cornerCount == 3 && onPlane(mesh, f, 0.0f))
            area += 0.5 * double(windingNormal(mesh, f).length());
    return area;
}

std::unique_ptr<KZPrim3DTextNode> textNode(const QString &text, int alignment = 1, int pixelSize = 20)
{
    auto node = std::make_unique<KZPrim3DTextNode>();
    node->setParameters(text, dejaVu(pixelSize), 5.0f, alignment);
    return node;
}

} // namespace

class tst_KZPrim3DText : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The geometry is measured with one installed font (scripts/install-deps.sh installs it).
        QVERIFY2(QFontInfo(dejaVu()).family() == kFamily, "the font DejaVu Sans is not installed");
        QGuiApplication::setFont(QFont(kFamily));
    }

    // The default node: the word "3DText" from x = 0 to the right, 50 units per line height, 5
    // deep, a closed solid whose z = 0 cap faces -z.
    void defaultNode()
    {
        KZPrim3DTextNode node;
        QCOMPARE(int(node.nodeType()), int(N_PTEXT));
        QCOMPARE(node.name(), QStringLiteral("3DText"));
        QCOMPARE(node.text(), QStringLiteral("3DText"));
        QCOMPARE(node.depth(), 5.0f);
        QCOMPARE(node.alignment(), 1);
        QCOMPARE(node.font().pixelSize(), 20);
        KZMeshNode *mesh = node.outputMesh();
        QCOMPARE(mesh->smoothAngle(), 45.0f);

        QPainterPath path;
        path.addText(0, 0, node.font(), node.text());
        const QRectF box = path.boundingRect();
        const double unit = 50.0 / KZPrim3DTextNode::lineHeight(node.font());
        const Extent e = extentOf(mesh);
        QVERIFY(e.min.x >= 0.0f);
        QVERIFY(std::fabs(e.max.x - box.right() * unit) < 0.01);
        QVERIFY(std::fabs(e.max.y + box.top() * unit) < 0.01);
        QVERIFY(std::fabs(e.min.y + box.bottom() * unit) < 0.01);
        QCOMPARE(e.min.z, 0.0f);
        QCOMPARE(e.max.z, 5.0f);

        QCOMPARE(openEdge(mesh), QString());
        int n = 0;
        for (const zvm::Vector3 &p : positions(mesh))
            n += p.z == 0.0f ? 1 : 0;
        int F = 0;
        for (int f = 0; f < mesh->faceCount(); ++f) {
            if (mesh->faceAt(f)->cornerCount != 3)
                continue;
            const bool front = onPlane(mesh, f, 0.0f);
            F += front ? 1 : 0;
            // The winding points into the solid: +z on the front cap, -z on the back cap
            // (triangles of three points in a row have no direction).
            const float z = windingNormal(mesh, f).z;
            if (std::fabs(z) > 1e-6f)
                QVERIFY2(front ? z > 0.0f : z < 0.0f, qPrintable(QStringLiteral("face %1: %2").arg(f).arg(z)));
        }
        QVERIFY(F > 0);
        // Triangles of three points in a row leave no undefined normal behind.
        mesh->update(KZMeshNode::DirtyAll);
        for (int f = 0; f < mesh->faceCount(); ++f)
            for (int c = 0; c < mesh->faceAt(f)->cornerCount; ++c) {
                const zvm::Vector3 &normal = mesh->faceAt(f)->normals[c];
                QVERIFY2(std::isfinite(normal.x) && std::isfinite(normal.y) && std::isfinite(normal.z),
                         qPrintable(QString::number(f)));
            }
        QCOMPARE(mesh->vertexCount(), 2 * n);
        QCOMPARE(countFaces(mesh, 3), 2 * F);
        QCOMPARE(countFaces(mesh, 4), outlineEdges(mesh).size());
    }

    void alignment_data()
    {
        QTest::addColumn<int>("alignment");
        QTest::addColumn<double>("shift");  // of the left-aligned text's width
        QTest::newRow("left 1") << 1 << 0.0;
        QTest::newRow("right 2 ends at 0") << 2 << 1.0;
        QTest::newRow("center 4") << 4 << 0.5;
        QTest::newRow("3 aligns left") << 3 << 0.0;
        QTest::newRow("0 aligns left") << 0 << 0.0;
    }
    void alignment()
    {
        QFETCH(int, alignment);
        QFETCH(double, shift);
        auto left = textNode(QStringLiteral("Wide"));
        auto node = textNode(QStringLiteral("Wide"), alignment);
        const QList<zvm::Vector3> a = positions(left->outputMesh());
        const QList<zvm::Vector3> b = positions(node->outputMesh());
        QCOMPARE(b.size(), a.size());
        const float W = extentOf(left->outputMesh()).max.x;
        for (int i = 0; i < a.size(); ++i)
            QVERIFY2(std::fabs(b[i].x - (a[i].x - float(shift) * W)) < 1e-4f, qPrintable(str(b[i])));
    }

    // Odd winding: the hole of an "O" stays open and both outlines get side walls.
    void holeStaysOpen()
    {
        auto node = textNode(QStringLiteral("O"));
        KZMeshNode *mesh = node->outputMesh();
        QCOMPARE(openEdge(mesh), QString());
        const QList<QPair<int, int>> outline = outlineEdges(mesh);
        QCOMPARE(loopCount(outline, mesh->vertexCount()), 2);
        QCOMPARE(countFaces(mesh, 4), outline.size());
        // The centre of the letter is on no cap triangle.
        const Extent e = extentOf(mesh);
        const zvm::Vector3 centre((e.min.x + e.max.x) / 2, (e.min.y + e.max.y) / 2, 0.0f);
        for (int f = 0; f < mesh->faceCount(); ++f) {
            if (mesh->faceAt(f)->cornerCount != 3 || !onPlane(mesh, f, 0.0f))
                continue;
            const QList<int> c = corners(mesh, f);
            const zvm::Vector3 p0 = mesh->vertexAt(c[0])->position, p1 = mesh->vertexAt(c[1])->position,
                               p2 = mesh->vertexAt(c[2])->position;
            const float d0 = (p1 - p0).cross(centre - p0).z, d1 = (p2 - p1).cross(centre - p1).z,
                        d2 = (p0 - p2).cross(centre - p2).z;
            QVERIFY2(!((d0 > 0 && d1 > 0 && d2 > 0) || (d0 < 0 && d1 < 0 && d2 < 0)), qPrintable(QString::number(f)));
        }
    }

    void segmentSetsFinenessNotSize_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("O") << "O";
        QTest::newRow("3DText") << "3DText";
    }
    // Doubling "Segment" keeps the size and adds outline points on curves.
    void segmentSetsFinenessNotSize()
    {
        QFETCH(QString, text);
        auto coarse = textNode(text, 1, 40);
        auto fine = textNode(text, 1, 80);
        const Extent a = extentOf(coarse->outputMesh());
        const Extent b = extentOf(fine->outputMesh());
        for (float d : {a.max.x - b.max.x, a.max.y - b.max.y, a.min.y - b.min.y})
            QVERIFY2(std::fabs(d) < 0.05f, qPrintable(QString::number(d)));
        QVERIFY(fine->outputMesh()->vertexCount() > coarse->outputMesh()->vertexCount());
    }

    // The orientation is decided in the node's own frame, so a turned node has the same faces
    // turned with it.
    void rotatedNodeKeepsOrientation()
    {
        auto plain = textNode(QStringLiteral("3D"));
        auto turned = std::make_unique<KZPrim3DTextNode>();
        turned->rotation = zvm::Quaternion(float(std::cos(M_PI / 4)), float(std::sin(M_PI / 4)), 0.0f, 0.0f);
        turned->setParameters(QStringLiteral("3D"), dejaVu(), 5.0f, 1);
        const KZMeshNode *a = plain->outputMesh();
        const KZMeshNode *b = turned->outputMesh();
        QCOMPARE(b->faceCount(), a->faceCount());
        for (int f = 0; f < a->faceCount(); ++f) {
            zvm::Vector3 expected = windingNormal(a, f);
            if (expected.length() < 1e-3f)
                continue;
            expected.mul(turned->rotation);
            const zvm::Vector3 got = windingNormal(b, f);
            QVERIFY2(got.dot(expected) > 0.99f * got.length() * expected.length(), qPrintable(QString::number(f)));
        }
    }

    void textWithoutOutlines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("spaces") << "   ";
    }
    void textWithoutOutlines()
    {
        QFETCH(QString, text);
        auto node = textNode(text);
        QCOMPARE(node->outputMesh()->vertexCount(), 0);
        QCOMPARE(node->outputMesh()->faceCount(), 0);
    }

    void uvsSpanTheWidth()
    {
        auto node = textNode(QStringLiteral("3DText"), 4);
        float lo = 1e9f, hi = -1e9f;
        const KZMeshNode *mesh = node->outputMesh();
        for (int f = 0; f < mesh->faceCount(); ++f)
            for (int c = 0; c < mesh->faceAt(f)->cornerCount; ++c) {
                lo = std::min(lo, mesh->faceAt(f)->uvs[c].x);
                hi = std::max(hi, mesh->faceAt(f)->uvs[c].x);
            }
        QVERIFY2(lo >= 0.0f && lo < 0.05f, qPrintable(QString::number(lo)));
        QVERIFY2(std::fabs(hi - 1.0f) < 1e-5f, qPrintable(QString::number(hi)));
    }

    // Contours that cross (overlapping strokes) still give a closed solid over the odd-rule area:
    // two 10 x 10 squares overlapping by 5 x 5 cover 150 square units, which a line height of 10
    // scales by 5 x 5. The two pieces of that area touch at the crossing points, so the side walls
    // meet four at a time along the edges there.
    void crossingContours()
    {
        KZPrim3DTextNode node;
        const QList<QPolygonF> outlines = {
            QPolygonF({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}),
            QPolygonF({{5, 5}, {15, 5}, {15, 15}, {5, 15}, {5, 5}}),
        };
        node.buildMeshFromOutlines(outlines, 10.0, 2.0f, 1);
        KZMeshNode *mesh = node.outputMesh();
        QVERIFY(mesh->faceCount() > 0);
        QCOMPARE(openEdge(mesh, true), QString());
        QVERIFY2(std::fabs(capArea(mesh) - 150.0 * 25.0) < 0.01, qPrintable(QString::number(capArea(mesh))));
    }

    // A tessellation error is told once per build, with the node's name.
    void tessellationErrorIsToldOnce()
    {
        KZPrim3DTextNode node;
        node.setName(QStringLiteral("Banner"));
        const QList<QPolygonF> outlines = {
            QPolygonF({{0, 0}, {1e200, 0}, {1e200, 1e200}, {0, 1e200}}),
            QPolygonF({{2, 2}, {4, 2}, {4, 4}}),
        };
        kztest::MessageCatcher messages;
        node.buildMeshFromOutlines(outlines, 10.0, 1.0f, 1);
        QCOMPARE(messages.lines().size(), 1);
        QVERIFY2(messages.lines().first().contains(QStringLiteral("Banner")), qPrintable(messages.lines().first()));
    }

    // Outlines of more points than a text may have are not built: the text shows nothing and
    // says why (with its name); a text within the limit builds again.
    void outlinesPastTheLimitAreRefused()
    {
        KZPrim3DTextNode node;
        node.setName(QStringLiteral("Banner"));
        QPolygonF zigzag;
        const int points = int(KZPrim3DTextNode::MostOutlinePoints) + 1;
        for (int i = 0; i < points - 1; ++i)
            zigzag << QPointF(i, i % 2 ? 1.0 : 0.0);
        zigzag << QPointF(points / 2, -10.0);
        kztest::MessageCatcher messages;
        node.buildMeshFromOutlines({zigzag}, 10.0, 1.0f, 1);
        QCOMPARE(node.outputMesh()->faceCount(), 0);
        QVERIFY2(node.buildProblem().startsWith(QStringLiteral("Banner is not built: its outlines have ")),
                 qPrintable(node.buildProblem()));
        QVERIFY(messages.contains(node.buildProblem()));
        node.buildMesh(QStringLiteral("Ab"), dejaVu(), 1.0f, 1);
        QVERIFY(node.outputMesh()->faceCount() > 0);
        QVERIFY(node.buildProblem().isEmpty());
    }

    // Overlapping outlines are tessellated together, and their work grows much faster than
    // they do: a run of more than MostRunOutlines is not built, with a message. Nested squares
    // (no crossings) at the limit build; one more is refused. Outlines apart do not add up.
    void stackedOutlinesPastTheLimitAreRefused_data()
    {
        QTest::addColumn<int>("nested");
        QTest::addColumn<int>("apart");
        QTest::addColumn<bool>("built");
        QTest::newRow("at the limit") << KZPrim3DTextNode::MostRunOutlines << 0 << true;
        QTest::newRow("one past it") << KZPrim3DTextNode::MostRunOutlines + 1 << 0 << false;
        QTest::newRow("many runs apart") << 2 << KZPrim3DTextNode::MostRunOutlines << true;
    }
    void stackedOutlinesPastTheLimitAreRefused()
    {
        QFETCH(int, nested);
        QFETCH(int, apart);
        QFETCH(bool, built);
        KZPrim3DTextNode node;
        node.setName(QStringLiteral("Banner"));
        QList<QPolygonF> outlines;
        for (int run = 0; run < qMax(1, apart); ++run) {
            const qreal x = 20000.0 * run;
            for (int i = 0; i < nested; ++i) {
                const qreal a = 5000.0 - 4.0 * i;
                outlines.append(QPolygonF({{x - a, -a}, {x + a, -a}, {x + a, a}, {x - a, a}, {x - a, -a}}));
            }
        }
        kztest::MessageCatcher messages;
        node.buildMeshFromOutlines(outlines, 10.0, 1.0f, 1);
        QCOMPARE(node.outputMesh()->faceCount() > 0, built);
        if (!built) {
            QCOMPARE(node.buildProblem(),
                     QStringLiteral("Banner is not built: 513 of its outlines overlap one another, more than the 512 a "
                                    "text may stack; use a shorter word or fewer marks on one letter."));
            QVERIFY(messages.contains(node.buildProblem()));
        } else {
            QVERIFY(node.buildProblem().isEmpty());
        }
    }

    // Running out of memory while the text builds leaves it empty with a message, not the program.
    void outOfMemoryInABuildLeavesTheTextEmpty()
    {
        KZPrim3DTextNode node;
        node.setName(QStringLiteral("Banner"));
        kztest::MessageCatcher messages;
        kzmemory::failAllocationCheck(1, kzmemory::CheckSite::Build);
        node.buildMesh(QStringLiteral("Ab"), dejaVu(), 1.0f, 1);
        kzmemory::failAllocationCheck(0, kzmemory::CheckSite::Build);
        QCOMPARE(node.outputMesh()->faceCount(), 0);
        QCOMPARE(node.outputMesh()->vertexCount(), 0);
        QCOMPARE(node.buildProblem(), QStringLiteral("Not enough memory to build Banner; it shows nothing."));
        QVERIFY(messages.contains(node.buildProblem()));
        node.regenerate();
        QVERIFY(node.outputMesh()->faceCount() > 0);
    }

    void cloneCarriesTheText()
    {
        auto node = textNode(QStringLiteral("Ab"), 2);
        node->setParameters(QStringLiteral("Ab"), dejaVu(33), 7.5f, 2);
        auto copy = node->clone();
        auto *text = qobject_cast<KZPrim3DTextNode *>(copy.get());
        QVERIFY(text);
        QCOMPARE(text->text(), QStringLiteral("Ab"));
        QCOMPARE(text->font(), node->font());
        QCOMPARE(text->depth(), 7.5f);
        QCOMPARE(text->alignment(), 2);
        QCOMPARE(positions(text->outputMesh()), positions(node->outputMesh()));
    }

    void svgGeneratesNothing()
    {
        KZPrimSVGNode svg;
        QCOMPARE(int(svg.nodeType()), int(N_PSVG));
        QCOMPARE(svg.name(), QStringLiteral("SVG"));
        QCOMPARE(svg.text(), QString());
        svg.regenerate();
        QVERIFY(svg.outputMesh());
        QCOMPARE(svg.outputMesh()->vertexCount(), 0);
        QCOMPARE(svg.outputMesh()->faceCount(), 0);
        QVERIFY(!svg.clone());
    }

    // The node dock's Clone of an SVG primitive changes nothing.
    void svgCloneInTheNodeDock()
    {
        kzscene::Document doc;
        auto *svg = new KZPrimSVGNode;
        doc.project()->addNode(svg);
        doc.solution()->selectNode(svg);
        const int steps = doc.stack()->count();
        const int nodes = doc.project()->allNodes().size();
        auto *clone = doc.window->findChild<QAction *>(QStringLiteral("nodeWidgetCloneChildren"));
        QVERIFY(clone);
        clone->trigger();
        QCOMPARE(doc.stack()->count(), steps);
        QCOMPARE(doc.project()->allNodes().size(), nodes);
    }
};

KZ_TEST(tst_KZPrim3DText)
#include "tst_kzprim3dtext.moc"
