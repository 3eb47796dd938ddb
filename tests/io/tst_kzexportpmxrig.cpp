/*
 * Builds small scenes in a fresh document, exports them to PMX and compares the resulting records
 * with hand-computed values. The free helpers hang constraint, text, morph and rigid body tags on
 * bones and meshes; exporter() then sets the options, and written() runs prepare, takes the bytes
 * and parses them into a KZPmxModel. Tests look records up by bone name or vertex position,
 * because the exporter decides the numbering. importsWhole() sends the same bytes through a file
 * into the importer as a second reader, and roundTrip() goes the other way, from a handmade model
 * through import and export. The document opened in init() is shared by the methods of one test
 * row, and PmxRigLog shares one static list of lines.
 */
#include "kzfilefixture.h"
#include "kzmetatypes.h"
#include "kzscripteddialogs.h"
#include "kztest.h"
#include "modifiers/kzmodfixtures.h"

#include "io/pmx/kzexportpmx.h"
#include "io/pmx/kzimportpmx.h"
#include "io/pmx/kzpmxformat.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kzmorph.h"
#include "rig/kztagconstraint.h"
#include "rig/kztagjoint.h"
#include "rig/kztagmorph.h"
#include "rig/kztagrigidbody.h"
#include "rig/kztagtext.h"
#include "scene/kzdisplaynode.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"

#include <QFile>

#include <cmath>
#include <memory>

using kziotest::contents;
using namespace kzmod;

namespace {

// The debug lines logged while it lives.
class PmxRigLog
{
public:
    // Clears the lines of an earlier instance first, so a test sees just what was logged after
    // this point. Instances must not overlap: a second one would empty the list the first is still
    // collecting into.
    PmxRigLog()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler(&PmxRigLog::handle);
    }
    // Puts back the handler that was installed before, also when a failing check returns early
    // from the test, since the object lives on the test's stack.
    ~PmxRigLog() { qInstallMessageHandler(m_previous); }
    // Looks for the text anywhere inside a line, with case respected, so a test can give just the
    // fixed start of a message such as "morph count: " and leave out the number. With no lines
    // logged the answer is false.
    bool contains(const QString &text) const
    {
        for (const QString &line : qAsConst(s_lines))
            if (line.contains(text))
                return true;
        return false;
    }

private:
    // The message type and context are dropped, so a debug line and a warning are found alike.
    // Messages are not passed on to the previous handler, which keeps them out of the test output
    // while the log lives.
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message) { s_lines << message; }
    // Static because Qt takes a plain function pointer as message handler, which has no object to
    // store the lines in.
    static QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};
QStringList PmxRigLog::s_lines;

// The tolerance is absolute for expected values up to 1 and relative above that: with the default
// 1e-4, an expected 0 allows 0.0001 and an expected 60 allows 0.006. The second argument sets the
// size, so the expected value belongs there. A NaN on either side fails, as the comparison is then
// false.
bool pmxRigNear(float a, float b, float tolerance = 1e-4f)
{
    return std::fabs(a - b) <= tolerance * std::max(1.0f, std::fabs(b));
}

// Compares component by component, so a large x does not loosen the check of a small y.
bool pmxRigNear(const zvm::Vector3 &a, const zvm::Vector3 &b, float tolerance = 1e-4f)
{
    return pmxRigNear(a.x, b.x, tolerance) && pmxRigNear(a.y, b.y, tolerance) && pmxRigNear(a.z, b.z, tolerance);
}

// Five fixed decimals. Besides the failure messages, roundTrip() uses this text as a map key for
// vertex positions and as the compared form of morph offsets, so changing the precision changes
// how strict that test is.
QString pmxRigText(const zvm::Vector3 &v)
{
    return QString::asprintf("(%.5f, %.5f, %.5f)", double(v.x), double(v.y), double(v.z));
}

// A macro and not a function, because QVERIFY2 leaves the calling test with a plain return and
// reports the caller's line. Both arguments are evaluated twice, once to compare and once for the
// text, so they should have no side effects.
#define PMX_COMPARE_VEC(actual, expected)                                                                              \
    QVERIFY2(pmxRigNear((actual), (expected)),                                                                         \
             qPrintable(pmxRigText(actual) + QStringLiteral(" != ") + pmxRigText(expected)))
// The scalar counterpart, used where a value went through a unit conversion or scaling and
// QCOMPARE's own fuzzy match for floats could be too narrow.
#define PMX_COMPARE_FLOAT(actual, expected)                                                                            \
    QVERIFY2(pmxRigNear((actual), (expected)), qPrintable(QString::number(double(actual)) + QStringLiteral(" != ")     \
                                                          + QString::number(double(expected))))

// The meaning of value depends on the type: for the grants it comes out as the rate, for IK as an
// angle in degrees that the file holds in radians. The hierarchy matters for IK, where it limits
// the number of links. The tag is returned so a caller can delete it or set its loop count
// afterwards.
KZTagConstraint *pmxRigConstraint(KZBone *bone, qint32 type, KZBone *target, float value = 0.0f, int hierarchy = 0)
{
    auto *tag = new KZTagConstraint;
    tag->setConstraintType(type);
    tag->setTargetBone(target);
    tag->setValue(value);
    tag->setIkHierarchy(hierarchy);
    bone->appendTag(tag);
    return tag;
}

// Overload that attaches a text tag to a bone. The tests use it for the CALC_DEPTH keywords, which
// influence the layer the bone is exported with.
void pmxRigText(KZBone *bone, const QString &text)
{
    auto *tag = new KZTagText;
    tag->setText(text);
    bone->appendTag(tag);
}

// Adds a morph to the mesh's morph tag and creates that tag on first use. An offset is given as
// vertex slot, strength and direction; the export writes strength times direction times scale.
KZMorph *pmxRigMorph(KZMeshNode *mesh, const QString &name, qint32 panel, const QVector<KZMorphOffset> &offsets)
{
    // Reusing an existing tag matters: two morphs on one mesh have to sit in the same tag, so that
    // deleting the tag in morphsLeftOut() takes both of them away.
    auto *tag = qobject_cast<KZTagMorph *>(mesh->findTag(N_TAGMORPH));
    if (!tag) {
        tag = new KZTagMorph;
        mesh->appendTag(tag);
    }
    auto *morph = new KZMorph;
    morph->setName(name);
    morph->setPanelNumber(panel);
    morph->setOffsets(offsets);
    tag->addMorph(morph);
    return morph;
}

// The data is in the bone's space: rigidBodiesAndJoints() expects the exported position to be
// turned by the bone and moved to its head. Without data the body keeps the defaults of
// KZRigidBodyData. The tag goes on the bone before its data is set.
KZTagRigidBody *pmxRigBody(KZBone *bone, const QString &name, const KZRigidBodyData &data = KZRigidBodyData())
{
    auto *tag = new KZTagRigidBody;
    tag->setName(name);
    bone->appendTag(tag);
    tag->setRigidBodyData(data, false);
    return tag;
}

// Finds a record by name and gives its index in the file, the number other records refer to. The
// first match wins, so bone names in a test skeleton must be unique. An unknown or empty name
// gives -1, which is also what a record without a parent holds; boneRecords() relies on that for
// the root.
int pmxRigBoneNumber(const KZPmxModel &model, const QString &name)
{
    for (int b = 0; b < model.bones.size(); ++b)
        if (model.bones.at(b).name == name)
            return b;
    return -1;
}

// The components are w, x, y, z, with the cosine and sine of 45 degrees. It takes +Z to +X and +X
// to -Z, which is where the expected axes and positions below come from.
const zvm::Quaternion kPmxRigTurnY(0.70710677f, 0.0f, 0.70710677f, 0.0f);  // 90 degrees about Y

} // namespace

// The rig sections of the PMX export: bones with their constraints, layers and axes, merged
// morphs, display frames, rigid bodies and joints, read back through the format layer; and a model
// imported from PMX and exported again keeps them field by field.
class tst_KZExportPMXRig : public QObject, private kziotest::FileFixture
{
    Q_OBJECT

    std::unique_ptr<KZScriptedDialogs> m_dialogs;

    // Adds a bone container to the document's project. A test may add a second one to have bones
    // and bodies that lie outside the exported skeleton.
    KZBoneContainer *skeleton(const QString &name = QStringLiteral("Skeleton"))
    {
        auto *container = new KZBoneContainer;
        container->setName(name);
        m_doc->project()->addNode(container);
        return container;
    }

    // prepare and the file's bytes, read back.
    KZPmxModel written(KZExportPMX &pmx)
    {
        // prepare has to come before fileBytes: it gathers the records from the scene that the
        // bytes are then made of. It also has to run after the scene is complete, so tests call
        // written() last.
        pmx.prepare();
        KZPmxModel model;
        QString error;
        // QVERIFY cannot be used in a function that returns a value, so a failed read is just
        // reported here, and the caller's checks on counts and records are left to fail.
        if (!kzpmx::readModel(pmx.fileBytes(), model, &error))
            qWarning() << "read back failed:" << error;
        return model;
    }

    // Our import reads the bytes without leaving out an element.
    bool importsWhole(const QByteArray &bytes)
    {
        // The importer reads from a path, so the bytes go into a file of the fixture first. A
        // failed write gives an empty path and ends the check with false before any import starts.
        const QString file = write(QStringLiteral("written.pmx"), bytes);
        KZImportPMX reader;
        reader.setNormals(false);
        return !file.isEmpty() && reader.importFile(file) && reader.skippedCount() == 0;
    }

    // Sets the options explicitly, so the tests do not depend on the exporter's defaults: physics
    // is written and local axes follow the bones' rotation. Tests switch one option afterwards
    // where they need the other case. The root container decides which skeleton is exported;
    // targets in other skeletons are left out.
    std::unique_ptr<KZExportPMX> exporter(KZBoneContainer *root, float scale = 1.0f)
    {
        auto pmx = std::make_unique<KZExportPMX>();
        pmx->setRootContainer(root);
        pmx->setScale(scale);
        pmx->setSkipPhysics(false);
        pmx->setConvertOperationAxis(false);
        return pmx;
    }

    // A quad mesh moved along x.
    KZMeshNode *quad(const QString &name, float x)
    {
        // The shift along x keeps the vertices of two quads apart, so that a position in the
        // exported mesh tells which quad it came from.
        KZMeshNode *mesh = m_doc->addMesh(name);
        makeQuad(mesh);
        for (KZVertex *v : mesh->vertices())
            v->position += zvm::Vector3(x, 0, 0);
        return mesh;
    }

private slots:
    // Runs before each test row, so each row starts from a new document. The scripted dialogs are
    // set up once the document is open.
    void init()
    {
        open();
        m_dialogs = std::make_unique<KZScriptedDialogs>();
    }
    // Takes down in reverse order: the dialogs go before the document closes.
    void cleanup()
    {
        m_dialogs.reset();
        close();
    }

    // --- Bones ------------------------------------------------------------------------------------

    void boneRecords_data()
    {
        QTest::addColumn<QString>("bone");
        QTest::addColumn<QString>("parent");  // empty: none
        QTest::addColumn<int>("flags");       // besides rotatable, operable and local axes
        QTest::addColumn<int>("layer");
        QTest::addColumn<QString>("grantParent");
        QTest::addColumn<float>("grantRate");
        // Expected for bones that are both movable and visible. The one bone with neither is
        // "still", whose row expects 0 here.
        const int mv = KZPmxBone::Movable | KZPmxBone::Visible;
        QTest::newRow("root") << "root" << "" << mv << 0 << "" << 0.0f;
        QTest::newRow("hidden, fixed") << "still" << "root" << 0 << 0 << "" << 0.0f;
        // Without a keyword, the layer follows from the constraints: 2 for a grant, 1 for IK, 0
        // for a twist or no constraint.
        QTest::newRow("rotate grant") << "follow" << "root" << (mv | KZPmxBone::GrantRotation) << 2 << "root" << 0.5f;
        QTest::newRow("translate grant") << "slide" << "root" << (mv | KZPmxBone::GrantTranslation) << 2 << "still"
                                         << 0.25f;
        QTest::newRow("both grants, one tag") << "both" << "root"
                                              << (mv | KZPmxBone::GrantRotation | KZPmxBone::GrantTranslation) << 2
                                              << "root" << 1.0f;
        // A record has room for one grant parent and one rate, so the two tags share target and
        // rate, and the result must carry both grant flags at once.
        QTest::newRow("both grants, two tags") << "pair" << "root"
                                               << (mv | KZPmxBone::GrantRotation | KZPmxBone::GrantTranslation) << 2
                                               << "root" << 0.75f;
        QTest::newRow("twist") << "twist" << "root" << (mv | KZPmxBone::FixedAxis) << 0 << "" << 0.0f;
        QTest::newRow("IK") << "leg IK" << "root" << (mv | KZPmxBone::IK) << 1 << "" << 0.0f;
        // The number after the keyword becomes the layer directly, here 3 on a bone that has no
        // constraint.
        QTest::newRow("CALC_DEPTH3") << "deep" << "root" << mv << 3 << "" << 0.0f;
        // The keyword without a number means layer 0 and overrides the 2 the grant would otherwise
        // give. The grant itself stays in the record.
        QTest::newRow("keyword only") << "keyword" << "root" << (mv | KZPmxBone::GrantRotation) << 0 << "root" << 0.5f;
        // A negative number does not count as a layer, so this bone falls back to the 2 from its
        // grant.
        QTest::newRow("negative layer") << "negative" << "root" << (mv | KZPmxBone::GrantRotation) << 2 << "root"
                                        << 0.5f;
        // In this row and the next two the constraint yields nothing at all: no grant flag and no
        // raised layer, as if the bone had no tag.
        QTest::newRow("grant into another skeleton") << "stranger" << "root" << mv << 0 << "" << 0.0f;
        QTest::newRow("grant without target") << "aimless" << "root" << mv << 0 << "" << 0.0f;
        QTest::newRow("deleted constraint") << "undone" << "root" << mv << 0 << "" << 0.0f;
    }
    void boneRecords()
    {
        QFETCH(QString, bone);
        QFETCH(QString, parent);
        QFETCH(int, flags);
        QFETCH(int, layer);
        QFETCH(QString, grantParent);
        QFETCH(float, grantRate);

        // Each row builds the same complete skeleton and then checks a single bone of it, so the
        // bones are also exported in one another's presence.
        KZBoneContainer *s = skeleton();
        KZBone *root = addBone(s, QStringLiteral("root"), {0, 0, 0});
        root->movable = true;
        // Movable is not set here, which together with the hidden state gives the record without
        // Movable and Visible.
        KZBone *still = addBone(s, QStringLiteral("still"), {0, 1, 0}, 1.0f, root);
        still->setVisible(false);
        // The children share one position under the root, since the rows differ in tags and not in
        // placement.
        auto child = [&](const QString &name) {
            KZBone *b = addBone(s, name, {1, 1, 0}, 1.0f, root);
            b->movable = true;
            return b;
        };
        pmxRigConstraint(child(QStringLiteral("follow")), KZConstraintData::Rotate, root, 0.5f);
        pmxRigConstraint(child(QStringLiteral("slide")), KZConstraintData::Translate, still, 0.25f);
        pmxRigConstraint(child(QStringLiteral("both")), KZConstraintData::TransRot, root, 1.0f);
        KZBone *pair = child(QStringLiteral("pair"));
        pmxRigConstraint(pair, KZConstraintData::Rotate, root, 0.75f);
        pmxRigConstraint(pair, KZConstraintData::Translate, root, 0.75f);
        pmxRigConstraint(child(QStringLiteral("twist")), KZConstraintData::Twist, nullptr);
        // The IK bone needs a real chain above its target; leg, knee and ankle give it two links.
        // The links themselves are checked in ikChain().
        KZBone *leg = child(QStringLiteral("leg"));
        KZBone *knee = addBone(s, QStringLiteral("knee"), {1, 0.5f, 0}, 1.0f, leg);
        KZBone *ankle = addBone(s, QStringLiteral("ankle"), {1, 0, 0}, 1.0f, knee);
        // 57.29578 degrees is 1 radian, and the 2 asks for two links above the ankle.
        pmxRigConstraint(child(QStringLiteral("leg IK")), KZConstraintData::IK, ankle, 57.29578f, 2);
        pmxRigText(child(QStringLiteral("deep")), QStringLiteral("CALC_DEPTH3"));
        KZBone *keyword = child(QStringLiteral("keyword"));
        // The grant has to be there as well: it would raise the layer to 2 by itself, so a result
        // of 0 shows that the keyword took over.
        pmxRigConstraint(keyword, KZConstraintData::Rotate, root, 0.5f);
        pmxRigText(keyword, QStringLiteral("CALC_DEPTH"));
        KZBone *negative = child(QStringLiteral("negative"));
        pmxRigConstraint(negative, KZConstraintData::Rotate, root, 0.5f);
        pmxRigText(negative, QStringLiteral("CALC_DEPTH-1"));
        KZBoneContainer *other = skeleton(QStringLiteral("Other"));
        KZBone *foreign = addBone(other, QStringLiteral("foreign"), {0, 0, 0});
        // The target is a valid bone, but it has no number in the exported skeleton, so the grant
        // cannot be written and is counted as left out.
        pmxRigConstraint(child(QStringLiteral("stranger")), KZConstraintData::Rotate, foreign, 0.5f);
        pmxRigConstraint(child(QStringLiteral("aimless")), KZConstraintData::Rotate, nullptr, 0.5f);
        // Deleted after being attached, so the tag is still on the bone and the exporter has to
        // skip it by its state.
        pmxRigConstraint(child(QStringLiteral("undone")), KZConstraintData::Rotate, root, 0.5f)->setDeleted(true);

        auto pmx = exporter(s);
        const KZPmxModel model = written(*pmx);
        QCOMPARE(model.bones.size(), s->boneCount());
        // A constraint without a target and a deleted one do not count: nothing that could be
        // written was lost there.
        QCOMPARE(pmx->leftOutTargets(), 1);  // the grant into the other skeleton
        // The scene is the same for all rows, so importing the bytes again once is enough.
        if (QByteArray(QTest::currentDataTag()) == "root")
            QVERIFY(importsWhole(pmx->fileBytes()));
        const int b = pmxRigBoneNumber(model, bone);
        QVERIFY(b >= 0);
        const KZPmxBone &record = model.bones.at(b);
        // For the root the parent name is empty, the lookup gives -1, and that is exactly what a
        // record without parent must hold.
        QCOMPARE(record.parent, pmxRigBoneNumber(model, parent));
        // A parent must stand before its children in the file, so its number is the smaller one.
        if (!parent.isEmpty())
            QVERIFY(record.parent < b);
        // These three are set whatever the bone's state, and the comparison is exact: a flag too
        // many fails just like a missing one.
        const int always = KZPmxBone::Rotatable | KZPmxBone::Operable | KZPmxBone::LocalAxes;
        QCOMPARE(int(record.flags), flags | always);
        QCOMPARE(record.layer, layer);
        if (!grantParent.isEmpty()) {
            QCOMPARE(record.grantParent, pmxRigBoneNumber(model, grantParent));
            QCOMPARE(record.grantRate, grantRate);
        }
        // The tail is an offset from the head.
        for (const KZBone *b : s->bones()) {
            // Here b is the scene bone and hides the record number of the same name. The scale is
            // 1, so the offset equals the difference of the rest positions without a factor.
            if (b->name() == bone)
                PMX_COMPARE_VEC(record.tailOffset, b->restTail() - b->restHead());
        }
    }

    // A twist bone's fixed axis is its rest rotation applied to +Z.
    void twistFixedAxis()
    {
        // The quarter turn about Y takes +Z to +X, hence the expected axis (1, 0, 0). An unturned
        // bone would give (0, 0, 1), so the test shows that the rotation is applied.
        KZBoneContainer *s = skeleton();
        KZBone *bone = addBone(s, QStringLiteral("twist"), {0, 0, 0});
        bone->rotation = kPmxRigTurnY;
        // The rotation was written straight into the field, so the bone's derived shape has to be
        // brought up to date before the rest pose is read.
        bone->updateShape();
        pmxRigConstraint(bone, KZConstraintData::Twist, nullptr);
        const KZPmxModel model = written(*exporter(s));
        QCOMPARE(model.bones.size(), 1);
        PMX_COMPARE_VEC(model.bones.at(0).fixedAxis, zvm::Vector3(1, 0, 0));
        // With head and tail scaled.
        auto scaled = exporter(s, 0.1f);
        // At scale 0.1 the offset must shrink with the positions: a rest length of 1 comes out as
        // 0.1. The bone side is multiplied here because the scene itself stays unscaled.
        const KZPmxModel small = written(*scaled);
        PMX_COMPARE_VEC(small.bones.at(0).tailOffset, (bone->restTail() - bone->restHead()) * 0.1f);
    }

    // With conversion off, the axes are the bone's rotated +X and -Z. With conversion on, the
    // rotation no longer matters: X is (-1, 0, 0) for arm bones and (1, 0, 0) for others, and Z is
    // (0, 0, -1) for both.
    void localAxes_data()
    {
        QTest::addColumn<bool>("convert");
        QTest::addColumn<QString>("bone");
        QTest::addColumn<zvm::Vector3>("x");
        QTest::addColumn<zvm::Vector3>("z");
        // The rest rotation turns +X to -Z and -Z to -X.
        QTest::newRow("off, arm") << false << "left elbow" << zvm::Vector3(0, 0, -1) << zvm::Vector3(-1, 0, 0);
        QTest::newRow("off, other") << false << "neck" << zvm::Vector3(0, 0, -1) << zvm::Vector3(-1, 0, 0);
        // The elbow's own name has no "arm" in it; it counts as an arm bone because its parent is
        // "left arm". The search therefore has to go up the parents.
        QTest::newRow("on, under an arm") << true << "left elbow" << zvm::Vector3(-1, 0, 0) << zvm::Vector3(0, 0, -1);
        QTest::newRow("on, the arm itself") << true << "left arm" << zvm::Vector3(-1, 0, 0) << zvm::Vector3(0, 0, -1);
        QTest::newRow("on, other") << true << "neck" << zvm::Vector3(1, 0, 0) << zvm::Vector3(0, 0, -1);
        // The name match respects case, so "Arm" gets the axes of an ordinary bone.
        QTest::newRow("on, Arm is not arm") << true << "Arm" << zvm::Vector3(1, 0, 0) << zvm::Vector3(0, 0, -1);
    }
    void localAxes()
    {
        QFETCH(bool, convert);
        QFETCH(QString, bone);
        QFETCH(zvm::Vector3, x);
        QFETCH(zvm::Vector3, z);
        KZBoneContainer *s = skeleton();
        KZBone *root = addBone(s, QStringLiteral("root"), {0, 0, 0});
        // The elbow hangs below the arm, while "neck" and "Arm" hang below the root, so that these
        // two have no arm bone above them.
        KZBone *arm = addBone(s, QStringLiteral("left arm"), {1, 0, 0}, 1.0f, root);
        addBone(s, QStringLiteral("left elbow"), {2, 0, 0}, 1.0f, arm);
        addBone(s, QStringLiteral("neck"), {0, 1, 0}, 1.0f, root);
        addBone(s, QStringLiteral("Arm"), {0, 1, 0}, 1.0f, root);
        // The same turn for the whole skeleton makes the two modes tell apart: without a rotation
        // the unconverted axes would equal the converted ones of an ordinary bone.
        for (KZBone *b : s->bones()) {
            b->rotation = kPmxRigTurnY;
            b->updateShape();
        }
        auto pmx = exporter(s);
        pmx->setConvertOperationAxis(convert);
        const KZPmxModel model = written(*pmx);
        const KZPmxBone &record = model.bones.at(pmxRigBoneNumber(model, bone));
        PMX_COMPARE_VEC(record.localX, x);
        PMX_COMPARE_VEC(record.localZ, z);
    }

    // The hierarchy is the largest number of links, counted from the parent of the target upward.
    // With 2 it gives knee and leg. With 9 it runs to the hip and stops there, the parentless root
    // not being included. With 0 the record is still an IK bone, but without links.
    void ikChain_data()
    {
        QTest::addColumn<int>("hierarchy");
        QTest::addColumn<QStringList>("links");
        QTest::newRow("2") << 2 << QStringList{"knee", "leg"};
        QTest::newRow("larger than the chain") << 9 << QStringList{"knee", "leg", "hip"};
        QTest::newRow("0") << 0 << QStringList();
    }
    void ikChain()
    {
        QFETCH(int, hierarchy);
        QFETCH(QStringList, links);
        KZBoneContainer *s = skeleton();
        KZBone *root = addBone(s, QStringLiteral("root"), {0, 10, 0});
        KZBone *hip = addBone(s, QStringLiteral("hip"), {0, 9, 0}, 1.0f, root);
        KZBone *leg = addBone(s, QStringLiteral("leg"), {1, 8, 0}, 1.0f, hip);
        KZBone *knee = addBone(s, QStringLiteral("knee"), {1, 4, 0}, 1.0f, leg);
        KZBone *ankle = addBone(s, QStringLiteral("ankle"), {1, 0, 0}, 1.0f, knee);
        KZBone *ik = addBone(s, QStringLiteral("leg IK"), {1, 0, 0}, 1.0f, root);
        // The three pairs go to X, Y and Z in that order, with upper and lower swapped into their
        // own fields: the first pair (-0.01, -3.1415927) becomes lowerX -3.1415927 and upperX
        // -0.01.
        KZBoneLimitHPB limit;
        const float limits[6] = {-0.01f, -3.1415927f, 0.1f, -0.2f, 0.3f, -0.4f};  // (upper, lower) pairs
        std::copy(limits, limits + 6, limit.limits);
        // Set on the knee alone, so the other links must come out unlimited.
        limit.enabled = true;
        knee->setLimitHPB(limit);
        // 114.59156 degrees is 2 radians, the value expected in ikAngle below.
        KZTagConstraint *tag = pmxRigConstraint(ik, KZConstraintData::IK, ankle, 114.59156f, hierarchy);
        tag->setLoopCount(40);

        const KZPmxModel model = written(*exporter(s));
        const KZPmxBone &record = model.bones.at(pmxRigBoneNumber(model, QStringLiteral("leg IK")));
        QVERIFY(record.flags & KZPmxBone::IK);
        QCOMPARE(record.layer, 1);
        QCOMPARE(record.ikTarget, pmxRigBoneNumber(model, QStringLiteral("ankle")));
        QCOMPARE(record.ikLoopCount, 40);
        PMX_COMPARE_FLOAT(record.ikAngle, 2.0f);
        QCOMPARE(record.ikLinks.size(), links.size());
        for (int k = 0; k < links.size(); ++k) {
            const KZPmxIkLink &link = record.ikLinks.at(k);
            // The order counts as well as the content: the link nearest to the target comes first.
            QCOMPARE(link.bone, pmxRigBoneNumber(model, links.at(k)));
            QCOMPARE(link.limited, links.at(k) == QLatin1String("knee"));
            if (link.limited) {
                PMX_COMPARE_VEC(zvm::Vector3(link.limit.lowerX, link.limit.lowerY, link.limit.lowerZ),
                                zvm::Vector3(-3.1415927f, -0.2f, -0.4f));
                PMX_COMPARE_VEC(zvm::Vector3(link.limit.upperX, link.limit.upperY, link.limit.upperZ),
                                zvm::Vector3(-0.01f, 0.1f, 0.3f));
            }
        }
    }

    // Deleted bones have no number; the rest keep parents before children.
    void deletedBonesAreNotWritten()
    {
        // The deleted bone stands between the two others, so numbering by scene position would
        // give "kept" the number 2. It has to move up to 1, with its parent still at 0.
        KZBoneContainer *s = skeleton();
        KZBone *root = addBone(s, QStringLiteral("root"), {0, 0, 0});
        addBone(s, QStringLiteral("gone"), {0, 1, 0}, 1.0f, root)->setDeleted(true);
        addBone(s, QStringLiteral("kept"), {0, 2, 0}, 1.0f, root);
        auto pmx = exporter(s);
        const KZPmxModel model = written(*pmx);
        QCOMPARE(model.bones.size(), 2);
        QCOMPARE(model.bones.at(1).name, QStringLiteral("kept"));
        QCOMPARE(model.bones.at(1).parent, 0);
        // The width is worked out from the bones that are written; two of them fit into one byte.
        QCOMPARE(pmx->indexWidth(kzpmx::BoneIndex), 1);
    }

    // --- Morphs -----------------------------------------------------------------------------------

    // Two meshes with a morph of one name: one PMX morph over both meshes' vertices, panel 2 from
    // panels 0 and 2, offsets scaled.
    void morphsMergeByName()
    {
        // B lies 5 units to the side, so the positions looked up below are those of one mesh
        // alone.
        KZMeshNode *a = quad(QStringLiteral("A"), 0.0f);
        KZMeshNode *b = quad(QStringLiteral("B"), 5.0f);
        pmxRigMorph(a, QStringLiteral("smile"), 0, {{0, 10.0f, {0, 1, 0}}});
        // Strength times direction times the scale 0.1: 10 gives an offset of 1 along y, and 5
        // gives 0.5 along x. The expected table further down holds these results.
        pmxRigMorph(b, QStringLiteral("smile"), 2, {{1, 10.0f, {0, 1, 0}}, {2, 5.0f, {1, 0, 0}}});
        // A second name in the same tag must stay a morph of its own. It comes after "smile",
        // whose name was met first, and keeps its panel 1.
        pmxRigMorph(b, QStringLiteral("blink"), 1, {{3, 1.0f, {0, 0, 1}}});
        KZBoneContainer *s = skeleton();
        addBone(s, QStringLiteral("root"), {0, 0, 0});
        // The log has to exist before the export runs, as the line with the morph count is written
        // during it.
        PmxRigLog log;
        const KZPmxModel model = written(*exporter(s, 0.1f));
        QVERIFY(log.contains(QStringLiteral("morph count: ")));
        QCOMPARE(model.morphs.size(), 2);
        const KZPmxMorph &smile = model.morphs.at(0);
        QCOMPARE(smile.name, QStringLiteral("smile"));
        QCOMPARE(smile.nameEnglish, QStringLiteral("smile"));
        QCOMPARE(int(smile.kind), int(KZPmxMorph::Vertex));
        QCOMPARE(int(smile.panel), 2);
        QCOMPARE(smile.offsetCount(), 3);
        // The exporter may number vertices differently from the meshes, so an index is checked
        // through the position it leads to.
        const auto position = [&](qint32 v) { return model.mesh.vertexAt(v)->position; };
        const zvm::Vector3 expected[3][2] = {
            {a->vertexPosition(0) * 0.1f, {0, 1, 0}},
            {b->vertexPosition(1) * 0.1f, {0, 1, 0}},
            {b->vertexPosition(2) * 0.1f, {0.5f, 0, 0}},
        };
        // The values lie in one flat array with three floats for each index, so offset k starts at
        // 3 * k.
        for (int k = 0; k < 3; ++k) {
            PMX_COMPARE_VEC(position(smile.indices.at(k)), expected[k][0]);
            PMX_COMPARE_VEC(zvm::Vector3(smile.values.at(3 * k), smile.values.at(3 * k + 1), smile.values.at(3 * k + 2)),
                            expected[k][1]);
            // The indices rise across both meshes, so A's vertices come before B's and no vertex
            // appears twice.
            if (k > 0)
                QVERIFY(smile.indices.at(k) > smile.indices.at(k - 1));
        }
        QCOMPARE(model.morphs.at(1).name, QStringLiteral("blink"));
        QCOMPARE(int(model.morphs.at(1).panel), 1);
        QCOMPARE(model.morphs.at(1).offsetCount(), 1);
    }

    // A vertex split for its UVs gives every exported copy the offset.
    void splitVertexCarriesTheOffsetToEveryCopy()
    {
        // Giving each face the full UV square makes the faces that meet at a corner disagree about
        // its UV. The 8 corners cannot be shared then, and 6 faces with 4 corners each give 24
        // vertices.
        KZMeshNode *cube = m_doc->addMesh(QStringLiteral("Cube"));
        makeCube(cube);
        const zvm::Vector2 square[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        for (KZFace *face : cube->faces())
            for (int c = 0; c < 4; ++c)
                face->uvs[c] = square[c];
        pmxRigMorph(cube, QStringLiteral("pull"), 1, {{0, 2.0f, {1, 0, 0}}});
        KZBoneContainer *s = skeleton();
        addBone(s, QStringLiteral("root"), {0, 0, 0});
        const KZPmxModel model = written(*exporter(s));
        QCOMPARE(model.mesh.vertexCount(), 24);
        QCOMPARE(model.morphs.size(), 1);
        const KZPmxMorph &pull = model.morphs.at(0);
        QCOMPARE(pull.offsetCount(), 3);  // a cube corner lies on three faces
        // The single offset on slot 0 must show up once for each copy, undivided: strength 2 along
        // x gives (2, 0, 0) three times. With one copy missed, the surface would tear open when
        // the morph is used.
        for (int k = 0; k < 3; ++k) {
            PMX_COMPARE_VEC(model.mesh.vertexAt(pull.indices.at(k))->position, cube->vertexPosition(0));
            PMX_COMPARE_VEC(zvm::Vector3(pull.values.at(3 * k), pull.values.at(3 * k + 1), pull.values.at(3 * k + 2)),
                            zvm::Vector3(2, 0, 0));
        }
    }

    // A deleted morph leaves its neighbour in place, while a deleted tag takes its morphs with it.
    // The count is logged just in the first case; with no live morph tag the line does not appear.
    void morphsLeftOut_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("logged");
        QTest::newRow("deleted morph") << "morph" << QStringList{"kept"} << true;
        QTest::newRow("deleted tag") << "tag" << QStringList() << false;
        QTest::newRow("no morph tag") << "none" << QStringList() << false;
    }
    void morphsLeftOut()
    {
        QFETCH(QString, what);
        QFETCH(QStringList, names);
        QFETCH(bool, logged);
        KZMeshNode *mesh = quad(QStringLiteral("A"), 0.0f);
        if (what != QLatin1String("none")) {
            KZMorph *gone = pmxRigMorph(mesh, QStringLiteral("gone"), 1, {{0, 1.0f, {0, 1, 0}}});
            KZMorph *kept = pmxRigMorph(mesh, QStringLiteral("kept"), 1, {{1, 1.0f, {0, 1, 0}}});
            // Both morphs sit in one tag, so deleting the tag through "kept" removes "gone" as
            // well, although neither morph is marked deleted itself.
            if (what == QLatin1String("morph"))
                gone->setDeleted(true);
            else
                kept->ownerTag()->setDeleted(true);
        }
        KZBoneContainer *s = skeleton();
        addBone(s, QStringLiteral("root"), {0, 0, 0});
        PmxRigLog log;
        const KZPmxModel model = written(*exporter(s));
        // This list hides the written() method from here on, so the export has to happen above it.
        QStringList written;
        for (const KZPmxMorph &m : model.morphs)
            written << m.name;
        QCOMPARE(written, names);
        QCOMPARE(log.contains(QStringLiteral("morph count")), logged);
    }

    // A morph reaching no exported vertex is still written, empty, with a panel the file can hold.
    void morphReachingNoVertex_data()
    {
        QTest::addColumn<int>("panel");
        QTest::addColumn<int>("written");
        QTest::newRow("panel 3") << 3 << 3;
        QTest::newRow("panel 0") << 0 << 0;
        // The file stores the panel in one unsigned byte, where -1 has no place; 4 is written in
        // its stead.
        QTest::newRow("no panel") << -1 << 4;
    }
    void morphReachingNoVertex()
    {
        QFETCH(int, panel);
        // The fetched column hides the method of the same name, which is why the export below is
        // called through this->.
        QFETCH(int, written);
        KZMeshNode *mesh = quad(QStringLiteral("A"), 0.0f);
        KZMorph *morph = pmxRigMorph(mesh, QStringLiteral("far"), panel, {});
        // Added through the list after the morph was set up. The exporter has to check the slot
        // against the mesh and drop the offset, but keep the morph, since display frames refer to
        // morphs by number.
        morph->offsets().append({77, 1.0f, {0, 1, 0}});  // a slot the mesh does not have
        KZBoneContainer *s = skeleton();
        addBone(s, QStringLiteral("root"), {0, 0, 0});
        const KZPmxModel model = this->written(*exporter(s));
        QCOMPARE(model.morphs.size(), 1);
        QCOMPARE(model.morphs.at(0).offsetCount(), 0);
        QCOMPARE(int(model.morphs.at(0).panel), written);
    }

    // --- Display frames ---------------------------------------------------------------------------

    void displayFrames_data()
    {
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<bool>("warned");
        QTest::newRow("Root and 表情") << QStringList{"Root", "表情", "Body"} << false;
        QTest::newRow("Root and Exp") << QStringList{"Root", "Exp"} << false;
        QTest::newRow("no expression frame") << QStringList{"Root", "Body"} << true;
        QTest::newRow("none") << QStringList() << true;
    }
    void displayFrames()
    {
        QFETCH(QStringList, frames);
        QFETCH(bool, warned);
        KZMeshNode *mesh = quad(QStringLiteral("A"), 0.0f);
        KZMorph *smile = pmxRigMorph(mesh, QStringLiteral("smile"), 1, {{0, 1.0f, {0, 1, 0}}});
        // It belongs to no morph tag and so gets no record; a display item that points to it has
        // nothing to refer to and must be dropped.
        KZMorph *orphan = new KZMorph;  // no record has its name
        orphan->setName(QStringLiteral("orphan"));
        KZBoneContainer *s = skeleton();
        KZBone *root = addBone(s, QStringLiteral("root"), {0, 0, 0});
        KZBone *arm = addBone(s, QStringLiteral("arm"), {1, 0, 0}, 1.0f, root);
        KZBone *gone = addBone(s, QStringLiteral("gone"), {1, 0, 0}, 1.0f, root);
        gone->setDeleted(true);
        KZBoneContainer *other = skeleton(QStringLiteral("Other"));
        KZBone *foreign = addBone(other, QStringLiteral("foreign"), {0, 0, 0});
        QList<KZDisplayNode *> nodes;
        for (const QString &name : qAsConst(frames)) {
            auto *node = new KZDisplayNode;
            node->setName(name);
            m_doc->project()->addNode(node);
            nodes << node;
            // The two flags are separate on an item, and either one is enough to keep it out of
            // the file. They are tested with the root, which is also added plainly, so the flag
            // must be the reason for the drop.
            const auto add = [node](KZNode *target, quint8 deleted = 0, quint8 removed = 0) {
                auto *item = new KZDisplayItem;
                item->node = target;
                item->deleted = deleted;
                item->removed = removed;
                node->addItem(item);
            };
            // Nine items go in and three come out: arm, smile and root. The dropped ones stand
            // between and before kept ones, so this also shows that the rest close up in their
            // order.
            add(arm);
            add(gone);
            add(foreign);
            add(orphan);
            add(root, 1);
            add(root, 0, 1);
            add(nullptr);
            add(smile);
            add(root);
        }
        // A deleted node with the name of a special frame must not be written, which the frame
        // count below shows, nor may it stand in for a missing pair.
        auto *deleted = new KZDisplayNode;
        deleted->setName(QStringLiteral("Root"));
        m_doc->project()->addNode(deleted);
        deleted->setDeleted(true);

        PmxRigLog log;
        auto pmx = exporter(s);
        const KZPmxModel model = written(*pmx);
        QCOMPARE(log.contains(QStringLiteral("Warning: DisplayNode is insufficient to export.")), warned);
        QCOMPARE(model.frames.size(), frames.size());
        for (int f = 0; f < frames.size(); ++f) {
            const KZPmxFrame &frame = model.frames.at(f);
            QCOMPARE(frame.name, frames.at(f));
            // Special are "Root" and the expression frame in the first two places. "Body" is an
            // ordinary frame, also when it comes second as in the third row.
            const bool special = f < 2 && frames.at(f) != QLatin1String("Body");
            QCOMPARE(int(frame.special), special ? 1 : 0);
            QCOMPARE(frame.items.size(), 3);
            // Type 0 refers to a bone and type 1 to a morph, and the target is a number in the
            // matching section. Smile is the sole exported morph, so its number is 0.
            QCOMPARE(int(frame.items.at(0).type), 0);
            QCOMPARE(frame.items.at(0).target, pmxRigBoneNumber(model, QStringLiteral("arm")));
            QCOMPARE(int(frame.items.at(1).type), 1);
            QCOMPARE(frame.items.at(1).target, 0);
            QCOMPARE(int(frame.items.at(2).type), 0);
            QCOMPARE(frame.items.at(2).target, pmxRigBoneNumber(model, QStringLiteral("root")));
        }
        QVERIFY(importsWhole(pmx->fileBytes()));
        // No tag holds this morph, so the test frees it itself, after the export and the import
        // are done.
        delete orphan;
    }

    // A missing frame pair only warns: the file is still written.
    void missingFramePairStillWritesTheFile()
    {
        quad(QStringLiteral("A"), 0.0f);
        KZBoneContainer *s = skeleton();
        addBone(s, QStringLiteral("root"), {0, 0, 0});
        PmxRigLog log;
        auto pmx = exporter(s);
        QVERIFY(pmx->exportFile(path(QStringLiteral("frames.pmx"))));
        QVERIFY(log.contains(QStringLiteral("Warning: DisplayNode is insufficient to export.")));
        KZPmxModel model;
        QVERIFY(kzpmx::readModel(contents(path(QStringLiteral("frames.pmx"))), model));
        QCOMPARE(model.bones.size(), 1);
    }

    // --- Rigid bodies and joints ------------------------------------------------------------------

    void rigidBodiesAndJoints()
    {
        KZBoneContainer *s = skeleton();
        KZBone *root = addBone(s, QStringLiteral("root"), {0, 0, 0});
        KZBone *turned = addBone(s, QStringLiteral("turned"), {0, 10, 0}, 1.0f, root);
        turned->rotation = kPmxRigTurnY;
        turned->updateShape();
        KZBoneContainer *other = skeleton(QStringLiteral("Other"));
        KZBone *foreign = addBone(other, QStringLiteral("foreign"), {0, 0, 0});
        // Lies on a bone outside the exported skeleton: it must not be written, and a joint that
        // names it must lose that end.
        pmxRigBody(foreign, QStringLiteral("foreign body"));

        KZRigidBodyData plain;
        // A full edge length of 10 is written as a half extent: 10 * 0.1 / 2 = 0.5.
        plain.size = zvm::Vector3(10, 10, 10);
        // The file holds the groups a body does not collide with, so the mask is inverted and cut
        // to 16 bits: 0xffff becomes 0, and 0xfffffff0 further down becomes 0x000f.
        plain.collisionMask = 0xffff;
        plain.group = 5;
        plain.shapeType = KZRigidBodyData::Box;
        plain.rigidType = KZRigidBodyData::Physics;
        plain.mass = 3.0f;
        plain.linearDamping = 0.1f;
        plain.angularDamping = 0.2f;
        plain.restitution = 0.3f;
        plain.friction = 0.4f;
        KZTagRigidBody *a = pmxRigBody(root, QStringLiteral("plain"), plain);
        // Stands between the two live bodies, so "placed" has to get number 1 and not 2, and
        // joints must use the new number.
        pmxRigBody(root, QStringLiteral("deleted"))->setDeleted(true);
        KZRigidBodyData placed;
        placed.collisionMask = 0xfffffff0u;
        placed.position = zvm::Vector3(10, 0, 0);
        KZTagRigidBody *b = pmxRigBody(turned, QStringLiteral("placed"), placed);

        // The limits are (lower, upper) pairs for each axis, the reverse of the bone limits in
        // ikChain(). Linear -10, 20, -30, 40, -50, 60 at scale 0.1 gives lower (-1, -3, -5) and
        // upper (2, 4, 6). The angular pairs are in degrees and are written in radians.
        auto joint = [](KZBone *bone, const QString &name, KZTagRigidBody *ja, KZTagRigidBody *jb) {
            auto *tag = new KZTagJoint;
            tag->setName(name);
            bone->appendTag(tag);
            KZJointData data;
            data.connectionA = ja;
            data.connectionB = jb;
            const float linear[6] = {-10, 20, -30, 40, -50, 60};
            const float angular[6] = {-90, 45, -30, 60, 0, 180};
            std::copy(linear, linear + 6, data.linearLimit);
            std::copy(angular, angular + 6, data.angularLimit);
            // The linear spring is scaled like a length, 10 to 1, while the angular spring is
            // written unchanged.
            data.linearSpring = zvm::Vector3(10, 20, 30);
            data.angularSpring = zvm::Vector3(4, 5, 6);
            tag->setJointData(data, false);
            return tag;
        };
        joint(turned, QStringLiteral("ab"), a, b);
        // The body is alive when the joint takes it and is deleted afterwards, so the joint still
        // points to it at export. The joint is kept and its second end becomes -1.
        KZTagRigidBody *doomed = pmxRigBody(root, QStringLiteral("doomed"));
        joint(turned, QStringLiteral("a-deleted"), a, doomed);
        doomed->setDeleted(true);
        joint(turned, QStringLiteral("a-foreign"), a, qobject_cast<KZTagRigidBody *>(foreign->tags().first()));
        joint(turned, QStringLiteral("gone"), a, b)->setDeleted(true);

        auto pmx = exporter(s, 0.1f);
        const KZPmxModel model = written(*pmx);
        QCOMPARE(model.bodies.size(), 2);
        const KZPmxRigidBody &first = model.bodies.at(0);
        QCOMPARE(first.name, QStringLiteral("plain"));
        QCOMPARE(first.bone, 0);
        QCOMPARE(int(first.group), 5);
        QCOMPARE(int(first.noCollisionMask), 0);
        QCOMPARE(int(first.shape), 1);
        PMX_COMPARE_VEC(first.size, zvm::Vector3(0.5f, 0.5f, 0.5f));
        PMX_COMPARE_VEC(first.position, zvm::Vector3(0, 0, 0));
        // Even an unturned body on an unturned bone gets a quarter turn about X. For a turned bone
        // the bone's rotation is multiplied in front of it, as the second body shows.
        PMX_COMPARE_VEC(first.rotation, zvm::Quaternion(0.70710677f, 0.70710677f, 0.0f, 0.0f).toEuler());
        QCOMPARE(first.mass, 3.0f);
        QCOMPARE(first.linearDamping, 0.1f);
        QCOMPARE(first.angularDamping, 0.2f);
        QCOMPARE(first.restitution, 0.3f);
        QCOMPARE(first.friction, 0.4f);
        QCOMPARE(int(first.mode), 1);
        const KZPmxRigidBody &second = model.bodies.at(1);
        QCOMPARE(second.bone, 1);
        QCOMPARE(int(second.noCollisionMask), 0x000f);
        // Turned about Y by the bone: +X goes to -Z; placed at the bone's head.
        PMX_COMPARE_VEC(second.position, zvm::Vector3(0, 1, -1));
        PMX_COMPARE_VEC(second.rotation,
                        (kPmxRigTurnY * zvm::Quaternion(0.70710677f, 0.70710677f, 0.0f, 0.0f)).toEuler());

        QCOMPARE(model.joints.size(), 3);
        const KZPmxJoint &ab = model.joints.at(0);
        QCOMPARE(ab.name, QStringLiteral("ab"));
        QCOMPARE(int(ab.type), 0);
        QCOMPARE(ab.bodyA, 0);
        QCOMPARE(ab.bodyB, 1);
        // A joint without a position of its own sits at its bone's head, (0, 10, 0) times 0.1.
        PMX_COMPARE_VEC(ab.position, zvm::Vector3(0, 1, 0));
        PMX_COMPARE_VEC(ab.translationLower, zvm::Vector3(-1, -3, -5));
        PMX_COMPARE_VEC(ab.translationUpper, zvm::Vector3(2, 4, 6));
        const float d = 3.1415927f / 180.0f;
        PMX_COMPARE_VEC(ab.rotationLower, zvm::Vector3(-90 * d, -30 * d, 0));
        PMX_COMPARE_VEC(ab.rotationUpper, zvm::Vector3(45 * d, 60 * d, 180 * d));
        PMX_COMPARE_VEC(ab.springTranslation, zvm::Vector3(1, 2, 3));
        PMX_COMPARE_VEC(ab.springRotation, zvm::Vector3(4, 5, 6));
        QCOMPARE(model.joints.at(1).bodyB, -1);  // deleted connection
        QCOMPARE(model.joints.at(2).bodyB, -1);  // another skeleton's body
        QCOMPARE(pmx->indexWidth(kzpmx::RigidIndex), 1);
        // Joints with an end at -1 must not count as skipped when they are read again.
        QVERIFY(importsWhole(pmx->fileBytes()));
    }

    // "Skip Physics": both sections hold only their count 0; the rigid index width still follows
    // the rigid bodies.
    void skipPhysics()
    {
        KZBoneContainer *s = skeleton();
        KZBone *root = addBone(s, QStringLiteral("root"), {0, 0, 0});
        // With 128 bodies the index takes two bytes instead of one. That is the smallest number
        // used here to see the width follow the scene although no body is written.
        for (int b = 0; b < 128; ++b)
            pmxRigBody(root, QStringLiteral("b%1").arg(b));
        // Gives the scene a joint too, so the joint count of 0 results from the option and not
        // from an empty skeleton.
        auto *joint = new KZTagJoint;
        root->appendTag(joint);
        auto pmx = exporter(s);
        pmx->setSkipPhysics(true);
        const KZPmxModel model = written(*pmx);
        QCOMPARE(model.bodies.size(), 0);
        QCOMPARE(model.joints.size(), 0);
        QCOMPARE(int(model.header.widths[kzpmx::RigidIndex]), 2);
        // Both counts are the file's last eight bytes.
        const QByteArray bytes = pmx->fileBytes();
        // Checked on the raw bytes as well: both sections are still present as a count of four
        // bytes, and nothing follows them.
        QCOMPARE(bytes.right(8), QByteArray(8, '\0'));
    }

    // --- Round trip -------------------------------------------------------------------------------

    // A model with every bone kind, grants, IK with limits, vertex morphs, special display frames,
    // rigid bodies and joints, imported at scale 10 and exported at 0.1, comes back record by
    // record. What the import does not keep is written as the export always writes it: every bone
    // rotatable, operable and with local axes, its tail an offset along its local Z axis, its
    // deform layer from its constraints, a twist bone's fixed axis against its local Z axis.
    void roundTrip()
    {
        KZPmxModel m;
        m.header.name = QStringLiteral("round");
        // Six different positions in a grid of two by three. They have to differ, because the
        // morph check at the end uses the position as the key for a vertex.
        const zvm::Vector3 positions[6] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0}, {1, 2, 0}};
        for (const zvm::Vector3 &p : positions) {
            KZPmxVertex v;
            v.position = p;
            v.normal = zvm::Vector3(0, 0, -1);
            v.uv = zvm::Vector2(p.x, p.y * 0.5f);
            v.deformType = 0;
            v.bones[0] = 0;
            v.weights[0] = 1.0f;
            m.mesh.appendVertex(v);
        }
        // Four triangles over the grid, thus 12 indices, which must agree with the material's
        // indexCount. Each vertex is used by a triangle.
        m.triangles << 0 << 2 << 1 << 1 << 2 << 3 << 2 << 4 << 3 << 3 << 4 << 5;
        KZPmxMaterial skin;
        skin.name = QStringLiteral("skin");
        skin.indexCount = 12;
        m.materials << skin;

        // Contains the flags the export sets on its own, so the flags can be compared exactly
        // after the round trip.
        const quint16 base = KZPmxBone::Rotatable | KZPmxBone::Operable | KZPmxBone::LocalAxes | KZPmxBone::Visible;
        // Returns the number of the new bone, so that its further fields can be filled in place.
        // The tail is put along the local Z axis, because that is the form in which the export
        // writes it; another tail would not come back.
        auto bone = [&](const QString &name, const zvm::Vector3 &position, qint32 parent, quint16 flags,
                        const zvm::Vector3 &x, const zvm::Vector3 &z, float length) {
            KZPmxBone b;
            b.name = name;
            b.nameEnglish = name;
            b.position = position;
            b.parent = parent;
            b.flags = quint16(base | flags);
            b.localX = x;
            b.localZ = z;
            b.tailOffset = z * length;
            m.bones << b;
            return m.bones.size() - 1;
        };
        const zvm::Vector3 X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);
        bone(QStringLiteral("center"), {0, 8, 0}, -1, KZPmxBone::Movable, X, Y, 1.0f);
        // The lengths fit the chain: from y 6 down 3 to the knee, and from there down 3 to the
        // ankle at 0.
        bone(QStringLiteral("leg"), {1, 6, 0}, 0, 0, X, -1.0f * Y, 3.0f);
        bone(QStringLiteral("knee"), {1, 3, 0}, 1, 0, X, -1.0f * Y, 3.0f);
        bone(QStringLiteral("ankle"), {1, 0, 0}, 2, 0, X, Z, 1.0f);
        const int ik = bone(QStringLiteral("legIK"), {1, 0, 0}, 0, KZPmxBone::IK | KZPmxBone::Movable, X, Z, 1.0f);
        // Layers are not kept by the import but derived again by the export, so the source has to
        // use the values derived there: 1 for IK and 2 for grants.
        m.bones[ik].layer = 1;
        m.bones[ik].ikTarget = 3;
        m.bones[ik].ikLoopCount = 40;
        m.bones[ik].ikAngle = 1.0f;
        KZPmxIkLink knee;
        knee.bone = 2;
        knee.limited = true;
        knee.limit.lowerX = -3.1415927f;
        knee.limit.upperX = -0.0087266f;
        knee.limit.lowerY = -0.1f;
        knee.limit.upperY = 0.2f;
        knee.limit.lowerZ = 0.0f;
        knee.limit.upperZ = 0.3f;
        KZPmxIkLink leg;
        leg.bone = 1;
        // Listed from the target's parent upward, knee before leg, the order in which the export
        // builds the chain.
        m.bones[ik].ikLinks << knee << leg;
        const int grant = bone(QStringLiteral("grant"), {2, 6, 0}, 0, KZPmxBone::GrantRotation, X, Y, 1.0f);
        m.bones[grant].layer = 2;
        m.bones[grant].grantParent = 1;
        m.bones[grant].grantRate = 0.5f;
        const int both = bone(QStringLiteral("both"), {2, 7, 0}, 0,
                              KZPmxBone::GrantRotation | KZPmxBone::GrantTranslation | KZPmxBone::Movable, X, Y, 1.0f);
        m.bones[both].layer = 2;
        m.bones[both].grantParent = 0;
        // A negative rate turns the grant around and has to survive with its sign, in a record
        // with both kinds of grant.
        m.bones[both].grantRate = -0.25f;
        // A unit vector at a right angle to the local X axis used below: 0.8 * -0.6 + 0.6 * 0.8 =
        // 0. The oblique axes show errors that axes along the coordinate directions would hide.
        const zvm::Vector3 tz(-0.6f, 0.0f, 0.8f);
        const int twist = bone(QStringLiteral("twist"), {3, 6, 0}, 0, KZPmxBone::FixedAxis, {0.8f, 0.0f, 0.6f}, tz, 2.0f);
        m.bones[twist].fixedAxis = -1.0f * tz;
        // A name outside ASCII together with an empty English name: the empty one must come back
        // empty and not be filled from the other.
        const int shoulder = bone(QStringLiteral("肩"), {1, 7, 0}, 0, 0, Z, X, 1.0f);
        m.bones[shoulder].nameEnglish.clear();

        auto morph = [&](const QString &name, quint8 panel, const QVector<qint32> &indices, const QVector<float> &values) {
            KZPmxMorph k;
            k.name = name;
            k.nameEnglish = name;
            k.panel = panel;
            k.kind = KZPmxMorph::Vertex;
            k.indices = indices;
            k.values = values;
            m.morphs << k;
        };
        // Each offset points along another axis, and one is negative, so a swapped component or
        // lost sign shows up.
        morph(QStringLiteral("smile"), 3, {0, 1, 5}, {0.1f, 0, 0, 0, 0.2f, 0, 0, 0, -0.3f});
        morph(QStringLiteral("blink"), 1, {2}, {0, -0.5f, 0.25f});

        KZPmxFrame root;
        root.name = QStringLiteral("Root");
        root.nameEnglish = QStringLiteral("Root");
        root.special = 1;
        root.items << KZPmxFrameItem{0, 0};
        KZPmxFrame faces;
        faces.name = QStringLiteral("表情");
        faces.special = 1;
        // The morphs are listed in reverse, 1 before 0, so the test notices if the items were
        // sorted by number.
        faces.items << KZPmxFrameItem{1, 1} << KZPmxFrameItem{1, 0};
        KZPmxFrame legs;
        legs.name = QStringLiteral("legs");
        legs.nameEnglish = QStringLiteral("legs");
        legs.items << KZPmxFrameItem{0, 1} << KZPmxFrameItem{0, 2} << KZPmxFrameItem{0, 4};
        m.frames << root << faces << legs;

        // Group, mask and mass are derived from the bone number, so the three bodies differ: bone
        // 2 gives group 4, mask 0x00f2 and mass 4. The calls below also go through shapes 0 to 2
        // and modes 0 to 2.
        auto body = [&](const QString &name, qint32 bone, quint8 shape, const zvm::Vector3 &position,
                        const zvm::Vector3 &rotation, quint8 mode) {
            KZPmxRigidBody b;
            b.name = name;
            b.nameEnglish = name;
            b.bone = bone;
            b.group = quint8(bone + 2);
            b.noCollisionMask = quint16(0x00f0 | bone);
            b.shape = shape;
            // Three different extents, so that exchanged axes are noticed.
            b.size = zvm::Vector3(0.5f, 1.5f, 2.5f);
            b.position = position;
            b.rotation = rotation;
            b.mass = 2.0f + bone;
            b.linearDamping = 0.5f;
            b.angularDamping = 0.6f;
            b.restitution = 0.1f;
            b.friction = 0.7f;
            b.mode = mode;
            m.bodies << b;
        };
        body(QStringLiteral("upper"), 0, 1, {0, 9, 0}, {0.1f, 0.2f, 0.3f}, 0);
        body(QStringLiteral("thigh"), 1, 2, {1, 5, 0.5f}, {0.0f, 0.0f, 0.5f}, 1);
        body(QStringLiteral("shin"), 2, 0, {1, 2, -0.5f}, {-0.4f, 0.3f, 0.0f}, 2);
        auto joint = [&](const QString &name, qint32 a, qint32 b, const zvm::Vector3 &position,
                         const zvm::Vector3 &rotation) {
            KZPmxJoint j;
            j.name = name;
            j.nameEnglish = name;
            j.bodyA = a;
            j.bodyB = b;
            j.position = position;
            j.rotation = rotation;
            j.translationLower = zvm::Vector3(-0.1f, -0.2f, -0.3f);
            j.translationUpper = zvm::Vector3(0.4f, 0.5f, 0.6f);
            j.rotationLower = zvm::Vector3(-0.1f, -0.2f, -0.3f);
            j.rotationUpper = zvm::Vector3(0.2f, 0.35f, 0.4f);
            j.springTranslation = zvm::Vector3(1, 2, 3);
            j.springRotation = zvm::Vector3(4, 5, 6);
            m.joints << j;
        };
        joint(QStringLiteral("hip"), 0, 1, {1, 6, 0}, {0.0f, 0.3f, 0.0f});
        joint(QStringLiteral("kneeJoint"), 1, 2, {1, 3, 0}, {0.2f, 0.0f, -0.1f});
        // The writer takes the index widths from the header, so they must be set before
        // writeModel. The loop comes first, as it would otherwise overwrite the vertex width. The
        // exporter picks its own widths, and they are not compared.
        for (quint8 &w : m.header.widths)
            w = 1;
        m.header.widths[kzpmx::VertexIndex] = 2;
        const QString source = write(QStringLiteral("source.pmx"), kzpmx::writeModel(m));
        QVERIFY(!source.isEmpty());

        KZImportPMX reader;
        // Import scale 10 and export scale 0.1 cancel out: a bone at y 6 lies at 60 in the scene
        // and is written at 6 again.
        reader.setScale(10.0f);
        reader.setNormals(false);
        QVERIFY(reader.importFile(source));
        QCOMPARE(reader.skippedCount(), 0);
        // The skeleton the import created is the root of the export; bones, constraints and
        // physics are all reached from there.
        auto pmx = exporter(reader.boneContainer(), 0.1f);
        QVERIFY(pmx->exportFile(path(QStringLiteral("again.pmx"))));
        QCOMPARE(pmx->leftOutTargets(), 0);
        KZPmxModel out;
        QVERIFY(kzpmx::readModel(contents(path(QStringLiteral("again.pmx"))), out));

        QCOMPARE(out.bones.size(), m.bones.size());
        for (int i = 0; i < m.bones.size(); ++i) {
            const KZPmxBone &e = m.bones.at(i);
            const KZPmxBone &a = out.bones.at(i);
            QCOMPARE(a.name, e.name);
            QCOMPARE(a.nameEnglish, e.nameEnglish);
            PMX_COMPARE_VEC(a.position, e.position);
            QCOMPARE(a.parent, e.parent);
            QCOMPARE(a.layer, e.layer);
            QCOMPARE(int(a.flags), int(e.flags));
            PMX_COMPARE_VEC(a.tailOffset, e.tailOffset);
            // Compared just for bones with a grant, since the fields carry no meaning in the
            // others. The IK fields below are compared for all bones, so a bone without IK must
            // come back with their defaults.
            if (e.flags & (KZPmxBone::GrantRotation | KZPmxBone::GrantTranslation)) {
                QCOMPARE(a.grantParent, e.grantParent);
                PMX_COMPARE_FLOAT(a.grantRate, e.grantRate);
            }
            if (e.flags & KZPmxBone::FixedAxis)
                PMX_COMPARE_VEC(a.fixedAxis, e.fixedAxis);
            PMX_COMPARE_VEC(a.localX, e.localX);
            PMX_COMPARE_VEC(a.localZ, e.localZ);
            QCOMPARE(a.ikTarget, e.ikTarget);
            QCOMPARE(a.ikLoopCount, e.ikLoopCount);
            PMX_COMPARE_FLOAT(a.ikAngle, e.ikAngle);
            QCOMPARE(a.ikLinks.size(), e.ikLinks.size());
            for (int k = 0; k < e.ikLinks.size(); ++k) {
                const KZPmxIkLink &el = e.ikLinks.at(k);
                const KZPmxIkLink &al = a.ikLinks.at(k);
                QCOMPARE(al.bone, el.bone);
                QCOMPARE(al.limited, el.limited);
                if (el.limited) {
                    PMX_COMPARE_VEC(zvm::Vector3(al.limit.lowerX, al.limit.lowerY, al.limit.lowerZ),
                                    zvm::Vector3(el.limit.lowerX, el.limit.lowerY, el.limit.lowerZ));
                    PMX_COMPARE_VEC(zvm::Vector3(al.limit.upperX, al.limit.upperY, al.limit.upperZ),
                                    zvm::Vector3(el.limit.upperX, el.limit.upperY, el.limit.upperZ));
                }
            }
        }

        // Morphs: the same offsets on the vertices at the same places (the export may renumber).
        QCOMPARE(out.morphs.size(), m.morphs.size());
        for (int i = 0; i < m.morphs.size(); ++i) {
            const KZPmxMorph &e = m.morphs.at(i);
            const KZPmxMorph &a = out.morphs.at(i);
            QCOMPARE(a.name, e.name);
            QCOMPARE(a.nameEnglish, e.nameEnglish);
            QCOMPARE(int(a.panel), int(e.panel));
            QCOMPARE(int(a.kind), int(e.kind));
            // Maps from position to offset, both as rounded text. Comparing whole maps finds
            // missing and extra offsets in one step, independent of the order of the indices.
            QMap<QString, QString> expected;
            QMap<QString, QString> actual;
            for (int k = 0; k < e.offsetCount(); ++k)
                expected.insert(pmxRigText(m.mesh.vertexAt(e.indices.at(k))->position),
                                pmxRigText({e.values.at(3 * k), e.values.at(3 * k + 1), e.values.at(3 * k + 2)}));
            for (int k = 0; k < a.offsetCount(); ++k)
                actual.insert(pmxRigText(out.mesh.vertexAt(a.indices.at(k))->position),
                              pmxRigText({a.values.at(3 * k), a.values.at(3 * k + 1), a.values.at(3 * k + 2)}));
            QCOMPARE(actual, expected);
        }

        // Frame items are compared by number, which works because bones and morphs came back in
        // their original order, as checked above.
        QCOMPARE(out.frames.size(), m.frames.size());
        for (int i = 0; i < m.frames.size(); ++i) {
            const KZPmxFrame &e = m.frames.at(i);
            const KZPmxFrame &a = out.frames.at(i);
            QCOMPARE(a.name, e.name);
            QCOMPARE(a.nameEnglish, e.nameEnglish);
            QCOMPARE(int(a.special), int(e.special));
            QCOMPARE(a.items.size(), e.items.size());
            for (int k = 0; k < e.items.size(); ++k) {
                QCOMPARE(int(a.items.at(k).type), int(e.items.at(k).type));
                QCOMPARE(a.items.at(k).target, e.items.at(k).target);
            }
        }

        QCOMPARE(out.bodies.size(), m.bodies.size());
        for (int i = 0; i < m.bodies.size(); ++i) {
            const KZPmxRigidBody &e = m.bodies.at(i);
            const KZPmxRigidBody &a = out.bodies.at(i);
            QCOMPARE(a.name, e.name);
            QCOMPARE(a.nameEnglish, e.nameEnglish);
            QCOMPARE(a.bone, e.bone);
            QCOMPARE(int(a.group), int(e.group));
            QCOMPARE(int(a.noCollisionMask), int(e.noCollisionMask));
            QCOMPARE(int(a.shape), int(e.shape));
            // Compared for all three shapes in full, including the components a sphere or capsule
            // does not need.
            PMX_COMPARE_VEC(a.size, e.size);
            PMX_COMPARE_VEC(a.position, e.position);
            // Compares Euler angles directly. The source angles are small enough to have one usual
            // form, so the way through quaternions must give the same three numbers back.
            PMX_COMPARE_VEC(a.rotation, e.rotation);
            PMX_COMPARE_FLOAT(a.mass, e.mass);
            PMX_COMPARE_FLOAT(a.linearDamping, e.linearDamping);
            PMX_COMPARE_FLOAT(a.angularDamping, e.angularDamping);
            PMX_COMPARE_FLOAT(a.restitution, e.restitution);
            PMX_COMPARE_FLOAT(a.friction, e.friction);
            QCOMPARE(int(a.mode), int(e.mode));
        }

        QCOMPARE(out.joints.size(), m.joints.size());
        for (int i = 0; i < m.joints.size(); ++i) {
            const KZPmxJoint &e = m.joints.at(i);
            const KZPmxJoint &a = out.joints.at(i);
            QCOMPARE(a.name, e.name);
            QCOMPARE(a.nameEnglish, e.nameEnglish);
            QCOMPARE(int(a.type), int(e.type));
            QCOMPARE(a.bodyA, e.bodyA);
            QCOMPARE(a.bodyB, e.bodyB);
            PMX_COMPARE_VEC(a.position, e.position);
            PMX_COMPARE_VEC(a.rotation, e.rotation);
            PMX_COMPARE_VEC(a.translationLower, e.translationLower);
            PMX_COMPARE_VEC(a.translationUpper, e.translationUpper);
            PMX_COMPARE_VEC(a.rotationLower, e.rotationLower);
            PMX_COMPARE_VEC(a.rotationUpper, e.rotationUpper);
            PMX_COMPARE_VEC(a.springTranslation, e.springTranslation);
            PMX_COMPARE_VEC(a.springRotation, e.springRotation);
        }

        // Our import reads the written file without leaving anything out.
        KZImportPMX again;
        // Uses the same scale as the first import, so the written file is read under the
        // conditions of the source.
        again.setScale(10.0f);
        QVERIFY(again.importFile(path(QStringLiteral("again.pmx"))));
        QCOMPARE(again.skippedCount(), 0);
    }
};

// The class with Q_OBJECT is declared in this .cpp, so the .moc include has to follow below it,
// where the class is already known.
KZ_TEST(tst_KZExportPMXRig)
#include "tst_kzexportpmxrig.moc"
