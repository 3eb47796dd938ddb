#include "kztest.h"
#include "kztesthost.h"

#include "scene/kznode.h"
#include "scene/kznoderegistry.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "scene/kzundocommand.h"
#include "ui/kzmainwidget.h"

#include <QUndoStack>

#include <memory>

namespace {

// A scene object with children it frees when it dies, as a node-tree item frees its child items.
class TreeNode : public KZNode
{
public:
    explicit TreeNode(TreeNode *parent = nullptr)
        : m_parent(parent ? parent->handle() : 0)
    {
        if (parent)
            parent->children.append(this);
    }
    ~TreeNode() override { qDeleteAll(children); }

    TreeNode *parentNode() const { return static_cast<TreeNode *>(KZNodeRegistry::resolve(m_parent)); }

    QList<TreeNode *> children;

private:
    quint64 m_parent;
};

// A command that takes a node out of the scene or brings it back, and owns it while it is out:
// while undone when it adds the node, while applied when it deletes it. Its release detaches the
// node from its parent (touching the parent) and frees it.
class OwningCommand : public KZUndoCommand
{
public:
    OwningCommand(const QString &name, TreeNode *node, bool ownsWhenApplied, QStringList *log)
        : m_name(name)
        , m_node(node->handle())
        , m_ownsWhenApplied(ownsWhenApplied)
        , m_log(log)
    {
        setText(name);
        setTargetNode(node);
    }
    ~OwningCommand() override
    {
        if (m_applied != m_ownsWhenApplied)
            return;
        const quint64 handle = m_node;
        const QString name = m_name;
        QStringList *log = m_log;
        releaseLater([handle, name, log] {
            auto *node = static_cast<TreeNode *>(KZNodeRegistry::resolve(handle));
            if (!node) {
                log->append(name + QStringLiteral(" gone"));
                return;
            }
            if (TreeNode *parent = node->parentNode())
                parent->children.removeAll(node);
            delete node;
            log->append(name);
        });
    }
    void redo() override
    {
        countRedo();
        m_applied = true;
    }
    void undo() override
    {
        countUndo();
        m_applied = false;
    }

private:
    QString m_name;
    quint64 m_node;
    bool m_ownsWhenApplied;
    bool m_applied = false;
    QStringList *m_log;
};

class PlainCommand : public KZUndoCommand
{
public:
    explicit PlainCommand(KZNode *target = nullptr, const QList<KZNode *> &held = {})
    {
        setText(QStringLiteral("Plain"));
        setTargetNode(target);
        for (KZNode *node : held)
            addHeldNode(node);
    }
    void redo() override { countRedo(); }
    void undo() override { countUndo(); }
};

// Holds a further node only while undone, as an undone node deletion holds the meshes it brings back.
class HoldWhileUndoneCommand : public KZUndoCommand
{
public:
    HoldWhileUndoneCommand(KZNode *target, KZNode *heldWhileUndone)
        : m_heldWhileUndone(heldWhileUndone)
    {
        setTargetNode(target);
    }
    void redo() override
    {
        countRedo();
        clearHeldNodes();
    }
    void undo() override
    {
        countUndo();
        addHeldNode(m_heldWhileUndone);
    }
    void retarget(KZNode *target) { setTargetNode(target); }

private:
    KZNode *m_heldWhileUndone;
};

} // namespace

class tst_KZUndoCommand : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_settings = std::make_unique<KZSettings>();
        m_settings->autoSaveShowDialog = false;
        m_nodesBeforeWindow = KZNodeRegistry::liveCount();
        m_host = std::make_unique<kztest::TestHost>();
        m_solution = KZSolution::instance();
        m_stack = m_solution->undoStack();
        m_liveNodes = KZNodeRegistry::liveCount();
    }
    void cleanup()
    {
        m_window.reset();
        m_host.reset();
        m_settings.reset();
        QVERIFY(!KZSolution::instance());
    }

    void liveSetFollowsCommandLifetime_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("live");
        QTest::addColumn<int>("stackCount");
        // p push, u undo, c clear the history, 2 undo limit of 2 (before any push).
        QTest::newRow("pushed") << "pp" << 2 << 2;
        QTest::newRow("undone stays live") << "ppu" << 2 << 2;
        QTest::newRow("history cleared") << "ppc" << 0 << 0;
        QTest::newRow("undone command discarded by a push") << "ppup" << 2 << 2;
        QTest::newRow("undo limit trims the oldest") << "2ppp" << 2 << 2;
    }
    void liveSetFollowsCommandLifetime()
    {
        QFETCH(QString, steps);
        for (const QChar step : steps) {
            switch (step.toLatin1()) {
            case 'p': m_solution->pushCommand(new PlainCommand); break;
            case 'u': m_stack->undo(); break;
            case 'c': m_solution->clearUndoStack(); break;
            case '2': m_stack->setUndoLimit(2); break;
            }
        }
        QTEST(m_solution->liveCommandCount(), "live");
        QTEST(m_stack->count(), "stackCount");
        for (int i = 0; i < m_stack->count(); ++i)
            QVERIFY(m_solution->isLiveCommand(const_cast<QUndoCommand *>(m_stack->command(i))));
    }

    void commandsNeverMerge()
    {
        m_solution->pushCommand(new PlainCommand);
        m_solution->pushCommand(new PlainCommand);
        QCOMPARE(m_stack->count(), 2);
        QCOMPARE(m_solution->changeCount(), 2);
    }

    void liveCommandsProtectTheirNodes()
    {
        KZNode mesh, other, held, heldWithoutTarget;
        m_solution->pushCommand(new PlainCommand(&mesh, {&held}));
        m_solution->pushCommand(new PlainCommand(nullptr, {&heldWithoutTarget}));
        m_solution->pushCommand(new PlainCommand(&other));
        QCOMPARE(m_solution->nodesHeldByCommands(), (QSet<KZNode *>{&mesh, &held, &other}));

        // Undo the last command and push another: the undone one dies and stops protecting.
        m_stack->undo();
        m_solution->pushCommand(new PlainCommand);
        QCOMPARE(m_solution->nodesHeldByCommands(), (QSet<KZNode *>{&mesh, &held}));
        m_solution->clearUndoStack();
        QVERIFY(m_solution->nodesHeldByCommands().isEmpty());
    }

    // The holds are counted per node: a node stays held while any live command holds it, and a live
    // command that changes what it holds changes the count.
    void holdsFollowLiveCommands()
    {
        using Nodes = QSet<KZNode *>;
        KZNode mesh, other, late;
        auto *changing = new HoldWhileUndoneCommand(&mesh, &late);
        m_solution->pushCommand(changing);
        m_solution->pushCommand(new PlainCommand(&mesh, {&other}));
        QCOMPARE(m_solution->nodesHeldByCommands(), (Nodes{&mesh, &other}));
        QVERIFY(m_solution->isHeldByCommands(&mesh));
        QVERIFY(!m_solution->isHeldByCommands(&late));

        m_stack->undo();
        m_stack->undo();  // the first command now holds late as well
        QCOMPARE(m_solution->nodesHeldByCommands(), (Nodes{&mesh, &other, &late}));
        m_stack->redo();  // and lets it go again
        QCOMPARE(m_solution->nodesHeldByCommands(), (Nodes{&mesh, &other}));
        changing->retarget(nullptr);  // without a target nothing is held by it
        QCOMPARE(m_solution->nodesHeldByCommands(), (Nodes{&mesh, &other}));
        changing->retarget(&late);
        QCOMPARE(m_solution->nodesHeldByCommands(), (Nodes{&mesh, &other, &late}));

        // A push discards the undone second command and its holds on mesh and other.
        m_solution->pushCommand(new PlainCommand(&other));
        QCOMPARE(m_solution->nodesHeldByCommands(), (Nodes{&other, &late}));
        QCOMPARE(m_solution->liveCommandCount(), 2);

        // Clearing the history forgets every hold at once; commands destroyed afterwards change no
        // count, and commands pushed after it count afresh.
        m_solution->clearBuffer();
        QVERIFY(m_solution->nodesHeldByCommands().isEmpty());
        QCOMPARE(m_solution->liveCommandCount(), 0);
        m_solution->pushCommand(new PlainCommand(&mesh));
        QCOMPARE(m_solution->nodesHeldByCommands(), (Nodes{&mesh}));
        QCOMPARE(m_solution->liveCommandCount(), 1);
        m_solution->clearUndoStack();
        QVERIFY(m_solution->nodesHeldByCommands().isEmpty());
        QCOMPARE(m_solution->liveCommandCount(), 0);
    }

    // Owned objects are freed newest command first, whatever order the stack destroys commands in,
    // so no release touches an object an older command's release already freed.
    void releasesRunNewestCommandFirst_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("add parent, add child, undo both, clear the history") << "clear";
        QTest::newRow("add parent, add child, undo both, push another") << "discard";
        QTest::newRow("macro deleting parent and child trimmed by the undo limit") << "limit";
        QTest::newRow("undone macro adding parent and child, clear the history") << "macro";
    }
    void releasesRunNewestCommandFirst()
    {
        QFETCH(QString, scenario);
        QStringList log;
        auto *parent = new TreeNode;
        auto *child = new TreeNode(parent);
        QPointer<TreeNode> parentWatch(parent), childWatch(child);

        if (scenario == QLatin1String("limit")) {
            m_stack->setUndoLimit(1);
            m_solution->beginMacro(QStringLiteral("Delete Node"));
            m_solution->pushCommand(new OwningCommand(QStringLiteral("parent"), parent, true, &log));
            m_solution->pushCommand(new OwningCommand(QStringLiteral("child"), child, true, &log));
            m_solution->endMacro();
            QVERIFY(log.isEmpty());
            m_solution->pushCommand(new PlainCommand);
        } else if (scenario == QLatin1String("macro")) {
            m_solution->beginMacro(QStringLiteral("Add Node"));
            m_solution->pushCommand(new OwningCommand(QStringLiteral("parent"), parent, false, &log));
            m_solution->pushCommand(new OwningCommand(QStringLiteral("child"), child, false, &log));
            m_solution->endMacro();
            m_stack->undo();
            m_solution->clearUndoStack();
        } else {
            m_solution->pushCommand(new OwningCommand(QStringLiteral("parent"), parent, false, &log));
            m_solution->pushCommand(new OwningCommand(QStringLiteral("child"), child, false, &log));
            m_stack->undo();
            m_stack->undo();
            QVERIFY(log.isEmpty());
            if (scenario == QLatin1String("clear"))
                m_solution->clearUndoStack();
            else
                m_solution->pushCommand(new PlainCommand);
        }

        QCOMPARE(log, (QStringList{QStringLiteral("child"), QStringLiteral("parent")}));
        QVERIFY(!parentWatch);
        QVERIFY(!childWatch);
        QCOMPARE(m_solution->pendingReleaseCount(), 0);
        QCOMPARE(KZNodeRegistry::liveCount(), m_liveNodes);
    }

    // A release whose object another release already freed leaves it alone.
    void releaseSkipsNodesFreedMeanwhile()
    {
        QStringList log;
        auto *parent = new TreeNode;
        auto *child = new TreeNode(parent);
        m_stack->setUndoLimit(1);
        m_solution->pushCommand(new OwningCommand(QStringLiteral("parent"), parent, true, &log));
        m_solution->pushCommand(new OwningCommand(QStringLiteral("child"), child, true, &log));
        // The parent's command was trimmed alone: freeing the parent freed the child too.
        QCOMPARE(log, QStringList{QStringLiteral("parent")});
        m_solution->clearUndoStack();
        QCOMPARE(log, (QStringList{QStringLiteral("parent"), QStringLiteral("child gone")}));
        QCOMPARE(KZNodeRegistry::liveCount(), m_liveNodes);
    }

    void releaseRunsAtOnceWithoutDocument()
    {
        m_host.reset();
        QVERIFY(!KZSolution::instance());
        QStringList log;
        auto *node = new TreeNode;
        {
            OwningCommand command(QStringLiteral("node"), node, false, &log);
        }
        QCOMPARE(log, QStringList{QStringLiteral("node")});
    }

    void closingTheWindowReleasesWhatCommandsOwn()
    {
        // The main window's own closing order: its document replaces the test host's.
        m_host.reset();
        QCOMPARE(KZNodeRegistry::liveCount(), m_nodesBeforeWindow);
        m_window = std::make_unique<kzmainwidget>();
        m_solution = KZSolution::instance();
        m_stack = m_solution->undoStack();
        QStringList log;
        auto *parent = new TreeNode;
        auto *child = new TreeNode(parent);
        m_solution->pushCommand(new OwningCommand(QStringLiteral("parent"), parent, false, &log));
        m_solution->pushCommand(new OwningCommand(QStringLiteral("child"), child, false, &log));
        m_stack->undo();
        m_stack->undo();
        m_window.reset();
        QCOMPARE(log, (QStringList{QStringLiteral("child"), QStringLiteral("parent")}));
        QCOMPARE(KZNodeRegistry::liveCount(), m_nodesBeforeWindow);
    }

private:
    std::unique_ptr<KZSettings> m_settings;
    std::unique_ptr<kztest::TestHost> m_host;
    // Only the test of the window's closing builds the window.
    std::unique_ptr<kzmainwidget> m_window;
    KZSolution *m_solution = nullptr;
    QUndoStack *m_stack = nullptr;
    int m_nodesBeforeWindow = 0;
    int m_liveNodes = 0;
};

KZ_TEST(tst_KZUndoCommand)
#include "tst_kzundocommand.moc"
