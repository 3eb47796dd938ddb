/*
 * Checks copying, cutting, pasting and appending mesh faces, both on raw byte streams and through
 * the clipboard and the main window's actions. payload() and raw() write streams by hand, well
 * formed or broken, paste() feeds such bytes to pasteMesh(), and readCopy() parses what
 * copySelectedFaces() wrote. Results are compared as text from facePositions() or snapshot(),
 * together with the undo stack's count and texts. A test creates its UndoDocument before it adds
 * meshes to the shared KZProject instance, and copying gathers the selected faces from the
 * project's meshes, so leftover selection flags change what the next copy holds.
 */
#include "kztest.h"

#include "kzmeshfixtures.h"
#include "kzmeshundofixture.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshpaste.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kznullnode.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"

#include <QClipboard>
#include <QDataStream>
#include <QGuiApplication>
#include <QMimeData>
#include <QStatusBar>

#include <QAction>

#include <algorithm>
#include <functional>
#include <limits>

using namespace kzmesh;

namespace {

using PayloadFactory = std::function<QByteArray()>;

// A hand-written payload: blocks of faces (corner keys, shader, side weights) and vertices.
struct FaceEntry
{
    // Keys into the same block's vertices, matched with VertexEntry::index. They are not positions
    // in that list: triangleBlock() uses 10, 11 and 12 for three entries.
    QVector<qint32> corners;
    qint32 shader = -1;
    // Entry c is the weight of the side from corner c to the next one, the last side closing the
    // face. Missing entries are written as 0.
    QVector<double> sides;
    // Replaces field i (u, v, r, g, b, a) of the first corner when i >= 0.
    int firstCornerField = -1;
    // A double, like the weights, so that a test can write values which a float cannot hold.
    double firstCornerValue = 0.0;
};
struct VertexEntry
{
    // The key that corners refer to; it has a meaning only inside its own block.
    qint32 index;
    zvm::Vector3 position;
    double weight = 0.0;
};
// What one source mesh contributes to a payload.
struct BlockEntry
{
    QVector<FaceEntry> faces;
    QVector<VertexEntry> vertices;
};

// Writes the layout that readCopy() reads: a block count, then per block a 64-bit source, the
// faces and the vertices. The field widths and their order must stay in step with readCopy() and
// with pasteMesh(), since the stream carries no tags that would reveal a shift.
QByteArray payload(const QVector<BlockEntry> &blocks)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out << qint32(blocks.size());
    for (const BlockEntry &block : blocks) {
        out << quint64(0x1234) << qint32(block.faces.size());
        for (const FaceEntry &face : block.faces) {
            out << qint32(face.corners.size()) << face.shader << quint64(0xdeadbeef);
            for (int c = 0; c < face.corners.size(); ++c) {
                // The six fields of corner c hold c * 0.25, so corner 2 gets 0.5 in each of them.
                // Only corner 0 can have one field replaced, through firstCornerField.
                out << face.corners.at(c);
                for (int i = 0; i < 6; ++i)  // u, v, r, g, b, a
                    out << (c == 0 && i == face.firstCornerField ? face.firstCornerValue : double(c) * 0.25);
                // value() gives 0.0 past the end of the list, so a face may leave its sides empty.
                out << face.sides.value(c);
            }
        }
        out << qint32(block.vertices.size());
        for (const VertexEntry &vertex : block.vertices) {
            out << vertex.index << double(vertex.position.x) << double(vertex.position.y)
                << double(vertex.position.z) << vertex.weight << quint64(0xfeed);
        }
    }
    return data;
}

// One triangle on keys 10, 11, 12 at x offset dx.
BlockEntry triangleBlock(float dx, qint32 shader = -1)
{
    BlockEntry block;
    block.faces.append({{10, 11, 12}, shader, {}});
    // The offset tells blocks with equal keys apart: dx = 5 gives the corners (5, 0), (5, 1) and
    // (6, 0).
    block.vertices = {{10, {dx, 0, 0}}, {11, {dx, 1, 0}}, {12, {dx + 1, 0, 0}}};
    return block;
}

// A copied payload read back: per block its faces' corner counts, the side weights of its
// faces' corners in order, and its vertex keys (sorted).
struct CopiedBlock
{
    QVector<int> cornerCounts;
    QVector<double> sides;
    QVector<qint32> vertexKeys;
};

// Parses a payload independently of pasteMesh(). An empty result stands for a payload of no blocks
// as well as for one that ends early or has bytes left over, so callers compare the size with the
// number of blocks they expect.
QVector<CopiedBlock> readCopy(const QByteArray &data)
{
    QDataStream in(data);
    qint32 blocks = 0;
    in >> blocks;
    // A negative count would not be a valid vector size, so it is raised to 0; the bytes behind it
    // then fail the atEnd() check.
    QVector<CopiedBlock> out(qMax(0, blocks));
    for (CopiedBlock &block : out) {
        quint64 source = 0;
        qint32 faces = 0;
        in >> source >> faces;
        for (int f = 0; f < faces; ++f) {
            qint32 corners = 0, shader = 0;
            quint64 value = 0;
            in >> corners >> shader >> value;
            block.cornerCounts.append(corners);
            for (int c = 0; c < corners; ++c) {
                qint32 key = 0;
                double field = 0.0;
                in >> key;
                // Seven doubles follow each key. The first six are read only to move the stream
                // on; the seventh overwrites them in field and is the side weight that is kept.
                for (int i = 0; i < 6; ++i)
                    in >> field;
                in >> field;
                block.sides.append(field);
            }
        }
        qint32 vertices = 0;
        in >> vertices;
        for (int v = 0; v < vertices; ++v) {
            qint32 key = 0;
            double x = 0, y = 0, z = 0, weight = 0;
            quint64 value = 0;
            in >> key >> x >> y >> z >> weight >> value;
            block.vertexKeys.append(key);
        }
        // Sorted so that tests do not depend on the order in which the copy writes its vertices.
        std::sort(block.vertexKeys.begin(), block.vertexKeys.end());
    }
    return in.status() == QDataStream::Ok && in.atEnd() ? out : QVector<CopiedBlock>();
}

// Raw bytes: a header of 32-bit counts (and one 64-bit source mesh) with nothing behind it.
QByteArray raw(std::initializer_list<qint64> fields)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    int i = 0;
    for (qint64 field : fields) {
        // Only the second field is 64 bits wide, as the source behind the block count is. raw({1,
        // 0, -2, 0}) gives 4 + 8 + 4 + 4 = 20 bytes: one block, source 0, -2 faces, 0 vertices.
        if (i++ == 1)
            out << quint64(field);
        else
            out << qint32(field);
    }
    return data;
}

// Occupied faces in slot order as their corner positions (x y), "0 0,0 1|...".
QString facePositions(const KZMeshNode &mesh)
{
    QStringList faces;
    // Removed faces leave null entries in the list. They are skipped here, so the text shows the
    // order of the faces but not their slot numbers.
    for (const KZFace *face : mesh.faces()) {
        if (!face)
            continue;
        QStringList corners;
        for (int c = 0; c < face->cornerCount; ++c) {
            const zvm::Vector3 p = mesh.vertexPosition(face->vertexIndices[c]);
            corners << QStringLiteral("%1 %2").arg(double(p.x)).arg(double(p.y));
        }
        faces << corners.join(QLatin1Char(','));
    }
    return faces.join(QLatin1Char('|'));
}

// Counts the records that are not null. After an undo the list may keep its slots with nothing in
// them, so its size alone would not show that the vertices are gone.
int occupiedCount(const QVector<KZVertex *> &records)
{
    return int(std::count_if(records.begin(), records.end(), [](const KZVertex *v) { return v; }));
}

// A scene mesh owned by the project.
KZMeshNode *sceneMesh(std::unique_ptr<KZMeshNode> mesh)
{
    // Ownership goes to the project, so callers must not delete the returned node. Edges are built
    // from the faces present now; a caller that starts with an empty mesh and adds faces later has
    // to call rebuildEdges() again before it looks up edges.
    KZMeshNode *node = mesh.release();
    KZProject::instance()->appendMesh(node);
    node->rebuildEdges();
    return node;
}

// The source of the copy: quads 0 (0 3 4 1) and 1 (1 4 5 2) of a 2 x 2 grid selected, with
// creases on their shared edge and on one border edge and UVs equal to the positions.
KZMeshNode *copySource()
{
    KZMeshNode *mesh = sceneMesh(grid(2));
    // Relies on each face of the grid being present and having four corners.
    for (KZFace *face : mesh->faces()) {
        for (int c = 0; c < 4; ++c) {
            const zvm::Vector3 p = mesh->vertexPosition(face->vertexIndices[c]);
            face->uvs[c] = {p.x, p.y};
        }
    }
    mesh->faceAt(0)->flags = KZFace::Selected;
    mesh->faceAt(1)->flags = KZFace::Selected;
    // findEdge() takes vertex indices: 1 and 4 are (1, 0) and (1, 1), the side both quads share,
    // while 0 and 1 are (0, 0) and (1, 0) on the border. sceneMesh() has already built these
    // edges.
    mesh->storeEdgeWeight(mesh->findEdge(1, 4), 1.5f);
    mesh->storeEdgeWeight(mesh->findEdge(0, 1), 0.5f);
    // Vertex 4 belongs to both selected quads, so its weight also shows whether a shared vertex is
    // pasted once.
    mesh->vertexAt(4)->weight = 0.25f;
    return mesh;
}

// Runs pasteMesh() directly on the bytes, without the clipboard, and passes its result on: true
// when something was pasted, false when the paste was refused.
bool paste(const QByteArray &data, bool asNewMesh, bool mirrored)
{
    QDataStream in(data);
    return pasteMesh(in, asNewMesh, mirrored);
}

} // namespace

// Lets QVariant carry the factory, which addColumn() and QFETCH need. It has to stand at global
// scope and ahead of the first use of the type as a test column.
Q_DECLARE_METATYPE(PayloadFactory)

class tst_KZMeshPaste : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs the private slots as test functions; a slot ending in _data is not a test
    // itself but fills the rows for the slot of the same name without that ending.
    void copyWritesTheSelectedFaces();
    void copyThenPaste_data();
    void copyThenPaste();
    void twoBlocksKeepTheirVertexMapsApart();
    void shaderIndexKeptOnlyWhenItNamesAMaterial_data();
    void shaderIndexKeptOnlyWhenItNamesAMaterial();
    void malformedPayloadIsRefused_data();
    void malformedPayloadIsRefused();
    void pasteNeedsAnUnlockedCurrentMesh_data();
    void pasteNeedsAnUnlockedCurrentMesh();
    void cutAndPasteThroughTheClipboard();
    void cutWithoutSelectedFacesDoesNothing();
    void pasteActionsOfTheMainWindow();
    void appendMeshCopiesFacesAndWeights();
};

// Covers which meshes get a block, which faces and vertices go into it, and what is written for a
// side that has no edge record.
void tst_KZMeshPaste::copyWritesTheSelectedFaces()
{
    UndoDocument doc;
    // One selected triangle of a quad and a triangle: one face of three corners, three vertices.
    KZMeshNode *mesh = sceneMesh(std::make_unique<KZMeshNode>());
    for (const zvm::Vector3 &p : {zvm::Vector3(0, 0, 0), zvm::Vector3(0, 1, 0), zvm::Vector3(1, 1, 0),
                                  zvm::Vector3(1, 0, 0), zvm::Vector3(2, 0, 0)})
        mesh->appendVertex(p);
    addFace(*mesh, {0, 1, 2, 3});
    addFace(*mesh, {3, 2, 4});
    mesh->rebuildEdges();
    mesh->faceAt(1)->flags = KZFace::Selected;
    QVector<CopiedBlock> copied = readCopy(copySelectedFaces());
    QCOMPARE(copied.size(), 1);
    QCOMPARE(copied[0].cornerCounts, QVector<int>({3}));
    // The keys are the vertex indices of the source mesh. Vertices 0 and 1 belong only to the face
    // that is not selected, so they are left out.
    QCOMPARE(copied[0].vertexKeys, QVector<qint32>({2, 3, 4}));

    // A selected face of one corner takes its mesh along, without faces or vertices.
    KZMeshNode *other = sceneMesh(std::make_unique<KZMeshNode>());
    other->appendVertex({5, 5, 5});
    addFace(*other, {0});
    other->faceAt(0)->flags = KZFace::Selected;
    copied = readCopy(copySelectedFaces());
    // The first mesh is still selected, so its block comes first and the new mesh adds the second.
    QCOMPARE(copied.size(), 2);
    QCOMPARE(copied[1].cornerCounts, QVector<int>());
    QCOMPARE(copied[1].vertexKeys, QVector<qint32>());

    // A quad whose side from corner 2 to corner 3 has no edge record (the edges were built before
    // the quad, from a triangle and a line): that side's weight is written as 0.
    mesh->faceAt(1)->flags = 0;
    // With both selections cleared, neither mesh writes a block any more, and the next copy holds
    // quadMesh alone.
    other->faceAt(0)->flags = 0;
    KZMeshNode *quadMesh = sceneMesh(std::make_unique<KZMeshNode>());
    for (const zvm::Vector3 &p : {zvm::Vector3(0, 0, 0), zvm::Vector3(0, 1, 0), zvm::Vector3(1, 1, 0),
                                  zvm::Vector3(1, 0, 0)})
        quadMesh->appendVertex(p);
    addFace(*quadMesh, {0, 1, 2});
    addFace(*quadMesh, {3, 0});
    quadMesh->rebuildEdges();
    // The edges are not rebuilt after this. The triangle gave 0-1, 1-2 and 2-0 and the line gave
    // 3-0, which leaves side 2-3 of the quad without a record.
    const int quadFace = addFace(*quadMesh, {0, 1, 2, 3});
    quadMesh->faceAt(quadFace)->flags = KZFace::Selected;
    // Makes sure the edge really is absent; otherwise the 0 expected below could be the weight of
    // an existing edge.
    QVERIFY(!quadMesh->findEdge(2, 3));
    quadMesh->storeEdgeWeight(quadMesh->findEdge(0, 1), 0.5f);
    quadMesh->storeEdgeWeight(quadMesh->findEdge(1, 2), 0.75f);
    quadMesh->storeEdgeWeight(quadMesh->findEdge(3, 0), 1.25f);
    copied = readCopy(copySelectedFaces());
    QCOMPARE(copied.size(), 1);
    QCOMPARE(copied[0].sides, QVector<double>({0.5, 0.75, 0.0, 1.25}));
}

// Cutting with no face selected must leave the undo stack, the clipboard and the vertices alone,
// whereas copying in the same state still writes to the clipboard.
void tst_KZMeshPaste::cutWithoutSelectedFacesDoesNothing()
{
    // The Edit menu's actions are the window's own.
    UndoDocument doc(UndoDocument::Window);
    KZMeshNode *mesh = copySource();
    for (KZFace *face : mesh->faces())
        face->flags = 0;
    mesh->vertexAt(0)->flags = KZVertex::Selected;  // a vertex alone is not cut
    auto *mime = new QMimeData;
    mime->setText(QStringLiteral("kept"));
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(mime);

    doc.window->findChild<QAction *>(QStringLiteral("actionCut"))->trigger();
    QCOMPARE(doc.stack->count(), 0);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    QVERIFY(mesh->vertexAt(0));
    // Copy does replace the clipboard: with a payload of no meshes, which pastes nothing.
    doc.window->findChild<QAction *>(QStringLiteral("actionCopy"))->trigger();
    const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
    QVERIFY(copied && !copied->hasText());
    QDataStream payload(copied->data(QStringLiteral("application/kzbuf")));
    qint32 meshCount = -1;
    payload >> meshCount;
    // A failed read sets the number to 0 as well, so the status has to be checked before the count
    // of 0 means anything.
    QCOMPARE(payload.status(), QDataStream::Ok);
    QCOMPARE(meshCount, 0);
    QVERIFY(payload.atEnd());
    doc.window->findChild<QAction *>(QStringLiteral("actionPaste"))->trigger();
    QCOMPARE(doc.stack->count(), 0);
    QGuiApplication::clipboard()->clear();
}

// Runs the paste actions in sequence on one clipboard payload. The counts build on each other, so
// the order of the steps matters.
void tst_KZMeshPaste::pasteActionsOfTheMainWindow()
{
    // The Edit menu's actions are the window's own.
    UndoDocument doc(UndoDocument::Window);
    KZProject *project = KZProject::instance();
    const auto trigger = [&doc](const char *name) {
        doc.window->findChild<QAction *>(QLatin1String(name))->trigger();
    };
    KZMeshNode *source = copySource();
    trigger("actionCopy");
    QVERIFY(QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("application/kzbuf")));
    for (KZFace *face : source->faces())
        face->flags = 0;

    // Insert Paste with nothing or a primitive current does nothing.
    doc.solution->setCurrentNode(nullptr);
    trigger("actionInsertPaste");
    trigger("actionMirrorPaste");
    trigger("actionCreatePrimCube");
    // Taken after the cube is created, so that the undo step of its creation is not counted as a
    // paste.
    const int steps = doc.stack->count();
    const int meshes = project->meshes().size();
    QVERIFY(doc.solution->currentNode() && isPrimitive(doc.solution->currentNode()->nodeType()));
    trigger("actionInsertPaste");
    trigger("actionMirrorPaste");
    QCOMPARE(doc.stack->count(), steps);
    QCOMPARE(project->meshes().size(), meshes);

    // Paste makes a new mesh.
    trigger("actionPaste");
    QCOMPARE(doc.stack->count(), steps + 1);
    QCOMPARE(project->meshes().size(), meshes + 1);
    QCOMPARE(facePositions(*project->meshes().last()), QStringLiteral("0 0,0 1,1 1,1 0|1 0,1 1,2 1,2 0"));

    // Insert Paste adds into the current mesh, Mirror Paste mirrored into it.
    KZMeshNode *current = sceneMesh(std::make_unique<KZMeshNode>());
    doc.solution->setCurrentNode(current);
    trigger("actionInsertPaste");
    // One mesh came from Paste and one is current, added by sceneMesh(); Insert Paste itself adds
    // none.
    QCOMPARE(project->meshes().size(), meshes + 2);
    QCOMPARE(facePositions(*current), QStringLiteral("0 0,0 1,1 1,1 0|1 0,1 1,2 1,2 0"));
    trigger("actionMirrorPaste");
    // Two faces from Insert Paste plus two from Mirror Paste.
    QCOMPARE(current->faceCount(), 4);
    QCOMPARE(doc.stack->undoText(), QStringLiteral("Paste Mesh"));
    doc.solution->setCurrentNode(nullptr);
    QGuiApplication::clipboard()->clear();
}

void tst_KZMeshPaste::copyThenPaste_data()
{
    QTest::addColumn<bool>("asNewMesh");
    QTest::addColumn<bool>("mirrored");
    QTest::addColumn<QString>("faces");
    const QString plain = QStringLiteral("0 0,0 1,1 1,1 0|1 0,1 1,2 1,2 0");
    QTest::newRow("into the current mesh") << false << false << plain;
    // x negated, corners 1 and 3 exchanged.
    QTest::newRow("mirrored") << false << true << "0 0,-1 0,-1 1,0 1|-1 0,-2 0,-2 1,-1 1";
    QTest::newRow("as a new mesh") << true << false << plain;
}

// Takes the copySource() payload through a paste, an undo and a redo for each combination of flags
// in the rows.
void tst_KZMeshPaste::copyThenPaste()
{
    QFETCH(bool, asNewMesh);
    QFETCH(bool, mirrored);
    QFETCH(QString, faces);
    UndoDocument doc;
    KZProject *project = KZProject::instance();
    copySource();
    const QByteArray data = copySelectedFaces();
    QVERIFY(!data.isEmpty());

    KZMeshNode *current = sceneMesh(std::make_unique<KZMeshNode>());
    doc.solution->setCurrentNode(current);
    // Taken after current has joined the project, so a paste as a new mesh must raise the size by
    // exactly one.
    const QList<KZMeshNode *> meshesBefore = project->meshes();

    QVERIFY(paste(data, asNewMesh, mirrored));
    QCOMPARE(doc.stack->count(), 1);
    QCOMPARE(doc.stack->text(0), QStringLiteral("Paste Mesh"));
    KZMeshNode *target = current;
    if (asNewMesh) {
        QCOMPARE(project->meshes().size(), meshesBefore.size() + 1);
        target = project->meshes().last();
        QVERIFY(target != current);
        QCOMPARE(current->vertexCount(), 0);
    }
    // Two quads have eight corners but share vertices 1 and 4, so six vertices are expected.
    QCOMPARE(target->vertexCount(), 6);
    QCOMPARE(target->faceCount(), 2);
    QCOMPARE(facePositions(*target), faces);
    for (const KZVertex *vertex : target->vertices())
        QVERIFY(vertex->flags & KZVertex::Selected);
    for (int f = 0; f < target->faceCount(); ++f) {
        QVERIFY(target->faceAt(f)->flags & KZFace::Selected);
        QVERIFY(!target->sourceFace(f));
    }
    // UVs come with their corners; edge and vertex weights come back.
    const KZFace *first = target->faceAt(0);
    for (int c = 0; c < 4; ++c) {
        const zvm::Vector3 p = target->vertexPosition(first->vertexIndices[c]);
        // The UVs were set to the source positions and are not mirrored themselves. Negating the
        // mirrored x gives the source position back: a corner at (-1, 1) must still have the UV
        // (1, 1).
        QCOMPARE(first->uvs[c], zvm::Vector2(mirrored ? -p.x : p.x, p.y));
    }
    updated(target);
    // Finds an edge by the positions of its ends, in either order, because a paste gives vertices
    // new indices. It returns -1 when there is no such edge, which keeps a missing edge apart from
    // one with weight 0.
    const auto weightAt = [target](const zvm::Vector3 &a, const zvm::Vector3 &b) {
        for (const KZEdge *edge : target->edges()) {
            const zvm::Vector3 p = target->vertexPosition(qint32(edge->lower));
            const zvm::Vector3 q = target->vertexPosition(qint32(edge->higher));
            if ((p == a && q == b) || (p == b && q == a))
                return target->edgeWeight(edge);
        }
        return -1.0f;
    };
    const float x = mirrored ? -1.0f : 1.0f;
    QCOMPARE(weightAt({x, 0, 0}, {x, 1, 0}), 1.5f);
    QCOMPARE(weightAt({0, 0, 0}, {x, 0, 0}), 0.5f);
    QCOMPARE(weightAt({0, 0, 0}, {0, 1, 0}), 0.0f);
    float weights = 0.0f;
    for (const KZVertex *vertex : target->vertices())
        weights += vertex->weight;
    // One source vertex had weight 0.25 and the others none. The sum does not depend on the order
    // of the pasted vertices, and it would be 0.5 if the shared vertex were pasted twice.
    QCOMPARE(weights, 0.25f);

    // One undo takes the whole paste back, the new node included.
    doc.stack->undo();
    if (asNewMesh)
        QVERIFY(target->isDeleted() || !project->meshes().contains(target));
    else
        QCOMPARE(occupiedCount(target->vertices()), 0);
    doc.stack->redo();
    QCOMPARE(facePositions(*target), faces);
}

void tst_KZMeshPaste::twoBlocksKeepTheirVertexMapsApart()
{
    UndoDocument doc;
    KZMeshNode *current = sceneMesh(std::make_unique<KZMeshNode>());
    doc.solution->setCurrentNode(current);
    // Both blocks use the keys 10, 11 and 12. If the key map outlived its block, the second
    // triangle would land on the corners of the first instead of at x = 5.
    QVERIFY(paste(payload({triangleBlock(0), triangleBlock(5)}), false, false));
    QCOMPARE(current->vertexCount(), 6);
    QCOMPARE(facePositions(*current), QStringLiteral("0 0,0 1,1 0|5 0,5 1,6 0"));
}

void tst_KZMeshPaste::shaderIndexKeptOnlyWhenItNamesAMaterial_data()
{
    QTest::addColumn<int>("shader");
    QTest::addColumn<int>("pasted");
    // The document has no materials of its own: index 0 names a material deleted since the copy.
    QTest::newRow("deleted material") << 0 << -1;
    QTest::newRow("beyond the materials") << 7 << -1;
    QTest::newRow("none") << -1 << -1;
    QTest::newRow("preset") << -3 << -3;
    QTest::newRow("last preset") << -8 << -8;
    QTest::newRow("below the presets") << -9 << -1;
}

// An index that names no material or preset does not refuse the paste: the face is still added,
// with shader -1.
void tst_KZMeshPaste::shaderIndexKeptOnlyWhenItNamesAMaterial()
{
    QFETCH(int, shader);
    QFETCH(int, pasted);
    UndoDocument doc;
    KZMeshNode *current = sceneMesh(std::make_unique<KZMeshNode>());
    doc.solution->setCurrentNode(current);
    QVERIFY(paste(payload({triangleBlock(0, shader)}), false, false));
    QCOMPARE(current->faceAt(0)->shaderIndex, pasted);
}

void tst_KZMeshPaste::malformedPayloadIsRefused_data()
{
    QTest::addColumn<PayloadFactory>("data");
    // A vertex record ends with a 64-bit value, so cutting 9 bytes removes that value and the last
    // byte of the final vertex's weight.
    QTest::newRow("truncated") << PayloadFactory([] { return payload({triangleBlock(0)}).chopped(9); });
    QTest::newRow("empty stream") << PayloadFactory([] { return QByteArray(); });
    QTest::newRow("negative block count") << PayloadFactory([] { return raw({-1}); });
    // Announces a million blocks in a stream of 20 bytes.
    QTest::newRow("block count beyond the bytes")
        << PayloadFactory([] { return raw({1000000, 0, 0, 0}); });
    QTest::newRow("negative face count") << PayloadFactory([] { return raw({1, 0, -2, 0}); });
    QTest::newRow("face count beyond the bytes")
        << PayloadFactory([] { return raw({1, 0, 50000000, 0}); });
    QTest::newRow("vertex count beyond the bytes")
        << PayloadFactory([] { return raw({1, 0, 0, 0x7fffffff}); });
    QTest::newRow("negative vertex count") << PayloadFactory([] { return raw({1, 0, 0, -1}); });
    QTest::newRow("one corner") << PayloadFactory([] {
        BlockEntry block = triangleBlock(0);
        block.faces[0].corners = {10};
        return payload({block});
    });
    QTest::newRow("five corners") << PayloadFactory([] {
        BlockEntry block = triangleBlock(0);
        // The keys repeat so that each corner still has its vertex; the row does not fail for want
        // of one.
        block.faces[0].corners = {10, 11, 12, 10, 11};
        return payload({block});
    });
    QTest::newRow("corner without its vertex") << PayloadFactory([] {
        BlockEntry block = triangleBlock(0);
        // The block has only the keys 10, 11 and 12, so 13 leads nowhere.
        block.faces[0].corners = {10, 11, 13};
        return payload({block});
    });
    // Numbers that are not finite floats.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("NaN position") << PayloadFactory([nan] {
        BlockEntry block = triangleBlock(0);
        block.vertices[1].position.y = float(nan);
        return payload({block});
    });
    QTest::newRow("infinite vertex weight") << PayloadFactory([inf] {
        BlockEntry block = triangleBlock(0);
        block.vertices[2].weight = -inf;
        return payload({block});
    });
    QTest::newRow("weight beyond the float range") << PayloadFactory([] {
        BlockEntry block = triangleBlock(0);
        // Finite as a double, but far above the largest float, about 3.4e38, so a check for finite
        // doubles alone would let it through.
        block.vertices[0].weight = 1e300;
        return payload({block});
    });
    QTest::newRow("infinite UV") << PayloadFactory([inf] {
        BlockEntry block = triangleBlock(0);
        // Counted in the order u, v, r, g, b, a, field 1 is v; field 4 in the next row is b.
        block.faces[0].firstCornerField = 1;
        block.faces[0].firstCornerValue = inf;
        return payload({block});
    });
    QTest::newRow("NaN colour") << PayloadFactory([nan] {
        BlockEntry block = triangleBlock(0);
        block.faces[0].firstCornerField = 4;
        block.faces[0].firstCornerValue = nan;
        return payload({block});
    });
    QTest::newRow("NaN side weight") << PayloadFactory([nan] {
        BlockEntry block = triangleBlock(0);
        block.faces[0].sides = {0.0, nan, 0.0};
        return payload({block});
    });
    // The second block may not borrow the first block's vertices.
    QTest::newRow("vertex of another block") << PayloadFactory([] {
        BlockEntry second = triangleBlock(5);
        // Drops key 12 from the second block while its face still uses it. The first block does
        // have a key 12, so a map shared between blocks would accept this payload.
        second.vertices.removeLast();
        return payload({triangleBlock(0), second});
    });
}

// A refusal must leave no trace: no undo step, no open macro and an unchanged mesh, with only the
// status message to tell the user. The current mesh is unlocked and valid, so the payload is the
// only reason to refuse.
void tst_KZMeshPaste::malformedPayloadIsRefused()
{
    QFETCH(PayloadFactory, data);
    UndoDocument doc;
    KZMeshNode *current = sceneMesh(triangle());
    doc.solution->setCurrentNode(current);
    const QStringList before = snapshot(*current);

    QVERIFY(!paste(data(), false, false));
    QCOMPARE(doc.stack->count(), 0);
    QCOMPARE(doc.solution->macroDepth(), 0);
    QCOMPARE(snapshot(*current), before);
    QCOMPARE(doc.status(), QStringLiteral("The clipboard holds no mesh that can be pasted."));
}

void tst_KZMeshPaste::pasteNeedsAnUnlockedCurrentMesh_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("empty");
    QTest::newRow("null node") << "null" << false;
    QTest::newRow("no current node") << "none" << false;
    QTest::newRow("locked mesh") << "locked" << false;
    // The current mesh is usable in this row; it is the payload of zero blocks that makes the
    // paste fail.
    QTest::newRow("no block") << "mesh" << true;
}

void tst_KZMeshPaste::pasteNeedsAnUnlockedCurrentMesh()
{
    QFETCH(QString, current);
    QFETCH(bool, empty);
    UndoDocument doc;
    KZMeshNode *mesh = sceneMesh(triangle());
    KZNullNode null;
    if (current == QLatin1String("null"))
        doc.solution->setCurrentNode(&null);
    else if (current != QLatin1String("none"))
        doc.solution->setCurrentNode(mesh);
    // Unlocks the mesh in the other rows, so that each row has a single reason for the refusal.
    mesh->setLocked(current == QLatin1String("locked"));
    const QStringList before = snapshot(*mesh);

    QVERIFY(!paste(empty ? payload({}) : payload({triangleBlock(0)}), false, false));
    QCOMPARE(doc.stack->count(), 0);
    QCOMPARE(doc.solution->macroDepth(), 0);
    QCOMPARE(snapshot(*mesh), before);
    // The null node is a local declared after doc and is destroyed before it, so the solution must
    // not still hold it as the current node.
    doc.solution->setCurrentNode(nullptr);
}

void tst_KZMeshPaste::cutAndPasteThroughTheClipboard()
{
    UndoDocument doc;
    KZMeshNode *source = copySource();
    source->setSelected(true);
    updated(source);

    cutSelectionToClipboard();
    QCOMPARE(doc.stack->count(), 1);
    QCOMPARE(doc.stack->text(0), QStringLiteral("Cut"));
    // Cutting leaves the face slots in place but empty, so faceAt() gives null for both.
    QVERIFY(!source->faceAt(0) && !source->faceAt(1));
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    QVERIFY(mime && mime->hasFormat(QStringLiteral("application/kzbuf")));

    const int meshes = KZProject::instance()->meshes().size();
    // The source faces are gone by now, so the positions checked below can only come from the
    // clipboard.
    pasteFromClipboard(true, false);
    QCOMPARE(doc.stack->count(), 2);
    QCOMPARE(KZProject::instance()->meshes().size(), meshes + 1);
    QCOMPARE(facePositions(*KZProject::instance()->meshes().last()),
             QStringLiteral("0 0,0 1,1 1,1 0|1 0,1 1,2 1,2 0"));
    QGuiApplication::clipboard()->clear();
}

// appendMesh() copies from mesh to mesh without a payload. Neither mesh is handed to the project
// here; both stay owned by the test.
void tst_KZMeshPaste::appendMeshCopiesFacesAndWeights()
{
    UndoDocument doc;
    auto source = quad();
    source->faceAt(0)->uvs[2] = {0.5f, 0.75f};
    source->faceAt(0)->shaderIndex = 2;
    source->vertexAt(1)->weight = 0.5f;
    source->rebuildEdges();
    source->storeEdgeWeight(source->findEdge(1, 2), 3.0f);
    auto target = triangle();
    updated(target.get());
    const QStringList before = snapshot(*target);

    // The macro gathers the changes of the append into one step, so the single undo() below takes
    // all of them back.
    doc.solution->beginMacro(QStringLiteral("Append"));
    target->appendMesh(*source);
    doc.solution->endMacro();
    QCOMPARE(facePositions(*target), QStringLiteral("0 0,0 1,1 0|0 0,0 1,1 1,1 0"));
    const KZFace *appended = target->faceAt(1);
    QCOMPARE(appended->uvs[2], zvm::Vector2(0.5f, 0.75f));
    // The index is copied as it stands, whereas a paste turns one that is beyond the document's
    // materials into -1.
    QCOMPARE(appended->shaderIndex, 2);
    // The triangle already has vertices 0 to 2, so source vertex n becomes n + 3: vertex 1 is now
    // 4, and edge 1-2 is now 4-5.
    QCOMPARE(target->vertexAt(4)->weight, 0.5f);
    QCOMPARE(target->edgeWeight(target->findEdge(4, 5)), 3.0f);

    doc.stack->undo();
    updated(target.get());
    QStringList kept;
    for (const QString &line : snapshot(*target)) {
        // Undo empties the appended slots without removing them. Their lines are dropped so that
        // the remaining ones can be compared with the snapshot from before the append.
        if (!line.endsWith(QLatin1String(" empty")))
            kept << line;
    }
    QCOMPARE(kept, before);
}

KZ_TEST(tst_KZMeshPaste)
#include "tst_kzmeshpaste.moc"
