/*
 * Gives scripts four widget classes by installing their constructors on the global object. A
 * constructor turns its first argument into a parent widget, builds the widget and wraps it for
 * the engine. A dialog's exec() goes to the dialog service and comes back to the same override,
 * where a per-dialog flag sends it on to the Qt base class.
 */
#include "script/jsdialog.h"

#include "script/kzscript.h"
#include "widgets/kzdialogservice.h"

#include <QScopedValueRollback>
#include <QScriptContext>
#include <QScriptEngine>

namespace kzjsdialog {

// The widget a script passed as parent: a wrapped widget or a variant holding one; else null.
QWidget *widgetArgument(const QScriptValue &value)
{
    if (value.isQObject())
        return qobject_cast<QWidget *>(value.toQObject());
    if (value.isVariant()) {
        const QVariant variant = value.toVariant();
        if (variant.canConvert<QWidget *>())
            return variant.value<QWidget *>();
        if (variant.canConvert<QObject *>())
            return qobject_cast<QWidget *>(variant.value<QObject *>());
    }
    return nullptr;
}

template <class T>
QScriptValue construct(QScriptContext *context, QScriptEngine *engine)
{
    // With no argument, argument(0) is undefined, so widgetArgument gives null and the widget has
    // no parent.
    T *object = new T(widgetArgument(context->argument(0)));
    if (context->isCalledAsConstructor())
        return engine->newQObject(context->thisObject(), object, QScriptEngine::AutoOwnership);
    // Without new there is no fresh this object to fill, so a new wrapper takes the constructor's
    // prototype by hand.
    QScriptValue wrapper = engine->newQObject(object, QScriptEngine::AutoOwnership);
    wrapper.setPrototype(context->callee().property(QStringLiteral("prototype")));
    return wrapper;
}

template <class T>
void install(QScriptEngine *engine, QScriptValue &global, const char *name)
{
    const QScriptValue constructor = engine->newFunction(&construct<T>);
    // Wrapping the meta-object also lets scripts read the class's enum values as properties of the
    // constructor.
    global.setProperty(QLatin1String(name), engine->newQMetaObject(&T::staticMetaObject, constructor));
}

// Runs the dialog modally through the dialog service; the service's own exec comes back here and
// runs the dialog's base exec.
template <class T, class Base>
int execThroughService(T *dialog, bool &inExec)
{
    // The qualified call skips virtual dispatch; a plain exec() would land here again and recurse
    // without end.
    if (inExec)
        return dialog->Base::exec();
    // Restored on return or exception, so the dialog's next exec() reaches the service again.
    QScopedValueRollback<bool> guard(inExec, true);
    // The window behind the dialog shows the nodes the script added so far.
    KZScript::endNodeBatch();
    return KZDialogService::instance()->exec(*dialog);
}

} // namespace kzjsdialog

jsDialog::jsDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

int jsDialog::exec()
{
    return kzjsdialog::execThroughService<jsDialog, QDialog>(this, m_inExec);
}

// Unlike exec(), this does not end the node batch.
void jsDialog::run()
{
    show();
}

jsPushButton::jsPushButton(QWidget *parent)
    : QPushButton(parent)
{
}

jsMessageBox::jsMessageBox(QWidget *parent)
    : QMessageBox(parent)
{
}

int jsMessageBox::exec()
{
    return kzjsdialog::execThroughService<jsMessageBox, QMessageBox>(this, m_inExec);
}

void jsMessageBox::run()
{
    show();
}

jsFileDialog::jsFileDialog(QWidget *parent)
    : QFileDialog(parent, QString(), QString(), QString())
{
}

int jsFileDialog::exec()
{
    return kzjsdialog::execThroughService<jsFileDialog, QFileDialog>(this, m_inExec);
}

void jsFileDialog::run()
{
    show();
}

// The by-value global still refers to the caller's object, so the properties land there.
void installDialogClasses(QScriptEngine *engine, QScriptValue global)
{
    if (!engine)
        return;
    kzjsdialog::install<jsDialog>(engine, global, "jsDialog");
    kzjsdialog::install<jsPushButton>(engine, global, "jsPushButton");
    kzjsdialog::install<jsMessageBox>(engine, global, "jsMessageBox");
    kzjsdialog::install<jsFileDialog>(engine, global, "jsFileDialog");
}
