#pragma once

// A document for scene tests: settings, a host (the main window, or without it the test host of
// kztesthost.h; either creates the solution, the node tree and the project) and stand-ins for the
// node kinds whose own classes come later. Header-only; one copy per test executable.

#include "kztesthost.h"

#include "mesh/kzmeshnode.h"
#include "modifiers/kzmodifiernode.h"
#include "primitives/kzprimitivenode.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kznullnode.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "ui/kzmainwidget.h"
#include "ui/kztreewidget.h"
#include "widgets/material/qtmaterialsnackbar.h"

#include <QAction>
#include <QSet>
#include <QStatusBar>
#include <QTreeWidgetItem>
#include <QUndoStack>

#include <memory>

namespace kzscene {

// (No Q_OBJECT: the stand-ins add no signals and live in a header that is not mocked.)
// A modifier kind that records how the chain drives it; it owns a result mesh and one mesh a user
// would edit (as a lattice), so that transforms and visibility can reach them.
class TestModifier : public KZModifierNode
{
public:
    explicit TestModifier(const QString &name = QStringLiteral("Subdivision"))
    {
        setNodeType(N_MODSDV);
        setName(name);
        setOutputMesh(new KZMeshNode);
        addOwnedMesh(new KZMeshNode);
    }
    void setInput(KZMeshNode *source, KZModifierNode *previous) override
    {
        KZModifierNode::setInput(source, previous);
        ++inputs;
    }
    void reset() override
    {
        KZModifierNode::setInput(nullptr, nullptr);
        ++resets;
    }
    int inputs = 0;
    int resets = 0;
};

// A primitive kind that counts its rebuilds.
class TestPrimitive : public KZPrimitiveNode
{
public:
    TestPrimitive()
    {
        setNodeType(N_CUBE);
        setName(QStringLiteral("Cube"));
        setOutputMesh(new KZMeshNode);
    }
    void regenerate() override { ++regenerations; }
    int regenerations = 0;
};

// What hosts a document: the main window, or the test host, for tests that do not test the window.
enum class Host { Window, Headless };
constexpr Host Headless = Host::Headless;

struct Document
{
    explicit Document(Host host = Host::Window)
        : settings(std::make_unique<KZSettings>())
    {
        if (host == Host::Window)
            window = std::make_unique<kzmainwidget>();
        else
            headless = std::make_unique<kztest::TestHost>();
    }
    ~Document()
    {
        window.reset();
        headless.reset();
        settings.reset();
    }

    KZSolution *solution() const { return KZSolution::instance(); }
    KZProject *project() const { return window ? window->project() : headless->project(); }
    KZTreeWidget *tree() const { return window ? window->nodeTreeWidget() : headless->nodeTreeWidget(); }
    QUndoStack *stack() const { return window ? window->undoStack() : headless->undoStack(); }
    // The status line's text and the window title.
    QString status() const
    {
        return window ? window->statusBar()->currentMessage() : headless->statusText();
    }
    QString title() const { return window ? window->windowTitle() : headless->title(); }

    KZNullNode *addNull(const QString &name = QStringLiteral("Null"))
    {
        auto *node = new KZNullNode;
        node->setName(name);
        project()->addNode(node);
        return node;
    }
    KZMeshNode *addMesh(const QString &name = QStringLiteral("Mesh"))
    {
        auto *mesh = new KZMeshNode;
        mesh->setName(name);
        project()->addNode(mesh);
        return mesh;
    }
    // Adds a node as the last child of the parent's item, as one undo step.
    template <typename T>
    T *insert(KZContainerNode *parent, T *node, bool shown = true)
    {
        solution()->beginMacro(QStringLiteral("Insert"));
        project()->insertNode(parent->item(), node, shown);
        solution()->endMacro();
        return node;
    }

    // The names of the tree's nodes in tree order, with their depth as leading dots.
    QStringList outline() const
    {
        QStringList lines;
        for (QTreeWidgetItem *item : allTreeItems(tree())) {
            int depth = 0;
            for (QTreeWidgetItem *p = item->parent(); p; p = p->parent())
                ++depth;
            KZContainerNode *node = containerFromItem(item);
            lines << QString(depth, QLatin1Char('.')) + (node ? node->name() : QStringLiteral("?"));
        }
        return lines;
    }

    // Empty when the project's lists agree with the node tree: the lists in tree order hold exactly
    // the tree's nodes of their kind, in tree order; every node of the tree is live, knows its item
    // and is listed; every listed node is flagged deleted exactly when it has no item in the tree.
    QString listsOutOfStep() const
    {
        KZProject *p = project();
        QList<KZMeshNode *> meshes, renderMeshes;
        QList<KZPrimitiveNode *> primitives;
        QList<KZModifierNode *> modifiers;
        QList<KZCtrlNode *> ctrls;
        collectSceneObjects(tree(), meshes, primitives, modifiers, ctrls, renderMeshes);
        if (meshes != p->treeMeshes() || renderMeshes != p->renderMeshes()
            || primitives != p->treePrimitives() || modifiers != p->treeModifiers()
            || ctrls != p->treeCtrlNodes())
            return QStringLiteral("lists in tree order differ from the tree");
        QSet<KZNode *> inTree;
        for (QTreeWidgetItem *item : allTreeItems(tree())) {
            KZContainerNode *node = containerFromItem(item);
            if (!node)
                return QStringLiteral("item without node");
            if (node->item() != item)
                return node->name() + QStringLiteral(": item not stored in the node");
            if (node->isDeleted())
                return node->name() + QStringLiteral(": in the tree but flagged deleted");
            if (!p->contains(node))
                return node->name() + QStringLiteral(": in the tree but not in the project");
            inTree.insert(node);
        }
        for (KZNode *node : p->allNodes()) {
            auto *container = qobject_cast<KZContainerNode *>(node);
            if (!container || !isSceneNode(node->nodeType()))
                continue;
            if (container->isDeleted() == inTree.contains(node))
                return container->name() + QStringLiteral(": deleted flag disagrees with the tree");
        }
        return QString();
    }

    std::unique_ptr<KZSettings> settings;
    // One of the two is set.
    std::unique_ptr<kzmainwidget> window;
    std::unique_ptr<kztest::TestHost> headless;
};

// The window's action of that object name.
inline QAction *command(const Document &doc, const char *name)
{
    return doc.window->findChild<QAction *>(QLatin1String(name));
}

// The notices the window's snack bar has shown.
inline QStringList notices(const Document &doc)
{
    return doc.window->snackbar()->messages();
}

// The modifiers named in the text ("shift", "ctrl", "alt", in any combination), as the selection
// tests' tables name the keys held during a click.
inline Qt::KeyboardModifiers heldKeys(const QString &held)
{
    Qt::KeyboardModifiers modifiers;
    if (held.contains(QLatin1String("shift")))
        modifiers |= Qt::ShiftModifier;
    if (held.contains(QLatin1String("ctrl")))
        modifiers |= Qt::ControlModifier;
    if (held.contains(QLatin1String("alt")))
        modifiers |= Qt::AltModifier;
    return modifiers;
}

} // namespace kzscene
