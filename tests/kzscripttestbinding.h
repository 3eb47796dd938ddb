#pragma once

// A small script binding for tests of the script runner and the add-ons, installed through the
// runner's scene hook: addNode(name) adds a Null node (the project's own "Add Node" macro; the
// project numbers the node's name, the binding and nullNamed know it by the name given),
// moveNode(name, x) sets its x translation ("Edit SRT"), openMacro() opens a macro and leaves it
// open, point(x, y) and opaque() make values of two meta-types, the first with a text form.
// addBatchedNode(name) adds a Null node in the run's node batch, as the scene bindings add nodes;
// failNextPush() makes the next undo push run out of memory (kzmemory::failAllocationCheck).
// Header-only.

#include "app/kzallocationcheck.h"
#include "scene/kznullnode.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "script/kzscript.h"
#include "undo/kzeditsrtcommand.h"

#include <QMetaType>
#include <QScriptContext>
#include <QScriptEngine>

namespace kzscripttest {

struct Point
{
    int x = 0;
    int y = 0;
};

struct Opaque
{
    int value = 0;
};

} // namespace kzscripttest

Q_DECLARE_METATYPE(kzscripttest::Point)
Q_DECLARE_METATYPE(kzscripttest::Opaque)

namespace kzscripttest {

inline KZNullNode *nullNamed(const QString &name)
{
    KZProject *project = KZProject::instance();
    if (!project)
        return nullptr;
    for (KZNode *node : project->allNodes()) {
        auto *null = qobject_cast<KZNullNode *>(node);
        if (null && !null->isDeleted() && null->property("scriptName").toString() == name)
            return null;
    }
    return nullptr;
}

inline QScriptValue addNode(QScriptContext *context, QScriptEngine *)
{
    auto *node = new KZNullNode;
    node->setName(context->argument(0).toString());
    node->setProperty("scriptName", context->argument(0).toString());
    KZProject::instance()->addNode(node);
    return QScriptValue();
}

inline QScriptValue moveNode(QScriptContext *context, QScriptEngine *)
{
    KZNullNode *node = nullNamed(context->argument(0).toString());
    if (!node)
        return context->throwError(QScriptContext::TypeError, QStringLiteral("Error"));
    const KZTransformSRT before = node->localSRT();
    KZTransformSRT after = before;
    after.translation.x = float(context->argument(1).toNumber());
    KZSolution::instance()->pushCommand(new editSRTCommand(node, before, after));
    return QScriptValue();
}

inline QScriptValue openMacro(QScriptContext *, QScriptEngine *)
{
    KZSolution::instance()->beginMacro(QStringLiteral("Left Open"));
    return QScriptValue();
}

inline QScriptValue point(QScriptContext *context, QScriptEngine *engine)
{
    return engine->toScriptValue(Point{context->argument(0).toInt32(), context->argument(1).toInt32()});
}

inline QScriptValue opaque(QScriptContext *, QScriptEngine *engine)
{
    return engine->toScriptValue(Opaque{});
}

inline QScriptValue addBatchedNode(QScriptContext *context, QScriptEngine *engine)
{
    KZScript::beginNodeBatch();
    return addNode(context, engine);
}

inline QScriptValue failNextPush(QScriptContext *, QScriptEngine *)
{
    kzmemory::failAllocationCheck(1);
    return QScriptValue();
}

inline QString pointText(const QVariant &value)
{
    const Point p = value.value<Point>();
    return QStringLiteral("Point(%1 %2)").arg(p.x).arg(p.y);
}

inline void install(QScriptEngine *engine, QScriptValue global)
{
    global.setProperty(QStringLiteral("addNode"), engine->newFunction(&addNode, 1));
    global.setProperty(QStringLiteral("moveNode"), engine->newFunction(&moveNode, 2));
    global.setProperty(QStringLiteral("openMacro"), engine->newFunction(&openMacro, 0));
    global.setProperty(QStringLiteral("point"), engine->newFunction(&point, 2));
    global.setProperty(QStringLiteral("opaque"), engine->newFunction(&opaque, 0));
    global.setProperty(QStringLiteral("addBatchedNode"), engine->newFunction(&addBatchedNode, 1));
    global.setProperty(QStringLiteral("failNextPush"), engine->newFunction(&failNextPush, 0));
    KZScript::registerConverter(QString::fromLatin1(QMetaType::typeName(qMetaTypeId<Point>())), &pointText);
}

// Installs the binding while alive.
struct Installed
{
    Installed() { KZScript::setInstallers(nullptr, &install); }
    ~Installed() { KZScript::setInstallers(nullptr, nullptr); }
};

} // namespace kzscripttest
