#include "scene/kzsolution.h"

#include "app/kzapplication.h"
#include "app/kzallocationcheck.h"
#include "app/kzmemory.h"
#include "app/kzmemorybudget.h"
#include "app/kzmessagehandler.h"
#include "scene/kzdocumentservices.h"
#include "scene/kzenvironment.h"
#include "scene/kzmemoryguard.h"
#include "scene/kznodefilter.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzselectionmodes.h"
#include "scene/kzsettings.h"
#include "scene/kzsolutionhost.h"
#include "scene/kzundocommand.h"
#include "undo/kzundomacro.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTime>
#include <QUndoStack>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <typeinfo>
#include <utility>

KZSolution *KZSolution::s_instance = nullptr;

// The mark of live undo commands: a command pushed since the last clearing carries the current
// value. Clearing the history (or a new or closed document) moves it on, which forgets every
// command at once. 0 marks a command that is not live, so the mark skips it when it wraps.
static quint32 liveGeneration = 1;

static void nextLiveGeneration()
{
    if (++liveGeneration == 0)
        liveGeneration = 1;
}

// A saved change count no undo or redo can reach: the document stays modified until it is saved.
static const qint64 unreachableSavedCount = std::numeric_limits<qint64>::min();

namespace {

// The command as a KZUndoCommand, or null when it is a plain QUndoCommand. A region select pushes
// a million commands of one type in a row: the answer for the type seen last is kept, so the
// full type test runs once per run of one type.
KZUndoCommand *asUndoCommand(QUndoCommand *command)
{
    thread_local const std::type_info *lastType = nullptr;
    thread_local bool lastIsUndoCommand = false;
    const std::type_info *type = &typeid(*command);
    if (type != lastType) {
        lastIsUndoCommand = dynamic_cast<KZUndoCommand *>(command) != nullptr;
        lastType = type;
    }
    return lastIsUndoCommand ? static_cast<KZUndoCommand *>(command) : nullptr;
}

} // namespace

KZSolution::KZSolution(KZSolutionHost *host)
    : m_currentDir(QDir::home())
    , m_host(host)
    , m_hostWidget(host ? host->hostWidget() : nullptr)
    , m_environment(std::make_unique<KZEnvironment>())
    , m_selectionModes(std::make_unique<KZSelectionModes>())
    , m_nodeFilter(std::make_unique<KZNodeFilter>())
{
    if (s_instance)
        qWarning("KZSolution: a second document replaces the first as the process-wide one");
    s_instance = this;
    nextLiveGeneration();
    resetLight();
}

KZSolution::~KZSolution()
{
    // Releases handed over by commands destroyed after the last run still have to happen.
    runPendingReleases();
    if (m_autoSavePromptDialog)
        delete m_autoSavePromptDialog.data();
    if (s_instance == this) {
        s_instance = nullptr;
        nextLiveGeneration();
    }
}

KZSolution *KZSolution::instance()
{
    return s_instance;
}

KZSolutionHost *KZSolution::host() const
{
    return m_hostWidget ? m_host : nullptr;
}

kzmainwidget *KZSolution::mainWidget() const
{
    KZSolutionHost *window = host();
    return window ? window->hostMainWidget() : nullptr;
}

void KZSolution::updateTagColumnWidth()
{
    if (KZSolutionHost *window = host())
        window->updateTagColumnWidth();
}

KZNode *KZSolution::attributeNode() const
{
    const KZSolutionHost *window = host();
    KZNode *shown = window ? window->attributePanelObject() : nullptr;
    if (shown && (shown == m_document->currentTag || shown == m_document->currentNode || shown == m_document->currentShader
                  || shown == m_document->currentTexture || shown == m_document->currentBone))
        return shown;
    return m_document->currentTag ? m_document->currentTag : m_document->currentNode;
}

void KZSolution::showTagOnAttributePanel(KZNode *tag)
{
    if (KZSolutionHost *window = host())
        window->showTagOnAttributePanel(tag);
}

void KZSolution::showEditOnAttributePanel(KZNode *node)
{
    if (KZSolutionHost *window = host())
        window->showEditOnAttributePanel(node);
}

void KZSolution::refreshTagItems(KZNode *tag, KZNode *otherTag)
{
    if (KZSolutionHost *window = host())
        window->refreshTagItems(tag, otherTag);
}

KZTreeWidget *KZSolution::nodeTreeWidget() const
{
    KZSolutionHost *window = host();
    return window ? window->nodeTreeWidget() : nullptr;
}

void KZSolution::connectFlagPorts(KZContainerNode *node)
{
    if (KZSolutionHost *window = host())
        window->connectFlagPorts(node);
}

// --- Undo front end ---------------------------------------------------------------------------

QUndoStack *KZSolution::undoStack() const
{
    if (m_buildStack)
        return m_buildStack.get();
    KZSolutionHost *window = host();
    return window ? window->undoStack() : nullptr;
}

void KZSolution::signalFirstPush()
{
    if (m_scriptArmed && !m_firstPushSignalled) {
        // Set before the signal: the script runner opens its macro on it, and that macro must
        // not signal again.
        m_firstPushSignalled = true;
        emit addonFirstStack();
    }
}

void KZSolution::forgetDiscardedSavedState(QUndoStack *stack)
{
    // A new step discards the undone steps. When the saved state lies among them (its count is
    // above the current one), no undo or redo can reach it again: the document stays modified
    // until the next save, even when the counter comes back to the saved value.
    if (m_document->macroDepth == 0 && stack->index() < stack->count() && m_document->savedChangeCount > m_document->changeCount)
        m_document->savedChangeCount = unreachableSavedCount;
}

void KZSolution::pushCommand(QUndoCommand *command)
{
    if (!command)
        return;
    if (isApplyingCommand()) {
        qWarning("KZSolution::pushCommand: refused while a command is being applied");
        delete command;
        return;
    }
    QUndoStack *stack = undoStack();
    if (!stack) {
        qWarning("KZSolution::pushCommand: no undo stack; the command is dropped");
        delete command;
        return;
    }
    if (KZUndoCommand *undoCommand = asUndoCommand(command)) {
        if (!isLiveCommand(undoCommand)) {
            undoCommand->m_liveGeneration = liveGeneration;
            ++m_document->liveCount;
            countHolds(undoCommand, 1);
        }
    } else {
        m_document->livePlainCommands.insert(command);
    }
    signalFirstPush();
    forgetDiscardedSavedState(stack);
    stack->push(command);
    // The push may have destroyed undone commands or trimmed the oldest ones.
    runPendingReleases();
    // Where tests make a build run out of memory: the command is the stack's now.
    kzmemory::allocationCheck();
}

void KZSolution::beginMacro(const QString &text)
{
    if (isApplyingCommand()) {
        qWarning("KZSolution::beginMacro: refused while a command is being applied");
        return;
    }
    signalFirstPush();
    QUndoStack *stack = undoStack();
    if (!stack)
        return;
    forgetDiscardedSavedState(stack);
    stack->beginMacro(text);
    ++m_document->macroDepth;
    // Opening a macro discards the undone commands.
    runPendingReleases();
}

void KZSolution::endMacro()
{
    // The matching beginMacro was refused as well.
    if (isApplyingCommand())
        return;
    QUndoStack *stack = undoStack();
    if (!stack || m_document->macroDepth <= 0) {
        qWarning("KZSolution::endMacro: no macro is open");
        return;
    }
    // The depth drops before the stack closes the macro: closing the outermost one changes the
    // undo index, and that handler must already see no macro open (a waiting auto-save runs).
    --m_document->macroDepth;
    stack->endMacro();
    runPendingReleases();
}

bool kzRunGuardingMemory(KZSolution *solution, const QString &failure, const std::function<void()> &step)
{
    if (!solution) {
        step();
        return true;
    }
    QUndoStack *stack = solution->undoStack();
    const int depth = solution->macroDepth();
    const int index = stack ? stack->index() : 0;
    const bool applying = solution->isApplyingCommand();
    const bool loading = solution->isLoading();
    const QString name = solution->fileName();
    try {
        // The step stops at the memory budget, before the system refuses or kills the process.
        kzmemory::BudgetScope budget;
        step();
        return true;
    } catch (const std::bad_alloc &) {
    }
    // A command whose redo ran out of memory never ended its application.
    while (solution->isApplyingCommand() && !applying)
        solution->endApplyingCommand();
    while (solution->macroDepth() > depth)
        solution->endMacro();
    // Each step the failed one added is undone, then dropped, so that no redo brings back a
    // partial change: an obsolete command leaves the stack without being undone a second time.
    while (stack && depth == 0 && stack->index() > index) {
        auto *command = const_cast<QUndoCommand *>(stack->command(stack->index() - 1));
        command->undo();
        command->setObsolete(true);
        stack->undo();
    }
    solution->runPendingReleases();
    solution->setLoading(loading);
    if (solution->fileName() != name)
        solution->setFileName(name);
    kzmemory::returnFreeMemory();
    solution->reportError(failure);
    return false;
}

// The solution's side of the one macro guard (undo/kzundomacro.h).
namespace kzundomacro {

KZSolution *currentSolution()
{
    return KZSolution::instance();
}

void open(KZSolution *solution, const QString &title)
{
    solution->beginMacro(title);
}

void close(KZSolution *solution)
{
    solution->endMacro();
}

} // namespace kzundomacro

void KZSolution::removeCommand(QUndoCommand *command)
{
    if (KZUndoCommand *undoCommand = command ? asUndoCommand(command) : nullptr) {
        if (isLiveCommand(undoCommand)) {
            countHolds(undoCommand, -1);
            undoCommand->m_liveGeneration = 0;
            --m_document->liveCount;
        }
    } else if (!m_document->livePlainCommands.isEmpty()) {
        m_document->livePlainCommands.remove(command);
    }
}

bool KZSolution::isLiveCommand(QUndoCommand *command) const
{
    if (const KZUndoCommand *undoCommand = command ? asUndoCommand(command) : nullptr)
        return isLiveCommand(undoCommand);
    return m_document->livePlainCommands.contains(command);
}

bool KZSolution::isLiveCommand(const KZUndoCommand *command)
{
    return command && command->m_liveGeneration == liveGeneration;
}

void KZSolution::countHolds(const KZUndoCommand *command, int delta)
{
    KZNode *target = command->targetNode();
    if (!target)
        return;
    countHold(target, delta);
    for (KZNode *node : command->heldNodes())
        countHold(node, delta);
}

void KZSolution::countHold(KZNode *node, int delta)
{
    auto it = m_document->holdCounts.find(node);
    if (it == m_document->holdCounts.end()) {
        if (delta > 0)
            m_document->holdCounts.insert(node, delta);
        return;
    }
    *it += delta;
    if (*it <= 0)
        m_document->holdCounts.erase(it);
}

void KZSolution::clearUndoStack()
{
    if (QUndoStack *stack = undoStack())
        stack->clear();
    m_document->macroDepth = 0;
    runPendingReleases();
}

void KZSolution::clearBuffer()
{
    // Commands destroyed below find nothing to remove.
    nextLiveGeneration();
    m_document->liveCount = 0;
    m_document->livePlainCommands = QSet<QUndoCommand *>();
    m_document->holdCounts = QHash<KZNode *, int>();
    setCurrentNode(nullptr);
    if (KZSolutionHost *window = host())
        window->onNodeChanged(nullptr, 0);
    clearUndoStack();
    // No command refers to any mesh any more: the meshes close their holes (a freshly read or
    // built mesh usually has none).
    KZDocumentServices *services = KZDocumentServices::instance();
    if (KZProject *project = services ? KZProject::instance() : nullptr)
        services->compactMeshesAfterClearing(project);
    // A cleared history is no save: a modified document stays modified (a read that builds a new
    // document, and New, record their own saved state afterwards).
    const bool modified = isModified();
    m_document->changeCount = 0;
    m_document->savedChangeCount = modified ? unreachableSavedCount : 0;
    // Clearing the stack refreshed the title with the old counters.
    updateWindowTitle(true);
    // The history's commands (and a replaced document's nodes) are freed: hand their pages back.
    kzmemory::returnFreeMemory();
    emit documentChanged();
}

void KZSolution::markModified()
{
    m_document->savedChangeCount = unreachableSavedCount;
    updateWindowTitle(true);
    emit documentChanged();
}

QSet<KZNode *> KZSolution::nodesHeldByCommands() const
{
    QSet<KZNode *> nodes;
    nodes.reserve(m_document->holdCounts.size());
    for (auto it = m_document->holdCounts.cbegin(); it != m_document->holdCounts.cend(); ++it)
        nodes.insert(it.key());
    return nodes;
}

void KZSolution::onUndoIndexChanged(int index)
{
    runPendingReleases();

    // Slot indices held by live commands must stay valid: only meshes no command refers to close
    // their holes.
    KZDocumentServices *services = KZDocumentServices::instance();
    if (KZProject *project = services ? KZProject::instance() : nullptr)
        services->tidyMeshesAfterUndoStep(project, this);

    if (KZTool *tool = currentTool())
        services->toolUndoIndexChanged(tool, index);
    if (viewContainer())
        updateViews(31);
    updateWindowTitle(true);
    emit documentChanged();
    if (m_autoSavePending && autoSaveEnabled())
        autoSave();
}

void KZSolution::releaseLater(quint64 commandSerial, std::function<void()> release)
{
    m_pendingReleases.append({commandSerial, std::move(release)});
}

void KZSolution::runPendingReleases()
{
    // A release may destroy further commands (and so hand over more): those are picked up by the
    // loop, not by a nested run.
    if (m_runningReleases)
        return;
    m_runningReleases = true;
    while (!m_pendingReleases.isEmpty()) {
        QVector<PendingRelease> batch;
        batch.swap(m_pendingReleases);
        // Newest command first; one command's releases in the order they were handed over.
        std::stable_sort(batch.begin(), batch.end(),
                         [](const PendingRelease &a, const PendingRelease &b) {
                             return a.commandSerial > b.commandSerial;
                         });
        for (PendingRelease &entry : batch)
            entry.release();
    }
    m_runningReleases = false;
}

void KZSolution::setScriptArmed(bool armed)
{
    m_scriptArmed = armed;
    if (armed)
        m_firstPushSignalled = false;
}

// --- Document ---------------------------------------------------------------------------------

QString KZSolution::windowTitle(bool withModificationMark) const
{
    const QString name = m_document->fileName.isEmpty() ? tr("untitled")
                                              : QFileInfo(m_document->fileName).completeBaseName();
    const QString mark = withModificationMark && isModified() ? QStringLiteral("*") : QString();
    return applicationName() + QStringLiteral(" - [") + name + mark + QStringLiteral("]");
}

void KZSolution::updateWindowTitle(bool withModificationMark)
{
    QWidget *window = m_hostWidget;
    if (!window)
        return;
    const QString title = windowTitle(withModificationMark);
    if (window->windowTitle() != title)
        window->setWindowTitle(title);
}

void KZSolution::setFileName(const QString &path)
{
    m_document->fileName = path;
    updateWindowTitle(false);
}

void KZSolution::setFileAccess(ReadFunction read, WriteFunction write, ImportFunction import)
{
    m_readFile = std::move(read);
    m_writeFile = std::move(write);
    m_importFile = std::move(import);
    emit fileAccessChanged();
}

// The native file is read and written by io/, reached through the document services.
bool KZSolution::canReadFiles() const
{
    const KZDocumentServices *services = KZDocumentServices::instance();
    return m_readFile || (services && services->canReadNativeFile());
}

bool KZSolution::canWriteFiles() const
{
    const KZDocumentServices *services = KZDocumentServices::instance();
    return m_writeFile || (services && services->canWriteNativeFile());
}

bool KZSolution::readFile(const QString &path)
{
    if (m_readFile)
        return m_readFile(path);
    KZDocumentServices *services = KZDocumentServices::instance();
    return services && services->readNativeFile(path, false, 1.0f);
}

bool KZSolution::writeFile(const QString &path, float version)
{
    if (m_writeFile)
        return m_writeFile(path, version);
    KZDocumentServices *services = KZDocumentServices::instance();
    return services && services->writeNativeFile(path, version, false);
}

bool KZSolution::dump(const QString &path, const QString &report) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QString text;
    if (QPlainTextEdit *output = outputView())
        text = output->toPlainText();
    text += QLatin1Char('\n');
    QStringList entries;
    const KZSolutionHost *window = host();
    if (window && window->historyTexts(&entries)) {
        text += QStringLiteral("\n\nHistory-------------------------------\n");
        for (const QString &entry : entries)
            text += entry + QLatin1Char('\n');
        text += report + QLatin1Char('\n');
    }
    return file.write(text.toUtf8()) >= 0;
}

// --- A document set aside --------------------------------------------------------------------

struct KZSolution::Aside
{
    // The document's own state and its project content while it is aside; once takeBack() has put
    // the document back, the state and the emptied scene of the build instead.
    std::unique_ptr<DocumentState> state;
    KZProject::ContentAside content;
    // Not members of the solution: the mark of the live commands of its history and the skeleton
    // the bone panel showed.
    quint32 generation = 0;
    quint64 boneContainer = 0;
    // Whether the aside holds the document set aside (until takeBack() has put it back).
    bool holdsDocument = false;
};

void KZSolution::AsideDeleter::operator()(Aside *aside) const
{
    KZSolution *solution = KZSolution::instance();
    if (aside && aside->holdsDocument && solution) {
        // The build is the document: its history (empty after the open) takes the window's stack
        // again, and the history of the document set aside goes first, freeing the nodes it holds,
        // then the rest of that document.
        std::unique_ptr<QUndoStack> build = std::move(solution->m_buildStack);
        if (build && build->count() > 0)
            qWarning("KZSolution: %d steps of the opened document are dropped with its build stack", build->count());
        build.reset();
        // Freeing allocates next to nothing; should it fail, what is left stays allocated.
        try {
            if (QUndoStack *stack = solution->undoStack())
                stack->clear();
            solution->runPendingReleases();
            KZProject::ContentDeleter()(aside->content.release());
        } catch (const std::bad_alloc &) {
            qWarning("KZSolution: the document set aside could not be freed whole");
            (void)aside->content.release();
        }
    }
    delete aside;
}

KZSolution::DocumentAside KZSolution::setAside()
{
    runPendingReleases();
    // Everything the aside needs is made first: until the project lets go of its content nothing
    // has changed, and a shortage there leaves the document as it was.
    DocumentAside aside(new Aside);
    aside->state = std::make_unique<DocumentState>();
    // The build starts with the document's light and animation range (a new document keeps the
    // range; the light goes back to a fresh start's when the build empties the document).
    aside->state->maxFrame = m_document->maxFrame;
    aside->state->lightDirection = m_document->lightDirection;
    std::copy(m_document->lightAngles, m_document->lightAngles + 3, aside->state->lightAngles);
    aside->state->lightColor = m_document->lightColor;
    aside->state->outlineSize = m_document->outlineSize;
    aside->boneContainer = KZNodeRegistry::handleOf(currentBoneContainer());
    auto buildStack = std::make_unique<QUndoStack>();
    // The window follows the build's steps as it follows its own stack's (panels, views, title).
    if (QUndoStack *stack = undoStack())
        connect(buildStack.get(), &QUndoStack::indexChanged, stack, &QUndoStack::indexChanged);
    // The document's state goes aside whole before the tree lets go of its rows, so that the
    // current node that moves meanwhile is the build's.
    std::swap(m_document, aside->state);
    if (KZProject *project = KZProject::instance()) {
        try {
            aside->content = project->takeContent();
        } catch (const std::bad_alloc &) {
            // The project has put back what it had let go of.
            std::swap(m_document, aside->state);
            throw;
        }
    }
    // The commands of the history set aside are no longer live: the build's are counted afresh.
    aside->generation = liveGeneration;
    nextLiveGeneration();
    m_buildStack = std::move(buildStack);
    aside->holdsDocument = true;
    return aside;
}

void KZSolution::takeBack(DocumentAside aside)
{
    if (!aside || !aside->holdsDocument)
        return;
    // What was built goes first, with its own history (the window's stack holds the document's
    // still), so that putting the document back finds the memory it took: the project frees the
    // build while the build's stack and state are current, then exchanges its scene for the one
    // set aside and shows it again.
    KZProject *project = KZProject::instance();
    if (project && aside->content)
        project->putContent(*aside->content);
    try {
        if (m_buildStack)
            m_buildStack->clear();
        runPendingReleases();
    } catch (const std::bad_alloc &) {
        qWarning("KZSolution: the history of a failed build could not be freed whole");
    }
    m_buildStack.reset();
    // The document's own state comes back whole by exchanging pointers: nothing to allocate.
    std::swap(m_document, aside->state);
    liveGeneration = aside->generation;
    aside->holdsDocument = false;
    KZNode *const node = m_document->currentNode;
    KZNode *const lastNode = m_document->lastNode;
    KZNode *const tag = m_document->currentTag;
    try {
        // The environment editor and the animation bar follow the light and range that came back.
        emit lightChanged();
        emit maxFrameChanged(m_document->maxFrame);
        if (KZSolutionHost *window = host()) {
            if (KZNodeRegistry::isLive(m_document->currentNode))
                window->onNodeChanged(m_document->currentNode, 0);
            if (KZNode *container = KZNodeRegistry::resolve(aside->boneContainer))
                window->showBoneContainer(container);
        }
    } catch (const std::bad_alloc &) {
        qWarning("KZSolution: the panels could not follow the document's return");
    }
    // The panels may have moved the current objects while they learnt of the document's return.
    m_document->currentNode = node;
    m_document->lastNode = lastNode;
    m_document->currentTag = tag;
    // The build's state and emptied scene go.
    aside.reset();
    try {
        // The tool lets go of whatever of the build it held, as after New.
        if (KZTool *tool = currentTool())
            KZDocumentServices::instance()->activateTool(tool);
        updateWindowTitle(true);
    } catch (const std::bad_alloc &) {
        qWarning("KZSolution: the tool and the title could not follow the document's return");
    }
    emit documentChanged();
}

void KZSolution::newDocument()
{
    m_document->currentNode = nullptr;
    m_document->lastNode = nullptr;
    m_document->currentBone = nullptr;
    m_document->currentShader = nullptr;
    m_document->currentTexture = nullptr;
    m_document->currentTag = nullptr;
    m_snapOptions = DefaultSnapOptions;
    m_environment->reset();
    // The light and the outline are the document's (its file stores them): a new document starts
    // with those of a fresh start, not with the ones of the document before.
    resetLight();
    // Emptying the scene starts with the undo history, so that commands release what they own.
    clearUndoStack();
    if (KZProject *project = KZProject::instance())
        project->clear();
    m_nodeFilter->hideModifiers = false;
    emit m_nodeFilter->filterChanged();
    // The animation bar goes back to frame 0 with the project (its range stays).
    setMaxFrame(m_document->maxFrame);
    m_document->changeCount = 0;
    m_document->savedChangeCount = 0;
    if (KZTool *tool = currentTool())
        KZDocumentServices::instance()->activateTool(tool);
    m_document->fileName.clear();
    kzmemory::returnFreeMemory();
    emit documentChanged();
}

bool KZSolution::open(const QString &path, Modifiers modifiers, Tree tree)
{
    m_buildRecord.openStarted(path);
    m_modifiersOff = modifiers == Modifiers::SwitchedOff;
    m_treeCollapsed = tree == Tree::Collapsed;
    // The reader resets the document only once the whole file has been checked.
    bool read = false;
    m_opening = true;
    const bool guarded = kzRunGuardingMemory(
        this, tr("Not enough memory to open %1.").arg(QDir::toNativeSeparators(path)), [&] { read = readFile(path); });
    m_opening = false;
    m_modifiersOff = false;
    m_treeCollapsed = false;
    m_buildRecord.openEnded();
    if (!guarded || !read) {
        // The document of before is back (or was never replaced): whoever waited for the open's
        // end sees it.
        emit documentChanged();
        return false;
    }
    m_document->savedChangeCount = m_document->changeCount;
    m_currentDir = QFileInfo(path).absoluteDir();
    setFileName(path);
    if (KZSolutionHost *window = host())
        window->setCurrentFile(path);
    if (viewContainer())
        updateViews(31);
    emit documentOpened();
    emit documentChanged();
    return true;
}

bool KZSolution::isQuiescent() const
{
    if (macroDepth() > 0 || m_dragging || m_loading || m_opening || isApplyingCommand())
        return false;
    const KZTool *tool = currentTool();
    const KZDocumentServices *services = KZDocumentServices::instance();
    return !(tool && services && services->isToolEditing(tool));
}

bool KZSolution::importFile(const QString &path, float scale)
{
    bool ok = false;
    kzRunGuardingMemory(this, tr("Not enough memory to import %1.").arg(QDir::toNativeSeparators(path)), [&] {
        if (m_importFile)
            ok = m_importFile(path, scale);
        else if (KZDocumentServices *services = KZDocumentServices::instance())
            ok = services->readNativeFile(path, true, scale);
    });
    // The read cleared the history; what it added is still a change of the document.
    if (ok)
        markModified();
    if (viewContainer())
        updateViews(31);
    return ok;
}

bool KZSolution::exportFile(const QString &path, float version)
{
    return writeFile(path, version);
}

void KZSolution::documentSaved(const QString &path, bool beep)
{
    m_document->savedChangeCount = m_document->changeCount;
    setFileName(path);
    if (KZSolutionHost *window = host())
        window->setCurrentFile(path);
    if (beep)
        QApplication::beep();
    emit documentChanged();
}

bool KZSolution::save()
{
    if (m_document->fileName.isEmpty())
        return false;
    const QString path = m_document->fileName;
    const bool ok = writeFile(path, applicationVersionNumber());
    if (ok)
        documentSaved(path, true);
    return ok;
}

bool KZSolution::saveAs(const QString &path)
{
    // On failure the document keeps its name: a titled document stays titled (and auto-saved).
    const bool ok = writeFile(path, applicationVersionNumber());
    if (ok)
        documentSaved(path, false);
    return ok;
}

bool KZSolution::writeRecoveryCopy(const QString &path)
{
    if (m_writeFile)
        return m_writeFile(path, applicationVersionNumber());
    KZDocumentServices *services = KZDocumentServices::instance();
    return services && services->writeNativeFile(path, applicationVersionNumber(), true);
}

// Logged only when the file was written: a failed save reports its own error.
static void logAutoSaved()
{
    qDebug().noquote() << QStringLiteral("Auto Saved.")
                       << QTime::currentTime().toString(QStringLiteral("hh:mm:ss"));
}

KZMessageBox *KZSolution::autoSavePrompt() const
{
    return m_autoSavePromptDialog ? m_autoSavePrompt : nullptr;
}

bool KZSolution::autoSaveEnabled() const
{
    const KZSettings *settings = KZSettings::instance();
    return settings ? settings->enableAutoSave : true;
}

bool KZSolution::autoSaveShowsDialog() const
{
    const KZSettings *settings = KZSettings::instance();
    return settings ? settings->autoSaveShowDialog : true;
}

void KZSolution::autoSave()
{
    const KZTool *tool = currentTool();
    if ((tool && KZDocumentServices::instance()->isToolEditing(tool)) || m_document->macroDepth > 0 || m_dragging) {
        m_autoSavePending = true;
        return;
    }
    if (viewContainer())
        updateViews(31);

    const bool due = isModified() && !m_document->fileName.isEmpty();
    if (autoSaveShowsDialog()) {
        KZDocumentServices *services = KZDocumentServices::instance();
        if (due && !m_autoSavePromptDialog && services) {
            QMessageBox *dialog = nullptr;
            m_autoSavePrompt = services->createMessageBox(m_hostWidget, &dialog);
            m_autoSavePromptDialog = dialog;
            dialog->setWindowTitle(tr("AutoSave"));
            dialog->setStandardButtons(QMessageBox::Save | QMessageBox::Cancel);
            dialog->setDefaultButton(QMessageBox::Save);
            const int answer = dialog->exec();
            // The prompt goes after any answer, so later ticks can ask again.
            if (m_autoSavePromptDialog)
                delete m_autoSavePromptDialog.data();
            m_autoSavePrompt = nullptr;
            if (answer == QMessageBox::Save && save())
                logAutoSaved();
        }
    } else if (due && save()) {
        logAutoSaved();
    }
    m_autoSavePending = false;
}

// --- Current items ----------------------------------------------------------------------------

// The tool classes lie above the document: the solution keeps the current tool as a pointer
// guarded by its object and reaches it through the document services.
KZTool *KZSolution::currentTool() const
{
    return m_currentToolObject ? m_currentTool : nullptr;
}

void KZSolution::setCurrentTool(KZTool *tool)
{
    KZDocumentServices *services = KZDocumentServices::instance();
    m_currentTool = services ? tool : nullptr;
    m_currentToolObject = m_currentTool ? services->objectOf(tool) : nullptr;
    if (m_currentTool && viewContainer())
        services->showToolIcon(m_viewContainer, services->toolIcon(tool));
}

KZTool *KZSolution::tool(int toolId) const
{
    const KZSolutionHost *window = host();
    const KZDocumentServices *services = KZDocumentServices::instance();
    if (!window || !services)
        return nullptr;
    const QList<KZTool *> tools = window->tools();
    for (KZTool *candidate : tools) {
        if (services->toolId(candidate) == toolId)
            return candidate;
    }
    return nullptr;
}

QAbstractButton *KZSolution::modeButton(int toolId, int index) const
{
    const KZTool *found = tool(toolId);
    return found ? KZDocumentServices::instance()->toolModeButton(found, index) : nullptr;
}

void KZSolution::setCurrentNode(KZNode *node)
{
    if (!node) {
        m_document->currentNode = nullptr;
        return;
    }
    if (node == m_document->currentNode)
        return;
    m_document->lastNode = m_document->currentNode;
    m_document->currentNode = node;
    // The attribute panel now shows the node, no longer the tag picked before it.
    m_document->currentTag = nullptr;
    // A predecessor that was freed meanwhile, or that left the scene, is forgotten.
    if (m_document->lastNode && !KZNodeRegistry::isLive(m_document->lastNode)) {
        m_document->lastNode = nullptr;
    } else if (m_document->lastNode && (m_document->lastNode->nodeType() & NC_CONTAINER)
               && static_cast<KZContainerNode *>(m_document->lastNode)->isDeleted()) {
        m_document->lastNode = nullptr;
    }
}

void KZSolution::selectNode(KZNode *node)
{
    if (KZSolutionHost *window = host())
        window->onNodeChanged(node, 0);
}

void KZSolution::selectBone(KZNode *bone)
{
    if (KZSolutionHost *window = host())
        window->onNodeChanged(bone, 5);
}

KZNode *KZSolution::currentBoneContainer() const
{
    KZSolutionHost *window = host();
    return window ? window->boneDockContainer() : nullptr;
}

void KZSolution::showBoneContainer(KZNode *container)
{
    if (KZSolutionHost *window = host())
        window->showBoneContainer(container);
}

void KZSolution::setCurrentTexture(KZNode *texture)
{
    m_document->currentTexture = texture;
    if (KZTool *tool = currentTool())
        KZDocumentServices::instance()->toolTextureChanged(tool);
}

QAction *KZSolution::lastCommand() const
{
    return m_lastCommand;
}

void KZSolution::triggerCommand(const QString &name, int family)
{
    if (KZSolutionHost *window = host())
        window->triggerCommand(name, family);
}

void KZSolution::doCommand(QAction *action)
{
    if (action && action->objectName() != QLatin1String("ComDoLastCommand") && host()) {
        if (QAction *doLast = host()->doLastCommandAction()) {
            doLast->setText(action->text());
            doLast->setToolTip(action->toolTip());
            m_lastCommand = action;
        }
    }
    if (KZTool *tool = currentTool())
        KZDocumentServices::instance()->updateToolHandle(tool);
}

// --- Views, light, messages -------------------------------------------------------------------

// The view classes lie above the document: the container is kept as a pointer guarded by its
// object and reached through the document services.
void KZSolution::setViewContainer(KZOpenGLContainer *container)
{
    KZDocumentServices *services = KZDocumentServices::instance();
    m_viewContainer = services ? container : nullptr;
    m_viewContainerObject = m_viewContainer ? services->objectOf(container) : nullptr;
}

KZOpenGLContainer *KZSolution::viewContainer() const
{
    return m_viewContainerObject ? m_viewContainer : nullptr;
}

void KZSolution::updateViews(int flags)
{
    if (KZOpenGLContainer *container = viewContainer())
        KZDocumentServices::instance()->updateViews(container, flags);
}

KZOpenGLWidget *KZSolution::currentView() const
{
    KZOpenGLContainer *container = viewContainer();
    return container ? KZDocumentServices::instance()->currentView(container) : nullptr;
}

void KZSolution::message(const QString &text, int level)
{
    if (KZSolutionHost *window = host())
        window->showStatusMessage(text, level);
}

void KZSolution::setMaxFrame(quint32 frames)
{
    m_document->maxFrame = frames;
    emit maxFrameChanged(frames);
}

void KZSolution::reportError(const QString &text)
{
    qWarning("%s", qUtf8Printable(text));
    message(text, 1);
    if (KZSolutionHost *window = host())
        window->showErrorMessage(text);
}

void KZSolution::showToolCaption(const QString &text)
{
    if (KZOpenGLContainer *container = viewContainer())
        KZDocumentServices::instance()->showToolCaption(container, text);
}

void KZSolution::setLightColor(const QColor &color)
{
    m_document->lightColor = color;
    emit lightChanged();
}

void KZSolution::setLightRotation(const float angles[3])
{
    std::copy(angles, angles + 3, m_document->lightAngles);
    const float degree = float(M_PI) / 180.0f;
    const float a = -angles[0] * degree;  // about Y
    const float b = -angles[1] * degree;  // about X
    zvm::Matrix4 rotY;
    rotY[0] = std::cos(a);
    rotY[2] = -std::sin(a);
    rotY[8] = std::sin(a);
    rotY[10] = std::cos(a);
    zvm::Matrix4 rotX;
    rotX[5] = std::cos(b);
    rotX[6] = std::sin(b);
    rotX[9] = -std::sin(b);
    rotX[10] = std::cos(b);
    m_document->lightDirection = (zvm::Vector3(0.0f, 0.0f, -1.0f) * rotY.mul(rotX)).normalized();
    updateViews(31);
}

void KZSolution::setLightDirection(const zvm::Vector3 &direction)
{
    m_document->lightDirection = direction;
    updateViews(31);
    emit lightChanged();
}

bool KZSolution::lightAnglesOf(const zvm::Vector3 &direction, float *yaw, float *pitch)
{
    // setLightRotation makes (sin yaw, -cos yaw sin pitch, -cos yaw cos pitch); with cos yaw >= 0
    // every direction has one such pair.
    const float length = direction.length();
    if (!std::isfinite(length) || length <= 0.0f)
        return false;
    const zvm::Vector3 d = direction * (1.0f / length);
    const float degree = 180.0f / float(M_PI);
    *yaw = std::asin(std::clamp(d.x, -1.0f, 1.0f)) * degree;
    *pitch = std::atan2(-d.y, -d.z) * degree;
    return true;
}

QImage KZSolution::grabView() const
{
    KZSolutionHost *window = host();
    return window ? window->grabActiveView() : QImage();
}

bool KZSolution::modifierFilter() const
{
    return m_nodeFilter->hideModifiers;
}

void KZSolution::setModifierFilter(bool on)
{
    m_nodeFilter->hideModifiers = on;
    emit m_nodeFilter->filterChanged();
}

void KZSolution::setLightAngles(const float angles[3])
{
    std::copy(angles, angles + 3, m_document->lightAngles);
    updateViews(31);
}

void KZSolution::resetLight()
{
    // As the tool option panel's environment editor starts: grey, from the upper right towards
    // the viewer, the outline at 100. The editor, once there, takes these values over; later
    // resets reach it through lightChanged.
    m_document->lightColor = QColor(154, 154, 154);
    const float angles[3] = {10.0f, -10.0f, 0.0f};
    setLightRotation(angles);
    m_document->outlineSize = 100;
    emit lightChanged();
}

void KZSolution::initLightFromPanel()
{
    // The light settings come from the tool panel's environment page once that panel exists;
    // the first window title is set in any case.
    setFileName(QString());
}

void KZSolution::setOutlineSize(int size)
{
    m_document->outlineSize = size;
    emit lightChanged();
    // Only the log shows it: an opened file sets it too, and the status line is for the user.
    qDebug("value:%d", size);
}

void KZSolution::onRendererReady()
{
    if (KZSolutionHost *window = host())
        window->createToolGizmos();
}

void KZSolution::speech(const QString &) {}
