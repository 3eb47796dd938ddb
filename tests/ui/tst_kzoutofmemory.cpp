#include "kzgriddocument.h"
#include "kzscratchfolder.h"
#include "kzscripteddialogs.h"
#include "kztest.h"

#include "app/kzallocationcheck.h"
#include "app/kzmemory.h"
#include "app/kzmemorybudget.h"
#include "io/kzdocumentrecords.h"
#include "io/kznoderecords.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshpaste.h"
#include "mesh/kzmeshrecords.h"
#include "rig/kzbonecontainer.h"
#include "scene/kzdisplaynode.h"
#include "scene/kznoderegistry.h"
#include "schematic/kzgraphicsscene.h"
#include "undo/kzdisplaycommands.h"
#include "undo/kzschematiccommands.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "ui/kzmainwidget.h"
#include "ui/kzshaderwidget.h"

#include <QAction>
#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QListWidget>
#include <QTreeWidget>
#include <QUndoStack>

#include <memory>

namespace {

const char squareObj[] = "mtllib two.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 2 1 0\n"
                         "usemtl Red\nf 1 2 3 4\nf 2 5 6 3\n";
const char squareMtl[] = "newmtl Red\nKd 1 0 0\n";

// What the document shows of itself: its live meshes by name with their face counts.
QStringList meshesOf(KZProject *project)
{
    QStringList meshes;
    for (const KZMeshNode *mesh : project->meshes())
        if (!mesh->isDeleted())
            meshes << mesh->name() + QLatin1Char(' ') + QString::number(mesh->faceCount());
    return meshes;
}

// The selection flags of the vertices and faces of the live mesh with that name (an Open that
// builds the document again makes new meshes).
QString selectionOf(KZProject *project, const QString &name)
{
    const KZMeshNode *mesh = nullptr;
    for (const KZMeshNode *candidate : project->meshes())
        if (!candidate->isDeleted() && candidate->name() == name)
            mesh = candidate;
    if (!mesh)
        return QStringLiteral("<none>");
    QString flags;
    for (int v = 0; v < mesh->vertexCount(); ++v)
        flags += mesh->vertexAt(v) && (mesh->vertexAt(v)->flags & KZVertex::Selected) ? 'v' : '-';
    for (int f = 0; f < mesh->faceCount(); ++f)
        flags += mesh->faceAt(f) && (mesh->faceAt(f)->flags & KZFace::Selected) ? 'f' : '-';
    return flags;
}

// The texts of a list's rows, hidden ones in brackets, selected ones starred.
QStringList rowsOf(const QListWidget *list)
{
    QStringList rows;
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem *item = list->item(i);
        const QString text = item->isHidden() ? QStringLiteral("(%1)").arg(item->text()) : item->text();
        rows << (item->isSelected() ? text + QLatin1Char('*') : text);
    }
    return rows;
}

// What an Open sets of a document besides its nodes: the project's texts, the light with the
// outline and the animation range.
QStringList settingsOf(KZProject *project, KZSolution *solution)
{
    const zvm::Vector3 light = solution->lightDirection();
    return {project->name(),
            project->modelName(),
            project->modelNameEnglish(),
            project->comment(),
            project->commentEnglish(),
            project->information(),
            solution->lightColor().name(),
            QStringLiteral("%1 %2 %3").arg(light.x).arg(light.y).arg(light.z),
            QString::number(solution->outlineSize()),
            QString::number(solution->maxFrame())};
}

// Gives the document texts, a light, an outline and an animation range of the kind's own.
void setSettings(KZProject *project, KZSolution *solution, const QString &kind, float yaw, quint32 frames)
{
    project->setName(kind + QStringLiteral(" project"));
    project->setModelName(kind + QStringLiteral(" model"));
    project->setModelNameEnglish(kind + QStringLiteral(" model (English)"));
    project->setComment(kind + QStringLiteral(" comment"));
    project->setCommentEnglish(kind + QStringLiteral(" comment (English)"));
    project->setInformation(kind + QStringLiteral(" information"));
    solution->setLightColor(QColor(int(yaw), 100, 50));
    const float angles[3] = {yaw, -20.0f, 0.0f};
    solution->setLightRotation(angles);
    solution->setOutlineSize(int(yaw) + 100);
    solution->setMaxFrame(frames);
}


} // namespace

// Running out of memory in the middle of Open, Import, Paste or a menu command, forced through the
// allocation check that follows every undo push: the step ends with an error message and the
// document is as it was (an Open puts back the document it set aside, the same nodes with their
// history; the others take back the steps they added, leaving nothing to redo).
class tst_KZOutOfMemory : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<kztest::ScratchFolder> m_dir;
    std::unique_ptr<KZSettings> m_settings;
    std::unique_ptr<KZScriptedDialogs> m_dialogs;
    std::unique_ptr<kzmainwidget> m_window;

    QString path(const QString &name) const { return m_dir->filePath(name); }
    KZSolution *solution() const { return KZSolution::instance(); }
    KZProject *project() const { return m_window->project(); }

    // A quad mesh with its face selected, added with undo steps.
    KZMeshNode *addQuad(const QString &name)
    {
        auto *mesh = new KZMeshNode;
        project()->addNode(mesh);
        mesh->setName(name);
        const zvm::Vector3 corners[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        qint32 indices[4];
        for (int i = 0; i < 4; ++i)
            indices[i] = mesh->addVertex(corners[i]);
        mesh->addFace(4, indices);
        mesh->rebuildEdges();
        return mesh;
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<kztest::ScratchFolder>();
        m_settings = std::make_unique<KZSettings>();
        m_dialogs = std::make_unique<KZScriptedDialogs>();
        m_dialogs->onExec = [](QDialog &) { return int(QDialog::Accepted); };
        m_window = std::make_unique<kzmainwidget>();
        solution()->setCurrentDir(QDir(m_dir->path()));
    }
    void cleanup()
    {
        kzmemory::failAllocationCheck(0);
        kzmemory::failAllocationCheck(0, kzmemory::CheckSite::Aside);
        kzmemory::setExtraLimit(0);
        m_window.reset();
        m_dialogs.reset();
        m_settings.reset();
        m_dir.reset();
    }

    void aFilePastTheMemoryBudgetIsRefusedBeforeAnythingChanges_data()
    {
        QTest::addColumn<bool>("open");
        QTest::newRow("open") << true;
        QTest::newRow("import") << false;
    }
    void aFilePastTheMemoryBudgetIsRefusedBeforeAnythingChanges()
    {
        // A grid of 160,000 quads needs about 50 MB once built; 56 MB are left above the reserve,
        // less what reading the file takes.
        QFETCH(bool, open);
        const QString file = path("grid.kzm");
        QVERIFY(kztest::writeGridDocument(file, 400));
        addQuad(QStringLiteral("Kept"));
        QUndoStack *stack = m_window->undoStack();
        const int steps = stack->count();
        const QStringList before = meshesOf(project());
        const kzmemory::Budget budget = kzmemory::measureBudget();
        kzmemory::returnFreeMemory();   // the resident size counts no freed heap
        kzmemory::setExtraLimit(kzmemory::residentBytes() + 48 * (qint64(1) << 20) + 56 * (qint64(1) << 20));
        const bool read = open ? solution()->open(file) : solution()->importFile(file, 1.0f);
        kzmemory::setExtraLimit(0);
        QVERIFY(budget.limit > 0);
        QVERIFY(!read);
        const QString expected = (open ? QStringLiteral("Not enough memory to open %1.")
                                       : QStringLiteral("Not enough memory to import %1."))
                                     .arg(QDir::toNativeSeparators(file));
        QVERIFY2(m_dialogs->asked.filter(expected).size() == 1, qPrintable(m_dialogs->asked.join(QLatin1Char('\n'))));
        // Nothing changed, not even the history.
        QCOMPARE(meshesOf(project()), before);
        QCOMPARE(stack->count(), steps);
        QCOMPARE(stack->index(), steps);
        QVERIFY(solution()->isModified());
        QVERIFY(!solution()->isLoading());
        QVERIFY(!project()->isBatching());
    }

    void aStepThatRunsOutOfMemoryLeavesTheDocument_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("failingPush");
        QTest::addColumn<QString>("message");
        QTest::newRow("open") << "open" << 2 << "Not enough memory to open %1.";
        // The first push of an Open is its node batch's opening mark.
        QTest::newRow("open, at its node batch's first mark") << "open" << 1 << "Not enough memory to open %1.";
        QTest::newRow("import of a native file") << "import kzm" << 2 << "Not enough memory to import %1.";
        QTest::newRow("import of an OBJ file") << "import obj" << 2 << "Not enough memory to import %1.";
        QTest::newRow("paste as a new mesh") << "paste" << 2 << "Not enough memory to paste.";
        QTest::newRow("menu command") << "command" << 1 << "Not enough memory to run \"Select All\".";
    }
    void aStepThatRunsOutOfMemoryLeavesTheDocument()
    {
        QFETCH(QString, step);
        QFETCH(int, failingPush);
        QFETCH(QString, message);

        // A file of two meshes, then the document the step works on: one selected quad, modified.
        addQuad(QStringLiteral("First"));
        addQuad(QStringLiteral("Second"));
        QVERIFY(solution()->saveAs(path("two.kzm")));
        solution()->newDocument();
        solution()->setFileName(QString());
        QFile obj(path("two.obj"));
        QVERIFY(obj.open(QIODevice::WriteOnly));
        obj.write(squareObj);
        obj.close();
        QFile mtl(path("two.mtl"));
        QVERIFY(mtl.open(QIODevice::WriteOnly));
        mtl.write(squareMtl);
        mtl.close();

        KZMeshNode *kept = addQuad(QStringLiteral("Kept"));
        kept->setSelected(true);
        auto *paint = new KZBasicShaderNode;
        paint->setName(QStringLiteral("Paint"));
        project()->addNode(paint);
        const QList<KZNode *> tiles = m_window->shaderWidget()->tileOrder();
        QCOMPARE(tiles.size(), 1);
        KZGraphicsScene *schematic = projectSchematicScene();
        QVERIFY(schematic);
        solution()->pushCommand(new addBlockCommand(schematic, kept, QPointF(40, 30)));
        QVERIFY(schematic->findBlock(kept));
        const quint64 keptHandle = kept->handle();
        const QString keptFile = path("kept.kzm");
        solution()->setFileName(keptFile);
        QTreeWidget *tree = m_window->nodeItemTree();
        if (step == QLatin1String("paste")) {
            kept->faceAt(0)->flags = KZFace::Selected;
            copySelectionToClipboard();
        }
        const QString selection = selectionOf(project(), QStringLiteral("Kept"));
        QUndoStack *stack = m_window->undoStack();
        const int steps = stack->count();
        const QStringList before = meshesOf(project());
        const int shaders = project()->shaderCount();
        QVERIFY(solution()->isModified());

        // A push inside the step fails, as the next allocation after it would.
        kzmemory::failAllocationCheck(failingPush);
        QString file;
        if (step == QLatin1String("open")) {
            file = path("two.kzm");
            QVERIFY(!solution()->open(file));
        } else if (step == QLatin1String("import kzm")) {
            file = path("two.kzm");
            QVERIFY(!solution()->importFile(file, 1.0f));
        } else if (step == QLatin1String("import obj")) {
            file = path("two.obj");
            m_dialogs->fileNames = QStringList(file);
            m_window->onMenuImportOBJ();
        } else if (step == QLatin1String("paste")) {
            m_window->onMenuPaste();
        } else {
            m_window->findChild<QAction *>(QStringLiteral("ComSelectAll"))->trigger();
        }
        kzmemory::failAllocationCheck(0);

        const QString expected = message.contains(QLatin1String("%1"))
                                     ? message.arg(QDir::toNativeSeparators(file))
                                     : message;
        bool reported = false;
        for (const QString &asked : qAsConst(m_dialogs->asked))
            reported = reported || asked.startsWith(QLatin1String("message: ") + expected);
        QVERIFY2(reported, qPrintable(m_dialogs->asked.join(QLatin1Char('\n'))));
        QCOMPARE(meshesOf(project()), before);
        QCOMPARE(project()->shaderCount(), shaders);
        QCOMPARE(solution()->fileName(), keptFile);
        QVERIFY(solution()->isModified());
        QVERIFY(!solution()->isLoading());
        QCOMPARE(solution()->macroDepth(), 0);
        QVERIFY(!project()->isBatching());
        QCOMPARE(stack->count(), steps);
        QCOMPARE(stack->index(), steps);
        QVERIFY(!stack->canRedo());
        QCOMPARE(selectionOf(project(), QStringLiteral("Kept")), selection);
        // The same mesh in the same place, its row current in the tree.
        QVERIFY(project()->meshes().contains(kept));
        QVERIFY(kept->vertexPosition(2) == zvm::Vector3(1, 1, 0));
        QCOMPARE(tree->topLevelItemCount(), 1);
        QCOMPARE(tree->currentItem(), kept->item());
        QVERIFY(project()->renderMeshes().contains(kept));
        QCOMPARE(m_window->shaderWidget()->tileOrder(), tiles);
        QCOMPARE(schematic->blockCount(), 1);
        QVERIFY(schematic->findBlock(kept));
        if (step == QLatin1String("open")) {
            // Its history still works: undone whole, the document is empty; redone, it is back.
            while (stack->canUndo())
                stack->undo();
            QVERIFY(meshesOf(project()).isEmpty());
            while (stack->canRedo())
                stack->redo();
            QCOMPARE(meshesOf(project()), before);
            QCOMPARE(tree->topLevelItemCount(), 1);
        }

        // With memory enough, the same step goes through.
        m_dialogs->asked.clear();
        if (step == QLatin1String("open")) {
            QVERIFY(solution()->open(file));
            QCOMPARE(meshesOf(project()), (QStringList{"First 1", "Second 1"}));
            // Only the opened document is left: the tree's rows, the drawn meshes, a fresh history
            // and its name; the replaced document's nodes are freed.
            QCOMPARE(tree->topLevelItemCount(), 2);
            QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("First"));
            QCOMPARE(project()->renderMeshes().size(), 2);
            QCOMPARE(stack->count(), 0);
            QCOMPARE(solution()->fileName(), file);
            QVERIFY(!solution()->isModified());
            QVERIFY(!KZNodeRegistry::isLive(keptHandle));
            QVERIFY(m_window->shaderWidget()->tileOrder().isEmpty());
            QCOMPARE(schematic->blockCount(), 0);
        } else if (step == QLatin1String("import kzm")) {
            QVERIFY(solution()->importFile(file, 1.0f));
            QCOMPARE(meshesOf(project()).size(), 3);
        } else if (step == QLatin1String("import obj")) {
            m_dialogs->fileNames = QStringList(file);
            m_window->onMenuImportOBJ();
            QCOMPARE(meshesOf(project()).size(), 2);
        } else if (step == QLatin1String("paste")) {
            m_window->onMenuPaste();
            QCOMPARE(meshesOf(project()).size(), 2);
        } else {
            m_window->findChild<QAction *>(QStringLiteral("ComSelectAll"))->trigger();
            QVERIFY(selectionOf(project(), QStringLiteral("Kept")) != selection);
        }
        QVERIFY2(m_dialogs->asked.filter(QStringLiteral("Not enough memory")).isEmpty(),
                 qPrintable(m_dialogs->asked.join(QLatin1Char('\n'))));
        // The lists follow later changes: a mesh added now is drawn.
        KZMeshNode *later = addQuad(QStringLiteral("Later"));
        QVERIFY(project()->renderMeshes().contains(later));
    }

    // A second shortage while an Open sets the document aside or takes it back (the first one ended
    // its build): wherever it comes, the document is back whole, with its name, its modified state,
    // its history, its tree rows, its material tiles, its texts, light and animation range, and its
    // schematic unless the message says otherwise.
    void aSecondShortageAroundTheBuildLeavesTheDocument_data()
    {
        // The checks in the order an Open meets them: setting aside, the build's own emptying of
        // the document, then taking back: emptying the build, showing the rows again, putting
        // back the schematic, then the views and cameras.
        QTest::addColumn<int>("failingPush");
        QTest::addColumn<int>("failingAside");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<bool>("schematicBack");
        QTest::newRow("setting aside, once the rows left the tree")
            << 0 << 1 << "KZProject: memory ran short while setting the document aside; it stays in place" << true;
        QTest::newRow("taking back, emptying the build")
            << 2 << 3 << "KZProject: memory ran short while freeing what an Open built" << true;
        QTest::newRow("taking back, showing the rows again")
            << 2 << 4 << "KZProject: memory ran short while showing the document again" << true;
        QTest::newRow("taking back, putting back the schematic")
            << 2 << 5 << "KZFileReader: memory ran short while putting back the document's schematic" << false;
        QTest::newRow("taking back, putting back the views")
            << 2 << 6 << "KZFileReader: memory ran short while putting back the document's views" << true;
    }
    void aSecondShortageAroundTheBuildLeavesTheDocument()
    {
        QFETCH(int, failingPush);
        QFETCH(int, failingAside);
        QFETCH(QString, warning);
        QFETCH(bool, schematicBack);
        // The file's skeleton comes first: its build sets the animation range before the first
        // node's push fails.
        auto *skeleton = new KZBoneContainer;
        skeleton->setName(QStringLiteral("Skeleton"));
        project()->addNode(skeleton);
        addQuad(QStringLiteral("First"));
        addQuad(QStringLiteral("Second"));
        // Its skeleton has no keys: an open of it ends the range at 0.
        setSettings(project(), solution(), QStringLiteral("File"), 40.0f, 0);
        const QStringList fileSettings = settingsOf(project(), solution());
        const QString file = path("two.kzm");
        QVERIFY(solution()->saveAs(file));
        solution()->newDocument();
        KZMeshNode *kept = addQuad(QStringLiteral("Kept"));
        setSettings(project(), solution(), QStringLiteral("Kept"), 70.0f, 250);
        const QStringList settings = settingsOf(project(), solution());
        KZGraphicsScene *schematic = projectSchematicScene();
        QVERIFY(schematic);
        solution()->pushCommand(new addBlockCommand(schematic, kept, QPointF(40, 30)));
        QCOMPARE(schematic->blockCount(), 1);
        auto *paint = new KZBasicShaderNode;
        paint->setName(QStringLiteral("Paint"));
        project()->addNode(paint);
        const QList<KZNode *> tiles = m_window->shaderWidget()->tileOrder();
        QCOMPARE(tiles.size(), 1);
        for (const char *name : {"Face", "Smile"}) {
            auto *frame = new KZDisplayNode;
            frame->setName(QLatin1String(name));
            project()->addNodeOfKind(frame);
            solution()->pushCommand(new addDisplayNodeCommand(frame));
        }
        QListWidget *frames = m_window->displayNodeList();
        frames->item(1)->setSelected(true);
        const QStringList frameRows = rowsOf(frames);
        QCOMPARE(frameRows, (QStringList{"Face", "Smile*"}));
        const QString keptFile = path("kept.kzm");
        solution()->setFileName(keptFile);
        QTreeWidget *tree = m_window->nodeItemTree();
        QUndoStack *stack = m_window->undoStack();
        const int steps = stack->count();
        QVERIFY(steps > 0);
        const QStringList before = meshesOf(project());

        kzmemory::failAllocationCheck(failingPush);
        kzmemory::failAllocationCheck(failingAside, kzmemory::CheckSite::Aside);
        // The second shortage comes where the row says.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        QVERIFY(!solution()->open(file));
        kzmemory::failAllocationCheck(0);
        kzmemory::failAllocationCheck(0, kzmemory::CheckSite::Aside);

        const QString expected =
            QStringLiteral("message: Not enough memory to open %1. ").arg(QDir::toNativeSeparators(file))
            + (schematicBack ? QStringLiteral("The document stays as it was.")
                             : QStringLiteral("The document stays as it was, but its schematic could not be put back whole."));
        QVERIFY2(m_dialogs->asked.contains(expected), qPrintable(m_dialogs->asked.join(QLatin1Char('\n'))));
        QCOMPARE(meshesOf(project()), before);
        QCOMPARE(settingsOf(project(), solution()), settings);
        QCOMPARE(schematic->blockCount(), schematicBack ? 1 : 0);
        QCOMPARE(schematic->findBlock(kept) != nullptr, schematicBack);
        QVERIFY(project()->meshes().contains(kept));
        QVERIFY(project()->renderMeshes().contains(kept));
        QCOMPARE(solution()->fileName(), keptFile);
        QVERIFY(solution()->isModified());
        QCOMPARE(solution()->macroDepth(), 0);
        QVERIFY(!solution()->isLoading());
        QVERIFY(!project()->isBatching());
        QCOMPARE(solution()->undoStack(), stack);
        QCOMPARE(stack->count(), steps);
        QCOMPARE(stack->index(), steps);
        QCOMPARE(tree->topLevelItemCount(), 1);
        QCOMPARE(tree->topLevelItem(0), kept->item());
        QCOMPARE(tree->currentItem(), kept->item());
        QCOMPARE(m_window->shaderWidget()->tileOrder(), tiles);
        QCOMPARE(project()->shaderCount(), 1);
        QCOMPARE(rowsOf(frames), frameRows);
        QCOMPARE(project()->displayNodes().size(), 2);
        // Its history still works: undone whole, the document is empty; redone, it is back.
        while (stack->canUndo())
            stack->undo();
        QVERIFY(meshesOf(project()).isEmpty());
        while (stack->canRedo())
            stack->redo();
        QCOMPARE(meshesOf(project()), before);
        QCOMPARE(tree->topLevelItemCount(), 1);

        // With memory enough, the same Open goes through and only its document is left.
        QVERIFY(solution()->open(file));
        QCOMPARE(meshesOf(project()), (QStringList{"First 1", "Second 1"}));
        QCOMPARE(tree->topLevelItemCount(), 3);
        QCOMPARE(settingsOf(project(), solution()), fileSettings);
        QCOMPARE(schematic->blockCount(), 0);
        QCOMPARE(stack->count(), 0);
        QCOMPARE(solution()->fileName(), file);
        QVERIFY(!solution()->isModified());
        QVERIFY(m_window->shaderWidget()->tileOrder().isEmpty());
        QVERIFY(rowsOf(frames).isEmpty());
    }
};

KZ_TEST(tst_KZOutOfMemory)
#include "tst_kzoutofmemory.moc"
