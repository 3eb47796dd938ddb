/*
 * Runs the copy, paste and normalize commands for a node's transform and checks their effect on
 * the clipboard, the node, its vertices, the snackbar messages and the undo stack. For each test
 * or data row, init builds a new scene whose current node is a scaled, turned and moved mesh. The
 * clipboard payload is ten doubles: scale, then rotation, then translation.
 */
#include "kztest.h"
#include "kznear.h"

#include "kzscenefixture.h"

#include "commands/kznodecomcontainer.h"
#include "commands/kznodecoordinatecommands.h"
#include "rig/kzbonecontainer.h"
#include "scene/kzshadernode.h"
#include "scene/kztransformsrt.h"
#include "widgets/material/qtmaterialsnackbar.h"

#include <QAction>
#include <QClipboard>
#include <QDataStream>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QUndoStack>

#include <cmath>
#include <limits>
#include <memory>

using zvm::Quaternion;
using zvm::Vector3;

namespace {

const QString kFormat = QStringLiteral("application/kzcoodinate");

// Streams the values one at a time, because streaming the whole vector would put its length in
// front. Ten doubles at QDataStream's default precision give 80 bytes.
QByteArray payloadOf(const QVector<double> &values)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    for (double value : values)
        stream << value;
    return bytes;
}

void putOnClipboard(const QByteArray &bytes)
{
    // The clipboard takes ownership in setMimeData, so this object must not be deleted here.
    auto *data = new QMimeData;
    data->setData(kFormat, bytes);
    QGuiApplication::clipboard()->setMimeData(data);
}

} // namespace

class tst_KZNodeCoordinateCommands : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void menuHead();
    void copyWritesEightyBigEndianBytes();
    void copyAndPasteOntoItselfKeepsTheTransform();
    void pasteMovesNodeAndGeometry();
    void copyRefusedOnSkeletonAndMaterial();
    void badPayloadsChangeNothing_data();
    void badPayloadsChangeNothing();
    void normalizeMakesUnitRotation();

private:
    void run(const QString &name) { m_doc->solution()->triggerCommand(name, 2); }
    QStringList notices() const { return m_doc->window->snackbar()->messages(); }
    // QUndoStack::count also includes undone commands and counts a macro as one, so undo alone
    // does not lower this number.
    int steps() const { return m_doc->stack()->count(); }

    std::unique_ptr<kzscene::Document> m_doc;
    KZMeshNode *m_mesh = nullptr;
};

void tst_KZNodeCoordinateCommands::init()
{
    m_doc = std::make_unique<kzscene::Document>();
    m_mesh = m_doc->addMesh();
    m_mesh->appendVertex({1.0f, 0.0f, 0.0f});
    m_mesh->appendVertex({0.0f, 2.0f, 0.0f});
    m_mesh->setScale(Vector3(2.0f, 3.0f, 4.0f));
    Quaternion q;
    q.setEuler(0.3f, -0.2f, 1.1f);
    m_mesh->setRotation(q);
    m_mesh->setTranslation(Vector3(5.0f, -6.0f, 7.5f));
    // The commands act on the solution's current node, so a test that wants another node must set
    // it first.
    m_doc->solution()->setCurrentNode(m_mesh);
}

void tst_KZNodeCoordinateCommands::cleanup()
{
    // The clipboard outlives the document, so it is emptied here to keep a payload from reaching
    // the next test.
    QGuiApplication::clipboard()->clear();
    m_doc.reset();
}

void tst_KZNodeCoordinateCommands::menuHead()
{
    auto *menu = m_doc->window->findChild<QMenu *>(QStringLiteral("menuNodes"));
    QVERIFY(menu);
    const QList<QAction *> actions = menu->actions();
    QVERIFY(actions.size() > 4);
    QCOMPARE(actions.at(0)->text(), QStringLiteral("Copy Coodinates"));
    QCOMPARE(actions.at(1)->text(), QStringLiteral("Paste Coodinates"));
    QCOMPARE(actions.at(2)->text(), QStringLiteral("Normalize LocalRotate"));
    QVERIFY(actions.at(3)->isSeparator());
    for (int i = 0; i < 3; ++i)
        QVERIFY(actions.at(i)->isEnabled());
}

void tst_KZNodeCoordinateCommands::copyWritesEightyBigEndianBytes()
{
    run(QStringLiteral("NodeComCopyCoodinate"));
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data && data->hasFormat(kFormat));
    const QByteArray bytes = data->data(kFormat);
    QCOMPARE(bytes.size(), 80);
    // The translation's x, 5.0, as a big-endian double at offset 56.
    QCOMPARE(bytes.mid(56, 8).toHex(), QByteArray("4014000000000000"));
    // Offset 0 holds the scale's x, 2.0. Three scale and four rotation values take 7 * 8 = 56
    // bytes, which is why the translation starts at 56.
    QCOMPARE(bytes.mid(0, 8).toHex(), QByteArray("4000000000000000"));
}

void tst_KZNodeCoordinateCommands::copyAndPasteOntoItselfKeepsTheTransform()
{
    const KZTransformSRT before = m_mesh->localSRT();
    const Vector3 v0 = m_mesh->vertexPosition(0);
    run(QStringLiteral("NodeComCopyCoodinate"));
    run(QStringLiteral("NodeComPasteCoodinate"));
    QVERIFY(kztest::within(m_mesh->scale, before.scale, 1e-5f));
    QVERIFY(kztest::within(m_mesh->translation, before.translation, 1e-5f));
    // q and -q stand for the same turn, so the absolute value of the dot product is compared with
    // 1.
    QVERIFY(std::fabs(std::fabs(m_mesh->rotation.dot(before.rotation)) - 1.0f) < 1e-5f);
    QVERIFY(kztest::within(m_mesh->vertexPosition(0), v0, 1e-4f));
}

void tst_KZNodeCoordinateCommands::pasteMovesNodeAndGeometry()
{
    KZNullNode *other = m_doc->addNull();
    other->setTranslation(Vector3(10.0f, 0.0f, 0.0f));
    m_doc->solution()->setCurrentNode(other);
    run(QStringLiteral("NodeComCopyCoodinate"));

    KZMeshNode *mesh = m_doc->addMesh(QStringLiteral("Plain"));
    mesh->appendVertex({1.0f, 0.0f, 0.0f});
    m_doc->solution()->setCurrentNode(mesh);
    const int before = steps();
    run(QStringLiteral("NodeComPasteCoodinate"));
    QCOMPARE(steps(), before + 1);
    QCOMPARE(m_doc->stack()->undoText(), QStringLiteral("Edit SRT"));
    QVERIFY(kztest::within(mesh->translation, Vector3(10, 0, 0), 1e-6f));
    // The stored vertex position includes the node's translation: 1 + 10 = 11 on x. Paste must
    // therefore move node and vertices together, in the single step that undo takes back below.
    QVERIFY(kztest::within(mesh->vertexPosition(0), Vector3(11, 0, 0), 1e-5f));
    m_doc->stack()->undo();
    QVERIFY(kztest::within(mesh->translation, Vector3(), 1e-6f));
    QVERIFY(kztest::within(mesh->vertexPosition(0), Vector3(1, 0, 0), 1e-6f));
}

void tst_KZNodeCoordinateCommands::copyRefusedOnSkeletonAndMaterial()
{
    auto *skeleton = new KZBoneContainer;
    m_doc->project()->addNode(skeleton);
    m_doc->solution()->setCurrentNode(skeleton);
    // With the clipboard emptied first, a payload found afterwards could only come from the copy
    // that should be refused.
    QGuiApplication::clipboard()->clear();
    run(QStringLiteral("NodeComCopyCoodinate"));
    QVERIFY(notices().contains(QStringLiteral("Node Selection not found.")));
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(!data || !data->hasFormat(kFormat));

    KZBasicShaderNode material;
    m_doc->solution()->setCurrentNode(&material);
    // The first refusal already left the same message, so only a higher count and the last entry
    // can prove the second one.
    const int shown = notices().size();
    run(QStringLiteral("NodeComCopyCoodinate"));
    QCOMPARE(notices().size(), shown + 1);
    QCOMPARE(notices().last(), QStringLiteral("Node Selection not found."));
    // The material is a local variable, so the solution must let go of its address before this
    // function returns.
    m_doc->solution()->setCurrentNode(nullptr);
}

void tst_KZNodeCoordinateCommands::badPayloadsChangeNothing_data()
{
    // Scale 1, no rotation and translation (3, 4, 5) differ from the mesh built in init, so a
    // paste that got through would show. Each row spoils this payload in one way.
    const QVector<double> good{1, 1, 1, 1, 0, 0, 0, 3, 4, 5};
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("truncated") << payloadOf(good).left(72);
    QTest::newRow("overlong") << payloadOf(good) + QByteArray(8, '\0');
    QVector<double> nan = good;
    nan[8] = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("not a number") << payloadOf(nan);
    QVector<double> infinite = good;
    infinite[1] = std::numeric_limits<double>::infinity();
    QTest::newRow("infinite") << payloadOf(infinite);
    QVector<double> huge = good;
    huge[7] = 1e300;  // finite as a double, not as a float
    QTest::newRow("beyond float") << payloadOf(huge);
    QVector<double> zero = good;
    // Index 3 is the only non-zero rotation value here; clearing it leaves a quaternion of length
    // 0, which cannot be normalized.
    zero[3] = 0.0;
    QTest::newRow("zero rotation") << payloadOf(zero);
}

void tst_KZNodeCoordinateCommands::badPayloadsChangeNothing()
{
    QFETCH(QByteArray, payload);
    putOnClipboard(payload);
    const KZTransformSRT before = m_mesh->localSRT();
    const int stepsBefore = steps();
    run(QStringLiteral("NodeComPasteCoodinate"));
    QCOMPARE(steps(), stepsBefore);
    // Compared without a tolerance, because a refused paste must not write these fields at all.
    QVERIFY(m_mesh->scale == before.scale);
    QVERIFY(m_mesh->rotation == before.rotation);
    QVERIFY(m_mesh->translation == before.translation);
}

void tst_KZNodeCoordinateCommands::normalizeMakesUnitRotation()
{
    Quaternion q;
    q.setRotate(0.0f, 1.0f, 0.0f, 0.7f);
    // The factor 2.5 changes the quaternion's length but not the turn it stands for, so
    // normalizing must give a rotation that still takes the probe to the same point.
    m_mesh->setRotation(q * 2.5f);
    const Vector3 probe(1.0f, 2.0f, 3.0f);
    const Vector3 turned = probe * q;
    const int before = steps();
    run(QStringLiteral("NodeComNormalizeCoodinate"));
    QCOMPARE(steps(), before + 1);
    QCOMPARE(m_doc->stack()->undoText(), QStringLiteral("Edit SRT"));
    QVERIFY(std::fabs(m_mesh->rotation.length() - 1.0f) < 1e-5f);
    QVERIFY(kztest::within(probe * m_mesh->rotation, turned, 1e-4f));
}

// The class with Q_OBJECT is declared in a .cpp file, so its moc output has to be included after
// it.
KZ_TEST(tst_KZNodeCoordinateCommands)
#include "tst_kznodecoordinatecommands.moc"
