#include "script/kzscript.h"

#include "app/kzmemory.h"
#include "app/kzmemorybudget.h"
#include "scene/kzsolution.h"
#include "scene/kzsolutionhost.h"
#include "script/jsdialog.h"
#include "undo/kznodebatch.h"
#include "undo/kzundomacro.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QList>
#include <QScopeGuard>
#include <QScriptContext>
#include <QScriptEngine>
#include <QScriptEngineAgent>
#include <QScriptValueIterator>
#include <QSet>
#include <QShortcut>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVariant>
#include <QWidget>

#include <memory>
#include <new>
#include <optional>

namespace kzscriptrun {

QPointer<QTextEdit> &outputBox()
{
    static QPointer<QTextEdit> box;
    return box;
}

// The run's macro, opened when the run first changes the scene and closed when the run ends.
std::optional<KZUndoMacro> &runMacro()
{
    static std::optional<KZUndoMacro> macro;
    return macro;
}

// The run's node batch, open while the script adds nodes in a row.
std::optional<KZNodeBatch> &nodeBatch()
{
    static std::optional<KZNodeBatch> batch;
    return batch;
}

KZScript *running = nullptr;
KZScriptInstaller mathInstaller = nullptr;
KZScriptInstaller sceneInstaller = nullptr;

QHash<QString, KZScriptConverter> &converters()
{
    static QHash<QString, KZScriptConverter> registry;
    return registry;
}

QList<QPointer<QObject>> &stopControls()
{
    static QList<QPointer<QObject>> controls;
    return controls;
}

// True when the widget is a stop control or lies inside one.
bool insideStopControl(QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return false;
    for (const QPointer<QObject> &control : qAsConst(stopControls())) {
        auto *controlWidget = qobject_cast<QWidget *>(control.data());
        if (controlWidget && (controlWidget == widget || controlWidget->isAncestorOf(widget)))
            return true;
    }
    return false;
}

// True when the key press is the shortcut of an action among the stop controls.
bool isStopShortcut(const QKeyEvent *key)
{
    const QKeySequence pressed(int(key->modifiers()) | key->key());
    for (const QPointer<QObject> &control : qAsConst(stopControls())) {
        if (auto *action = qobject_cast<QAction *>(control.data())) {
            if (action->shortcuts().contains(pressed))
                return true;
        }
    }
    return false;
}

QString runningMessage()
{
    return QCoreApplication::translate("KZScript", "A script is running.");
}

// True when the object is the window or lies inside it (its widgets, docks, menus, actions and
// shortcuts), but not inside a dialog of its own: a dialog that a script or the document opens
// over the window still answers.
bool insideWindow(QObject *object, const QWidget *window)
{
    if (auto *widget = qobject_cast<QWidget *>(object)) {
        const QWidget *top = widget->window();
        if (top == window)
            return true;
        if (qobject_cast<const QDialog *>(top))
            return false;
        object = const_cast<QWidget *>(top);
    }
    for (; object; object = object->parent()) {
        if (object == window)
            return true;
    }
    return false;
}

// Refuses input to the document's window while a script runs (the engine lets the event loop run
// between its statements), with a status-line message; Escape there stops the script.
class RunGuard : public QObject
{
public:
    explicit RunGuard(QWidget *window)
        : m_window(window)
    {
        if (m_window)
            QCoreApplication::instance()->installEventFilter(this);
    }
    ~RunGuard() override
    {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_window)
            return false;
        bool press = false;
        switch (event->type()) {
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress: {
            if (!insideWindow(watched, m_window))
                return false;
            auto *key = static_cast<QKeyEvent *>(event);
            if ((key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) || isStopShortcut(key)) {
                // Either event stops the run: an accepted override is not followed by its key.
                event->accept();
                KZScript::stop();
                return true;
            }
            // An accepted override keeps the window's shortcuts from firing.
            event->accept();
            press = event->type() == QEvent::KeyPress;
            break;
        }
        case QEvent::Shortcut:
            if (!insideWindow(watched, m_window))
                return false;
            press = true;
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
        case QEvent::Wheel:
        case QEvent::TabletPress:
        case QEvent::TouchBegin:
        case QEvent::ContextMenu:
        case QEvent::Drop:
        case QEvent::KeyRelease:
            if (!qobject_cast<QWidget *>(watched) || !insideWindow(watched, m_window) || insideStopControl(watched))
                return false;
            press = event->type() != QEvent::MouseButtonRelease && event->type() != QEvent::KeyRelease;
            break;
        case QEvent::Close:
            if (watched != m_window)
                return false;
            event->ignore();
            press = true;
            break;
        default:
            return false;
        }
        if (press) {
            if (KZSolution *solution = KZSolution::instance())
                solution->message(runningMessage(), 1);
        }
        return true;
    }

private:
    QPointer<QWidget> m_window;
};

// Watches a run between its statements. The engine's own event tick comes only every so many
// statements, counted ahead from how long the last ones took: a program whose statements allocate
// (and so collect garbage) gets one tick in many seconds, and Stop waits for it. Here the window
// gets its events at least every EventsInterval, and the run stops once the memory budget is used
// up, before the system refuses the engine an allocation (it cannot recover from one) or kills
// the program.
class RunWatch : public QScriptEngineAgent
{
public:
    static constexpr qint64 EventsInterval = 20;  // ms
    static constexpr qint64 BudgetInterval = 10;  // ms

    explicit RunWatch(QScriptEngine *engine)
        : QScriptEngineAgent(engine)
    {
        m_clock.start();
    }

    void positionChange(qint64, int line, int) override
    {
        m_line = line;
        tick();
    }
    void exceptionThrow(qint64, const QScriptValue &, bool hasHandler) override
    {
        if (hasHandler)
            return;
        m_uncaughtLine = m_line;
        m_backtrace = engine()->currentContext()->backtrace();
    }

    bool ranOutOfMemory() const { return m_outOfMemory; }
    // The line of the statement that threw the uncaught exception (0 when none did) and the
    // backtrace there.
    int uncaughtLine() const { return m_uncaughtLine; }
    const QStringList &backtrace() const { return m_backtrace; }

private:
    void tick()
    {
        const qint64 now = m_clock.elapsed();
        if (now - m_budgetAt >= BudgetInterval) {
            m_budgetAt = now;
            if (!m_outOfMemory && !kzmemory::hasRoomFor(0)) {
                m_outOfMemory = true;
                engine()->abortEvaluation();
                return;
            }
        }
        if (now - m_eventsAt >= EventsInterval) {
            m_eventsAt = now;
            QCoreApplication::processEvents();
        }
    }

    QElapsedTimer m_clock;
    qint64 m_eventsAt = 0;
    qint64 m_budgetAt = 0;
    int m_line = 0;
    int m_uncaughtLine = 0;
    QStringList m_backtrace;
    bool m_outOfMemory = false;
};

// With a watch the engine notes no line for a thrown number or string: the value is thrown again,
// uncaught, from that line of a program run without it.
void rethrowAtLine(QScriptEngine *engine, int line)
{
    const QScriptValue value = engine->uncaughtException();
    engine->clearExceptions();
    QScriptValue thrower = engine->evaluate(QStringLiteral("(function (value) { throw value; })"), QString(), line);
    thrower.call(QScriptValue(), QScriptValueList() << value);
}

// The names of the global object's own properties.
QSet<QString> globalNames(const QScriptValue &global)
{
    QSet<QString> names;
    for (QScriptValueIterator it(global); it.hasNext();) {
        it.next();
        names.insert(it.name());
    }
    return names;
}

// Deletes what a program added to the global object (the names not in before), so that the values
// it made can go, then collects them and hands the freed memory back to the system.
void dropAddedGlobals(QScriptEngine *engine, const QSet<QString> &before)
{
    QScriptValue global = engine->globalObject();
    const QSet<QString> now = globalNames(global);
    for (const QString &name : now)
        if (!before.contains(name))
            global.setProperty(name, QScriptValue());
    engine->collectGarbage();
    kzmemory::returnFreeMemory();
}

// Appends the text as a new paragraph of plain text (what looks like markup shows as typed).
void appendPlain(QTextEdit *box, const QString &text)
{
    QTextDocument *document = box->document();
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    if (!document->isEmpty())
        cursor.insertBlock();
    cursor.insertText(text);
}

} // namespace kzscriptrun

KZScript::KZScript()
{
    kzscriptrun::outputBox() = nullptr;
    if (kzscriptrun::runMacro())
        kzscriptrun::runMacro()->dismiss();
    kzscriptrun::runMacro().reset();
}

KZScript::~KZScript()
{
    if (kzscriptrun::running == this)
        kzscriptrun::running = nullptr;
}

void KZScript::setOutput(QTextEdit *box)
{
    kzscriptrun::outputBox() = box;
}

bool KZScript::isRunning()
{
    return kzscriptrun::running != nullptr;
}

int KZScript::processEventsInterval()
{
    return 100;
}

bool KZScript::stop()
{
    KZScript *script = kzscriptrun::running;
    if (!script || !script->m_engine || !script->m_engine->isEvaluating())
        return false;
    if (script->m_stopped)
        return true;
    script->m_stopped = true;
    script->m_engine->abortEvaluation();
    if (KZSolution *solution = KZSolution::instance())
        solution->message(tr("The script was stopped."), 0);
    return true;
}

void KZScript::addStopControl(QObject *control)
{
    QList<QPointer<QObject>> &controls = kzscriptrun::stopControls();
    controls.removeAll(QPointer<QObject>());
    if (control && !controls.contains(control))
        controls.append(control);
}

void KZScript::registerConverter(const QString &typeName, KZScriptConverter converter)
{
    kzscriptrun::converters().insert(typeName, converter);
}

KZScriptConverter KZScript::converter(const QString &typeName)
{
    return kzscriptrun::converters().value(typeName, nullptr);
}

void KZScript::setInstallers(KZScriptInstaller math, KZScriptInstaller scene)
{
    kzscriptrun::mathInstaller = math;
    kzscriptrun::sceneInstaller = scene;
}

QScriptValue KZScript::evaluate(QScriptEngine *engine, const QString &program)
{
    m_refused = false;
    m_stopped = false;
    m_backtrace.clear();
    KZSolution *solution = KZSolution::instance();
    if (kzscriptrun::running) {
        // The first run's macro must stay its own: a second run would nest in it or close it.
        m_refused = true;
        if (solution)
            solution->message(kzscriptrun::runningMessage(), 1);
        return QScriptValue();
    }
    if (!engine)
        return QScriptValue();

    kzscriptrun::running = this;
    m_engine = engine;
    const int depthBefore = solution ? solution->macroDepth() : 0;
    if (solution) {
        solution->setScriptArmed(true);
        connect(solution, &KZSolution::addonFirstStack, this, &KZScript::onBeginMacro, Qt::UniqueConnection);
    }
    kzscriptrun::runMacro().reset();

    QScriptValue global = engine->globalObject();
    (kzscriptrun::mathInstaller ? kzscriptrun::mathInstaller : &installMathClasses)(engine, global);
    (kzscriptrun::sceneInstaller ? kzscriptrun::sceneInstaller : &installSceneClasses)(engine, global);
    installDialogClasses(engine, global);
    const QScriptValue stopFunction = engine->newFunction(&KZScript::abortFunction, 0);
    global.setProperty(QStringLiteral("abort"), stopFunction);
    global.setProperty(QStringLiteral("fin"), stopFunction);
    global.setProperty(QStringLiteral("print"), engine->newFunction(&KZScript::printFunction, 1));

    QScriptValue result;
    bool batchFailed = false;
    bool outOfMemory = false;
    QSet<QString> globals;
    {
        QWidget *window = solution && solution->host() ? solution->host()->hostWidget() : nullptr;
        kzscriptrun::RunGuard guard(window);
        // The batch ends inside the run's macro, however the evaluation ended; running out of memory
        // there ends the run with a message, its changes kept.
        auto batchEnd = qScopeGuard([&batchFailed] {
            try {
                endNodeBatch();
            } catch (const std::bad_alloc &) {
                batchFailed = true;
            }
        });
        // What the program adds to the global object; a run stopped for memory lets it go.
        globals = kzscriptrun::globalNames(global);
        QScriptEngineAgent *previousAgent = engine->agent();
        auto watch = std::make_unique<kzscriptrun::RunWatch>(engine);
        engine->setAgent(watch.get());
        engine->setProcessEventsInterval(processEventsInterval());
        result = engine->evaluate(program, QString(), 1);
        engine->setProcessEventsInterval(-1);
        engine->setAgent(previousAgent);
        outOfMemory = watch->ranOutOfMemory();
        if (engine->hasUncaughtException() && engine->uncaughtExceptionLineNumber() <= 0 && watch->uncaughtLine() > 0)
            kzscriptrun::rethrowAtLine(engine, watch->uncaughtLine());
        m_backtrace = engine->hasUncaughtException() ? watch->backtrace() : QStringList();
    }
    if (outOfMemory) {
        m_stopped = true;
        kzscriptrun::dropAddedGlobals(engine, globals);
        if (solution)
            solution->reportError(tr("Not enough memory to run the script: it was stopped when the memory the program "
                                     "may take was used up; its changes so far are kept."));
    }
    if (batchFailed) {
        kzmemory::returnFreeMemory();
        if (solution)
            solution->reportError(tr("Not enough memory to finish the script; its changes so far are kept."));
    }

    if (solution) {
        // Close what a scene operation left open inside the run's macro, then the run's macro: the
        // stack keeps no open macro and the history gains at most one entry.
        std::optional<KZUndoMacro> &macro = kzscriptrun::runMacro();
        const int own = depthBefore + (macro ? 1 : 0);
        while (solution->macroDepth() > own)
            solution->endMacro();
        if (macro && solution->macroDepth() > depthBefore)
            macro->end();
        solution->setScriptArmed(false);
    }
    // A macro the run's own steps closed already is only forgotten.
    if (kzscriptrun::runMacro())
        kzscriptrun::runMacro()->dismiss();
    kzscriptrun::runMacro().reset();
    kzscriptrun::running = nullptr;
    m_engine = nullptr;
    return result;
}

void KZScript::beginNodeBatch()
{
    KZSolution *solution = KZSolution::instance();
    if (!kzscriptrun::running || !kzscriptrun::runMacro() || kzscriptrun::nodeBatch() || !solution
        || solution->macroDepth() == 0)
        return;
    kzscriptrun::nodeBatch().emplace();
}

void KZScript::endNodeBatch()
{
    std::optional<KZNodeBatch> &batch = kzscriptrun::nodeBatch();
    if (!batch)
        return;
    // Gone however the end went, so that a later run batches again.
    auto forget = qScopeGuard([&batch] { batch.reset(); });
    batch->end();
}

void KZScript::onBeginMacro()
{
    if (kzscriptrun::running != this || kzscriptrun::runMacro())
        return;
    KZSolution *solution = KZSolution::instance();
    if (!solution)
        return;
    kzscriptrun::runMacro().emplace(solution, name.isEmpty() ? tr("code::Evaluate") : name);
}

QScriptValue KZScript::printFunction(QScriptContext *context, QScriptEngine *engine)
{
    QTextEdit *box = kzscriptrun::outputBox();
    if (!box)
        return engine->undefinedValue();
    QString text;
    for (int i = 0; i < context->argumentCount(); ++i) {
        if (i > 0)
            text += QLatin1Char(' ');
        if (context->state() == QScriptContext::ExceptionState) {
            text += QStringLiteral("Exception");
            break;
        }
        const QScriptValue argument = context->argument(i);
        if (argument.isNumber()) {
            text += QString::number(argument.toNumber(), 'g', 6);
        } else if (argument.isVariant()) {
            const QVariant variant = argument.toVariant();
            const QString typeName = QString::fromLatin1(variant.typeName());
            if (KZScriptConverter convert = converter(typeName))
                text += convert(variant);
            else
                text += typeName;
        } else {
            text += argument.toString();
        }
    }
    kzscriptrun::appendPlain(box, text);
    return engine->toScriptValue(text);
}

QScriptValue KZScript::abortFunction(QScriptContext *, QScriptEngine *engine)
{
    engine->abortEvaluation();
    return QScriptValue();
}
