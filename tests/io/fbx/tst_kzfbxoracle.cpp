// Assimp as an independent reader of the files the layer writes: the same nodes and hierarchy,
// triangles and positions, bones and weights, and the blend shape as animation meshes.

#include "kzfbxfixture.h"
#include "kztest.h"

#include "io/fbx/kzfbxmanager.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <QTemporaryDir>

#include <map>
#include <set>
#include <tuple>

namespace {

// A point as Assimp holds it: three floats. Our control points are rounded to float to match;
// keys of doubles made by double(float(x)) lost that rounding in an optimised build.
using KZFbxPointKey = std::tuple<float, float, float>;

KZFbxPointKey kzFbxKey(const aiVector3D &v)
{
    return KZFbxPointKey(float(v.x), float(v.y), float(v.z));
}

KZFbxPointKey kzFbxKey(const KZFbxVector4 &v)
{
    return KZFbxPointKey(float(v[0]), float(v[1]), float(v[2]));
}

} // namespace

class tst_KZFbxAssimpOracle : public QObject
{
    Q_OBJECT

private slots:
    void writtenFilesLoad_data();
    void writtenFilesLoad();
};

void tst_KZFbxAssimpOracle::writtenFilesLoad_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("version");
    QTest::newRow("binary 7.4") << int(KZFbxExporter::BinaryFbx) << QByteArray("FBX201400");
    QTest::newRow("binary 7.5") << int(KZFbxExporter::BinaryFbx) << QByteArray("FBX201900");
    QTest::newRow("ascii") << int(KZFbxExporter::AsciiFbx) << QByteArray("FBX201400");
}

void tst_KZFbxAssimpOracle::writtenFilesLoad()
{
    QFETCH(int, format);
    QFETCH(QByteArray, version);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("oracle.fbx"));
    KZFbxDocument doc;
    kzfbxtest::buildRichDocument(doc);
    KZFbxExporter exporter;
    QVERIFY(exporter.initialize(path, format));
    QVERIFY(exporter.setFileExportVersion(version));
    QVERIFY(exporter.exportDocument(doc));

    Assimp::Importer importer;
    const aiScene *scene = importer.ReadFile(path.toStdString(), aiProcess_Triangulate);
    QVERIFY2(scene && scene->mRootNode, importer.GetErrorString());

    // Nodes and hierarchy.
    for (const KZFbxNode *n : doc.allNodes()) {
        const aiNode *found = scene->mRootNode->FindNode(n->name.constData());
        QVERIFY2(found, n->name.constData());
        const QByteArray parentName = n->parent() == doc.rootNode() ? QByteArray(scene->mRootNode->mName.C_Str()) : n->parent()->name;
        // Assimp inserts helper nodes for geometric and pivot transforms; they are not ours.
        const aiNode *above = found->mParent;
        while (above && QByteArray(above->mName.C_Str()).contains("$AssimpFbx$"))
            above = above->mParent;
        QVERIFY(above);
        QCOMPARE(QByteArray(above->mName.C_Str()), parentName);
    }

    // The mesh: six triangles (1 + 2 + 3) over the nine control points, split per material.
    const aiNode *body = scene->mRootNode->FindNode("Body");
    QVERIFY(body && body->mNumMeshes == 2);
    const KZFbxMesh *mesh = doc.allNodes().back()->mesh();
    QVERIFY(mesh);
    std::map<KZFbxPointKey, int> pointOf;
    for (std::size_t i = 0; i < mesh->controlPoints.size(); ++i)
        pointOf[kzFbxKey(mesh->controlPoints[i])] = int(i);
    QCOMPARE(pointOf.size(), mesh->controlPoints.size());
    int triangles = 0;
    std::set<int> cornersSeen;
    std::map<std::pair<QByteArray, int>, double> weights;
    for (unsigned k = 0; k < body->mNumMeshes; ++k) {
        const aiMesh *m = scene->mMeshes[body->mMeshes[k]];
        std::vector<int> pointOfVertex(m->mNumVertices, -1);
        for (unsigned v = 0; v < m->mNumVertices; ++v) {
            const auto it = pointOf.find(kzFbxKey(m->mVertices[v]));
            QVERIFY2(it != pointOf.end(), "a vertex at no control point");
            pointOfVertex[v] = it->second;
        }
        for (unsigned f = 0; f < m->mNumFaces; ++f)
            if (m->mFaces[f].mNumIndices == 3) {
                ++triangles;
                for (int c = 0; c < 3; ++c)
                    cornersSeen.insert(pointOfVertex[m->mFaces[f].mIndices[c]]);
            }
        for (unsigned b = 0; b < m->mNumBones; ++b) {
            const aiBone *bone = m->mBones[b];
            for (unsigned w = 0; w < bone->mNumWeights; ++w)
                weights[{QByteArray(bone->mName.C_Str()), pointOfVertex[bone->mWeights[w].mVertexId]}] = bone->mWeights[w].mWeight;
        }
        // Each target shape is an animation mesh: the base vertices moved where the shape moves them.
        QCOMPARE(int(m->mNumAnimMeshes), 2);
        const auto blendShapes = mesh->deformersOf<KZFbxBlendShape>();
        for (unsigned a = 0; a < m->mNumAnimMeshes; ++a) {
            const aiAnimMesh *anim = m->mAnimMeshes[a];
            const KZFbxShape *shape = blendShapes[0]->channels[a]->targets[0];
            QVERIFY(QByteArray(anim->mName.C_Str()).endsWith(shape->name));
            QCOMPARE(anim->mNumVertices, m->mNumVertices);
            for (unsigned v = 0; v < anim->mNumVertices; ++v) {
                const KZFbxVector4 &target = shape->controlPoints[std::size_t(pointOfVertex[v])];
                for (int c = 0; c < 3; ++c)
                    QVERIFY(std::fabs(anim->mVertices[v][unsigned(c)] - target[c]) < 1e-5);
            }
        }
    }
    QCOMPARE(triangles, 6);
    QCOMPARE(int(cornersSeen.size()), 9);

    // Bones and weights: every cluster entry reaches the vertices of its control point.
    std::size_t entries = 0;
    for (const KZFbxCluster *c : mesh->deformersOf<KZFbxSkin>()[0]->clusters)
        for (std::size_t i = 0; i < c->indices.size(); ++i) {
            const auto it = weights.find({c->link->name, c->indices[i]});
            QVERIFY2(it != weights.end(), c->link->name.constData());
            QCOMPARE(float(it->second), float(c->weights[i]));
            ++entries;
        }
    QCOMPARE(weights.size(), entries);
}

KZ_TEST(tst_KZFbxAssimpOracle)
#include "tst_kzfbxoracle.moc"
