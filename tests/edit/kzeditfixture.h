#pragma once

// The document the edit operation tests run in: settings, a solution whose host is a bare stand-in
// (a widget and an undo stack, no main window or view) and a project; and a picture of a mesh's
// records to compare its states.

#include "mesh/kzmeshfixtures.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzmeshslots.h"
#include "scene/kzcameranode.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "scene/kzsolutionhost.h"

#include <QImage>
#include <QStringList>
#include <QUndoStack>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>

// A table column that makes each row's mesh afresh.
using MeshMaker = std::function<std::unique_ptr<KZMeshNode>()>;
Q_DECLARE_METATYPE(MeshMaker)

namespace kzedittest {

// The window side of the document reduced to what the edits use: the undo stack.
class EditHost : public KZSolutionHost
{
public:
    QWidget *hostWidget() override { return &widget; }
    kzmainwidget *hostMainWidget() override { return nullptr; }
    QUndoStack *undoStack() const override { return &stack; }
    KZTreeWidget *nodeTreeWidget() const override { return nullptr; }
    QTreeWidget *nodeItemTree() const override { return nullptr; }
    void announceNodeUpdate(KZNode *) override {}
    void connectFlagPorts(KZContainerNode *) override {}
    void onNodeChanged(KZNode *, int) override {}
    void setCurrentFile(const QString &) override {}
    void showStatusMessage(const QString &text, int) override { messages << text; }
    bool historyTexts(QStringList *) const override { return false; }
    QList<KZTool *> tools() const override { return {}; }
    void triggerCommand(const QString &, int) override {}
    QAction *doLastCommandAction() const override { return nullptr; }
    void createToolGizmos() override {}
    void updateTagColumnWidth() override {}
    void showTagOnAttributePanel(KZNode *) override {}
    void refreshTagItems(KZNode *, KZNode *) override {}
    void setAttributeVisibleCheck(bool) override {}
    QListWidget *displayNodeList() const override { return nullptr; }
    QImage grabActiveView() override { return QImage(); }
    QVector<KZViewGridState> viewGrids() const override { return {}; }
    void applyViewGrid(int, int, float) override {}

    QWidget widget;
    mutable QUndoStack stack;
    QStringList messages;
};

// A front camera over a 640 x 480 view.
inline std::unique_ptr<KZCameraNode> frontCamera()
{
    auto camera = std::make_unique<KZCameraNode>(KZCameraNode::Front);
    camera->setViewportSize(640, 480);
    camera->updateMatrices();
    return camera;
}

struct EditDocument
{
    EditDocument()
        : settings(std::make_unique<KZSettings>())
        , host(std::make_unique<EditHost>())
    {
        settings->autoSaveShowDialog = false;
        solution = std::make_unique<KZSolution>(host.get());
        project = std::make_unique<KZProject>();
    }
    ~EditDocument()
    {
        host->stack.clear();
        meshes.clear();
        project.reset();
        solution.reset();
        host.reset();
        settings.reset();
    }

    QUndoStack *stack() const { return &host->stack; }
    int steps() const { return host->stack.count(); }
    // A mesh of the document built from the fixture mesh, brought up to date.
    KZMeshNode *mesh(const KZMeshNode &source, float scale = 1.0f)
    {
        auto mesh = std::make_unique<KZMeshNode>();
        for (int v = 0; v < source.vertexCount(); ++v)
            mesh->appendVertex(source.vertexPosition(v) * scale);
        for (int f = 0; f < source.faceCount(); ++f) {
            const KZFace *face = source.faceAt(f);
            mesh->appendFace(face->cornerCount, face->vertexIndices);
        }
        mesh->setSelected(true);
        mesh->update(mesh->dirty());
        meshes.push_back(std::move(mesh));
        return meshes.back().get();
    }

    std::unique_ptr<KZSettings> settings;
    std::unique_ptr<EditHost> host;
    std::unique_ptr<KZSolution> solution;
    std::unique_ptr<KZProject> project;
    std::vector<std::unique_ptr<KZMeshNode>> meshes;
};

inline QString num(float f)
{
    return QString::number(double(f), 'g', 7);
}

inline QString vec(const zvm::Vector3 &v)
{
    return QStringLiteral("(%1 %2 %3)").arg(num(v.x), num(v.y), num(v.z));
}

// One line per occupied vertex and face slot and per edge (by key): the fields an edit writes.
// Empty slots are left out (an undone addition leaves one until compaction), as are the tools'
// hot marks. The mesh is brought up to date first, as the next frame would.
inline QStringList picture(KZMeshNode *mesh)
{
    mesh->update(mesh->dirty());
    QStringList lines;
    for (int i = 0; i < mesh->vertexCount(); ++i) {
        if (const KZVertex *v = mesh->vertexAt(i))
            lines << QStringLiteral("v%1 %2 flags %3 w %4").arg(i).arg(vec(v->position)).arg(v->flags & ~kzmeshslots::kHot).arg(num(v->weight));
    }
    for (int i = 0; i < mesh->faceCount(); ++i) {
        const KZFace *f = mesh->faceAt(i);
        if (!f)
            continue;
        QString line = QStringLiteral("f%1 n %2 shader %3 flags %4").arg(i).arg(f->cornerCount).arg(f->shaderIndex).arg(f->flags & ~kzmeshslots::kHot);
        for (int c = 0; c < qBound(0, int(f->cornerCount), 4); ++c)
            line += QStringLiteral(" v%1 uv(%2 %3)").arg(f->vertexIndices[c]).arg(num(f->uvs[c].x), num(f->uvs[c].y));
        lines << line;
    }
    QList<quint64> keys = mesh->edges().keys();
    std::sort(keys.begin(), keys.end());
    for (quint64 key : keys) {
        const KZEdge *e = mesh->edges().value(key);
        lines << QStringLiteral("e%1-%2 flags %3 w %4")
                     .arg(e->lower)
                     .arg(e->higher)
                     .arg(e->flags & ~kzmeshslots::kHot)
                     .arg(num(mesh->edgeWeight(e)));
    }
    return lines;
}

// Counts of the live faces by corner count.
struct FaceKinds
{
    int lines = 0;
    int triangles = 0;
    int quads = 0;
};

inline FaceKinds faceKinds(const KZMeshNode *mesh)
{
    FaceKinds out;
    for (const KZFace *face : mesh->faces()) {
        if (!face)
            continue;
        out.lines += face->cornerCount == 2;
        out.triangles += face->cornerCount == 3;
        out.quads += face->cornerCount == 4;
    }
    return out;
}

// The live vertices at p.
inline QVector<int> verticesAt(const KZMeshNode *mesh, const zvm::Vector3 &p, float tolerance = 1e-5f)
{
    QVector<int> out;
    for (int v = 0; v < mesh->vertexCount(); ++v) {
        if (mesh->vertexAt(v) && (mesh->vertexPosition(v) - p).length() <= tolerance)
            out.append(v);
    }
    return out;
}

inline void selectEdge(KZMeshNode *mesh, int a, int b, float weight = 0.0f)
{
    KZEdge *edge = mesh->findEdge(a, b);
    QVERIFY(edge);
    edge->flags |= KZEdge::Selected;
    mesh->storeEdgeWeight(edge, weight);
}

} // namespace kzedittest
