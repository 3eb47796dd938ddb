#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QScriptValue>
#include <QString>
#include <QStringList>

class QScriptContext;
class QScriptEngine;
class QTextEdit;
class QVariant;

// Turns a value of a binding type (a QVariant of a registered meta-type) into the text print shows.
using KZScriptConverter = QString (*)(const QVariant &value);
// Puts a part of the script API on an engine's global object (math values, scene classes, dialogs).
using KZScriptInstaller = void (*)(QScriptEngine *engine, QScriptValue global);

// Runs one ECMAScript program against the open document. Every run gets a fresh engine from its
// caller, the script API installed on it, and turns whatever the program changes into one undo step:
// the run's macro opens only when the first command or macro arrives (the solution's
// addonFirstStack), titled with `name` or "code::Evaluate", and is closed after the evaluation
// however it ended, together with any macro a scene operation left open. A run that changes nothing
// leaves no history entry.
//
// One run at a time: a run started while another is in progress (a script waiting in a modal
// dialog, say) is refused with a status-line message. During a run the engine processes events at
// a short interval so that stop() (Escape in the main window) can end a runaway script; input to
// the main window is refused meanwhile, so the document cannot change under the script. A run stops
// with an error message once the memory the program may take is used up (app/kzmemorybudget.h);
// its changes so far stay.
//
// The runner shows nothing itself: the caller reads the result and the engine's uncaught-exception
// state.
class KZScript : public QObject
{
    Q_OBJECT
public:
    KZScript();
    ~KZScript() override;

    // The title of the run's undo macro; empty gives the translation of "code::Evaluate".
    QString name;

    // The box print writes to (class-wide, not owned); constructing a runner clears it.
    static void setOutput(QTextEdit *box);

    // Runs the program in the engine. The result is the completion value, the thrown value after
    // an uncaught exception, or an invalid value after abort(), fin(), stop() or a refused run.
    QScriptValue evaluate(QScriptEngine *engine, const QString &program);

    // True when the last evaluate was refused because another run was in progress.
    bool wasRefused() const { return m_refused; }
    // True when the last evaluate was ended by stop() or by running out of memory.
    bool wasStopped() const { return m_stopped; }
    // Where the last evaluate's uncaught exception was thrown, innermost call first (the engine's
    // own backtrace stays empty: the run watches the program through debugging hooks).
    QStringList uncaughtBacktrace() const { return m_backtrace; }

    // True while a run is in progress.
    static bool isRunning();
    // Ends the run in progress like abort(): its changes so far stay as its one undo step. False
    // when no run is in progress.
    static bool stop();
    // A control that still answers during a run so that it can stop it: clicks reach a widget
    // (a Stop button), and the shortcut of an action stops the run. Kept until it is destroyed.
    static void addStopControl(QObject *control);

    // Class-wide text forms of binding types, by the variant's type name; a later one replaces an
    // earlier one. Never cleared.
    static void registerConverter(const QString &typeName, KZScriptConverter converter);
    static KZScriptConverter converter(const QString &typeName);

    // The installers evaluate calls before the dialog classes; null restores installMathClasses and
    // installSceneClasses. Tests put a small binding of their own here.
    static void setInstallers(KZScriptInstaller math, KZScriptInstaller scene);

    // How often a running program lets the event loop run, in milliseconds.
    static int processEventsInterval();

    // Nodes a run adds in a row come in one node batch (undo/kznodebatch.h), so that adding many
    // costs no walk of the node tree per node. beginNodeBatch opens one before an addition, once
    // the run's macro is open (the run's first change opens it unbatched); endNodeBatch brings
    // the current node, the lists, names and selection up to date before the script reads or
    // changes anything else, and when the run ends. Nothing outside a run.
    static void beginNodeBatch();
    static void endNodeBatch();

public slots:
    // Opens the run's undo macro on the first change of the run.
    void onBeginMacro();

private:
    static QScriptValue printFunction(QScriptContext *context, QScriptEngine *engine);
    static QScriptValue abortFunction(QScriptContext *context, QScriptEngine *engine);

    QScriptEngine *m_engine = nullptr;
    bool m_refused = false;
    bool m_stopped = false;
    QStringList m_backtrace;
};

// The two install hooks of the script bindings: the math value classes (bindings/kzmathbindings.cpp)
// and SYS with the scene classes (bindings/kzscenebindings.cpp).
void installMathClasses(QScriptEngine *engine, QScriptValue global);
void installSceneClasses(QScriptEngine *engine, QScriptValue global);
