/*
 * Runs the PMX importer on model files built in memory and checks what it leaves in an open
 * document. A typical test takes the fixture model, changes the fields it cares about and passes
 * it to importModel(), which serializes it, writes the file and two images into the scratch folder
 * and calls importFile(). Results are then read from the reader (mesh, bone container, skipped
 * count, error text) and from the shared document, status line and scripted dialogs. Qt Test runs
 * init() and cleanup() around each data row. Texture and shader counts are read before an import,
 * because the importer appends to what the project already holds.
 */
#include "kzfilefixture.h"
#include "kzmessagecatcher.h"
#include "kznear.h"
#include "kzpmxfixture.h"
#include "kzscripteddialogs.h"
#include "kztest.h"

#include "app/kzmemory.h"
#include "app/kzmemorybudget.h"
#include "io/pmx/kzimportpmx.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmodbonedeformnode.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kzmorph.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagconstraint.h"
#include "rig/kztagjoint.h"
#include "rig/kztagmorph.h"
#include "rig/kztagnormal.h"
#include "rig/kztagrigidbody.h"
#include "scene/kzdisplaynode.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kzshadernode.h"
#include "scene/kztexturenode.h"

#include <QImage>
#include <QUndoStack>
#include <QtEndian>

using kztest::near;

namespace {

// Tags keep their place in the node's list, so callers may check positions, as the grant test does
// with at(0) and at(1).
template <typename T>
QList<T *> pmxTagsOf(const KZContainerNode *node)
{
    QList<T *> found;
    // A deleted tag can still be in the list with its flag set, so the type check alone would
    // count it.
    for (KZTagBase *tag : node->tags()) {
        if (auto *typed = qobject_cast<T *>(tag); typed && !tag->isDeleted())
            found << typed;
    }
    return found;
}

// Searches bone by bone and returns the first match. Null means no bone carries such a tag, which
// is how the tests show that a body or joint was left out.
template <typename T>
T *pmxTagNamed(const KZBoneContainer *container, const QString &name)
{
    for (KZBone *bone : container->bones()) {
        for (T *tag : pmxTagsOf<T>(bone)) {
            if (tag->name() == name)
                return tag;
        }
    }
    return nullptr;
}

// Finds the owner by asking each bone in turn; null when no bone has the tag. The const_cast only
// satisfies the signature of containsTag(), so callers can pass const tags.
KZBone *pmxOwnerOf(const KZBoneContainer *container, const KZTagBase *tag)
{
    for (KZBone *bone : container->bones()) {
        if (bone->containsTag(const_cast<KZTagBase *>(tag)))
            return bone;
    }
    return nullptr;
}

// Returns the first live frame of that name, or null. The tests look frames up by name because the
// project may hold frames other than the imported ones.
KZDisplayNode *pmxFrameNamed(KZProject *project, const QString &name)
{
    for (KZDisplayNode *frame : project->displayNodes()) {
        if (frame->name() == name && !frame->isDeleted())
            return frame;
    }
    return nullptr;
}

} // namespace

// A PMX model written by the test comes into the open document whole: texts, textures, materials,
// skeleton with constraints, mesh, skin, morphs, display frames and physics; damaged files are
// refused and change nothing, and indices naming nothing are skipped.
class tst_KZImportPMX : public QObject, private kziotest::FileFixture
{
    Q_OBJECT

    std::unique_ptr<KZScriptedDialogs> m_dialogs;

    // Writes the model (and its two textures) into the scratch folder and imports it.
    bool importModel(const KZPmxModel &model, KZImportPMX *reader = nullptr, const QString &name = "model.pmx")
    {
        // Shares one path with importBytes(), so a model and a raw byte array meet the same
        // folder, images and reader settings.
        return importBytes(kzpmx::writeModel(model), reader, name);
    }
    // The same for the bytes of a model file.
    bool importBytes(const QByteArray &bytes, KZImportPMX *reader = nullptr, const QString &name = "model.pmx")
    {
        // The images have to be on disk before importFile() runs, because the importer checks
        // texture files while it imports. What they show does not matter, only that they load at
        // these two paths.
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        QDir().mkpath(path(QStringLiteral("tex")));
        image.save(path(QStringLiteral("tex/skin.png")));
        image.save(path(QStringLiteral("sphere.png")));
        const QString file = write(name, bytes);
        // The local reader is gone when this function returns. A test that wants mesh(),
        // boneContainer(), skippedCount() or errorString() afterwards must pass its own.
        KZImportPMX local;
        KZImportPMX &r = reader ? *reader : local;
        // Set after the reader is chosen, so it overrides what the caller set on its own reader. A
        // test that needs normals must call importFile() directly, as meshWeightsAndMorphs() does.
        r.setNormals(false);
        return r.importFile(file);
    }

private slots:
    void init()
    {
        open();
        // A new set of dialogs for each row, so the message counts checked below start from zero.
        m_dialogs = std::make_unique<KZScriptedDialogs>();
    }
    void cleanup()
    {
        // Taken down in the reverse order of init(): the dialogs go first, while the document is
        // still open.
        m_dialogs.reset();
        close();
    }

    void textsTexturesAndMaterials()
    {
        KZProject *project = m_doc->project();
        // With an earlier texture in the project, an index copied straight from the file would
        // point at the wrong node. File texture 0 must come out as textureBase, not as 0.
        project->addFileTexture(path(QStringLiteral("before.png")));
        const int textureBase = project->textureCount();
        const int shaderBase = project->shaderCount();
        KZPmxModel model = kzpmxfixture::model();
        // A third material beside the fixture's two, to test the upper bound: a specular power of
        // 5000 comes out as a shininess of 1000.
        KZPmxMaterial hard;
        hard.name = QStringLiteral("hard");
        hard.specularPower = 5000.0f;
        model.materials << hard;
        QVERIFY(importModel(model));

        QCOMPARE(project->modelName(), QStringLiteral("ミク"));
        QCOMPARE(project->modelNameEnglish(), QStringLiteral("Miku"));
        QCOMPARE(project->comment(), QStringLiteral("line one\n<b>line two</b>"));
        QCOMPARE(project->commentEnglish(), QStringLiteral("English\ncomment"));
        // One box, titled with the model's own name rather than the English one. The format must
        // be plain text, so that markup in a comment, here the b tags, is shown as characters and
        // not interpreted.
        QCOMPARE(m_dialogs->messages.size(), 1);
        QCOMPARE(m_dialogs->messages.first().title, QStringLiteral("ミク"));
        QCOMPARE(m_dialogs->messages.first().text, QStringLiteral("line one\n<b>line two</b>"));
        QCOMPARE(m_dialogs->messages.first().textFormat, Qt::PlainText);

        // Two textures serve three uses: the first material takes both, as diffuse and sphere, and
        // the second takes textureBase + 1 again as its toon. A shared file index must give a
        // shared node, not another copy.
        QCOMPARE(project->textureCount(), textureBase + 2);
        auto *skin = qobject_cast<KZFileTextureNode *>(project->texture(textureBase));
        QVERIFY(skin);
        QCOMPARE(skin->fileName(), path(QStringLiteral("tex/skin.png")));

        QCOMPARE(project->shaderCount(), shaderBase + 3);
        auto *first = qobject_cast<KZBasicShaderNode *>(project->shader(shaderBase));
        auto *second = qobject_cast<KZBasicShaderNode *>(project->shader(shaderBase + 1));
        auto *third = qobject_cast<KZBasicShaderNode *>(project->shader(shaderBase + 2));
        QVERIFY(first && second && third);
        QCOMPARE(first->name(), QStringLiteral("skin"));
        QCOMPARE(first->shininess, 1);
        QCOMPARE(second->shininess, 37);
        QCOMPARE(third->shininess, 1000);
        QCOMPARE(first->diffuseTexture, textureBase);
        QCOMPARE(first->sphereTexture, textureBase + 1);
        QVERIFY(!first->sphereMul);            // sphere mode 2 (add)
        QCOMPARE(first->toonTexture, -1);      // a shared toon
        QVERIFY(first->outline);
        QCOMPARE(first->option, 0x11);
        QVERIFY(second->sphereMul);
        QCOMPARE(second->toonTexture, textureBase + 1);
        QCOMPARE(second->diffuseTexture, -1);
    }

    void skeletonAndConstraints()
    {
        KZImportPMX reader;
        QVERIFY(importModel(kzpmxfixture::model(), &reader));
        KZBoneContainer *container = reader.boneContainer();
        QVERIFY(container);
        QCOMPARE(container->boneCount(), 4);
        KZBone *root = container->bone(0);
        KZBone *arm = container->bone(1);
        KZBone *ik = container->bone(2);
        KZBone *twist = container->bone(3);
        QCOMPARE(root->name(), QStringLiteral("center"));
        // A bone without a parent reports null, not the container that holds it.
        QCOMPARE(root->ctrlParent(), nullptr);
        QCOMPARE(arm->ctrlParent(), root);
        QCOMPARE(ik->ctrlParent(), root);
        QCOMPARE(twist->ctrlParent(), arm);
        QCOMPARE(root->translation, zvm::Vector3(0, 10, 0));
        QVERIFY(near(root->lengthScale, 0.8f, 1e-6f));
        // QCOMPARE on floats is a relative comparison, so an expected 0 accepts nothing but 0. The
        // 0.8 above is checked with an absolute tolerance instead.
        QCOMPARE(arm->lengthScale, 0.0f);
        QVERIFY(root->movable);
        QVERIFY(!arm->movable);

        // The bone names one grant parent but gets two constraints, rotation first and translation
        // second, both with the same target and the same value.
        const QList<KZTagConstraint *> grants = pmxTagsOf<KZTagConstraint>(arm);
        QCOMPARE(grants.size(), 2);
        QCOMPARE(grants.at(0)->constraintType(), qint32(KZConstraintData::Rotate));
        QCOMPARE(grants.at(1)->constraintType(), qint32(KZConstraintData::Translate));
        for (KZTagConstraint *grant : grants) {
            QCOMPARE(grant->targetBone(), root);
            QCOMPARE(grant->value(), 0.5f);
        }
        const QList<KZTagConstraint *> iks = pmxTagsOf<KZTagConstraint>(ik);
        QCOMPARE(iks.size(), 1);
        QCOMPARE(iks.first()->constraintType(), qint32(KZConstraintData::IK));
        QCOMPARE(iks.first()->loopCount(), 40);
        QCOMPARE(iks.first()->ikHierarchy(), 2);
        // Equals 0.5 * 180 / pi: half a radian expressed in degrees.
        QCOMPARE(iks.first()->value(), 28.647890090942383f);
        QCOMPARE(iks.first()->targetBone(), arm);
        const QList<KZTagConstraint *> twists = pmxTagsOf<KZTagConstraint>(twist);
        QCOMPARE(twists.size(), 1);
        QCOMPARE(twists.first()->constraintType(), qint32(KZConstraintData::Twist));

        // The limited link takes the file's limits; the other keeps its own.
        const KZBoneLimitHPB limit = arm->limitHPB();
        QVERIFY(limit.enabled);
        // The zeros must match exactly, while the other limits are compared with QCOMPARE's
        // relative tolerance.
        const float expected[6] = {0.25f, -0.5f, 0.0f, 0.0f, 0.1f, -0.1f};
        for (int k = 0; k < 6; ++k)
            QCOMPARE(limit.limits[k], expected[k]);
        QVERIFY(!root->limitEnabled());
        // The bone tree holds every bone under its parent's item.
        QCOMPARE(twist->item()->parent(), arm->item());
    }

    // Bones in bulk: the hierarchy is derived once, not once per bone, and comes out as the file
    // says (parents listed after their children too): tree order, indices, parents, depths and
    // child lists.
    void manyBonesBuildTheHierarchyOnce()
    {
        KZPmxModel model = kzpmxfixture::model();
        model.bones.clear();
        // Bone i's parent is (i - 1) / 2 for i < 20 (a binary tree), then each of the last 20
        // bones is the parent of the one before it (a chain listed child first).
        constexpr int n = 40;
        for (int i = 0; i < n; ++i) {
            // Traced: bone 0 is the root, bones 1 and 2 hang under 0, bone 19 under 9. Then 20
            // hangs under 21, 21 under 22 and so on to 38 under 39, and 39 hangs under 0. Each
            // chain bone thus names a parent that comes later in the file.
            const qint32 parent = i == 0 ? -1 : i < 20 ? (i - 1) / 2 : i == n - 1 ? 0 : i + 1;
            model.bones << kzpmxfixture::bone(QStringLiteral("b%1").arg(i), zvm::Vector3(float(i), 0, 0), parent, 0);
        }
        KZImportPMX reader;
        QVERIFY(importModel(model, &reader));
        KZBoneContainer *container = reader.boneContainer();
        QVERIFY(container);
        // The bound is a constant that does not depend on n. One rebuild per bone would give 40 or
        // more here.
        QVERIFY2(container->hierarchyRebuilds() <= 2, qPrintable(QString::number(container->hierarchyRebuilds())));
        // No hold on the hierarchy may remain once the import has returned.
        QVERIFY(!container->isHierarchyHeld());

        // Collects the widget's items from every top-level item down, so that their order can be
        // compared with hierarchy() position by position.
        QList<QTreeWidgetItem *> items;
        for (int i = 0; i < container->boneTree()->topLevelItemCount(); ++i)
            appendTreeItems(items, container->boneTree()->topLevelItem(i));
        const QList<KZBone *> hierarchy = container->hierarchy();
        QCOMPARE(hierarchy.size(), n);
        QCOMPARE(items.size(), n);
        for (int k = 0; k < n; ++k) {
            KZBone *bone = hierarchy.at(k);
            QCOMPARE(bone->item(), items.at(k));
            // The index is the bone's place in the hierarchy, not its place in the file. With
            // parents listed after their children the two differ.
            QCOMPARE(bone->index, k);
            // container->bones() stays in file order, so the position found here leads back to the
            // bone's entry in the model and to the parent it names.
            const int i = container->bones().indexOf(bone);
            const qint32 parent = model.bones.at(i).parent;
            KZBone *expected = parent < 0 ? nullptr : container->bone(parent);
            QCOMPARE(bone->ctrlParent(), expected);
            QCOMPARE(bone->depth, expected ? static_cast<KZBone *>(expected)->depth + 1 : 0);
            if (expected)
                QVERIFY(expected->children.contains(bone));
        }
        // The chain's last bone hangs below the root, the chain runs down from there.
        QCOMPARE(container->bone(20)->depth, 20);
    }

    // Parents that come round in a cycle: the cycle is cut at its first bone in file order, and
    // every other bone, one hanging into the cycle too, keeps the parent the file names.
    void parentCyclesAreCutOnce_data()
    {
        // "parents" is what the file says, "expected" what the bones must end up with, -1 meaning
        // none. "skipped" counts the links cut, one for each cycle.
        QTest::addColumn<QVector<qint32>>("parents");
        QTest::addColumn<QVector<qint32>>("expected");
        QTest::addColumn<int>("skipped");
        QTest::newRow("itself") << QVector<qint32>{-1, 1, 0, -1} << QVector<qint32>{-1, -1, 0, -1} << 1;
        QTest::newRow("two") << QVector<qint32>{1, 0, 1, -1} << QVector<qint32>{-1, 0, 1, -1} << 1;
        // The links run 1 to 3, 3 to 2 and 2 back to 1. Bone 1 comes first in the file, so it
        // loses its parent while 2 and 3 keep theirs.
        QTest::newRow("three, listed late") << QVector<qint32>{-1, 3, 1, 2} << QVector<qint32>{-1, -1, 1, 2} << 1;
        // Bone 0 hangs into the cycle 1 -> 2 -> 3 -> 1.
        QTest::newRow("hanging into a cycle") << QVector<qint32>{2, 3, 1, 2} << QVector<qint32>{2, -1, 1, 2} << 1;
        // Bones 0 and 1 name each other, as do 2 and 3. The cuts fall on 0 and 2, which gives two
        // skipped links. Bone 4 hangs on 0 without being part of its cycle and stays there.
        QTest::newRow("two cycles") << QVector<qint32>{1, 0, 3, 2, 0} << QVector<qint32>{-1, 0, -1, 2, 0} << 2;
    }
    void parentCyclesAreCutOnce()
    {
        QFETCH(QVector<qint32>, parents);
        QFETCH(QVector<qint32>, expected);
        QFETCH(int, skipped);
        KZPmxModel model = kzpmxfixture::model();
        model.bones.clear();  // four bones or more: the fixture's weights name bones 0 to 3
        for (int i = 0; i < parents.size(); ++i)
            model.bones << kzpmxfixture::bone(QStringLiteral("b%1").arg(i), zvm::Vector3(float(i), 0, 0), parents.at(i), 0);
        KZImportPMX reader;
        QVERIFY(importModel(model, &reader));
        // A cut parent link goes into the same counter as an index that names nothing.
        QCOMPARE(reader.skippedCount(), skipped);
        KZBoneContainer *container = reader.boneContainer();
        // Bones in an uncut cycle hang below no root, so the size is checked too: every bone must
        // still be in the hierarchy.
        QCOMPARE(container->hierarchy().size(), parents.size());
        for (int i = 0; i < parents.size(); ++i) {
            KZNode *want = expected.at(i) < 0 ? nullptr : container->bone(expected.at(i));
            // The message carries the bone's index, since a failure inside the loop would not say
            // which bone has the wrong parent.
            QVERIFY2(container->bone(i)->ctrlParent() == want, qPrintable(QString::number(i)));
        }
    }

    void meshWeightsAndMorphs_data()
    {
        QTest::addColumn<bool>("normals");
        QTest::newRow("normals off") << false;
        QTest::newRow("normals on") << true;
    }
    void meshWeightsAndMorphs()
    {
        QFETCH(bool, normals);
        const int shaderBase = m_doc->project()->shaderCount();
        // Written and imported here without importModel(), which would switch normals off whatever
        // the row asks for. No images are written either, so this import has to succeed without
        // them.
        const QString file = write(QStringLiteral("model.pmx"), kzpmxfixture::bytes(kzpmxfixture::model()));
        KZImportPMX reader;
        reader.setNormals(normals);
        QVERIFY(reader.importFile(file));
        KZMeshNode *mesh = reader.mesh();
        QVERIFY(mesh);
        QCOMPARE(mesh->faceCount(), 2);
        const KZFace *face = mesh->faceAt(0);
        QCOMPARE(face->vertexIndices[0], 0);
        QCOMPARE(face->vertexIndices[1], 2);
        QCOMPARE(face->vertexIndices[2], 1);
        // UVs are stored per corner and must follow the corner order above: corner 1 is vertex 2
        // with (0, 1), and corner 2 is vertex 1 with (1, 0).
        QCOMPARE(face->uvs[0], zvm::Vector2(0.0f, 0.0f));
        QCOMPARE(face->uvs[1], zvm::Vector2(0.0f, 1.0f));
        QCOMPARE(face->uvs[2], zvm::Vector2(1.0f, 0.0f));
        // The faces are divided between the two materials, and their shader indices are offset by
        // the shaders that were there before.
        QCOMPARE(face->shaderIndex, shaderBase);
        QCOMPARE(mesh->faceAt(1)->shaderIndex, shaderBase + 1);
        QCOMPARE(mesh->vertexAt(3)->position, zvm::Vector3(10, 10, 0));
        // The normal tag must exist exactly when normals were asked for: a tag in the "off" row
        // fails as much as a missing one in the "on" row.
        QCOMPARE(KZTagNormal::of(mesh) != nullptr, normals);

        KZBoneContainer *container = reader.boneContainer();
        // The static_cast checks nothing, so the tag's id alone decides which class is read here.
        auto *weights = static_cast<KZTagBoneWeight *>(mesh->findTag(0x20000005));
        QVERIFY(weights);
        const auto weightOf = [&](int v, int bone) {
            // Returns -1 unless there is exactly one entry. A missing or doubled entry therefore
            // fails every comparison below, including those that expect a weight of 0.
            const QVector<KZBoneWeightEntry> entries = weights->entriesOf(v, container->bone(bone));
            return entries.size() == 1 ? entries.first().weight : -1.0f;
        };
        QCOMPARE(weightOf(0, 0), 1.0f);
        QCOMPARE(weightOf(1, 0), 0.25f);
        QCOMPARE(weightOf(1, 1), 0.75f);
        // BDEF4 naming bone 1 twice: one entry with the sum; the zero slots stay.
        QCOMPARE(weightOf(2, 1), 1.0f);
        QCOMPARE(weightOf(2, 2), 0.0f);
        QCOMPARE(weightOf(2, 3), 0.0f);
        // Entries per vertex: one for vertex 0, two for vertex 1, three for vertex 2, whose four
        // slots name bone 1 twice, and two for vertex 3.
        QCOMPARE(weights->entryCount(), 1 + 2 + 3 + 2);
        QCOMPARE(weights->sdefVertices(), QVector<qint32>{3});

        auto *morphs = static_cast<KZTagMorph *>(mesh->findTag(N_TAGMORPH));
        QVERIFY(morphs);
        // Vertex morphs only; morphs of other kinds do not appear on the mesh. A morph without
        // offsets, "still", is kept all the same.
        QCOMPARE(morphs->morphs().size(), 2);
        const KZMorph *smile = morphs->morphs().at(0);
        QCOMPARE(smile->name(), QStringLiteral("smile"));
        QCOMPARE(smile->offsets().size(), 2);
        QCOMPARE(smile->offsets().at(0).index, 0);
        // An offset is held as a length and a direction. The length comes out of a calculation,
        // hence the tolerance.
        QVERIFY(near(smile->offsets().at(0).length, 1.0f, 1e-6f));
        QCOMPARE(smile->offsets().at(0).direction, zvm::Vector3(1, 0, 0));
        QCOMPARE(smile->offsets().at(1).index, 3);
        QVERIFY(near(smile->offsets().at(1).length, 2.0f, 1e-6f));
        QCOMPARE(morphs->morphs().at(1)->name(), QStringLiteral("still"));
        QVERIFY(morphs->morphs().at(1)->offsets().isEmpty());

        QTreeWidgetItem *item = mesh->item();
        // The bone deformer must be the mesh's only child; without it the weights checked above
        // would have nothing to apply them.
        QVERIFY(item && item->childCount() == 1);
        QVERIFY(qobject_cast<KZModBoneDeformNode *>(nodeFromItem(item->child(0))));
    }

    void framesBodiesAndJoints()
    {
        KZImportPMX reader;
        QVERIFY(importModel(kzpmxfixture::model(), &reader));
        KZBoneContainer *container = reader.boneContainer();
        KZBone *root = container->bone(0);
        KZBone *arm = container->bone(1);

        KZDisplayNode *rootFrame = pmxFrameNamed(m_doc->project(), QStringLiteral("Root"));
        KZDisplayNode *expressions = pmxFrameNamed(m_doc->project(), QStringLiteral("Exp"));
        QVERIFY(rootFrame && expressions);
        QCOMPARE(rootFrame->itemCount(), 1);
        QCOMPARE(rootFrame->item(0)->node.data(), root);
        // The group and material morphs are left out; bones and vertex morphs stay in order.
        QStringList listed;
        // The items hold nodes of different classes, here a bone and morphs. The name is read
        // through their common base, KZContainerNode.
        for (KZDisplayItem *item : expressions->items())
            listed << qobject_cast<KZContainerNode *>(item->node.data())->name();
        QCOMPARE(listed, QStringList({"smile", "arm", "still"}));

        auto *head = pmxTagNamed<KZTagRigidBody>(container, QStringLiteral("head"));
        QVERIFY(head);
        // Bodies hang as tags on the bone they belong to, so the owner is checked as well as the
        // data.
        QCOMPARE(pmxOwnerOf(container, head), root);
        const KZRigidBodyData body = head->rigidBodyData();
        QCOMPARE(body.collisionMask, 0xFFFFFFFEu);
        QCOMPARE(body.group, 3u);
        QCOMPARE(body.shapeType, qint32(KZRigidBodyData::Box));
        QCOMPARE(body.rigidType, qint32(KZRigidBodyData::Physics));
        QCOMPARE(body.mass, 2.0f);
        QCOMPARE(body.size, zvm::Vector3(20, 40, 60));
        // Position and rotation are compared with a tolerance because they are computed values.
        QVERIFY(near(body.position, zvm::Vector3(0, 0, 0), 1e-5f));
        QVERIFY(near(body.rotation, zvm::Quaternion(0.70710677f, -0.70710677f, 0.0f, 0.0f), 1e-6f));
        QVERIFY(!pmxTagNamed<KZTagRigidBody>(container, QStringLiteral("loose")));
        QCOMPARE(pmxOwnerOf(container, pmxTagNamed<KZTagRigidBody>(container, QStringLiteral("arm body"))), arm);

        auto *hanging = pmxTagNamed<KZTagJoint>(container, QStringLiteral("hanging"));
        QVERIFY(hanging);
        QCOMPARE(pmxOwnerOf(container, hanging), root);
        // Only body B is set. The joint still finds a place, on the root, which is the bone that
        // owns that body.
        QCOMPARE(hanging->connectionA(), nullptr);
        QCOMPARE(hanging->connectionB(), head);
        const KZJointData joint = hanging->jointData();
        // Lower and upper limit for each axis in turn, in degrees: 5.7296 is 0.1 radian, 11.4592
        // is 0.2 and 17.1887 is 0.3. The numbers are rounded to four decimals, which the tolerance
        // of 1e-4 below allows for.
        const float angular[6] = {-5.7296f, 5.7296f, -11.4592f, 11.4592f, -17.1887f, 17.1887f};
        const float linear[6] = {-10, 10, -20, 20, -30, 30};
        for (int k = 0; k < 6; ++k) {
            QVERIFY2(near(joint.angularLimit[k], angular[k], 1e-4f), qPrintable(QString::number(k)));
            QVERIFY(near(joint.linearLimit[k], linear[k], 1e-5f));
        }
        QCOMPARE(joint.linearSpring, zvm::Vector3(10, 20, 30));
        QCOMPARE(joint.angularSpring, zvm::Vector3(4, 5, 6));
        QVERIFY(!pmxTagNamed<KZTagJoint>(container, QStringLiteral("adrift")));
        // With both bodies present, "linked" sits on the arm, the owner of "arm body". In
        // indexFaultsSkipTheElement() the same joint loses body B and moves to the root.
        QCOMPARE(pmxOwnerOf(container, pmxTagNamed<KZTagJoint>(container, QStringLiteral("linked"))), arm);
    }

    void theDocumentIsLeftAtRest_data()
    {
        // The import must neither need a document name nor change it. The second name lies in a
        // folder unrelated to the model, so textures resolved against the document would not be
        // found.
        QTest::addColumn<QString>("documentName");
        QTest::newRow("untitled") << QString();
        QTest::newRow("named elsewhere") << QStringLiteral("/nowhere/scene.kzm");
    }
    void theDocumentIsLeftAtRest()
    {
        QFETCH(QString, documentName);
        KZSolution *solution = m_doc->solution();
        solution->setFileName(documentName);
        // Puts a step on the undo stack and moves the frame away from 0. Otherwise the checks for
        // an empty stack and frame 0 would pass without the import doing anything.
        m_doc->addMesh(QStringLiteral("earlier"));
        m_doc->project()->setAnimationFrame(5);
        QVERIFY(m_doc->stack()->count() > 0);
        const int textureBase = m_doc->project()->textureCount();
        KZImportPMX first;
        QVERIFY(importModel(kzpmxfixture::model(), &first));
        // A successful import empties the undo history, whereas a refused one must keep it, as
        // refusalsChangeNothing() checks.
        QCOMPARE(m_doc->stack()->count(), 0);
        QCOMPARE(solution->currentNode(), nullptr);
        QCOMPARE(m_doc->project()->animationFrame(), 0);
        QCOMPARE(solution->fileName(), documentName);
        // Textures resolve against the model's folder whatever the document's name.
        QCOMPARE(m_doc->project()->textureCount(), textureBase + 2);

        // Read again, because the first import has added shaders of its own. The second model must
        // point at its own nodes and not at those of the first.
        const int shaderBase = m_doc->project()->shaderCount();
        KZImportPMX second;
        QVERIFY(importModel(kzpmxfixture::model(), &second, QStringLiteral("again.pmx")));
        QVERIFY(second.mesh() != first.mesh());
        QVERIFY(second.boneContainer() != first.boneContainer());
        QCOMPARE(second.mesh()->faceAt(0)->shaderIndex, shaderBase);
        auto *shader = qobject_cast<KZBasicShaderNode *>(m_doc->project()->shader(shaderBase));
        // The first import took textureBase and textureBase + 1, so the second starts at
        // textureBase + 2. Textures are not shared between imports, even when the files are the
        // same.
        QCOMPARE(shader->diffuseTexture, textureBase + 2);
        // The mesh "earlier" and one from each import.
        QCOMPARE(meshes().size(), 3);
    }

    // A refused file changes nothing: no node, no step, the history kept, a level-1 message.
    void refusalsChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // A complete file to damage. Two kinds of fault are made from it: bytes altered or cut
        // here, and models with one wrong field that are then written out in full.
        const QByteArray whole = kzpmxfixture::bytes(kzpmxfixture::model());
        QByteArray signature = whole;
        signature[2] = 'Y';
        QTest::newRow("signature") << signature << "signature";
        KZPmxModel version = kzpmxfixture::model();
        version.header.version = 3.0f;
        QTest::newRow("version 3.0") << kzpmx::writeModel(version) << "version 3";
        KZPmxModel width = kzpmxfixture::model();
        width.header.widths[kzpmx::VertexIndex] = 3;
        QTest::newRow("width 3") << kzpmx::writeModel(width) << "width 3";
        KZPmxModel deform = kzpmxfixture::model();
        deform.mesh.vertexAt(0)->deformType = 4;
        QTest::newRow("deform type 4") << kzpmx::writeModel(deform) << "deform type 4";
        KZPmxModel kind = kzpmxfixture::model();
        kind.morphs[0].kind = 9;
        QTest::newRow("morph kind 9") << kzpmx::writeModel(kind) << "kind 9";
        // One byte short, half the file, and 20 bytes. The first is the strictest: nearly
        // everything reads well before the end is missed, so nothing may be built in the document
        // until the whole file has been read.
        for (int cut : {whole.size() - 1, whole.size() / 2, 20})
            QTest::addRow("cut at %d", cut) << whole.left(cut) << "the file ends inside";
    }
    void refusalsChangeNothing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        // Gives the document a mesh and an undo step that have to survive. The values taken after
        // it are compared again once the import has failed.
        m_doc->addMesh(QStringLiteral("mine"));
        const int steps = m_doc->stack()->count();
        const QStringList outline = m_doc->outline();
        const int shaders = m_doc->project()->shaderCount();
        const int textures = m_doc->project()->textureCount();
        KZImportPMX reader;
        QVERIFY(!reader.importFile(write(QStringLiteral("bad.pmx"), bytes)));
        QVERIFY2(reader.errorString().contains(message) || message == "the file ends inside",
                 qPrintable(reader.errorString()));
        QVERIFY(reader.errorString().startsWith(QStringLiteral("bad.pmx was not imported")));
        // The user sees the same text that the reader reports.
        QCOMPARE(status(), reader.errorString());
        QCOMPARE(m_doc->stack()->count(), steps);
        QCOMPARE(m_doc->outline(), outline);
        QCOMPARE(m_doc->project()->shaderCount(), shaders);
        QCOMPARE(m_doc->project()->textureCount(), textures);
        // A refused file must not open the information box with the model's comment.
        QVERIFY(m_dialogs->messages.isEmpty());
        QCOMPARE(m_doc->project()->modelName(), QString());
    }

    // A model whose bones would not fit the memory budget is refused before anything is built,
    // with an error the user sees: 8,000 bones need about 64 MB, 56 MB are left above the reserve.
    void aModelBeyondTheBudgetIsRefused()
    {
        KZPmxModel model = kzpmxfixture::model();
        model.bones.clear();
        // A single chain: each bone hangs under the one before, and the first names -1 as its
        // parent.
        for (int i = 0; i < 8000; ++i)
            model.bones << kzpmxfixture::bone(QStringLiteral("b%1").arg(i), zvm::Vector3(0, float(i), 0), i - 1, 0);
        m_doc->addMesh(QStringLiteral("mine"));
        const int steps = m_doc->stack()->count();
        const QStringList outline = m_doc->outline();
        const int shaders = m_doc->project()->shaderCount();
        KZImportPMX reader;
        // The limit below is built on the resident size. Memory that was freed but not handed back
        // would count in that size and leave the import more room than intended.
        kzmemory::returnFreeMemory();
        const qint64 MB = qint64(1) << 20;
        // The present size, plus the 48 MB reserve, plus the 56 MB left for the import. The bones
        // need about 64 MB, so they exceed it by about 8.
        kzmemory::setExtraLimit(kzmemory::residentBytes() + 48 * MB + 56 * MB);
        const bool imported = importModel(model, &reader, QStringLiteral("bones.pmx"));
        // Lifted before the first check, because a failing QVERIFY returns from the function at
        // once and the limit would then apply to the tests that follow. The result is kept in a
        // variable for the same reason.
        kzmemory::setExtraLimit(0);
        QVERIFY(!imported);
        QVERIFY2(reader.errorString().startsWith(QStringLiteral("Not enough memory to import bones.pmx. It needs about ")),
                 qPrintable(reader.errorString()));
        QCOMPARE(status(), reader.errorString());
        // Unlike a damaged file, which is reported only in the status line, this refusal opens one
        // message box.
        QCOMPARE(m_dialogs->messages.size(), 1);
        QCOMPARE(m_doc->stack()->count(), steps);
        QCOMPARE(m_doc->outline(), outline);
        QCOMPARE(m_doc->project()->shaderCount(), shaders);
        QVERIFY(!reader.boneContainer());
    }

    // The soft bodies that end a PMX 2.1 file are not imported: the model comes in and the status
    // line and the log name them, or the damaged section that announces them.
    void softBodiesAreNamed_data()
    {
        QTest::addColumn<float>("version");
        QTest::addColumn<QByteArray>("section");  // after the joints
        QTest::addColumn<QString>("message");     // empty: none about soft bodies
        // A count as it stands in the file: 32 bits, low byte first, whatever the byte order of
        // the machine running the test.
        const auto count = [](quint32 n) {
            QByteArray bytes(4, '\0');
            qToLittleEndian<quint32>(n, bytes.data());
            return bytes;
        };
        // The smallest soft body, all zeros: empty names and lists; a 4-byte material index.
        const QByteArray body(141 + 4, '\0');
        QTest::newRow("2.1 without soft bodies") << 2.1f << count(0) << QString();
        QTest::newRow("2.1 with two soft bodies") << 2.1f << count(2) + body + body
                                                  << "model.pmx: 2 soft body(ies) were left out: soft bodies are not "
                                                     "imported.";
        // The count has its top bit set. Read as a signed number it would be negative, so the
        // message must show it as 2147483648.
        QTest::newRow("2.1 announcing 2^31 soft bodies")
            << 2.1f << count(0x80000000u) + body
            << "model.pmx: the soft-body section announces 2147483648 soft bodies, more than the file holds; it was "
               "left out.";
        // The section breaks off after one body. Even then the model comes in; only the soft
        // bodies are left out.
        QTest::newRow("2.1 announcing two, holding one")
            << 2.1f << count(2) + body << "announces 2 soft bodies, more than the file holds";
        // The same bytes as in the two-body row, but a 2.0 file has no soft-body section, so
        // nothing may be said about them.
        QTest::newRow("2.0 with bytes after the joints") << 2.0f << count(2) + body + body << QString();
    }
    void softBodiesAreNamed()
    {
        QFETCH(float, version);
        QFETCH(QByteArray, section);
        QFETCH(QString, message);
        KZPmxModel model = kzpmxfixture::model();
        model.header.version = version;
        // Must exist before the import starts, since it catches the messages logged while it
        // lives.
        kztest::MessageCatcher log;
        KZImportPMX reader;
        // The section is appended to the finished bytes, because writeModel() ends with the
        // joints.
        QVERIFY(importBytes(kzpmx::writeModel(model) + section, &reader));
        QVERIFY(reader.mesh());
        QCOMPARE(reader.mesh()->faceCount(), model.mesh.faceCount());
        QVERIFY(reader.boneContainer());
        if (message.isEmpty()) {
            // The status line may hold other messages, so only the word "soft" is ruled out.
            QVERIFY2(!status().contains(QStringLiteral("soft")), qPrintable(status()));
        } else {
            QVERIFY2(status().contains(message), qPrintable(status()));
            QVERIFY2(log.contains(message), qPrintable(log.lines().join('\n')));
        }
    }

    // The model's information box shows the comment, and only when there is one.
    void theInformationBoxShowsOnlyAComment_data()
    {
        QTest::addColumn<QString>("comment");
        QTest::addColumn<int>("boxes");
        QTest::newRow("comment") << "about the model" << 1;
        QTest::newRow("no comment") << "" << 0;
        // A comment made only of spaces and line ends counts as none.
        QTest::newRow("blank lines") << " \r\n\r\n " << 0;
    }
    void theInformationBoxShowsOnlyAComment()
    {
        QFETCH(QString, comment);
        QFETCH(int, boxes);
        KZPmxModel model = kzpmxfixture::model();
        model.header.comment = comment;
        QVERIFY(importModel(model));
        QCOMPARE(m_dialogs->messages.size(), boxes);
        if (boxes > 0)
            QCOMPARE(m_dialogs->messages.first().text, comment);
    }

    // A texture is read where the file says it is, relative to the model's folder or absolute;
    // what is missing or no image is left out and named in the status line.
    void texturesAreReadWhereTheFileSaysTheyAre_data()
    {
        QTest::addColumn<QString>("stored");    // "@" stands for the scratch folder's absolute path
        QTest::addColumn<QString>("loaded");    // relative to the scratch folder; empty when refused
        QTest::newRow("beside the model") << "models/tex/skin.png" << "models/tex/skin.png";
        QTest::newRow("another folder, relative") << "../images/wood.png" << "images/wood.png";
        QTest::newRow("another folder, backslashes") << "..\\images\\wood.png" << "images/wood.png";
        QTest::newRow("another folder, absolute") << "@/images/wood.png" << "images/wood.png";
        QTest::newRow("missing") << "../images/none.png" << "";
        QTest::newRow("not an image") << "../images/notes.png" << "";
        QTest::newRow("a folder") << "../images" << "";
    }
    void texturesAreReadWhereTheFileSaysTheyAre()
    {
        QFETCH(QString, stored);
        QFETCH(QString, loaded);
        QImage image(2, 2, QImage::Format_RGB32);
        image.fill(Qt::green);
        QVERIFY(QDir().mkpath(path(QStringLiteral("images"))));
        QVERIFY(image.save(path(QStringLiteral("images/wood.png")), "PNG"));
        QVERIFY(!write(QStringLiteral("images/notes.png"), "not a picture").isEmpty());
        // Qt Test builds the rows before init() runs for them, so they carry "@" and the real
        // folder is filled in here.
        stored.replace(QLatin1Char('@'), m_dir->path());
        // The model's name goes after the folder, as models/model.pmx (its own textures beside it).
        KZPmxModel model = kzpmxfixture::model();
        // The model lies in "models", and stored paths are relative to it. The prefix of seven
        // characters is cut off, so "models/tex/skin.png" is stored as "tex/skin.png"; the other
        // rows are stored as they stand.
        model.textures = QStringList{stored.startsWith(QLatin1String("models/")) ? stored.mid(7) : stored};
        QImage skin(2, 2, QImage::Format_RGB32);
        skin.fill(Qt::red);
        QVERIFY(QDir().mkpath(path(QStringLiteral("models/tex"))));
        QVERIFY(skin.save(path(QStringLiteral("models/tex/skin.png")), "PNG"));
        const int before = m_doc->project()->textureCount();
        KZImportPMX reader;
        reader.setNormals(false);
        QVERIFY(reader.importFile(write(QStringLiteral("models/model.pmx"), kzpmx::writeModel(model))));
        QList<QString> files;
        // Looks only at textures added by this import, and compares the complete list, so an extra
        // node fails as much as a wrong path.
        for (int i = before; i < m_doc->project()->textureCount(); ++i) {
            if (auto *file = qobject_cast<KZFileTextureNode *>(m_doc->project()->texture(i)))
                files << file->fileName();
        }
        if (loaded.isEmpty()) {
            QCOMPARE(files, QList<QString>());
            // The status line must name the file. Backslashes are turned first so that QFileInfo
            // can split the path: "../images/none.png" gives "none.png", and the folder
            // "../images" gives "images".
            QVERIFY2(status().contains(QFileInfo(QString(stored).replace('\\', '/')).fileName()), qPrintable(status()));
        } else {
            QCOMPARE(files, QList<QString>{path(loaded)});
            QVERIFY2(!status().contains(QStringLiteral("not found")), qPrintable(status()));
        }
    }

    void aMissingFileIsAnOpenError()
    {
        KZImportPMX reader;
        QVERIFY(!reader.importFile(path(QStringLiteral("absent.pmx"))));
        // The program's own words, then the file and the reason.
        QVERIFY2(reader.errorString().startsWith(QStringLiteral("file open error. absent.pmx cannot be opened: ")),
                 qPrintable(reader.errorString()));
        // The open error also reaches the status line unchanged.
        QCOMPARE(status(), reader.errorString());
    }

    // Indices naming nothing: the element is skipped (or its link becomes none), the rest imports.
    void indexFaultsSkipTheElement()
    {
        // Seven indices are broken, each in a different kind of element, so the total shows that
        // every kind is counted and none is counted twice.
        KZPmxModel model = kzpmxfixture::model();
        model.mesh.appendFace(kzpmxfixture::triangle(0, 99, 1)); // a face corner
        model.mesh.vertexAt(0)->bones[0] = 77;          // a weight entry
        model.bones[3].parent = 50;                     // a parent
        model.bones[1].grantParent = 9;                 // a grant parent
        model.joints[2].bodyB = 40;                     // a joint body
        model.morphs[0].indices[2] = 1000;              // a morph offset
        model.frames[0].items << KZPmxFrameItem{0, 60}; // a frame element
        model.textures << QStringLiteral("../outside.png") << path(QStringLiteral("tex/skin.png"));
        KZImportPMX reader;
        QVERIFY(importModel(model, &reader));
        // Texture paths name files, not elements: the absolute one loads, the one that is not there
        // is reported as missing; neither is counted.
        QCOMPARE(reader.skippedCount(), 7);
        // Counted in the status line (and the log), beside the texture not found.
        QVERIFY2(status().contains(QStringLiteral("PMX import: 7 element(s) naming nothing in model.pmx were left out.")),
                 qPrintable(status()));
        QVERIFY2(status().contains(QStringLiteral("Texture not found: ")), qPrintable(status()));
        // The added triangle is dropped whole, since one of its corners names vertex 99, and the
        // fixture's two faces remain.
        QCOMPARE(reader.mesh()->faceCount(), 2);
        auto *weights = static_cast<KZTagBoneWeight *>(reader.mesh()->findTag(0x20000005));
        // Vertex 0 has lost its only entry, so the 1 + 2 + 3 + 2 of the undamaged model becomes 2
        // + 3 + 2.
        QCOMPARE(weights->entryCount(), 2 + 3 + 2);
        KZBoneContainer *container = reader.boneContainer();
        // The bone itself stays and becomes a root; only its link is lost.
        QCOMPARE(container->bone(3)->ctrlParent(), nullptr);
        // The constraint is still made, but without a target.
        QCOMPARE(pmxTagsOf<KZTagConstraint>(container->bone(1)).first()->targetBone(), nullptr);
        // Joint "linked" keeps body A on the root bone.
        auto *linked = pmxTagNamed<KZTagJoint>(container, QStringLiteral("linked"));
        QCOMPARE(pmxOwnerOf(container, linked), container->bone(0));
        QCOMPARE(linked->connectionB(), nullptr);
        auto *morphs = static_cast<KZTagMorph *>(reader.mesh()->findTag(N_TAGMORPH));
        // The undamaged "smile" has two offsets; losing the one with the bad index leaves one.
        QCOMPARE(morphs->morphs().first()->offsets().size(), 1);
        // The frame keeps its valid element, and the added one is not listed.
        QCOMPARE(pmxFrameNamed(m_doc->project(), QStringLiteral("Root"))->itemCount(), 1);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the output of moc is included below, after
// the class it refers to.
KZ_TEST(tst_KZImportPMX)
#include "tst_kzimportpmx.moc"
