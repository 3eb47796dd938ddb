/*
 * Checks that scene nodes survive the path from live node to record, to bytes, back to a record
 * and to a new node. The main test captures both the original and the copy and compares their
 * bytes, while the other tests edit a record or the bytes at one stage and look at what the build
 * makes of it. A load context carries the counts, bases, scale and stored ids through a build, and
 * references to bones stay open until the resolve calls run on that same context. Mesh builds are
 * compared as lists of text lines, so order counts as well as content.
 */
#include "kzrecordtestutil.h"
#include "kzsamplemesh.h"
#include "kztest.h"

#include "app/kzparallel.h"
#include "io/kzfilereader.h"
#include "io/kzloadcontext.h"
#include "io/kzrecordbuild.h"
#include "io/kzrecordcapture.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmodanchornode.h"
#include "modifiers/kzmodbonedeformnode.h"
#include "modifiers/kzmodclonernode.h"
#include "modifiers/kzmodffdnode.h"
#include "modifiers/kzmodhairnode.h"
#include "modifiers/kzmodpipenode.h"
#include "modifiers/kzmodsdvnode.h"
#include "modifiers/kzmodsolidnode.h"
#include "modifiers/kzmodsymnode.h"
#include "primitives/kzprimcubenode.h"
#include "primitives/kzprimcylindernode.h"
#include "primitives/kzprimplanenode.h"
#include "primitives/kzprimspherenode.h"
#include "primitives/kzprimtorusnode.h"
#include "primitives/kzprim3dtextnode.h"
#include "rig/kzbone.h"
#include "rig/kzboneanimation.h"
#include "rig/kzbonecontainer.h"
#include "rig/kzmorph.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagconstraint.h"
#include "rig/kztagfloatvalue.h"
#include "rig/kztagjoint.h"
#include "rig/kztagmorph.h"
#include "rig/kztagrigidbody.h"
#include "rig/kztaggroup.h"
#include "rig/kztagnormal.h"
#include "rig/kztagselection.h"
#include "rig/kztagtext.h"
#include "scene/kzblueprint.h"
#include "scene/kznullnode.h"
#include "scene/kzproctexturenode.h"
#include "scene/kzshadernode.h"
#include "scene/kztexturenode.h"
#include "scene/kzvaluecontainers.h"

#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>

using namespace kzio;

// QFETCH passes values through QVariant, which needs the metatype. The macro has to stand at
// global scope, so it comes before the anonymous namespace.
Q_DECLARE_METATYPE(std::function<KZNode *()>)

namespace {

// Gives a node's bytes in a form that can be compared between two objects. A failed capture gives
// an empty array, so the caller's comparison reports it instead of reading a half-filled record.
QByteArray capturedBytes(KZNode *node)
{
    KZNodeRecord record;
    if (!kzrecord::captureNode(node, record))
        return QByteArray();
    // Ids are the handles of the objects at hand; they differ between the original and the copy.
    IdRenumbering().node(record);
    return nodeBytes(record);
}

// Gives a context for reads into an empty document. The counts of 4 leave room for the indices the
// samples use, such as the -1 to 2 that patternedMesh assigns; an index at or past the count would
// be turned into -1 by the build and the round trip would differ.
KZLoadContext defaultContext()
{
    KZLoadContext context;
    context.shaderCount = 4;
    context.textureCount = 4;
    return context;
}

// A side x side grid of quads, every third face a triangle instead, with vertex weights, UVs, a
// colour on some faces, shaders and a crease weight on one edge.
// shape: "mixed" (every third face a triangle), "quads", "quads, the last a triangle" or "quads,
// the first a triangle".
std::unique_ptr<KZMeshNode> patternedMesh(int side, const QString &shape = QStringLiteral("mixed"))
{
    // Number of the last face, as the grid has side * side of them: 35 for side 6, 16899 for side
    // 130.
    const int last = side * side - 1;
    // Decides by face number whether a face gets three corners. A shape that none of the tests
    // below matches gives quads throughout, which is how both "quads" and "every word 4, face 10 a
    // triangle" start out.
    auto triangle = [&](int f) {
        if (shape == QLatin1String("mixed"))
            return f % 3 == 2;
        // Puts the odd face at the very end, so a guess at equal face sizes holds until the last
        // one.
        if (shape == QLatin1String("quads, the last a triangle"))
            return f == last;
        // Puts the odd face at the very start, so the faces after it all lie one corner earlier
        // than equal sizes would suggest.
        return shape == QLatin1String("quads, the first a triangle") && f == 0;
    };
    auto mesh = std::make_unique<KZMeshNode>();
    // Vertices go in row by row, (side + 1) to a row, so the one at (x, y) has the number y *
    // (side + 1) + x. Side 6 gives 49 vertices and side 130 gives 17161.
    for (int y = 0; y <= side; ++y) {
        for (int x = 0; x <= side; ++x) {
            mesh->appendVertex({float(x), float(y), float((x * y) % 7)});
            // Cycles through 0, 0.25, 0.5, 0.75 and 1, which a float holds exactly.
            mesh->vertexAt(mesh->vertexCount() - 1)->weight = float(x % 5) * 0.25f;
        }
    }
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // The corners run from v up one row, across and back down: with side 6, the face at x
            // = 1, y = 0 is 1, 8, 9, 2. A triangle takes the first three, 1, 8, 9, so its third
            // side is the diagonal 1-9.
            const qint32 v = y * (side + 1) + x;
            const qint32 quad[4] = {v, v + side + 1, v + side + 2, v + 1};
            // Read before the append, so it is the number the new face is about to get.
            const int f = mesh->faceCount();
            mesh->appendFace(triangle(f) ? 3 : 4, quad);
            KZFace *face = mesh->faceAt(f);
            // The divisor of the second coordinate changes with the corner, so swapped corners
            // show up. With side 6, the face at x = 1, y = 2 has (1/6, 2/6) at corner 0 and (2/6,
            // 2/7) at corner 1.
            for (int c = 0; c < face->cornerCount; ++c)
                face->uvs[c] = {float(x + c) / float(side), float(y) / float(side + c)};
            // Colours corner 1 alone, on faces 0, 11, 22 and so on, which leaves faces with and
            // without a set colour side by side. Corner 1 exists in triangles too.
            if (f % 11 == 0)
                face->setColor(1, {0.25f, 0.5f, float(f % 4), 1.0f});
            // Runs -1, 0, 1, 2 with the face number, so faces without a shader are mixed in with
            // the others.
            face->shaderIndex = f % 4 - 1;
        }
    }
    // The edge table has to be built from the faces before findEdge can look anything up in it.
    mesh->rebuildEdges();
    // This edge joins corners 1 and 2 of face 0 (7-8 for side 6). Those corners belong to the face
    // whether it is a quad or a triangle, so the edge exists in all shapes. Being between low
    // vertex numbers, it also comes early in key order.
    mesh->storeEdgeWeight(mesh->findEdge(side + 1, side + 2), 0.5f);
    return mesh;
}

// Every number of the faces (corner counts, corners, UVs, colours and shaders) with the bit
// pattern 4, but face triangle, which has three corners.
void fillFacesWithFours(KZMeshRecord &mesh, int triangle)
{
    // The float is made from the bits, not from the number 4, so that on disk its word looks the
    // same as an integer 4 and a reader at a wrong offset finds a believable corner count.
    const quint32 bits = 4;
    float four;
    std::memcpy(&four, &bits, 4);
    for (int f = 0; f < mesh.faces.size(); ++f) {
        KZMeshFaceRecord &face = mesh.faces[f];
        // The odd face is the one place where the word for the corner count is 3 and not 4.
        face.count = f == triangle ? 3 : 4;
        for (KZMeshCornerRecord &corner : face.corners)
            corner = {4, {four, four}, {four, four, four, four}};
        // The stored edges are left as they were captured, so they no longer name the sides of
        // these faces, whose corners are now all vertex 4.
        face.shader = 4;
    }
}

// Everything a built mesh holds of its records: vertices, faces, then the edge records in memory
// order and the table's own order, with their faces and weights.
QStringList meshRecords(const KZMeshNode &mesh)
{
    // Text lines let QCOMPARE report the first entry that differs. Numbers pass through
    // arg(double), which keeps six significant digits, so this compares values at that precision;
    // edgeWeightBits is the test that compares bits.
    QStringList lines;
    for (int v = 0; v < mesh.vertexCount(); ++v) {
        // The bracketed number is how many faces the vertex lists, which ties the vertex's back
        // references into the comparison.
        const KZVertex *vertex = mesh.vertexAt(v);
        lines << QStringLiteral("v %1 %2 %3 %4 [%5]")
                     .arg(double(vertex->position.x))
                     .arg(double(vertex->position.y))
                     .arg(double(vertex->position.z))
                     .arg(double(vertex->weight))
                     .arg(vertex->faces.size());
    }
    for (int f = 0; f < mesh.faceCount(); ++f) {
        const KZFace *face = mesh.faceAt(f);
        QString line = QStringLiteral("f s%1").arg(face->shaderIndex);
        // Stops at cornerCount, so whatever lies in the fourth corner of a triangle has no part in
        // the comparison.
        for (int c = 0; c < face->cornerCount; ++c)
            line += QStringLiteral(" %1 (%2 %3) %4,%5,%6,%7")
                        .arg(face->vertexIndices[c])
                        .arg(double(face->uvs[c].x))
                        .arg(double(face->uvs[c].y))
                        .arg(double(face->color(c).x))
                        .arg(double(face->color(c).y))
                        .arg(double(face->color(c).z))
                        .arg(double(face->color(c).w));
        lines << line;
    }
    // The faces are joined in the order the edge holds them, so two builds that link the same
    // faces in another order differ. The weight is asked of the mesh, not of the edge.
    auto edgeLine = [&mesh](const KZEdge *edge) {
        QStringList faces;
        for (qint32 f : edge->faces)
            faces << QString::number(f);
        return QStringLiteral("e %1-%2 [%3] w%4").arg(edge->lower).arg(edge->higher).arg(faces.join(',')).arg(double(mesh.edgeWeight(edge)));
    };
    // The edges are listed twice, in memory order and in table order. A build that ends with the
    // right set of edges but lays them out differently fails one of the two listings.
    std::vector<KZEdge *> records;
    mesh.edgeRecords(records);
    for (const KZEdge *edge : records)
        lines << edgeLine(edge);
    for (const KZEdge *edge : mesh.edges())
        lines << QStringLiteral("slot ") + edgeLine(edge);
    lines << QStringLiteral("every side %1").arg(mesh.edgesListEveryFaceSide());
    return lines;
}

// Builds a mesh with a context of its own and gives null for a record that builds nothing or
// another kind. The context ends with the call and no references are resolved, so this suits
// meshes without bone weights.
std::unique_ptr<KZMeshNode> builtMesh(const KZNodeRecord &record)
{
    KZLoadContext context = defaultContext();
    std::unique_ptr<KZNode> built = kzrecord::buildNode(record, context);
    // The type is checked while the pointer is still owned, so a node of another kind is deleted
    // on return. Ownership is released only once the cast below is known to hold.
    if (!qobject_cast<KZMeshNode *>(built.get()))
        return nullptr;
    return std::unique_ptr<KZMeshNode>(static_cast<KZMeshNode *>(built.release()));
}

} // namespace

// Capture, write, parse and build through the kinds that exist, with the reader's scale and index
// rules and the mesh compaction.
class tst_KZRecordRoundTrip : public QObject
{
    Q_OBJECT

    // The skeleton whose bones a skinned mesh of a row refers to.
    std::unique_ptr<KZBoneContainer> m_skeleton;

private slots:
    // Qt Test runs this after each row. The nodes of a row are locals of the test function, so
    // they are gone before the skeleton whose bones they point to.
    void cleanup() { m_skeleton.reset(); }
    // Qt Test pairs these by name: a function ending in _data fills the table, and its partner
    // then runs once per row. They are private slots because that is how the test runner finds
    // them.
    void nodeRoundTrip_data();
    void nodeRoundTrip();
    void meshCompaction();
    void meshEdgesInKeyOrder_data();
    void meshEdgesInKeyOrder();
    void edgeWeightBits_data();
    void edgeWeightBits();
    void storedEdgesThatDoNotMatchTheFaces_data();
    void storedEdgesThatDoNotMatchTheFaces();
    void largeMeshFromTheFileBytes_data();
    void largeMeshFromTheFileBytes();
    void selectionCompaction();
    void skinCompaction();
    void boneReferencesThatNameNothing();
    void rigidBodiesOfOlderFiles();
    void importScale();
    void shaderAndTextureBases();
    void storedValueRules();
    void damagedAndHeaderOnlyKindsKeepTheStreamAligned();
    void modifierRecordLimits();
    void shadersAndTextures();
};

// Fills the table with functions that make a node, not with nodes: the whole table is built before
// the first row runs, and a node is made when its row does. The caller owns what the function
// returns. Rows that need bones put a skeleton in m_skeleton as they run.
void tst_KZRecordRoundTrip::nodeRoundTrip_data()
{
    QTest::addColumn<std::function<KZNode *()>>("make");
    QTest::newRow("bool value") << std::function<KZNode *()>([] {
        auto *node = new KZBoolNodeContainer;
        node->setName(QStringLiteral("flag"));
        node->setData(true);
        addGroupTag(*node, QStringLiteral("G"), 1);
        return static_cast<KZNode *>(node);
    });
    QTest::newRow("int value") << std::function<KZNode *()>([] {
        auto *node = new KZIntNodeContainer;
        node->setName(QStringLiteral("count"));
        node->setData(-42);
        return static_cast<KZNode *>(node);
    });
    QTest::newRow("float value") << std::function<KZNode *()>([] {
        auto *node = new KZFloatNodeContainer;
        node->setName(QStringLiteral("ratio"));
        node->setData(0.125f);
        return static_cast<KZNode *>(node);
    });
    QTest::newRow("null node with a group tag") << std::function<KZNode *()>([] {
        auto *node = prefixed(new KZNullNode, QStringLiteral("null"));
        addGroupTag(*node, QStringLiteral("Group"), 5);
        return static_cast<KZNode *>(node);
    });
    QTest::newRow("mesh with tags") << std::function<KZNode *()>([] { return static_cast<KZNode *>(sampleMeshNode()); });
    QTest::newRow("blueprint") << std::function<KZNode *()>([] {
        auto *node = prefixed(new KZBluePrint, QStringLiteral("bp"));
        node->setParam({1, 2, 1, 2, 0.5f});
        return static_cast<KZNode *>(node);
    });
    QTest::newRow("sphere") << std::function<KZNode *()>([] {
        auto *node = prefixed(new KZPrimSphereNode, QStringLiteral("sphere"));
        node->setParameters(12.0f, 5, 7);
        // The shader index must stay below the 4 shaders of defaultContext, or the build would
        // change it to -1.
        node->setShaderIndex(1);
        return static_cast<KZNode *>(node);
    });
    QTest::newRow("cube") << std::function<KZNode *()>([] {
        auto *node = prefixed(new KZPrimCubeNode, QStringLiteral("cube"));
        node->setSize({10.0f, 20.0f, 30.0f});
        return static_cast<KZNode *>(node);
    });
    QTest::newRow("cylinder") << std::function<KZNode *()>([] {
        auto *node = prefixed(new KZPrimCylinderNode, QStringLiteral("cylinder"));
        node->setParameters(40.0f, 8.0f, 6, 9);
        // A primitive keeps a negative index as it is, without folding it into -1, so -3 has to
        // come back as -3. shaderAndTextureBases checks the same rule with -2.
        node->setShaderIndex(-3);
        return static_cast<KZNode *>(node);
    });
    QTest::newRow("torus") << std::function<KZNode *()>([] {
        auto *node = prefixed(new KZPrimTorusNode, QStringLiteral("torus"));
        node->setParameters(30.0f, 5.0f, 8, 6);
        return static_cast<KZNode *>(node);
    });
    QTest::newRow("plane") << std::function<KZNode *()>([] {
        auto *node = prefixed(new KZPrimPlaneNode, QStringLiteral("plane"));
        node->setParameters({60.0f, 40.0f}, 3, 2);
        node->setShaderIndex(2);
        return static_cast<KZNode *>(node);
    });
    QTest::newRow("3D text with its font, depth and alignment") << std::function<KZNode *()>([] {
        auto *node = prefixed(new KZPrim3DTextNode, QStringLiteral("text"));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(33);
        font.setBold(true);
        font.setItalic(true);
        node->setParameters(QStringLiteral("Round trip"), font, 7.25f, 4);
        node->setShaderIndex(1);
        return static_cast<KZNode *>(node);
    });
    QTest::newRow("3D text with a family not installed") << std::function<KZNode *()>([] {
        auto *node = prefixed(new KZPrim3DTextNode, QStringLiteral("text"));
        // QFont keeps the family name it was asked for even where the system draws with another
        // font, so the row does not depend on which fonts a machine has.
        QFont font(QStringLiteral("No Such Family"));
        font.setPixelSize(12);
        node->setParameters(QStringLiteral("x"), font, 0.5f, 3);
        return static_cast<KZNode *>(node);
    });
    QTest::newRow("bone container with bones, limits, keys and bone tags")
        << std::function<KZNode *()>([] { return static_cast<KZNode *>(sampleSkeleton()); });
    QTest::newRow("mesh with morphs and bone weights with SDEF") << std::function<KZNode *()>([this] {
        // The weights added to the mesh point at these bones without owning them. nodeRoundTrip
        // also reads the bones from here to enter them under their stored ids.
        m_skeleton.reset(sampleSkeleton());
        KZMeshNode *mesh = sampleMeshNode();
        addSkin(*mesh, *m_skeleton);
        return static_cast<KZNode *>(mesh);
    });
    QTest::newRow("subdivision") << std::function<KZNode *()>([] {
        auto *node = prefixed(new KZModSdvNode, QStringLiteral("sdv"));
        node->setParam({4, false, true, 3});
        addGroupTag(*node, QStringLiteral("G"), 2);
        return static_cast<KZNode *>(node);
    });
    QTest::newRow("bone deform") << std::function<KZNode *()>([] {
        auto *node = prefixed(new KZModBoneDeformNode, QStringLiteral("deform"));
        addGroupTag(*node, QStringLiteral("G"), 3);
        return static_cast<KZNode *>(node);
    });
    QTest::newRow("symmetry") << std::function<KZNode *()>([] {
        auto *node = prefixed(new KZModSymNode, QStringLiteral("sym"));
        node->setMargin(0.25f);
        node->setAxis(KZModSymNode::PlusZ);
        node->setCrossing(true);
        return static_cast<KZNode *>(node);
    });
    QTest::newRow("solidify") << std::function<KZNode *()>([] {
        auto *node = prefixed(new KZModSolidNode, QStringLiteral("solid"));
        node->setThickness(3.5f);
        node->setMode(1);
        return static_cast<KZNode *>(node);
    });
    QTest::newRow("anchor with an edited box") << std::function<KZNode *()>([this] {
        // The anchor refers to bones of a skeleton outside itself, as the skinned mesh does, so
        // they have to be kept here for the build to resolve them.
        m_skeleton.reset(sampleSkeleton());
        auto *node = prefixed(new KZModAnchorNode, QStringLiteral("anchor"));
        node->setStoredInt(7);
        node->setStoredFlag(true);
        const QList<KZBone *> bones = m_skeleton->hierarchy();
        KZMeshNode *box = node->addBone(bones.last(), false);
        // Moves one corner, so the box is no longer the one a bone gives by itself. A build that
        // made the box afresh would lose the move and fail the comparison.
        box->vertexAt(3)->position += zvm::Vector3(1.5f, -2.0f, 0.25f);
        node->addBone(bones.first(), false);
        addGroupTag(*node, QStringLiteral("G"), 4);
        return static_cast<KZNode *>(node);
    });
    QTest::newRow("cloner") << std::function<KZNode *()>([] {
        auto *node = prefixed(new KZModClonerNode, QStringLiteral("cloner"));
        node->applyParam({6, {1.0f, 2.0f, 3.0f}, {0.5f, 0.5f, 2.0f}, {10.0f, 20.0f, 30.0f}, 3});
        addGroupTag(*node, QStringLiteral("G"), 4);
        return static_cast<KZNode *>(node);
    });
    QTest::newRow("pipe") << std::function<KZNode *()>([] {
        auto *node = prefixed(new KZModPipeNode, QStringLiteral("pipe"));
        node->applyParam({7, 2.5f, 45.0f, 0.25f, 2, true, 0});
        return static_cast<KZNode *>(node);
    });
    QTest::newRow("hair with a custom profile and twist") << std::function<KZNode *()>([] {
        auto *node = prefixed(new KZModHairNode, QStringLiteral("hair"));
        KZModHairParam param;
        param.radius = 4.5f;
        param.aspectRatio = 0.75f;
        param.fillCap = true;
        param.useCtrlLength = true;
        param.section = KZModHairNode::Rounded;
        param.level = 3;
        // Five points, the number the node's curve is read back with;
        // damagedAndHeaderOnlyKindsKeepTheStreamAligned covers records with more and with fewer.
        param.sideCurve = {{0.0f, 0.2f}, {0.2f, 0.6f}, {0.5f, 0.9f}, {0.8f, 0.3f}, {1.0f, 0.1f}};
        param.startRatio = 0.25f;
        param.rotation = 120.0f;
        param.uvAssign = 2;
        node->setParam(param);
        return static_cast<KZNode *>(node);
    });
    QTest::newRow("FFD with a moved point") << std::function<KZNode *()>([] {
        auto *node = prefixed(new KZModFFDNode, QStringLiteral("ffd"));
        // Divisions of 2, 4 and 3 give 24 lattice points. They differ from one another, so a
        // swapped pair would change the bytes.
        node->setParam({20.0f, 30.0f, 40.0f, 2, 4, 3, 1.0f});
        // A moved point has to come from the stored positions, as size and divisions alone would
        // give the regular lattice.
        node->latticeMesh()->vertexAt(5)->position += zvm::Vector3(1.0f, -2.0f, 3.0f);
        return static_cast<KZNode *>(node);
    });
}

// Takes a node through capture, write, parse and build, then captures the copy and compares its
// bytes with the first ones. Comparing bytes covers all stored values of a kind without naming
// them, so a new row needs no checks of its own.
void tst_KZRecordRoundTrip::nodeRoundTrip()
{
    QFETCH(std::function<KZNode *()>, make);
    std::unique_ptr<KZNode> original(make());
    KZNodeRecord captured;
    QVERIFY(kzrecord::captureNode(original.get(), captured));
    // Kept as an object for the whole test, because the bones below must be given the same numbers
    // that this call put into the record.
    IdRenumbering ids;
    ids.node(captured);
    const QByteArray bytes = nodeBytes(captured);
    KZLoadContext context = defaultContext();
    KZNodeRecord record;
    QVERIFY(parseNode(bytes, record).ok);
    // Changed after the parse, so the compared bytes are untouched. It proves that the build
    // enters the node in the context under the id of the record, whatever that id is.
    record.id = 1234;
    // The bones of another node that a skin names are known to the read under their stored ids.
    if (m_skeleton)
        for (KZBone *bone : m_skeleton->hierarchy()) {
            // Starts as the live bone's handle and is turned into the number the written bytes use
            // for that bone. Entering the bone under its handle would leave the weights with
            // nothing to find.
            quint64 id = bone->handle();
            ids.map(id);
            context.enter(id, bone);
        }
    std::unique_ptr<KZNode> built = kzrecord::buildNode(record, context);
    // The build leaves bone references open, since a bone may be read after the node that names
    // it. These calls close them and have to run before the copy is captured, or its references
    // would be absent from the bytes.
    KZFileReader::resolveBoneWeights(context);
    KZFileReader::resolveAnchors(context);
    QVERIFY(built);
    QCOMPARE(built->nodeType(), original->nodeType());
    QCOMPARE(context.find(1234), built.get());
    // Hex text makes a failed comparison readable. The ids of the copy are renumbered inside
    // capturedBytes, as its handles differ from those of the original.
    QCOMPARE(capturedBytes(built.get()).toHex(), bytes.toHex());
    QVERIFY(context.warnings().isEmpty());
}

// Empty slots are left out and everything after them moves down; edges touching an empty vertex
// slot are not written.
void tst_KZRecordRoundTrip::meshCompaction()
{
    // Leaves holes in the vertex and face slots by hand and checks how the capture closes them.
    KZMeshNode mesh;
    // The x of a vertex is its slot number, so a position in the record tells which slot it came
    // from.
    for (int i = 0; i < 8; ++i)
        mesh.appendVertex({float(i), 0.0f, 0.0f});
    const qint32 faces[4][3] = {{0, 1, 2}, {2, 3, 4}, {4, 5, 6}, {5, 6, 7}};
    for (const auto &face : faces)
        mesh.appendFace(3, face);
    mesh.rebuildEdges();
    // Vertex slot 3 and the face that used it go, as a deletion leaves them before compaction;
    // the edge table still holds the edges of vertex 3. Face slot 0 is emptied too.
    mesh.removeFace(1);
    // Faces 2 and 3 keep their slot numbers, as removal empties a slot without moving the others.
    // The capture is what closes the gaps.
    mesh.removeFace(0);
    // Face 1 was the one user of vertex 3, so no face refers to the slot by now.
    mesh.freeVertexSlot(3);
    // Makes sure the stale edge is really there; otherwise the edge count below would prove
    // nothing about leaving it out.
    QVERIFY(mesh.findEdge(2, 3));

    KZNodeRecord record;
    QVERIFY(kzrecord::captureNode(&mesh, record));
    // Eight vertices less slot 3. Slot 4 moves down to place 3, which its x of 4 shows.
    QCOMPARE(record.mesh.vertices.size(), 7);
    QCOMPARE(record.mesh.vertices.at(3).position.x, 4.0f);
    QCOMPARE(record.mesh.faces.size(), 2);
    // Face slot 2 (4, 5, 6) is written first, with vertices renumbered past the empty slot 3.
    QCOMPARE(record.mesh.faces.at(0).corners[0].vertex, 3);
    // Numbers above 3 drop by one, so (4, 5, 6) is written as (3, 4, 5) and (5, 6, 7) as (4, 5,
    // 6).
    QCOMPARE(record.mesh.faces.at(0).corners[2].vertex, 5);
    QCOMPARE(record.mesh.faces.at(1).corners[2].vertex, 6);
    for (const KZMeshEdgeRecord &edge : record.mesh.edges) {
        QVERIFY(edge.lower >= 0 && edge.higher < 7);
        QVERIFY(edge.lower < edge.higher);
    }
    // Edges of the original faces 0 to 3 minus the two of vertex 3: 0-1, 1-2, 0-2, 2-4, 4-5, 5-6,
    // 4-6, 6-7, 5-7.
    QCOMPARE(record.mesh.edges.size(), 9);

    // Written and read back, the record parses and its faces name the live vertices.
    KZNodeRecord read;
    QVERIFY(parseNode(nodeBytes(record), read).ok);
    KZLoadContext context = defaultContext();
    std::unique_ptr<KZNode> built = kzrecord::buildNode(read, context);
    auto *copy = static_cast<KZMeshNode *>(built.get());
    QCOMPARE(copy->vertexCount(), 7);
    QCOMPARE(copy->faceCount(), 2);
    // Corner 0 of the first face is vertex 3 after compaction, and its x of 4 shows it is the old
    // slot 4.
    QCOMPARE(copy->vertexPosition(copy->faceAt(0)->vertexIndices[0]).x, 4.0f);
}

void tst_KZRecordRoundTrip::meshEdgesInKeyOrder_data()
{
    QTest::addColumn<int>("fan");         // triangles around one vertex (0: a grid instead)
    QTest::addColumn<bool>("centreLast"); // the shared vertex has the highest index
    QTest::addColumn<int>("emptySlot");   // a vertex slot emptied before capture, or -1
    QTest::newRow("fan of 40 around the last vertex") << 40 << true << -1;
    QTest::newRow("fan of 40 around the first vertex") << 40 << false << -1;
    QTest::newRow("grid") << 0 << false << -1;
    // Slot 7 lies inside the 5 x 5 grid, at x = 2, y = 1, so four faces and four edges go with it.
    QTest::newRow("grid with an empty vertex slot") << 0 << false << 7;
}

// The edges are written in the order of their renumbered keys (higher vertex, then lower), each
// live edge once with its weight, whatever the table's order and however many edges share a
// vertex.
void tst_KZRecordRoundTrip::meshEdgesInKeyOrder()
{
    // Gives each edge a weight that spells out its two vertices, captures the mesh and then checks
    // order and weight in one pass. The fans put 40 edges on one vertex, which tests ordering
    // among edges that share an end.
    QFETCH(int, fan);
    QFETCH(bool, centreLast);
    QFETCH(int, emptySlot);
    KZMeshNode mesh;
    if (fan > 0) {
        // The rim takes the numbers left over: 0 to 39 around centre 40, or 1 to 40 around centre
        // 0.
        const qint32 centre = centreLast ? fan : 0;
        for (int i = 0; i <= fan; ++i)
            mesh.appendVertex({float(i), float(i % 3), 0.0f});
        for (int i = 0; i < fan; ++i) {
            const qint32 a = (centreLast ? 0 : 1) + i;
            // The remainder closes the fan. For the last triangle, i = 39, b goes back to the
            // first rim vertex: 0 with the centre last, 1 with it first.
            const qint32 b = (centreLast ? 0 : 1) + (i + 1) % fan;
            const qint32 corners[3] = {centre, b, a};
            mesh.appendFace(3, corners);
        }
    } else {
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i < 5; ++i)
                mesh.appendVertex({float(i), float(j), 0.0f});
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
                const qint32 corners[4] = {i + 5 * j, i + 5 * (j + 1), i + 1 + 5 * (j + 1), i + 1 + 5 * j};
                mesh.appendFace(4, corners);
            }
    }
    mesh.rebuildEdges();
    // The weight names its edge: 3-8 gets 3.008. A weight that ended up on another edge after
    // sorting would show.
    for (KZEdge *edge : mesh.edges())
        mesh.storeEdgeWeight(edge, float(edge->lower) + 0.001f * float(edge->higher));
    // Counted while the table is whole: 80 for a fan of 40 (40 spokes and 40 rim sides), 40 for
    // the grid.
    int live = mesh.edgeCount();
    // The faces at the slot go first and the slot is freed last, so that no face is left naming an
    // empty vertex.
    if (emptySlot >= 0) {
        for (int f = 0; f < mesh.faceCount(); ++f) {
            qint32 corners[4];
            mesh.faceVertexIndices(f, corners);
            // The search stops at the face's own corner count, as a triangle fills just three of
            // the four places.
            if (std::find(corners, corners + mesh.faceCornerCount(f), emptySlot) != corners + mesh.faceCornerCount(f))
                mesh.removeFace(f);
        }
        // Removing the faces leaves their edges in the table, so the ones that end at the emptied
        // slot are taken off the expected count here: 40 - 4 = 36.
        for (KZEdge *edge : mesh.edges())
            live -= qint32(edge->lower) == emptySlot || qint32(edge->higher) == emptySlot ? 1 : 0;
        mesh.freeVertexSlot(emptySlot);
    }

    KZNodeRecord record;
    QVERIFY(kzrecord::captureNode(&mesh, record));
    const QVector<KZMeshEdgeRecord> &edges = record.mesh.edges;
    QCOMPARE(edges.size(), live);
    for (int i = 0; i < edges.size(); ++i) {
        const KZMeshEdgeRecord &e = edges.at(i);
        QVERIFY(e.lower < e.higher);
        // Strictly greater, so this rules out an edge written twice as well as a wrong order.
        if (i > 0)
            QVERIFY(KZEdge::makeKey(e.lower, e.higher) > KZEdge::makeKey(edges.at(i - 1).lower, edges.at(i - 1).higher));
        // The slot numbers before compaction give the weight.
        const qint32 lower = emptySlot >= 0 && e.lower >= emptySlot ? e.lower + 1 : e.lower;
        const qint32 higher = emptySlot >= 0 && e.higher >= emptySlot ? e.higher + 1 : e.higher;
        QCOMPARE(e.weight, float(lower) + 0.001f * float(higher));
    }
}

void tst_KZRecordRoundTrip::edgeWeightBits_data()
{
    QTest::addColumn<float>("weight");
    QTest::newRow("positive") << 0.5f;
    // Equal to zero in a float comparison, with just the sign bit telling them apart.
    QTest::newRow("negative zero") << -0.0f;
    QTest::newRow("zero") << 0.0f;
    QTest::newRow("negative") << -2.0f;
}

// An edge's weight is written and read back bit for bit (-0 stays -0); the other edges keep none.
void tst_KZRecordRoundTrip::edgeWeightBits()
{
    QFETCH(float, weight);
    KZMeshNode mesh;
    for (int i = 0; i < 4; ++i)
        mesh.appendVertex({float(i & 1), float(i >> 1), 0.0f});
    // Vertices 0 to 3 lie at (0,0), (1,0), (0,1) and (1,1), so this order goes round the square
    // and its sides are 0-2, 2-3, 1-3 and 0-1. The weighted edge 2-3 is one of them, which 0, 1,
    // 2, 3 would also give, but with crossing sides.
    const qint32 corners[4] = {0, 2, 3, 1};
    mesh.appendFace(4, corners);
    mesh.rebuildEdges();
    mesh.storeEdgeWeight(mesh.findEdge(2, 3), weight);
    KZNodeRecord captured;
    QVERIFY(kzrecord::captureNode(&mesh, captured));
    KZNodeRecord record;
    QVERIFY(parseNode(nodeBytes(captured), record).ok);
    KZLoadContext context = defaultContext();
    std::unique_ptr<KZNode> built = kzrecord::buildNode(record, context);
    auto *copy = qobject_cast<KZMeshNode *>(built.get());
    QVERIFY(copy);
    // Compares the representation, because == takes -0 and 0 for the same number and QCOMPARE
    // allows floats a small difference.
    const auto bitsOf = [](float value) {
        quint32 bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    };
    QCOMPARE(bitsOf(copy->edgeWeight(copy->findEdge(2, 3))), bitsOf(weight));
    // Whether a mesh counts as having weights goes by the bits, not by the value: -0 counts as a
    // weight and +0 does not.
    QCOMPARE(copy->hasEdgeWeights(), bitsOf(weight) != 0);
    // The other three edges must hold a plain +0, so neither the weight nor its sign has spread.
    for (const KZEdge *edge : copy->edges()) {
        if (edge->key() != KZEdge::makeKey(2, 3))
            QCOMPARE(bitsOf(copy->edgeWeight(edge)), 0u);
    }
}

void tst_KZRecordRoundTrip::storedEdgesThatDoNotMatchTheFaces_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("as written") << QString();
    QTest::newRow("an edge left out") << QStringLiteral("missing");
    QTest::newRow("an edge no face runs along") << QStringLiteral("extra");
    QTest::newRow("out of key order") << QStringLiteral("unordered");
    QTest::newRow("no edges") << QStringLiteral("none");
}

// A file whose stored edges do not name exactly the faces' sides (an older writer's, a damaged
// file) builds the edge table from the faces: the mesh is the one the file as written gives, its
// stored weights entered all the same.
void tst_KZRecordRoundTrip::storedEdgesThatDoNotMatchTheFaces()
{
    // Writes one mesh twice, before and after an edit to its edge records, and expects the two
    // builds to agree down to the order of the edges.
    QFETCH(QString, damage);
    std::unique_ptr<KZMeshNode> source = patternedMesh(6);
    KZNodeRecord captured;
    QVERIFY(kzrecord::captureNode(source.get(), captured));
    // Parsed from the bytes before the edit below, so it serves as the reference.
    KZNodeRecord intact;
    QVERIFY(parseNode(nodeBytes(captured), intact).ok);
    // A reference into the captured record, so the edits reach the bytes written afterwards.
    QVector<KZMeshEdgeRecord> &edges = captured.mesh.edges;
    QVERIFY(edges.size() > 4);
    // Each branch breaks one condition of a matching edge list. The extra edge 0-48 joins opposite
    // corners of the 49-vertex grid, where no face has a side, and reversing keeps the right edges
    // but not their order. With the list cleared, the stored weight is gone too.
    if (damage == QLatin1String("missing"))
        edges.removeAt(edges.size() - 1);  // not the weighted one, which comes early
    else if (damage == QLatin1String("extra"))
        edges.append({0, captured.mesh.vertices.size() - 1, 0.0f});
    else if (damage == QLatin1String("unordered"))
        std::reverse(edges.begin(), edges.end());
    else if (damage == QLatin1String("none"))
        edges.clear();
    KZNodeRecord damaged;
    QVERIFY(parseNode(nodeBytes(captured), damaged).ok);
    std::unique_ptr<KZMeshNode> expected = builtMesh(intact);
    std::unique_ptr<KZMeshNode> built = builtMesh(damaged);
    QVERIFY(expected && built);
    QStringList want = meshRecords(*expected);
    // With no edge records the file holds no weight, so the expected mesh is the same with a
    // weight of 0. The text occurs in both listings of the weighted edge, and the replacement
    // changes both.
    if (damage == QLatin1String("none"))
        want.replaceInStrings(QStringLiteral(" w0.5"), QStringLiteral(" w0"));
    QCOMPARE(meshRecords(*built), want);
    // Guards the comparison itself: two meshes without weights would also agree, and say nothing
    // about weights being entered.
    QVERIFY(expected->hasEdgeWeights());
}

void tst_KZRecordRoundTrip::largeMeshFromTheFileBytes_data()
{
    QTest::addColumn<QString>("shape");     // of patternedMesh: faces of one size or of mixed sizes
    QTest::addColumn<qint32>("badVertex");  // written into one corner; 0 leaves the mesh whole
    QTest::addColumn<bool>("cut");          // the bytes end among the faces
    // The failing rows matter as much as the whole ones, since reading in parallel slices must
    // report the same error as reading face by face.
    QTest::newRow("whole") << "mixed" << 0 << false;
    QTest::newRow("a corner past the vertices") << "mixed" << 1 << false;
    QTest::newRow("a negative corner") << "mixed" << -5 << false;
    QTest::newRow("cut short") << "mixed" << 0 << true;
    QTest::newRow("quads") << "quads" << 0 << false;
    QTest::newRow("quads, a corner past the vertices") << "quads" << 1 << false;
    QTest::newRow("quads, cut short") << "quads" << 0 << true;
    QTest::newRow("quads, the last a triangle") << "quads, the last a triangle" << 0 << false;
    QTest::newRow("quads, the first a triangle") << "quads, the first a triangle" << 0 << false;
    // Faces whose every word reads 4 but face 10 a triangle: predicted as quads, the second
    // slice's start falls 28 bytes inside a face, and every face from there reads as a quad.
    QTest::newRow("every word 4, face 10 a triangle") << "every word 4, face 10 a triangle" << 0 << false;
}

// An Open leaves a large mesh's vertices and faces in the file's bytes and builds the mesh from
// them: the same mesh, and the same failure for a bad corner, as through the parsed records.
void tst_KZRecordRoundTrip::largeMeshFromTheFileBytes()
{
    QFETCH(QString, shape);
    QFETCH(qint32, badVertex);
    QFETCH(bool, cut);
    // Side 130 gives 16900 faces and 17161 vertices.
    std::unique_ptr<KZMeshNode> source = patternedMesh(130, shape);
    // Below this size the parallel path would not be used and the rows would pass without testing
    // it, so a raised threshold has to fail here.
    QVERIFY(source->faceCount() >= KZParallel::kLeastParallel);
    KZNodeRecord captured;
    QVERIFY(kzrecord::captureNode(source.get(), captured));
    // A corner takes 4 + 8 + 16 = 28 bytes (vertex, UV, colour), so the triangle shifts the faces
    // after it by 28. As the words found at the shifted place also read 4, the corner count cannot
    // give the wrong offset away.
    if (shape == QLatin1String("every word 4, face 10 a triangle"))
        fillFacesWithFours(captured.mesh, 10);
    if (badVertex != 0) {
        // Face 8450 + 7 = 8457 lies away from both ends of the list. Corner 2 is used because
        // triangles have it as well. The row with 1 stores 17161 + 1 = 17162, past the last vertex
        // 17160, and the row with -5 stores -5 itself.
        captured.mesh.faces[captured.mesh.faces.size() / 2 + 7].corners[2].vertex =
            badVertex > 0 ? captured.mesh.vertices.size() + badVertex : badVertex;
    }
    QByteArray bytes = nodeBytes(captured);
    if (cut)
        bytes.truncate(bytes.size() / 2);
    // The same bytes are read in three ways: fully into records, from a file, and with the
    // vertices and faces left in place as blocks.
    KZNodeRecord records;
    KZNodeRecord blocks;
    KZNodeRecord streamed;
    const ParseResult parsed = parseNode(bytes, records);
    const ParseResult fromFile = parseNodeFromFile(bytes, streamed);
    QCOMPARE(parsed.ok, fromFile.ok);
    QCOMPARE(parsed.error, fromFile.error);
    // The unread rest is compared with that of the file read only on success. The read that leaves
    // blocks, further down, has to match it on failure too.
    if (fromFile.ok)
        QCOMPARE(parsed.left, fromFile.left);
    // The reader still has to check the faces it leaves in the bytes, as a bad corner must fail
    // here with the same text as in the full parse.
    const ParseResult left = parseBytes(bytes, 4.4f, [&](KZRecordReader &in) {
        in.setLeaveBlocks(true);
        return kzrecord::parseNodeItem(in, blocks);
    });
    QCOMPARE(left.ok, parsed.ok);
    QCOMPARE(left.error, parsed.error);
    QCOMPARE(left.left, parsed.left);
    // For these rows the matching failure is the result; there is no mesh to build.
    if (badVertex != 0 || cut) {
        QVERIFY(!parsed.ok);
        return;
    }
    // Proves that the blocks were really left in the bytes. If the reader had filled the vectors
    // after all, the comparison below would test the same path twice.
    QVERIFY(blocks.mesh.blocks && blocks.mesh.faces.isEmpty() && blocks.mesh.vertices.isEmpty());
    QCOMPARE(blocks.mesh.faceCount(), records.mesh.faceCount());
    std::unique_ptr<KZMeshNode> fromRecords = builtMesh(records);
    std::unique_ptr<KZMeshNode> fromBlocks = builtMesh(blocks);
    std::unique_ptr<KZMeshNode> fromStream = builtMesh(streamed);
    QVERIFY(fromRecords && fromBlocks && fromStream);
    // All three builds are held to one list, so they agree in edge order as well as in geometry.
    QCOMPARE(meshRecords(*fromBlocks), meshRecords(*fromStream));
    QCOMPARE(meshRecords(*fromRecords), meshRecords(*fromStream));
}

// A selection tag on a mesh with an empty vertex slot stores the compacted numbers, and reads
// back selecting the same vertices.
void tst_KZRecordRoundTrip::selectionCompaction()
{
    // Slot 3 belongs to no face here, so it can be freed without removing any. The x of a vertex
    // again gives its slot.
    KZMeshNode mesh;
    for (int i = 0; i < 9; ++i)
        mesh.appendVertex({float(i), 0.0f, 0.0f});
    const qint32 faces[2][3] = {{0, 1, 2}, {5, 7, 8}};
    for (const auto &face : faces)
        mesh.appendFace(3, face);
    mesh.freeVertexSlot(3);
    auto *selection = new KZTagSelection;
    // The first list holds vertices and the third edge keys, and both name the empty slot once.
    // Vertices 7 and 8 become 6 and 7, vertex 3 is dropped, edge 7-8 becomes 6-7, and edge 2-3
    // goes because one end is gone.
    selection->setStored({7, 3, 8}, {1}, {KZEdge::makeKey(7, 8), KZEdge::makeKey(2, 3)}, {});
    mesh.appendTag(selection);
    KZNodeRecord record;
    QVERIFY(kzrecord::captureNode(&mesh, record));
    QCOMPARE(record.tags.size(), 1);
    QCOMPARE(record.tags.at(0).selection.vertices, QVector<qint32>({6, 7}));
    QCOMPARE(record.tags.at(0).selection.edges, QVector<quint64>({KZEdge::makeKey(6, 7)}));
    // Built straight from the captured record, with no bytes in between, as the renumbering is
    // done by the capture.
    KZLoadContext context = defaultContext();
    std::unique_ptr<KZNode> built = kzrecord::buildNode(record, context);
    auto *copy = static_cast<KZMeshNode *>(built.get());
    auto *stored = static_cast<KZTagSelection *>(copy->getTag(0));
    QCOMPARE(stored->vertices(), QVector<qint32>({6, 7}));
    // Place 6 holds the vertex with x = 7, so the selection still means the same vertex.
    QCOMPARE(copy->vertexPosition(6).x, 7.0f);
}

// Morph offsets and bone weights of a mesh with an empty vertex slot store the compacted numbers;
// those on the empty slot are left out, and an entry held twice is stored once.
void tst_KZRecordRoundTrip::skinCompaction()
{
    // Declared before the meshes and so destroyed after them, as their weights point at its bones.
    std::unique_ptr<KZBoneContainer> skeleton(sampleSkeleton());
    KZBone *hip = skeleton->hierarchy().at(0);
    KZMeshNode mesh;
    for (int i = 0; i < 9; ++i)
        mesh.appendVertex({float(i), 0.0f, 0.0f});
    const qint32 face[3] = {5, 7, 8};
    mesh.appendFace(3, face);
    auto *morphs = new KZTagMorph;
    auto *morph = new KZMorph;
    morph->setValue(1.0f);
    // One offset on a live vertex and one on the slot freed later. The first moves vertex 7 by 2
    // along y.
    morph->setOffsets({{7, 2.0f, {0.0f, 1.0f, 0.0f}}, {3, 1.0f, {1.0f, 0.0f, 0.0f}}});
    morphs->addMorph(morph);
    mesh.appendTag(morphs);
    auto *weights = new KZTagBoneWeight;
    mesh.appendTag(weights);
    // Entered twice on purpose. The entry for vertex 3 is there to be dropped with its slot.
    weights->appendWeight({7, 0.5f, hip});
    weights->appendWeight({7, 0.5f, hip});
    weights->appendWeight({3, 1.0f, hip});
    weights->insertSdefVertex(8);
    weights->insertSdefVertex(3);
    // Applies the morph now, so vertex 7 stands at y = 2 when the mesh is captured.
    mesh.applyTags();
    mesh.freeVertexSlot(3);

    KZNodeRecord record;
    QVERIFY(kzrecord::captureNode(&mesh, record));
    // The capture stores the base position, not the one the morph has moved. If it stored the
    // moved one, the build would add the offset a second time and reach y = 4.
    QCOMPARE(record.mesh.vertices.at(6).position, zvm::Vector3(7.0f, 0.0f, 0.0f));
    QCOMPARE(record.tags.size(), 2);
    QCOMPARE(record.tags.at(0).morphs.size(), 1);
    QCOMPARE(record.tags.at(0).morphs.at(0).offsets.size(), 1);
    QCOMPARE(record.tags.at(0).morphs.at(0).offsets.at(0).vertex, 6);
    // SDEF vertex 8 becomes 7, and vertex 3 goes with its slot.
    QCOMPARE(record.tags.at(1).boneWeight.sdefVertices, QVector<qint32>({7}));

    KZNodeRecord read;
    QVERIFY(parseNode(nodeBytes(record), read).ok);
    // Counted after the write and parse: of three entries, the repeat and the one on the empty
    // slot are gone.
    QCOMPARE(read.tags.at(1).boneWeight.entries.size(), 1);
    QCOMPARE(read.tags.at(1).boneWeight.entries.at(0).vertex, 6);
    KZLoadContext context = defaultContext();
    // The ids were not renumbered in this test, so the record names the bone by its handle.
    context.enter(hip->handle(), hip);
    std::unique_ptr<KZNode> built = kzrecord::buildNode(read, context);
    KZFileReader::resolveBoneWeights(context);
    auto *copy = static_cast<KZMeshNode *>(built.get());
    // The morph is applied again: vertex 6 is the stored base plus the offset.
    QCOMPARE(copy->vertexPosition(6), zvm::Vector3(7.0f, 2.0f, 0.0f));
    auto *copiedWeights = qobject_cast<KZTagBoneWeight *>(copy->getTag(1));
    QVERIFY(copiedWeights);
    QCOMPARE(copiedWeights->entryCount(), 1);
    QCOMPARE(copiedWeights->entryAt(0).index, 6);
    // The skeleton was not copied, so the copy must point at the very same bone.
    QCOMPARE(copiedWeights->entryAt(0).bone, hip);
    QVERIFY(copiedWeights->isSdefVertex(7));
}

// Stored references that name nothing in the file are dropped one by one; the rest resolve: bone
// weights to bones, a joint's connections to rigid bodies and a constraint's target to a bone of
// the same skeleton, key tracks to the bones of their names.
void tst_KZRecordRoundTrip::boneReferencesThatNameNothing()
{
    // One context serves the whole test. The skeleton's build enters its bones under 300 and 301,
    // and the mesh and the anchor further down find them there.
    KZLoadContext context = defaultContext();
    KZNodeRecord skeleton;
    skeleton.type = N_BONECONTAINER;
    skeleton.id = 10;
    skeleton.bones = {sampleBone(300, 0), sampleBone(301, 1300)};
    skeleton.bones[1].tags[0].constraint.target = 300;  // the first bone; the first's names 60
    KZTagRecord body = sampleTags().at(5);  // rigid body 90
    KZTagRecord joint = sampleTags().at(6);  // connections 90 and 92
    skeleton.bones[0].tags.append(body);
    skeleton.bones[1].tags.append(joint);
    // This track comes first in the list, so after it is dropped the real one has to move to place
    // 0.
    KZBoneTrackRecord ghost;
    ghost.boneName = QStringLiteral("nobody");
    ghost.bone = 999;
    ghost.keys = {KZBoneKeyRecord()};
    KZBoneTrackRecord track = sampleNodeRecords().last().animation.tracks.at(0);
    skeleton.animation.tracks = {ghost, track};
    KZNodeRecord read;
    QVERIFY(parseNode(nodeBytes(skeleton), read).ok);
    std::unique_ptr<KZNode> built = kzrecord::buildNode(read, context);
    auto *container = qobject_cast<KZBoneContainer *>(built.get());
    QVERIFY(container);
    QCOMPARE(container->hierarchy().size(), 2);
    KZBone *first = container->hierarchy().at(0);
    KZBone *second = container->hierarchy().at(1);
    QCOMPARE(second->ctrlParent(), first);
    QCOMPARE(context.find(300), first);
    // An unresolved target leaves the tag in place with a null bone; the tag itself is not
    // dropped.
    QCOMPARE(qobject_cast<KZTagConstraint *>(first->getTag(0))->targetBone(), nullptr);
    QCOMPARE(qobject_cast<KZTagConstraint *>(second->getTag(0))->targetBone(), first);
    // Tag 1, because the sample bone already has its constraint at 0 and the rigid body was
    // appended.
    auto *rigid = qobject_cast<KZTagRigidBody *>(first->getTag(1));
    QVERIFY(rigid);
    QCOMPARE(rigid->rigidBodyData().rigidType, qint32(KZRigidBodyData::Kinematic));
    QCOMPARE(rigid->exportNumber(), 3);
    auto *link = qobject_cast<KZTagJoint *>(second->getTag(1));
    // The joint sits on the second bone and the body on the first, so the connection is found
    // across bones. Number 92 belongs to no body and gives null, without costing the joint its
    // other side.
    QCOMPARE(link->connectionA(), rigid);
    QCOMPARE(link->connectionB(), nullptr);
    QCOMPARE(link->jointData().linearLimit[1], 1.5f);  // stored maximum x is value 3
    // Unlike an unresolved target, a track whose bone does not exist is removed as a whole, keys
    // included.
    QCOMPARE(container->animation()->tracks().size(), 1);
    QCOMPARE(container->animation()->tracks().at(0)->bone, first);
    QCOMPARE(container->animation()->tracks().at(0)->keys().size(), 2);
    QCOMPARE(container->animation()->tracks().at(0)->keys().at(1).position, zvm::Vector3(1.0f, 2.0f, 10.0f));
    QCOMPARE(second->lengthScale, 12.5f);
    QVERIFY(second->floating);
    QCOMPARE(second->viewType(), int(KZBone::ViewLine));

    // Bone weights naming bone 300 resolve; those naming 56 (no such bone) are dropped.
    KZNodeRecord mesh;
    mesh.type = N_MESH;
    mesh.mesh = sampleMesh();
    KZTagRecord weights = sampleTags().at(4);
    // An entry holds bone id, vertex and weight. Dropping the middle one must leave the other two
    // in order.
    weights.boneWeight.entries = {{300, 1, 0.75f}, {56, 2, 0.25f}, {301, 2, 0.5f}};
    mesh.tags = {weights};
    std::unique_ptr<KZNode> skinned = kzrecord::buildNode(mesh, context);
    KZFileReader::resolveBoneWeights(context);
    auto *tag = qobject_cast<KZTagBoneWeight *>(static_cast<KZMeshNode *>(skinned.get())->getTag(0));
    QCOMPARE(tag->entryCount(), 2);
    QCOMPARE(tag->entryAt(0).bone, first);
    QCOMPARE(tag->entryAt(1).bone, second);
    QCOMPARE(tag->settings().calcMethod, 1);
    QVERIFY(tag->settings().normalize);

    // An anchor mesh naming bone 300 gets it and the bone joins the anchor; one naming 56 loses
    // its bone, and the anchor's clean-up deletes it. Lengths follow the import scale.
    KZNodeRecord anchorRecord;
    for (const KZNodeRecord &sample : sampleNodeRecords())
        if (sample.type == N_MODANCHOR)
            anchorRecord = sample;
    // A second box, equal to the first but for its bone, so any difference in outcome comes from
    // the reference.
    anchorRecord.anchor.meshes.append(anchorRecord.anchor.meshes.first());
    anchorRecord.anchor.meshes[1].bone = 56;
    // Set after the skeleton was built, so it affects just the anchor.
    context.scale = 2.0f;
    KZNodeRecord anchorRead;
    QVERIFY(parseNode(nodeBytes(anchorRecord), anchorRead).ok);
    std::unique_ptr<KZNode> builtAnchor = kzrecord::buildNode(anchorRead, context);
    auto *anchor = qobject_cast<KZModAnchorNode *>(builtAnchor.get());
    QVERIFY(anchor);
    QCOMPARE(anchor->attachedMeshCount(), 2);
    // Both boxes exist already but have no bones: the build notes the ids, and resolveAnchors does
    // the linking.
    QVERIFY(anchor->bones().isEmpty());
    KZFileReader::resolveAnchors(context);
    QCOMPARE(anchor->bones(), QList<KZBone *>{first});
    KZMeshNode *box = anchor->anchorMesh(first);
    QVERIFY(box && box->isAnchor());
    QCOMPARE(box->vertexPosition(1), zvm::Vector3(2.0f, 0.0f, 0.0f));
    QCOMPARE(box->translation, anchorRecord.anchor.meshes.at(0).prefix.translation * 2.0f);
    QCOMPARE(anchor->storedInt(), 1);
    QVERIFY(anchor->storedFlag());
    // Resolving does not delete the box without a bone. It stays attached until cleanUp runs, so
    // the count is still 2 here.
    QCOMPARE(anchor->attachedMesh(1)->anchorBone(), nullptr);
    anchor->cleanUp();
    QCOMPARE(anchor->attachedMeshCount(), 1);
    QCOMPARE(anchor->attachedMesh(0), box);
}

// A version-1-compatible file stores rigid body sizes divided by 4 and its reader multiplies them
// back; the rigid-type byte keeps every rigid type.
void tst_KZRecordRoundTrip::rigidBodiesOfOlderFiles()
{
    // Writes and reads one skeleton in an old and a current version and expects the same live
    // values from both.
    std::unique_ptr<KZBoneContainer> skeleton(sampleSkeleton());
    KZNodeRecord record;
    QVERIFY(kzrecord::captureNode(skeleton.get(), record));
    for (float version : {3.0f, 4.4f}) {
        KZNodeRecord read;
        // The version has to be the same for the writer, the parser and the context, as the size
        // rule depends on it.
        QVERIFY(parseNode(nodeBytes(record, version), read, version).ok);
        KZLoadContext context = defaultContext();
        context.version = version;
        std::unique_ptr<KZNode> built = kzrecord::buildNode(read, context);
        auto *copy = static_cast<KZBoneContainer *>(built.get());
        auto *body = qobject_cast<KZTagRigidBody *>(copy->hierarchy().at(0)->getTag(0));
        QVERIFY(body);
        // In version 3 the size goes to disk as (1, 2, 0.5) and comes back times 4; in 4.4 it is
        // stored as it is. Quarters of these numbers are exact in a float, so nothing is lost.
        QCOMPARE(body->rigidBodyData().size, zvm::Vector3(4.0f, 8.0f, 2.0f));
        QCOMPARE(body->rigidBodyData().rigidType, qint32(KZRigidBodyData::PhysFix));
        QCOMPARE(body->rigidBodyData().friction, 0.25f);
        QCOMPARE(body->rigidBodyData().restitution, 0.125f);
    }
    // On disk: after the mass comes the rigid-type byte, then the group and the mask.
    QByteArray bytes = streamBytes(4.4f, [&](QDataStream &out) {
        kzrecord::writeTag(out, record.bones.at(0).tags.at(0), 4.4f);
    });
    // Read in order: 3f800000 is the mass 1.0, 02 the type byte, 00000003 the group and 0000fff7
    // the mask, which has its 16 low bits set but for bit 3.
    QVERIFY(bytes.contains(QByteArray::fromHex("3f80000002000000030000fff7")));
}

// An import scale multiplies the translations, the vertex positions and the primitive lengths,
// and nothing else.
void tst_KZRecordRoundTrip::importScale()
{
    // Captures at the original size and builds with a scale of 2, so lengths must double while
    // factors, weights and angles stay.
    KZLoadContext context = defaultContext();
    context.scale = 2.0f;
    std::unique_ptr<KZMeshNode> mesh(sampleMeshNode());
    KZNodeRecord record;
    QVERIFY(kzrecord::captureNode(mesh.get(), record));
    std::unique_ptr<KZNode> built = kzrecord::buildNode(record, context);
    auto *copy = static_cast<KZMeshNode *>(built.get());
    // The sample stands at (10, -20, 30.5). Its own scale, checked next, is a factor and stays as
    // stored.
    QCOMPARE(copy->translation, zvm::Vector3(20.0f, -40.0f, 61.0f));
    QCOMPARE(copy->scale, zvm::Vector3(2.0f, 3.0f, 4.0f));
    QCOMPARE(copy->vertexPosition(5), zvm::Vector3(4.0f, 2.0f, 1.0f));
    QCOMPARE(copy->vertexAt(4)->weight, 0.75f);
    QCOMPARE(copy->smoothAngle(), 30.0f);

    KZPrimCylinderNode cylinder;
    cylinder.setParameters(40.0f, 8.0f, 6, 9);
    QVERIFY(kzrecord::captureNode(&cylinder, record));
    built = kzrecord::buildNode(record, context);
    auto *scaled = static_cast<KZPrimCylinderNode *>(built.get());
    // Height and radius double, and the row count does not. The output mesh must exist right after
    // the build.
    QCOMPARE(scaled->height(), 80.0f);
    QCOMPARE(scaled->radius(), 16.0f);
    QCOMPARE(scaled->rows(), 6);
    QVERIFY(scaled->outputMesh());

    // The symmetry margin is a length; the solidify thickness is kept as stored.
    KZModSymNode sym;
    sym.setMargin(0.25f);
    QVERIFY(kzrecord::captureNode(&sym, record));
    built = kzrecord::buildNode(record, context);
    QCOMPARE(static_cast<KZModSymNode *>(built.get())->margin(), 0.5f);
    KZModSolidNode solid;
    solid.setThickness(-3.0f);
    QVERIFY(kzrecord::captureNode(&solid, record));
    built = kzrecord::buildNode(record, context);
    // The negative sign has to survive as well, so the thickness is neither scaled nor limited.
    QCOMPARE(static_cast<KZModSolidNode *>(built.get())->thickness(), -3.0f);
    // Nor is the hair radius: strands take their size from their guides.
    KZModHairNode hair;
    hair.setRadius(7.0f);
    QVERIFY(kzrecord::captureNode(&hair, record));
    built = kzrecord::buildNode(record, context);
    QCOMPARE(static_cast<KZModHairNode *>(built.get())->radius(), 7.0f);
}

void tst_KZRecordRoundTrip::shaderAndTextureBases()
{
    // The file holds 3 shaders and 2 textures; the document held 5 and 4 before the read.
    KZLoadContext context;
    // The counts include what was there before: the file's shaders take 5 to 7 and its textures 4
    // and 5. A stored index has the base added and is then checked against the count.
    context.shaderBase = 5;
    context.shaderCount = 8;
    context.textureBase = 4;
    context.textureCount = 6;

    KZNodeRecord record;
    record.type = N_MESH;
    record.mesh = sampleMesh();
    record.mesh.faces[0].shader = 1;
    record.mesh.faces[1].shader = 3;  // 8: beyond the shaders
    std::unique_ptr<KZNode> built = kzrecord::buildNode(record, context);
    auto *mesh = static_cast<KZMeshNode *>(built.get());
    // 1 + 5 = 6, inside the count of 8.
    QCOMPARE(mesh->faceShaderIndex(0), 6);
    QCOMPARE(mesh->faceShaderIndex(1), -1);

    record = KZNodeRecord();
    record.type = N_SPHERE;
    record.primitive = {};
    record.primitive.lengths[0] = 10.0f;
    record.primitive.counts[0] = 5;
    record.primitive.counts[1] = 6;
    // Stored index and expected one: 2 + 5 = 7 is the last shader, 3 + 5 = 8 is past it and gives
    // -1, and -2 is negative, so it is kept without adding the base.
    for (const auto &row : {std::make_pair(2, 7), std::make_pair(3, -1), std::make_pair(-2, -2)}) {
        record.primitive.shader = row.first;
        built = kzrecord::buildNode(record, context);
        QCOMPARE(static_cast<KZPrimitiveNode *>(built.get())->shaderIndex(), row.second);
    }

    record = KZNodeRecord();
    record.type = N_BLUEPRINT;
    // The same rule with the texture base of 4: 1 becomes 5, while 2 would be 6, equal to the
    // count, and gives -1.
    for (const auto &row : {std::make_pair(1, 5), std::make_pair(2, -1), std::make_pair(-1, -1)}) {
        record.bluePrint.texture = row.first;
        built = kzrecord::buildNode(record, context);
        QCOMPARE(static_cast<KZBluePrint *>(built.get())->textureIndex(), row.second);
    }

    KZShaderEntryRecord shader;
    shader.textures[0] = 1;
    shader.textures[2] = 5;
    shader.shininess = 5000;
    std::unique_ptr<KZShaderNode> material = kzrecord::buildShader(shader, context);
    auto *basic = static_cast<KZBasicShaderNode *>(material.get());
    // Slot 0 is the diffuse texture, 1 + 4 = 5. Slot 2 is the toon texture, 5 + 4 = 9, which is
    // past the count of 6 and gives -1. The shininess of 5000 is cut to 1000.
    QCOMPARE(basic->diffuseTexture, 5);
    QCOMPARE(basic->toonTexture, -1);
    QCOMPARE(basic->shininess, 1000);
}

// Values whose stored form differs from the node's: the pipe blend in hundredths and the
// subdivision interpolation code.
void tst_KZRecordRoundTrip::storedValueRules()
{
    KZNodeRecord record;
    record.type = N_MODPIPE;
    // Lies halfway between two hundredths, so it shows that the rest is cut off and not rounded:
    // 55.5 is stored as 55, hex 37, and reads back as 0.55.
    record.pipe.blend = 0.555f;
    QByteArray bytes = nodeBytes(record);
    KZNodeRecord read;
    QVERIFY(parseNode(bytes, read).ok);
    QCOMPARE(read.pipe.blend, 0.55f);
    QVERIFY(bytes.contains(QByteArray::fromHex("00000037")));  // 55

    // A bone weight entry held twice is stored once.
    KZTagRecord weights = sampleTags().at(4);
    // Two entries count as the same when bone, vertex and weight all agree. The third differs in
    // weight and the fourth in bone, so three of the four remain.
    weights.boneWeight.entries = {{55, 1, 0.75f}, {55, 1, 0.75f}, {55, 1, 0.5f}, {56, 1, 0.75f}};
    KZTagRecord readWeights;
    QVERIFY(parseBytes(streamBytes(4.4f, [&](QDataStream &out) { kzrecord::writeTag(out, weights, 4.4f); }), 4.4f,
                       [&](KZRecordReader &in) { return kzrecord::parseTag(in, readWeights); })
                .ok);
    QCOMPARE(readWeights.boneWeight.entries.size(), 3);
    QCOMPARE(readWeights.boneWeight.entries.at(1).weight, 0.5f);

    record = KZNodeRecord();
    record.type = N_MODSDV;
    // The ends of the range, 0 and 5, and one value between them come back unchanged.
    for (const auto &row : {std::make_pair(5, 5), std::make_pair(0, 0), std::make_pair(3, 3)}) {
        record.subdivision.interpolation = row.first;
        QVERIFY(parseNode(nodeBytes(record), read).ok);
        QCOMPARE(read.subdivision.interpolation, row.second);
    }
    // Codes past the modes, down to the lowest int, read as the nearest mode.
    record.subdivision.interpolation = 0x12345677;  // stored as 0x12345678, then replaced
    const QByteArray marked = nodeBytes(record);
    // The pattern must occur once, or the replacement below would also change some other field.
    QCOMPARE(marked.count(QByteArray::fromHex("12345678")), 1);
    // Stored code and expected mode. INT_MIN is the hard case, as taking one off it first would
    // overflow. 7 stands for mode 6, one past the last, and reads as 5.
    for (const auto &row : {std::make_pair(qint32(INT_MIN), 0), std::make_pair(-7, 0), std::make_pair(7, 5),
                            std::make_pair(INT_MAX, 5)}) {
        QByteArray code(4, 0);
        // QDataStream writes big-endian by default, so the code has to be laid out the same way.
        qToBigEndian(row.first, code.data());
        bytes = marked;
        bytes.replace(QByteArray::fromHex("12345678"), code);
        QVERIFY(parseNode(bytes, read).ok);
        QCOMPARE(read.subdivision.interpolation, row.second);
    }
}

// Damaged hair records and a kind stored as its header alone parse to their end, so the node after
// them is read; building gives the hair nodes and the node after them without a warning.
void tst_KZRecordRoundTrip::damagedAndHeaderOnlyKindsKeepTheStreamAligned()
{
    // Writes four nodes one after another into one stream. If any of them were read a byte too
    // long or too short, the last one would come out wrong.
    QVector<KZNodeRecord> records;
    KZNodeRecord hair;
    hair.type = N_MODHAIR;
    hair.id = 3;
    // Seven points, two more than the curve has. The y of a point is its number, so the points
    // that were kept can be told apart.
    for (int i = 0; i < 7; ++i)
        hair.hair.profile.append({float(i) / 6.0f, float(i)});
    hair.hair.section = 12345;
    records.append(hair);
    // The vector holds a copy of the first record, so this one can be changed and appended again.
    // It keeps the odd section number and has fewer points than the curve.
    hair.id = 4;
    hair.hair.profile = {{0.0f, 0.9f}, {0.05f, 0.8f}};
    records.append(hair);
    KZNodeRecord null;
    null.type = N_NULL;
    null.id = 5;
    null.prefix.name = QStringLiteral("after");
    KZNodeRecord svg;  // a kind without a record: the header alone
    svg.type = N_PSVG;
    records.append(svg);
    records.append(null);

    const QByteArray bytes = streamBytes(4.4f, [&](QDataStream &out) {
        for (const KZNodeRecord &record : records)
            kzrecord::writeNodeItem(out, record, 4.4f);
    });
    QVector<KZNodeRecord> read(records.size());
    const ParseResult result = parseBytes(bytes, 4.4f, [&](KZRecordReader &in) {
        for (KZNodeRecord &record : read)
            if (!kzrecord::parseNodeItem(in, record))
                return false;
        return true;
    });
    QVERIFY2(result.ok, qPrintable(result.error));
    // Nothing left over means that the four lengths read add up to the bytes written.
    QCOMPARE(result.left, qint64(0));

    KZLoadContext context = defaultContext();
    std::vector<std::unique_ptr<KZNode>> built;
    // The kind stored as a header builds to null and is passed over, which leaves three nodes from
    // four records.
    for (const KZNodeRecord &record : read)
        if (std::unique_ptr<KZNode> node = kzrecord::buildNode(record, context))
            built.push_back(std::move(node));
    QCOMPARE(int(built.size()), 3);
    auto *seven = qobject_cast<KZModHairNode *>(built.at(0).get());
    auto *two = qobject_cast<KZModHairNode *>(built.at(1).get());
    QVERIFY(seven && two);
    // A section number outside the known ones is kept as stored.
    QCOMPARE(seven->section(), 12345);
    // The first five of the seven points are taken, and the others are read from the stream but
    // not used.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(seven->sideCurve()[size_t(i)].y, float(i));
    const QVector<zvm::Vector2> defaults = KZModHairParam::defaultSideCurve();
    // With two points stored, places 0 and 1 come from the record and places 2 to 4 from the
    // default curve.
    QCOMPARE(two->sideCurve()[1].y, 0.8f);
    QCOMPARE(two->sideCurve()[2].y, defaults.at(2).y);
    QCOMPARE(two->sideCurve()[4].x, defaults.at(4).x);
    QCOMPARE(static_cast<KZNullNode *>(built.at(2).get())->name(), QStringLiteral("after"));
    QVERIFY(context.warnings().isEmpty());
    QVERIFY(context.find(5));
}

// Values only a page limits: FFD divisions are clamped to 2..9 and a lattice size that is not
// positive is refused (the default box stays, the stored points are dropped); a cloner count
// below 1 and fewer than 3 pipe sectors keep the node's values. Each is told once.
void tst_KZRecordRoundTrip::modifierRecordLimits()
{
    // Shared by all the builds of this test, so the warnings add up from one to the next.
    KZLoadContext context = defaultContext();
    KZNodeRecord ffd;
    ffd.type = N_MODFFD;
    ffd.ffd.divisions[0] = 0;
    ffd.ffd.divisions[1] = 1;
    ffd.ffd.divisions[2] = 20;
    ffd.ffd.points.append(zvm::Vector3(1.0f, 2.0f, 3.0f));
    std::unique_ptr<KZNode> built = kzrecord::buildNode(ffd, context);
    auto *node = qobject_cast<KZModFFDNode *>(built.get());
    QVERIFY(node);
    QCOMPARE(node->divisions(0), 2);
    QCOMPARE(node->divisions(1), 2);
    QCOMPARE(node->divisions(2), 9);
    // The divisions 0, 1 and 20 became 2, 2 and 9, and 2 * 2 * 9 = 36. The record has one point,
    // which goes to vertex 0.
    QCOMPARE(node->latticeMesh()->vertexCount(), 36);
    QCOMPARE(node->latticeMesh()->vertexPosition(0), zvm::Vector3(1.0f, 2.0f, 3.0f));
    // Bringing the divisions into range is done without a warning; refusing a size, below, gives
    // one.
    QVERIFY(context.warnings().isEmpty());

    // One side of zero is enough to refuse the box.
    ffd.ffd.size = zvm::Vector3(10.0f, 0.0f, 10.0f);
    built = kzrecord::buildNode(ffd, context);
    // The assignment to built deleted the previous node, so the pointer has to be fetched again.
    node = qobject_cast<KZModFFDNode *>(built.get());
    QCOMPARE(node->param().sizeX, 50.0f);
    QCOMPARE(node->param().sizeY, 50.0f);
    // The default of 3 and not the 9 from before: refusing the size also drops the divisions of
    // the record.
    QCOMPARE(node->divisions(2), 3);
    // A box of 50 centred on the origin starts at -25, so the stored point (1, 2, 3) was not
    // applied.
    QCOMPARE(node->latticeMesh()->vertexPosition(0), zvm::Vector3(-25.0f, -25.0f, -25.0f));
    QCOMPARE(context.warnings().size(), 1);

    KZNodeRecord cloner;
    cloner.type = N_MODCLN;
    cloner.cloner.count = 0;
    cloner.cloner.mode = 2;
    built = kzrecord::buildNode(cloner, context);
    // The node keeps its own count of 4, while the valid mode from the same record is still taken.
    // The pipe below does likewise with its sectors and radius.
    QCOMPARE(static_cast<KZModClonerNode *>(built.get())->count(), 4);
    QCOMPARE(static_cast<KZModClonerNode *>(built.get())->mode(), 2);
    KZNodeRecord pipe;
    pipe.type = N_MODPIPE;
    pipe.pipe.sectors = 2;
    pipe.pipe.radius = 3.0f;
    built = kzrecord::buildNode(pipe, context);
    QCOMPARE(static_cast<KZModPipeNode *>(built.get())->param().sectors, 4);
    QCOMPARE(static_cast<KZModPipeNode *>(built.get())->param().radius, 3.0f);
    // One warning each from the FFD size, the cloner count and the pipe sectors.
    QCOMPARE(context.warnings().size(), 3);
}

void tst_KZRecordRoundTrip::shadersAndTextures()
{
    KZBasicShaderNode basic;
    basic.setName(QStringLiteral("skin"));
    basic.diffuse = QColor(10, 20, 30, 40);
    basic.shininess = 70;
    // These are places in the texture list, here the file texture and the procedural one. They
    // hold only if no entry drops out of the list on the way.
    basic.diffuseTexture = 0;
    basic.multiTexture = 1;
    basic.multiBlend = 2;
    basic.outline = true;
    basic.outlineWidth = 2.5f;
    basic.sphereMul = true;
    basic.option = 3;
    basic.shadingType = 1;
    KZFileTextureNode file;
    file.setName(QStringLiteral("file"));
    file.setFileName(QStringLiteral("textures/skin.png"));
    KZEmbeddedTextureNode embedded;
    embedded.setName(QStringLiteral("embedded"));
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(QColor(1, 2, 3));
    embedded.setImage(image);
    KZProcTextureNode procedural;
    procedural.setName(QStringLiteral("noise"));

    KZDocumentRecord document;
    document.shaders = {kzrecord::captureShader(basic)};
    // The procedural texture stands between the other two, so losing it would shift the embedded
    // one and show at once.
    document.textures = {kzrecord::captureTexture(file), kzrecord::captureTexture(procedural),
                         kzrecord::captureTexture(embedded)};
    QByteArray bytes;
    {
        // The block ends the stream and the buffer before the bytes are parsed.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QDataStream out(&buffer);
        kzrecord::writeDocument(out, document);
    }
    KZDocumentRecord read;
    const ParseResult result = parseBytes(bytes, 4.4f, [&](KZRecordReader &in) { return kzrecord::parseDocument(in, read); });
    QVERIFY2(result.ok, qPrintable(result.error));

    KZLoadContext context = defaultContext();
    std::vector<std::unique_ptr<KZTextureNode>> textures;
    for (const KZTextureEntryRecord &entry : read.textures)
        textures.push_back(kzrecord::buildTexture(entry, context));
    QCOMPARE(textures.size(), size_t(3));
    // The procedural entry keeps its place: every stored id maps to the node built for it.
    QCOMPARE(textures.at(1)->nodeType(), quint32(N_PROCTEXTURE));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(context.find(document.textures.at(i).id), textures.at(size_t(i)).get());
    QCOMPARE(static_cast<KZFileTextureNode *>(textures.at(0).get())->fileName(), file.fileName());
    // The far corner of the 3 x 2 image, so both dimensions have to be right for the pixel to
    // exist.
    QCOMPARE(static_cast<KZEmbeddedTextureNode *>(textures.at(2).get())->image().pixelColor(2, 1),
             QColor(1, 2, 3));
    QCOMPARE(textures.at(2)->name(), QStringLiteral("embedded"));

    std::unique_ptr<KZShaderNode> shader = kzrecord::buildShader(read.shaders.at(0), context);
    // Compares the values with those of the node captured at the start, including its texture
    // places 0 and 1.
    QVERIFY(static_cast<KZBasicShaderNode *>(shader.get())->hasSameValues(basic));
    QCOMPARE(shader->name(), basic.name());
    QCOMPARE(context.find(document.shaders.at(0).id), shader.get());
}

// The class with Q_OBJECT is declared in this source file and not in a header, so the generated
// moc code has to be included after it.
KZ_TEST(tst_KZRecordRoundTrip)
#include "tst_kzrecordroundtrip.moc"
