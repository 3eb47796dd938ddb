#include "kztest.h"

#include "mesh/kzpickfixture.h"
#include "render/viewtestutil.h"

#include "commands/kznodecomcontainer.h"
#include "mesh/kzmeshrecords.h"
#include "primitives/kzprimcubenode.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "rig/kztagnormal.h"
#include "tools/kztooluniv.h"
#include "widgets/material/qtmaterialsnackbar.h"

#include <QAction>
#include <QMenu>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <memory>

// The Selection and Normal menus driven through the main window as a user would: a cube made a
// mesh with Polygonize, elements picked with the universal tool in the front view, the commands
// chosen from the menus (T by its key) and each one taken back by one Ctrl+Z.
class tst_KZSelectionMenuDrive : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void selectionMenuOnAPolygonizedCube();
    void normalMenuOnAMeshWithANormalTag();

private:
    // Clicks at a point of the front view with the universal tool.
    void click(const QPointF &at);
    // The screen position of a vertex, and the middle of an edge and a face.
    QPointF screenOf(int v) const;
    // Chooses an entry of the Selection menu or its submenu, or of the Normal menu, by object name.
    void choose(const char *menu, const char *name);
    void undoByKey();
    // Selected vertices, edges and faces as "v:0,1 e:0-1 f:2".
    QString selection() const;

    std::unique_ptr<kzscene::Document> m_doc;
    KZOpenGLWidget *m_view = nullptr;
    KZCameraNode *m_camera = nullptr;
    KZToolUniv *m_tool = nullptr;
    KZMeshNode *m_mesh = nullptr;
};

void tst_KZSelectionMenuDrive::init()
{
    m_doc = std::make_unique<kzscene::Document>();
    m_doc->window->show();
    QApplication::setActiveWindow(m_doc->window.get());
    QVERIFY(QTest::qWaitForWindowActive(m_doc->window.get()));
    m_camera = viewtest::useFrontCamera(m_doc->window->viewBox(), &m_view);
    QVERIFY(m_camera);

    auto *cube = new KZPrimCubeNode;
    m_doc->project()->addNode(cube);
    m_doc->solution()->setCurrentNode(cube);
    m_doc->window->nodeCommands()->findCommand(QStringLiteral("NodeComPolygonize"))->trigger();
    m_mesh = qobject_cast<KZMeshNode *>(m_doc->solution()->currentNode());
    QVERIFY(m_mesh);
    QVERIFY(m_mesh->isSelected());

    m_tool = qobject_cast<KZToolUniv *>(m_doc->solution()->tool(6));
    QVERIFY(m_tool);
    m_doc->window->createToolGizmos();
    m_doc->solution()->setCurrentTool(m_tool);
}

void tst_KZSelectionMenuDrive::cleanup()
{
    if (m_doc)
        m_doc->solution()->setCurrentTool(nullptr);
    m_doc.reset();
}

void tst_KZSelectionMenuDrive::click(const QPointF &at)
{
    kzpick::prepare(m_mesh, m_camera);
    m_tool->updateOverlay(m_view);
    viewtest::move(m_view, at, Qt::NoButton);
    viewtest::press(m_view, at, Qt::LeftButton);
    viewtest::release(m_view, at, Qt::LeftButton);
}

QPointF tst_KZSelectionMenuDrive::screenOf(int v) const
{
    kzpick::prepare(m_mesh, m_camera);
    const KZVertex *vertex = m_mesh->vertexAt(v);
    return QPointF(vertex->screen.x, vertex->screen.y);
}

void tst_KZSelectionMenuDrive::choose(const char *menu, const char *name)
{
    auto *owner = m_doc->window->findChild<QMenu *>(QLatin1String(menu));
    QVERIFY2(owner, menu);
    QAction *entry = nullptr;
    for (QAction *action : owner->actions()) {
        if (action->objectName() == QLatin1String(name))
            entry = action;
    }
    QVERIFY2(entry && entry->isEnabled(), name);
    entry->trigger();
}

void tst_KZSelectionMenuDrive::undoByKey()
{
    QTest::keyClick(m_doc->window.get(), Qt::Key_Z, Qt::ControlModifier);
}

QString tst_KZSelectionMenuDrive::selection() const
{
    QStringList vertices, edges, faces;
    for (int v = 0; v < m_mesh->vertexCount(); ++v) {
        if (m_mesh->vertexAt(v) && (m_mesh->vertexAt(v)->flags & KZVertex::Selected))
            vertices << QString::number(v);
    }
    QList<quint64> keys;
    for (const KZEdge *edge : m_mesh->edges()) {
        if (edge->flags & KZEdge::Selected)
            keys << edge->key();
    }
    std::sort(keys.begin(), keys.end());
    for (quint64 key : keys)
        edges << QStringLiteral("%1-%2").arg(KZEdge::lowerOfKey(key)).arg(KZEdge::higherOfKey(key));
    for (int f = 0; f < m_mesh->faceCount(); ++f) {
        if (m_mesh->faceAt(f) && (m_mesh->faceAt(f)->flags & KZFace::Selected))
            faces << QString::number(f);
    }
    return QStringLiteral("v:%1 e:%2 f:%3").arg(vertices.join(QLatin1Char(',')), edges.join(QLatin1Char(',')),
                                                 faces.join(QLatin1Char(',')));
}

void tst_KZSelectionMenuDrive::selectionMenuOnAPolygonizedCube()
{
    QCOMPARE(m_mesh->faceCount(), 6);
    // The face nearest the front camera, and its corners on the screen.
    kzpick::prepare(m_mesh, m_camera);
    int front = -1;
    float nearest = 0.0f;
    for (int f = 0; f < m_mesh->faceCount(); ++f) {
        qint32 corners[4];
        m_mesh->faceVertexIndices(f, corners);
        float depth = 0.0f;
        for (int c = 0; c < 4; ++c)
            depth += m_mesh->vertexAt(corners[c])->screen.z;
        if (front < 0 || depth < nearest) {
            front = f;
            nearest = depth;
        }
    }
    qint32 corners[4];
    m_mesh->faceVertexIndices(front, corners);
    QPointF centre;
    for (int c = 0; c < 4; ++c)
        centre += screenOf(corners[c]) / 4.0;

    // A face picked in its middle.
    click(centre);
    QCOMPARE(selection(), QStringLiteral("v: e: f:%1").arg(front));
    QUndoStack *stack = m_doc->stack();

    struct Step
    {
        const char *menu;
        const char *name;
        int vertices, edges, faces;
    };
    const Step onFace[] = {{"menuConvertSelection", "SelComFaceToVertex", 4, 0, 1},
                           {"menuConvertSelection", "SelComFaceToEdge", 0, 4, 1},
                           {"menuConvertSelection", "SelComExpandFaceSel", 0, 0, 5},
                           {"menuConvertSelection", "SelComChainedFace", 0, 0, 6},
                           {"menuSelection", "SelComSurroundedFace", 0, 0, 6}};
    auto count = [this](int kind) {
        const QString part = selection().section(QLatin1Char(' '), kind, kind).mid(2);
        return part.isEmpty() ? 0 : part.split(QLatin1Char(',')).size();
    };
    // Each step is one undo entry, and one Ctrl+Z brings back the selection it started from.
    auto runAndUndo = [&](const Step &step) {
        const QString before = selection();
        const int steps = stack->index();
        choose(step.menu, step.name);
        QCOMPARE(stack->index(), steps + 1);
        QCOMPARE(count(0), step.vertices);
        QCOMPARE(count(1), step.edges);
        QCOMPARE(count(2), step.faces);
        undoByKey();
        QCOMPARE(stack->index(), steps);
        QCOMPARE(selection(), before);
    };
    for (const Step &step : onFace) {
        runAndUndo(step);
        if (QTest::currentTestFailed())
            return;
    }

    // Unselect All (a click on the selected face's side would start dragging the face), then an
    // edge of that face picked in its middle.
    choose("menuEdit", "ComUnselectAll");
    click((screenOf(corners[0]) + screenOf(corners[1])) / 2.0);
    const QString edgeOnly = selection();
    QCOMPARE(count(1), 1);
    QCOMPARE(count(2), 0);
    const Step onEdge[] = {{"menuSelection", "SelComRingSelectEdge", 0, 4, 0},
                           {"menuSelection", "SelComBeltFace", 0, 0, 4},
                           {"menuConvertSelection", "SelComEdgeToVertex", 2, 1, 0}};
    for (const Step &step : onEdge) {
        runAndUndo(step);
        if (QTest::currentTestFailed())
            return;
    }
    // A submenu command is remembered like the others: Z (Do Last Command) runs it again.
    QCOMPARE(m_doc->solution()->lastCommand()->objectName(), QStringLiteral("SelComEdgeToVertex"));
    QTest::keyClick(m_doc->window.get(), Qt::Key_Z);
    QCOMPARE(stack->undoText(), QStringLiteral("Edge To Vertex"));
    QCOMPARE(count(0), 2);
    undoByKey();
    QCOMPARE(selection(), edgeOnly);
    // T is Loop Select Edge: the cube's corners have three faces, so the loop ends at once.
    int steps = stack->index();
    QTest::keyClick(m_doc->window.get(), Qt::Key_T);
    QCOMPARE(stack->index(), steps + 1);
    QCOMPARE(stack->undoText(), QStringLiteral("Loop Select Edge"));
    QCOMPARE(selection(), edgeOnly);
    undoByKey();
    // A closed cube has no border.
    steps = stack->index();
    choose("menuSelection", "SelComRidgeEdge");
    QCOMPARE(stack->index(), steps);
    QCOMPARE(m_doc->window->snackbar()->messages().value(0), QStringLiteral("Edge Selection not found."));

    // A vertex grows to its three neighbours.
    choose("menuEdit", "ComUnselectAll");
    click(screenOf(corners[2]));
    QCOMPARE(count(0), 1);
    const QString vertexOnly = selection();
    choose("menuConvertSelection", "SelComExpandVertSel");
    QCOMPARE(count(0), 4);
    undoByKey();
    QCOMPARE(selection(), vertexOnly);
}

void tst_KZSelectionMenuDrive::normalMenuOnAMeshWithANormalTag()
{
    auto *tag = new KZTagNormal;
    m_mesh->appendTag(tag);
    m_mesh->setDirty(KZMeshNode::DirtyAll);
    kzpick::prepare(m_mesh, m_camera);
    QCOMPARE(tag->faceRecordCount(), m_mesh->faceCount());

    // The vertex nearest the camera, picked.
    int v = 0;
    for (int i = 1; i < m_mesh->vertexCount(); ++i) {
        if (m_mesh->vertexAt(i)->screen.z < m_mesh->vertexAt(v)->screen.z)
            v = i;
    }
    click(screenOf(v));
    QVERIFY(m_mesh->vertexAt(v)->flags & KZVertex::Selected);
    auto modesAt = [this, tag, v] {
        QString modes;
        for (qint32 f : m_mesh->vertexAt(v)->faces) {
            for (int c = 0; c < 4; ++c) {
                if (m_mesh->faceAt(f)->vertexIndices[c] == v)
                    modes += QString::number(tag->faceNormal(f)->cornerMode[c]);
            }
        }
        return modes;
    };
    QCOMPARE(modesAt(), QStringLiteral("000"));
    QUndoStack *stack = m_doc->stack();
    const char *const commands[][2] = {{"NormalComFixNormal", "111"},
                                       {"NormalComUnifyNormal", "222"},
                                       {"NormalComAveragingNormal", "222"}};
    for (const auto &command : commands) {
        const int steps = stack->index();
        choose("menuNormal", command[0]);
        QCOMPARE(stack->index(), steps + 1);
        QCOMPARE(modesAt(), QString(command[1]));
        undoByKey();
        QCOMPARE(modesAt(), QStringLiteral("000"));
    }
    // The unified corners show one normal.
    choose("menuNormal", "NormalComUnifyNormal");
    kzpick::prepare(m_mesh, m_camera);
    QVector<zvm::Vector3> normals;
    for (qint32 f : m_mesh->vertexAt(v)->faces) {
        for (int c = 0; c < 4; ++c) {
            if (m_mesh->faceAt(f)->vertexIndices[c] == v)
                normals << m_mesh->faceAt(f)->normals[c];
        }
    }
    QCOMPARE(normals.size(), 3);
    for (const zvm::Vector3 &n : normals)
        QVERIFY((n - normals.first()).length() < 1e-4f);
}

KZ_TEST(tst_KZSelectionMenuDrive)
#include "tst_kzselectionmenudrive.moc"
