/*
 * Gives scripts access to the open document: the SYS object hands out nodes, and the classes
 * Color, Vertex, Polygon, Edge, Mesh, Shader and Texture wrap its parts. Scene values hold handles
 * and slot numbers instead of owning scene data, so a member finds its record in the receiver,
 * resolves it against the scene as it stands, and throws TypeError when that fails. Members sit
 * behind a wrapper that closes the run's node batch, which the three adding functions open.
 * Renames, transforms and file name changes travel as undo commands through the solution.
 * Installation must come before values are made, because a value gets its members from the default
 * prototype of its type.
 */
#include "script/bindings/kzscenebindings.h"

#include "app/kzapplication.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzshaderitem.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "scene/kztexturenode.h"
#include "script/bindings/kzmathbindings.h"
#include "script/kzscript.h"
#include "undo/kzeditsrtcommand.h"
#include "undo/kznodecommands.h"
#include "undo/kzshadercommands.h"

#include <QCoreApplication>
#include <QDebug>
#include <QScriptContext>
#include <QScriptEngine>
#include <QTreeWidgetItem>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <iterator>

using kzscriptvalue::recordOf;

namespace kzscenebind {

// The exception is set on the context; the returned value only lets a member pass it on in one
// statement. Helpers that return a pointer call this for its effect and give null, and their
// caller then returns an undefined value while the exception stays pending.
QScriptValue typeError(QScriptContext *context)
{
    return context->throwError(QScriptContext::TypeError, QStringLiteral("Error"));
}

// Used when a position or a corner list does not fit the scene as it stands, so that a script can
// tell this case from the TypeError for an unusable receiver.
QScriptValue rangeError(QScriptContext *context)
{
    return context->throwError(QScriptContext::RangeError, QStringLiteral("out of range"));
}

// ToInteger of the argument, widened so that a value beyond the 32-bit range stays outside every
// list (NaN and a missing argument give 0).
qint64 integerOf(const QScriptValue &value)
{
    // 2.9 gives 2 and -0.5 gives 0. 4294967297 keeps its size and fails inRange, where a 32-bit
    // conversion would wrap it to 1 and pick slot 1.
    const double d = value.toInteger();
    // Casting NaN to an integer is undefined in C++, so it is caught before the cast below.
    if (std::isnan(d))
        return 0;
    // The bound keeps the cast defined for infinities and huge numbers: Infinity becomes 1e15,
    // which fits qint64 and still lies above every int count.
    return qint64(qBound(-1e15, d, 1e15));
}

// The index stays 64 bits wide until it has passed this test; only then do callers narrow it to
// int. A count of 0 admits nothing, which is how an empty list or a missing project is refused.
bool inRange(qint64 i, int count)
{
    return i >= 0 && i < count;
}

// Script values keep the handle and not the node pointer, since a script may hold a value longer
// than the node exists. Resolve it anew in each member and test the result for null.
template <class T> T *nodeOf(quint64 handle)
{
    return KZNodeRegistry::resolveAs<T>(handle);
}

// A node can be marked deleted while its pointer is still good, so testing for null alone is not
// enough before handing it to a script.
template <class T> bool isLiveNode(const T *node)
{
    return node && !node->isDeleted();
}

// Looked up afresh on each call. The result can be null, so test it before using it.
KZProject *project()
{
    return KZProject::instance();
}

// Takes ownership of the command: it goes to the solution, or is deleted here when there is none.
// In the second case the edit is dropped without an exception, and the caller goes on with the
// unchanged node.
void push(QUndoCommand *command)
{
    if (KZSolution *solution = KZSolution::instance())
        solution->pushCommand(command);
    else
        delete command;
}

// --- Value makers ------------------------------------------------------------------------------

QScriptValue meshValue(QScriptEngine *engine, KZMeshNode *node)
{
    // Null is an accepted argument: callers pass it when there is no mesh to give, so the script
    // receives a Mesh value to test with valid() rather than undefined.
    return engine->toScriptValue(jsMesh{KZNodeRegistry::handleOf(node)});
}

// Builds the three parts that liveMesh later compares: the record's address, its slot and the mesh
// handle. With no mesh or a slot out of range the value stays at its defaults, and nothing is
// thrown; callers that want a RangeError check the index first.
QScriptValue vertexValue(QScriptEngine *engine, KZMeshNode *mesh, int index)
{
    jsVertex v;
    if (mesh && inRange(index, mesh->vertexCount())) {
        // A slot may hold no record. The value then carries a slot and a mesh but a null record,
        // which liveMesh rejects.
        v.vertex = mesh->vertexAt(index);
        v.index = index;
        v.mesh = KZNodeRegistry::handleOf(mesh);
    }
    return engine->toScriptValue(v);
}

// The counterpart of vertexValue for faces. Face numbers read from a vertex's list also come
// through here, so the range test covers those as well as indices given by a script.
QScriptValue polygonValue(QScriptEngine *engine, KZMeshNode *mesh, int index)
{
    jsPolygon p;
    if (mesh && inRange(index, mesh->faceCount())) {
        p.face = mesh->faceAt(index);
        p.index = index;
        p.mesh = KZNodeRegistry::handleOf(mesh);
    }
    return engine->toScriptValue(p);
}

// Accepts a plain node, even null, because qobject_cast gives null for null and for another class;
// these cases and a deleted shader all end as an empty Shader. Otherwise the value also records
// the shader's position in the project list, which polygonSetShader writes into faces.
QScriptValue shaderValue(QScriptEngine *engine, KZNode *node)
{
    auto *shader = qobject_cast<KZShaderNode *>(node);
    if (!isLiveNode(shader) || !project())
        return engine->toScriptValue(jsShader());
    return engine->toScriptValue(jsShader{KZNodeRegistry::handleOf(shader), project()->shaderIndex(shader)});
}

// Follows the same steps as shaderValue, with the position taken from the project's texture list.
QScriptValue textureValue(QScriptEngine *engine, KZNode *node)
{
    auto *texture = qobject_cast<KZTextureNode *>(node);
    if (!isLiveNode(texture) || !project())
        return engine->toScriptValue(jsTexture());
    return engine->toScriptValue(jsTexture{KZNodeRegistry::handleOf(texture), project()->textureIndex(texture)});
}

// --- Element checks ----------------------------------------------------------------------------

// The vertex's mesh when the value still names a live record: the mesh is alive, the slot in
// range and holding the same record. Null otherwise (an empty value, a stale one).
KZMeshNode *liveMesh(const jsVertex &v)
{
    // A null record marks an empty value, so the handle is not resolved for it.
    KZMeshNode *mesh = v.vertex ? nodeOf<KZMeshNode>(v.mesh) : nullptr;
    // The stored address is only compared, never followed, because the record it points to may be
    // gone. The range test has to come before vertexAt: after vertices are removed, the stored
    // slot may lie past the end.
    if (!mesh || !inRange(v.index, mesh->vertexCount()) || mesh->vertexAt(v.index) != v.vertex)
        return nullptr;
    return mesh;
}

// The same three tests for a face: mesh found, slot in range, same record in the slot. Members
// must go through this before they call faceAt with the stored index.
KZMeshNode *liveMesh(const jsPolygon &p)
{
    KZMeshNode *mesh = p.face ? nodeOf<KZMeshNode>(p.mesh) : nullptr;
    if (!mesh || !inRange(p.index, mesh->faceCount()) || mesh->faceAt(p.index) != p.face)
        return nullptr;
    return mesh;
}

// The edge table's current record for the stored pair, or null when the pair is gone.
KZEdge *liveEdge(const jsEdge &e, KZMeshNode **meshOut)
{
    // The stored record pointer serves only to tell an empty value from a filled one. The edge
    // that members work on comes from the key lookup, so an Edge value does not depend on its
    // record staying at the same address.
    KZMeshNode *mesh = e.edge ? nodeOf<KZMeshNode>(e.mesh) : nullptr;
    KZEdge *edge = mesh ? mesh->findEdgeByKey(e.key) : nullptr;
    // Written even when the pair is not found, so a non-null mesh does not prove that the edge
    // exists; test the returned edge.
    if (meshOut)
        *meshOut = mesh;
    return edge;
}

// The edge table as the faces now stand: a script that added or removed polygons finds their
// edges at once. Surviving edges keep their records.
void refreshEdges(KZMeshNode *mesh)
{
    // Rebuilding only when the topology flag is set lets a script ask for many edges in a row at
    // the cost of one rebuild, provided the rebuild clears the flag.
    if (mesh->dirty() & KZMeshNode::DirtyTopology)
        mesh->rebuildEdges();
}

// --- SYS ---------------------------------------------------------------------------------------

QScriptValue sysApplicationPath(QScriptContext *, QScriptEngine *)
{
    return applicationFolder();
}

QScriptValue sysFilename(QScriptContext *, QScriptEngine *)
{
    KZSolution *solution = KZSolution::instance();
    // A missing solution gives an empty string, not undefined, so scripts can use string methods
    // on the result directly.
    return solution ? solution->fileName() : QString();
}

QList<KZMeshNode *> meshList()
{
    // An empty list stands in for a missing project, so meshCount gives 0 and meshAt throws
    // RangeError without a test of their own.
    return project() ? project()->meshes() : QList<KZMeshNode *>();
}

// meshAt, shaderAt and textureAt: the argument checks, then the node at the position.
template <class Lookup> QScriptValue indexLookup(QScriptContext *context, int count, Lookup lookup)
{
    // Without this test a missing argument would be read as 0 by integerOf and would return the
    // first element.
    if (context->argumentCount() == 0)
        return context->throwError(QScriptContext::TypeError, QStringLiteral("invalig argument"));
    const qint64 i = integerOf(context->argument(0));
    if (!inRange(i, count))
        return rangeError(context);
    // The lookup runs only for a position below count. The callers' lambdas rely on this when they
    // use project() without a null test, since their count is 0 when there is no project.
    return lookup(int(i));
}

QScriptValue sysMeshAt(QScriptContext *context, QScriptEngine *engine)
{
    const QList<KZMeshNode *> meshes = meshList();
    return indexLookup(context, meshes.size(), [&](int i) {
        KZMeshNode *mesh = meshes.at(i);
        // A deleted mesh still in the list keeps its position and is handed out as a value without
        // a node, so the indices stay in step with meshCount.
        return meshValue(engine, isLiveNode(mesh) ? mesh : nullptr);
    });
}

QScriptValue sysMeshCount(QScriptContext *, QScriptEngine *)
{
    return meshList().size();
}

QScriptValue sysCurrentMesh(QScriptContext *, QScriptEngine *engine)
{
    KZSolution *solution = KZSolution::instance();
    KZNode *node = solution ? solution->currentNode() : nullptr;
    // The current node can be of another kind; the type tag and the cast must both agree before it
    // is treated as a mesh.
    auto *mesh = node && node->nodeType() == N_MESH ? qobject_cast<KZMeshNode *>(node) : nullptr;
    return meshValue(engine, isLiveNode(mesh) ? mesh : nullptr);
}

QScriptValue sysAddMesh(QScriptContext *, QScriptEngine *engine)
{
    if (!project())
        return meshValue(engine, nullptr);
    // The batch is opened before the node is added and stays open on return, so that several
    // additions in a row share it. The next wrapped member ends it through afterNodeBatch.
    KZScript::beginNodeBatch();
    auto *mesh = new KZMeshNode;
    project()->addNode(mesh);
    return meshValue(engine, mesh);
}

QScriptValue sysShaderAt(QScriptContext *context, QScriptEngine *engine)
{
    const int count = project() ? project()->shaderCount() : 0;
    return indexLookup(context, count, [&](int i) { return shaderValue(engine, project()->shader(i)); });
}

QScriptValue sysShaderCount(QScriptContext *, QScriptEngine *)
{
    return project() ? project()->shaderCount() : 0;
}

QScriptValue sysCurrentShader(QScriptContext *, QScriptEngine *engine)
{
    KZSolution *solution = KZSolution::instance();
    return shaderValue(engine, solution ? solution->currentShader() : nullptr);
}

// A basic material with its tile, added as the importers add theirs: the project's "Add Node"
// puts the tile into the material panel when there is one.
QScriptValue sysAddBasicShader(QScriptContext *, QScriptEngine *engine)
{
    if (!project())
        return engine->toScriptValue(jsShader());
    // Opened only after the project test, so a call that adds nothing starts no batch.
    KZScript::beginNodeBatch();
    auto *tile = new KZShaderItem(N_BASICSHADER);
    tile->setName(QCoreApplication::translate("kzshaderwidget", "shader"));
    // The tile supplies the shader node, so both belong together: the node goes to the project,
    // and the tile is used for the name and the preview.
    KZShaderNode *shader = tile->node();
    project()->addNode(shader);
    tile->updatePreview();
    return shaderValue(engine, shader);
}

QScriptValue sysTextureAt(QScriptContext *context, QScriptEngine *engine)
{
    const int count = project() ? project()->textureCount() : 0;
    return indexLookup(context, count, [&](int i) { return textureValue(engine, project()->texture(i)); });
}

QScriptValue sysTextureCount(QScriptContext *, QScriptEngine *)
{
    return project() ? project()->textureCount() : 0;
}

QScriptValue sysCurrentTexture(QScriptContext *, QScriptEngine *engine)
{
    KZSolution *solution = KZSolution::instance();
    return textureValue(engine, solution ? solution->currentTexture() : nullptr);
}

// A file texture with its tile; a relative path that does not load as given is read against the
// document's folder.
QScriptValue sysAddTexture(QScriptContext *context, QScriptEngine *engine)
{
    KZProject *p = project();
    if (!p)
        return engine->toScriptValue(jsTexture());
    KZScript::beginNodeBatch();
    p->addFileTexture(context->argument(0).toString());
    // The new texture is taken as the last entry of the project's list, since the call above gives
    // no node back. With an empty list the script receives an empty Texture.
    return textureValue(engine, p->textureCount() > 0 ? p->texture(p->textureCount() - 1) : nullptr);
}

// --- Class set-up ------------------------------------------------------------------------------

struct Member
{
    // The name scripts call, wrapped by QLatin1String during set-up. It is independent of the C++
    // name, since several members are instances of one template.
    const char *name;
    QScriptEngine::FunctionSignature function;
};

// Every member of SYS and of the scene classes but the three adders runs through this: it first
// ends the run's node batch, so that the script reads (and changes) the scene as after single
// additions. The function's data is the member's function.
QScriptValue afterNodeBatch(QScriptContext *context, QScriptEngine *engine)
{
    // Must run before the member reads anything: counts, positions and the current node are looked
    // up inside the function called below.
    KZScript::endNodeBatch();
    // The callee is the wrapper object made by memberFunction, and its data holds the address of
    // the real function. That function gets the same context, so it sees the script's own receiver
    // and arguments.
    const auto address = quintptr(context->callee().data().toVariant().toULongLong());
    const auto function = reinterpret_cast<QScriptEngine::FunctionSignature>(address);
    return function ? function(context, engine) : QScriptValue();
}

QScriptValue memberFunction(QScriptEngine *engine, QScriptEngine::FunctionSignature function)
{
    QScriptValue wrapper = engine->newFunction(&afterNodeBatch, 0);
    // The address travels as a 64-bit integer in a variant. A script number is a double, exact
    // only up to 2^53, and could not carry every 64-bit address unchanged.
    wrapper.setData(engine->newVariant(QVariant(qulonglong(reinterpret_cast<quintptr>(function)))));
    return wrapper;
}

// The adders open the run's node batch instead.
bool addsNodes(QScriptEngine::FunctionSignature function)
{
    // Compares function addresses. A further function that adds nodes has to be listed here, or
    // the wrapper would end the batch before each of its additions.
    return function == &sysAddMesh || function == &sysAddBasicShader || function == &sysAddTexture;
}

// The constructor of the classes that pass none of their own: it ignores its arguments and returns
// an empty value. Such values answer valid() with false; usable ones come from SYS and from the
// members.
template <class T> QScriptValue emptyValue(QScriptContext *, QScriptEngine *engine)
{
    return engine->toScriptValue(T());
}

// Builds one script class and returns its constructor. The member table is read only during this
// call, while the function addresses in it live on in the wrappers.
template <class T>
QScriptValue setUpClass(QScriptEngine *engine, const char *typeName, const Member *members, int count,
                        QScriptEngine::FunctionSignature construct = &emptyValue<T>)
{
    // The prototype is itself a variant holding an empty T, so members are added to an object of
    // the same kind as the values that will inherit them.
    QScriptValue prototype = engine->toScriptValue(T());
    for (int i = 0; i < count; ++i)
        prototype.setProperty(QLatin1String(members[i].name), memberFunction(engine, members[i].function));
    // A plain string property, read by scripts as value.type without a call. Color passes null and
    // gets none.
    if (typeName)
        prototype.setProperty(QStringLiteral("type"), QString::fromLatin1(typeName));
    // From here on toScriptValue gives each new T this prototype, which is how values made
    // anywhere above find their members. Registering the pointer type as well gives a T pointer
    // turned into a script value the same members.
    engine->setDefaultPrototype(qMetaTypeId<T>(), prototype);
    engine->setDefaultPrototype(qMetaTypeId<T *>(), prototype);
    // This form of newFunction also links the constructor and the prototype through the prototype
    // property; setUpColor reads it back from there.
    return engine->newFunction(construct, prototype, 0);
}

// --- Color -------------------------------------------------------------------------------------

QScriptValue colorConstruct(QScriptContext *context, QScriptEngine *engine)
{
    jsColor c;
    const int n = context->argumentCount();
    // Three components give an opaque colour, four include alpha; with another number of arguments
    // they are ignored and the default colour remains. QColor(300, 0, 0) is outside 0 to 255, so
    // it too yields an invalid colour.
    if (n == 3 || n == 4) {
        const int a = n == 4 ? int(integerOf(context->argument(3))) : 255;
        c.color = QColor(int(integerOf(context->argument(0))), int(integerOf(context->argument(1))),
                         int(integerOf(context->argument(2))), a);
    }
    return engine->toScriptValue(c);
}

// The accessors r, g, b, a: the function's data is the component (0 red .. 3 alpha).
QScriptValue colorAccessor(QScriptContext *context, QScriptEngine *)
{
    // Points at the colour inside the receiver, so the assignments below change the script's own
    // object and not a copy.
    jsColor *c = recordOf<jsColor>(context->thisObject());
    if (!c)
        return typeError(context);
    const int which = context->callee().data().toInt32();
    // One function serves as getter and setter: the engine calls a getter without arguments and a
    // setter with the new value. For c.g = 40 the data is 1 and the argument 40, so only green
    // changes.
    if (context->argumentCount() > 0) {
        const int v = int(integerOf(context->argument(0)));
        switch (which) {
        case 0: c->color.setRed(v); break;
        case 1: c->color.setGreen(v); break;
        case 2: c->color.setBlue(v); break;
        default: c->color.setAlpha(v); break;
        }
    }
    // Reached after setting as well, so both uses return the component as the colour now holds it.
    switch (which) {
    case 0: return c->color.red();
    case 1: return c->color.green();
    case 2: return c->color.blue();
    default: return c->color.alpha();
    }
}

// Colour components are properties and not methods, so they are installed here instead of through
// a member table. They bypass the batch wrapper, which is fine because they touch only the value
// and not the scene.
QScriptValue setUpColor(QScriptEngine *engine)
{
    QScriptValue ctor = setUpClass<jsColor>(engine, nullptr, nullptr, 0, &colorConstruct);
    QScriptValue prototype = ctor.property(QStringLiteral("prototype"));
    const char *names[] = {"r", "g", "b", "a"};
    for (int i = 0; i < 4; ++i) {
        // Getter and setter are separate function objects, each carrying its own component number;
        // without the data the accessor could not tell which of the four names was used.
        QScriptValue getter = engine->newFunction(&colorAccessor, 0);
        getter.setData(i);
        QScriptValue setter = engine->newFunction(&colorAccessor, 0);
        setter.setData(i);
        prototype.setProperty(QLatin1String(names[i]), getter, QScriptValue::PropertyGetter);
        prototype.setProperty(QLatin1String(names[i]), setter, QScriptValue::PropertySetter);
    }
    return ctor;
}

QScriptValue colorValue(QScriptEngine *engine, const QColor &color)
{
    return engine->toScriptValue(jsColor{color});
}

// --- Mesh --------------------------------------------------------------------------------------

// The receiver's node for every member but valid and invalid; null after a thrown TypeError.
KZMeshNode *meshOf(QScriptContext *context)
{
    // Two failures end in the same TypeError: the receiver is not a Mesh, or its handle no longer
    // yields a mesh node. A caller that gets null must return at once, as the exception is already
    // pending.
    const jsMesh *m = recordOf<jsMesh>(context->thisObject());
    KZMeshNode *node = m ? nodeOf<KZMeshNode>(m->node) : nullptr;
    if (!node)
        typeError(context);
    return node;
}

// Answers for values whose node is gone, which is why it resolves the handle itself instead of
// using meshOf or nodeMemberOf. Only a receiver of the wrong class throws. Both names come from
// one template, so valid and invalid are always opposites.
template <class Record, class Node, bool Valid> QScriptValue validity(QScriptContext *context, QScriptEngine *)
{
    const Record *r = recordOf<Record>(context->thisObject());
    if (!r)
        return typeError(context);
    const bool valid = isLiveNode(nodeOf<Node>(r->node));
    return Valid ? valid : !valid;
}

QScriptValue meshSelected(QScriptContext *context, QScriptEngine *)
{
    KZMeshNode *node = meshOf(context);
    return node ? QScriptValue(node->isSelected()) : QScriptValue();
}

// Selects the node and its row in the node tree; no history entry.
QScriptValue meshSetSelected(QScriptContext *context, QScriptEngine *engine)
{
    KZMeshNode *node = meshOf(context);
    if (!node)
        return QScriptValue();
    const bool flag = context->argument(0).toBool();
    node->setSelected(flag);
    // The tree row is optional, so a node without one still changes its own selection state.
    if (QTreeWidgetItem *item = node->item())
        item->setSelected(flag);
    // Setters return a new value for the same node, so scripts can chain calls such as
    // m.setSelected(true).setName("a").
    return meshValue(engine, node);
}

QScriptValue meshName(QScriptContext *context, QScriptEngine *)
{
    KZMeshNode *node = meshOf(context);
    return node ? QScriptValue(node->name()) : QScriptValue();
}

QScriptValue meshSetName(QScriptContext *context, QScriptEngine *engine)
{
    KZMeshNode *node = meshOf(context);
    if (!node)
        return QScriptValue();
    // The rename is a command and not a direct call, so it enters the history when there is a
    // solution to take it.
    push(new renameNodeCommand(node, context->argument(0).toString()));
    return meshValue(engine, node);
}

// vertexAt and polygonAt.
template <bool Vertex> QScriptValue meshElementAt(QScriptContext *context, QScriptEngine *engine)
{
    KZMeshNode *node = meshOf(context);
    if (!node)
        return QScriptValue();
    // A missing argument would otherwise count as slot 0. Unlike the SYS lookups, this case throws
    // RangeError.
    if (context->argumentCount() == 0)
        return rangeError(context);
    const qint64 i = integerOf(context->argument(0));
    // With 8 vertices the accepted slots are 0 to 7; both 8 and -1 throw.
    if (!inRange(i, Vertex ? node->vertexCount() : node->faceCount()))
        return rangeError(context);
    return Vertex ? vertexValue(engine, node, int(i)) : polygonValue(engine, node, int(i));
}

template <bool Vertex> QScriptValue meshElementCount(QScriptContext *context, QScriptEngine *)
{
    KZMeshNode *node = meshOf(context);
    if (!node)
        return QScriptValue();
    return Vertex ? node->vertexCount() : node->faceCount();
}

QScriptValue meshAddVertex(QScriptContext *context, QScriptEngine *engine)
{
    KZMeshNode *node = meshOf(context);
    if (!node)
        return QScriptValue();
    // The pointer leads into the script's own Vector3 and is only read. Another type of argument
    // adds nothing and gives an empty Vertex without an exception.
    const zvm::Vector3 *p = recordOf<zvm::Vector3>(context->argument(0));
    if (!p)
        return engine->toScriptValue(jsVertex());
    const int index = node->addVertex(*p);
    // A negative index means that the mesh took no vertex; the script sees this as an empty
    // Vertex.
    return index >= 0 ? vertexValue(engine, node, index) : engine->toScriptValue(jsVertex());
}

// Corner lists of 2 to 4 distinct vertices of this mesh; anything else that is a list is refused
// with a RangeError and adds nothing.
QScriptValue meshAddPolygon(QScriptContext *context, QScriptEngine *engine)
{
    KZMeshNode *node = meshOf(context);
    if (!node)
        return QScriptValue();
    const QVariant argument = context->argument(0).toVariant();
    // An argument that is no list gives an empty Polygon, while a list with unusable contents
    // throws. The isArray test that follows also turns away values that merely convert to a list.
    if (argument.userType() != QMetaType::QVariantList && !argument.canConvert<QVariantList>())
        return engine->toScriptValue(jsPolygon());
    if (!context->argument(0).isArray())
        return engine->toScriptValue(jsPolygon());
    const QVariantList list = argument.toList();
    // Checked before the loop, because corners has room for exactly four entries.
    if (list.size() < 2 || list.size() > 4)
        return rangeError(context);
    qint32 corners[4];
    int count = 0;
    for (const QVariant &entry : list) {
        bool ok = false;
        const int v = entry.toInt(&ok);
        // Entries that are not numbers and repeated slots are skipped, which leaves count short of
        // the list's size. For [3, 5, 3] only 3 and 5 are stored, so 2 differs from 3 and the call
        // throws RangeError.
        if (!ok || std::find(corners, corners + count, v) != corners + count)
            continue;
        corners[count++] = v;
    }
    if (count != list.size())
        return rangeError(context);
    for (int c = 0; c < count; ++c) {
        // Each slot must be in range and hold a record. All corners are tested before addFace, so
        // a refused list leaves the mesh as it was.
        if (!inRange(corners[c], node->vertexCount()) || !node->vertexAt(corners[c]))
            return rangeError(context);
    }
    const int index = node->addFace(count, corners);
    return index >= 0 ? polygonValue(engine, node, index) : engine->toScriptValue(jsPolygon());
}

// deleteVertex and deletePolygon: a slot number, or a value of this mesh (which is emptied).
template <bool Vertex> QScriptValue meshDeleteElement(QScriptContext *context, QScriptEngine *engine)
{
    KZMeshNode *node = meshOf(context);
    if (!node)
        return QScriptValue();
    const QScriptValue argument = context->argument(0);
    qint64 index = -1;
    // A number is taken as a slot without a look at its record; a value has to pass liveMesh
    // first.
    if (argument.isNumber()) {
        index = integerOf(argument);
        qDebug().noquote() << argument.toString();
    } else if (Vertex) {
        if (jsVertex *v = recordOf<jsVertex>(argument)) {
            // Comparing with the receiver's node refuses stale values and also live ones of
            // another mesh, whose slot number would hit an unrelated element here.
            if (liveMesh(*v) != node)
                return typeError(context);
            // The index has to be read before the value is overwritten below. The script's own
            // object then has a null record and answers valid() with false.
            index = v->index;
            *v = jsVertex{nullptr, -1, KZNodeRegistry::handleOf(node)};
        }
    } else if (jsPolygon *p = recordOf<jsPolygon>(argument)) {
        // The same ownership test as for vertices. An argument that is neither a number nor a
        // Polygon reaches the end with index still -1.
        if (liveMesh(*p) != node)
            return typeError(context);
        index = p->index;
        *p = jsPolygon{nullptr, -1, KZNodeRegistry::handleOf(node)};
    }
    // Covers arguments of the wrong kind, a missing argument and negative slot numbers alike; only
    // numbers at or above the count reach the RangeError below.
    if (index < 0)
        return typeError(context);
    if (index >= (Vertex ? node->vertexCount() : node->faceCount()))
        return rangeError(context);
    if (Vertex)
        node->deleteVertex(int(index));
    else
        node->deleteFace(int(index));
    return meshValue(engine, node);
}

QScriptValue meshEdge(QScriptContext *context, QScriptEngine *engine)
{
    KZMeshNode *node = meshOf(context);
    if (!node)
        return QScriptValue();
    jsEdge e;
    // Takes exactly two numbers. Other arguments, slots out of range and pairs without an edge all
    // give an empty Edge instead of an exception, so scripts can probe for an edge and test
    // valid().
    if (context->argumentCount() == 2 && context->argument(0).isNumber() && context->argument(1).isNumber()) {
        const qint64 a = integerOf(context->argument(0));
        const qint64 b = integerOf(context->argument(1));
        if (inRange(a, node->vertexCount()) && inRange(b, node->vertexCount())) {
            // Without this an edge of a polygon added earlier in the same script could be missing
            // from the table. It follows the range test, so an unusable call causes no rebuild.
            refreshEdges(node);
            // The key is stored beside the record because liveEdge finds the edge again by key.
            if (KZEdge *edge = node->findEdge(qint32(a), qint32(b)))
                e = jsEdge{edge, KZNodeRegistry::handleOf(node), edge->key()};
        }
    }
    return engine->toScriptValue(e);
}

// localTransform, localScale and localRotate.
template <int Part> QScriptValue meshLocal(QScriptContext *context, QScriptEngine *engine)
{
    KZMeshNode *node = meshOf(context);
    if (!node)
        return QScriptValue();
    // A copy of the whole transform; Part picks one of its three fields. Changing the returned
    // vector in a script does not move the mesh, which takes setLocalTransform and its siblings.
    const KZTransformSRT srt = node->localSRT();
    if (Part == 0)
        return engine->toScriptValue(srt.translation);
    if (Part == 1)
        return engine->toScriptValue(srt.scale);
    return engine->toScriptValue(srt.rotation);
}

// setLocalTransform, setLocalScale and setLocalRotate: one "Edit SRT" each; the result is the
// translation afterwards.
template <int Part> QScriptValue meshSetLocal(QScriptContext *context, QScriptEngine *engine)
{
    KZMeshNode *node = meshOf(context);
    if (!node)
        return QScriptValue();
    // The command needs the complete transform before and after. Starting after as a copy of
    // before keeps the two parts not being set at their present values.
    const KZTransformSRT before = node->localSRT();
    KZTransformSRT after = before;
    bool matched = false;
    if (Part == 2) {
        if (const zvm::Quaternion *q = recordOf<zvm::Quaternion>(context->argument(0))) {
            after.rotation = *q;
            matched = true;
        }
    } else if (const zvm::Vector3 *v = recordOf<zvm::Vector3>(context->argument(0))) {
        (Part == 0 ? after.translation : after.scale) = *v;
        matched = true;
    }
    // An argument of the wrong class pushes nothing, so no history entry without a change arises;
    // the script still gets the current translation.
    if (matched)
        push(new editSRTCommand(node, before, after));
    return engine->toScriptValue(node->localSRT().translation);
}

QScriptValue setUpMesh(QScriptEngine *engine)
{
    static const Member members[] = {
        {"valid", &validity<jsMesh, KZMeshNode, true>},
        {"invalid", &validity<jsMesh, KZMeshNode, false>},
        {"selected", &meshSelected},
        {"setSelected", &meshSetSelected},
        {"name", &meshName},
        {"setName", &meshSetName},
        {"vertexAt", &meshElementAt<true>},
        {"vertexCount", &meshElementCount<true>},
        {"addVertex", &meshAddVertex},
        {"deleteVertex", &meshDeleteElement<true>},
        {"polygonAt", &meshElementAt<false>},
        {"polygonCount", &meshElementCount<false>},
        {"addPolygon", &meshAddPolygon},
        {"deletePolygon", &meshDeleteElement<false>},
        {"edge", &meshEdge},
        {"localTransform", &meshLocal<0>},
        {"localScale", &meshLocal<1>},
        {"localRotate", &meshLocal<2>},
        {"setLocalTransform", &meshSetLocal<0>},
        {"setLocalScale", &meshSetLocal<1>},
        {"setLocalRotate", &meshSetLocal<2>},
    };
    return setUpClass<jsMesh>(engine, "jsMesh", members, int(std::size(members)));
}

// --- Vertex ------------------------------------------------------------------------------------

// The receiver and its mesh for every member but valid and invalid; null after a thrown TypeError
// (not a Vertex, an empty value, or one whose record is gone).
KZMeshNode *vertexOf(QScriptContext *context, jsVertex **out)
{
    // The out pointer leads into the script's own value and is set only on success. Callers may
    // use v->index with vertexAt without further checks, since liveMesh has just confirmed the
    // slot.
    jsVertex *v = recordOf<jsVertex>(context->thisObject());
    KZMeshNode *mesh = v ? liveMesh(*v) : nullptr;
    if (!mesh) {
        typeError(context);
        return nullptr;
    }
    *out = v;
    return mesh;
}

template <bool Valid> QScriptValue vertexValidity(QScriptContext *context, QScriptEngine *)
{
    const jsVertex *v = recordOf<jsVertex>(context->thisObject());
    if (!v)
        return typeError(context);
    // Applies the full liveMesh test, not just the state of the mesh: a Vertex turns invalid when
    // its slot is gone or holds another record, even though the mesh is still there.
    const bool valid = liveMesh(*v) != nullptr;
    return Valid ? valid : !valid;
}

QScriptValue vertexSelected(QScriptContext *context, QScriptEngine *)
{
    jsVertex *v = nullptr;
    KZMeshNode *mesh = vertexOf(context, &v);
    // The flag is read from the record in the slot, so the answer follows selection changes made
    // after the value was created.
    return mesh ? QScriptValue((mesh->vertexAt(v->index)->flags & KZVertex::Selected) != 0) : QScriptValue();
}

QScriptValue vertexSetSelected(QScriptContext *context, QScriptEngine *engine)
{
    jsVertex *v = nullptr;
    KZMeshNode *mesh = vertexOf(context, &v);
    if (!mesh)
        return QScriptValue();
    mesh->selectVertex(v->index, context->argument(0).toBool());
    // A fresh copy naming the same record, so calls can be chained.
    return engine->toScriptValue(*v);
}

QScriptValue vertexPosition(QScriptContext *context, QScriptEngine *engine)
{
    jsVertex *v = nullptr;
    KZMeshNode *mesh = vertexOf(context, &v);
    return mesh ? engine->toScriptValue(mesh->vertexAt(v->index)->position) : QScriptValue();
}

QScriptValue vertexSetPosition(QScriptContext *context, QScriptEngine *engine)
{
    jsVertex *v = nullptr;
    KZMeshNode *mesh = vertexOf(context, &v);
    if (!mesh)
        return QScriptValue();
    // moveVertex takes the old position as well as the new one, and the old one is read from the
    // record at the time of the call. An argument that is not a Vector3 leaves the vertex where it
    // is, without an exception.
    if (const zvm::Vector3 *p = recordOf<zvm::Vector3>(context->argument(0)))
        mesh->moveVertex(v->index, mesh->vertexAt(v->index)->position, *p);
    return engine->toScriptValue(*v);
}

QScriptValue vertexRefArray(QScriptContext *context, QScriptEngine *engine)
{
    jsVertex *v = nullptr;
    KZMeshNode *mesh = vertexOf(context, &v);
    if (!mesh)
        return QScriptValue();
    const KZVertex *record = mesh->vertexAt(v->index);
    QScriptValue array = engine->newArray(uint(record->faces.size()));
    quint32 i = 0;
    // Each entry is a Polygon of its own made from the face number. The array is a snapshot: later
    // additions or deletions do not change its length.
    for (qint32 f : record->faces)
        array.setProperty(i++, polygonValue(engine, mesh, f));
    return array;
}

QScriptValue vertexWeight(QScriptContext *context, QScriptEngine *)
{
    jsVertex *v = nullptr;
    KZMeshNode *mesh = vertexOf(context, &v);
    return mesh ? QScriptValue(double(mesh->vertexAt(v->index)->weight)) : QScriptValue();
}

// Weights are kept within 0 to 5.
float boundWeight(const QScriptValue &value)
{
    const float w = float(value.toNumber());
    // Infinity gives 5. A missing or non-numeric argument becomes NaN, for which both comparisons
    // are false, so it gives 0; writing the last test the other way round would let NaN through.
    if (w > 5.0f)
        return 5.0f;
    return w > 0.0f ? w : 0.0f;
}

QScriptValue vertexSetWeight(QScriptContext *context, QScriptEngine *engine)
{
    jsVertex *v = nullptr;
    KZMeshNode *mesh = vertexOf(context, &v);
    if (!mesh)
        return QScriptValue();
    // Like moveVertex, this takes the old and the new weight. For setWeight(7) on a vertex of
    // weight 1 the pair is 1 and 5.
    mesh->setVertexWeight(v->index, mesh->vertexAt(v->index)->weight, boundWeight(context->argument(0)));
    return engine->toScriptValue(*v);
}

QScriptValue vertexIndex(QScriptContext *context, QScriptEngine *)
{
    jsVertex *v = nullptr;
    KZMeshNode *mesh = vertexOf(context, &v);
    return mesh ? QScriptValue(v->index) : QScriptValue();
}

QScriptValue setUpVertex(QScriptEngine *engine)
{
    static const Member members[] = {
        {"valid", &vertexValidity<true>},
        {"invalid", &vertexValidity<false>},
        {"selected", &vertexSelected},
        {"setSelected", &vertexSetSelected},
        {"position", &vertexPosition},
        {"setPosition", &vertexSetPosition},
        {"refArray", &vertexRefArray},
        {"weight", &vertexWeight},
        {"setWeight", &vertexSetWeight},
        {"index", &vertexIndex},
    };
    return setUpClass<jsVertex>(engine, "jsVertex", members, int(std::size(members)));
}

// --- Polygon -----------------------------------------------------------------------------------

KZMeshNode *polygonOf(QScriptContext *context, jsPolygon **out)
{
    // Works as vertexOf does: the pointer is set only on success, and the index in it has just
    // been checked against the mesh.
    jsPolygon *p = recordOf<jsPolygon>(context->thisObject());
    KZMeshNode *mesh = p ? liveMesh(*p) : nullptr;
    if (!mesh) {
        typeError(context);
        return nullptr;
    }
    *out = p;
    return mesh;
}

template <bool Valid> QScriptValue polygonValidity(QScriptContext *context, QScriptEngine *)
{
    const jsPolygon *p = recordOf<jsPolygon>(context->thisObject());
    if (!p)
        return typeError(context);
    const bool valid = liveMesh(*p) != nullptr;
    return Valid ? valid : !valid;
}

QScriptValue polygonSelected(QScriptContext *context, QScriptEngine *)
{
    jsPolygon *p = nullptr;
    KZMeshNode *mesh = polygonOf(context, &p);
    return mesh ? QScriptValue((mesh->faceAt(p->index)->flags & KZFace::Selected) != 0) : QScriptValue();
}

QScriptValue polygonSetSelected(QScriptContext *context, QScriptEngine *engine)
{
    jsPolygon *p = nullptr;
    KZMeshNode *mesh = polygonOf(context, &p);
    if (!mesh)
        return QScriptValue();
    mesh->selectFace(p->index, context->argument(0).toBool());
    return engine->toScriptValue(*p);
}

QScriptValue polygonCount(QScriptContext *context, QScriptEngine *)
{
    jsPolygon *p = nullptr;
    KZMeshNode *mesh = polygonOf(context, &p);
    return mesh ? QScriptValue(mesh->faceAt(p->index)->cornerCount) : QScriptValue();
}

int cornerCountOf(const KZFace *face)
{
    // Keeps corner loops and corner checks within 0 to 4 even if a face record holds another
    // number; four is also the most that meshAddPolygon accepts.
    return qBound(0, face->cornerCount, 4);
}

// vertexIndex and vertex: a corner number below the corner count.
template <bool AsVertex> QScriptValue polygonCorner(QScriptContext *context, QScriptEngine *engine)
{
    jsPolygon *p = nullptr;
    KZMeshNode *mesh = polygonOf(context, &p);
    if (!mesh)
        return QScriptValue();
    const KZFace *face = mesh->faceAt(p->index);
    // A missing argument counts as 0 here and gives the first corner. For a triangle 0 to 2 are
    // accepted and 3 throws RangeError.
    const qint64 c = integerOf(context->argument(0));
    if (!inRange(c, cornerCountOf(face)))
        return rangeError(context);
    // The corner holds a slot in the mesh's vertex list. For corners 7, 2, 9 the call
    // vertexIndex(1) gives 2, and vertex(1) gives the Vertex in slot 2.
    const int k = face->vertexIndices[c];
    return AsVertex ? vertexValue(engine, mesh, k) : QScriptValue(k);
}

QScriptValue polygonIndex(QScriptContext *context, QScriptEngine *)
{
    jsPolygon *p = nullptr;
    KZMeshNode *mesh = polygonOf(context, &p);
    return mesh ? QScriptValue(p->index) : QScriptValue();
}

// vertexIndexArray (0), vertexArray (1) and UVArray (2).
template <int Kind> QScriptValue polygonArray(QScriptContext *context, QScriptEngine *engine)
{
    jsPolygon *p = nullptr;
    KZMeshNode *mesh = polygonOf(context, &p);
    if (!mesh)
        return QScriptValue();
    const KZFace *face = mesh->faceAt(p->index);
    const int count = cornerCountOf(face);
    QScriptValue array = engine->newArray(uint(count));
    // Entries keep the face's corner order, so position c in all three arrays speaks of the same
    // corner.
    for (int c = 0; c < count; ++c) {
        QScriptValue entry;
        if (Kind == 0)
            entry = face->vertexIndices[c];
        else if (Kind == 1)
            entry = vertexValue(engine, mesh, face->vertexIndices[c]);
        else
            entry = engine->toScriptValue(face->uvs[c]);
        array.setProperty(quint32(c), entry);
    }
    return array;
}

QScriptValue polygonShader(QScriptContext *context, QScriptEngine *engine)
{
    jsPolygon *p = nullptr;
    KZMeshNode *mesh = polygonOf(context, &p);
    if (!mesh)
        return QScriptValue();
    const int s = mesh->faceAt(p->index)->shaderIndex;
    // A negative index stands for no shader and must not reach the project's list; the script then
    // gets an empty Shader.
    KZShaderNode *shader = s >= 0 && project() ? project()->shader(s) : nullptr;
    return shaderValue(engine, shader);
}

QScriptValue polygonSetShader(QScriptContext *context, QScriptEngine *)
{
    jsPolygon *p = nullptr;
    KZMeshNode *mesh = polygonOf(context, &p);
    if (!mesh)
        return QScriptValue();
    const jsShader *s = recordOf<jsShader>(context->argument(0));
    // The order matters: the value is tested for null before its fields are read, and the project
    // before its shader count. A shader the face already has returns false too, so true means that
    // an edit was made.
    if (!s || !isLiveNode(nodeOf<KZShaderNode>(s->node)) || s->index < 0 || !project()
        || s->index >= project()->shaderCount() || mesh->faceAt(p->index)->shaderIndex == s->index)
        return false;
    mesh->editFaceShader(p->index, s->index);
    return true;
}

QScriptValue setUpPolygon(QScriptEngine *engine)
{
    static const Member members[] = {
        {"valid", &polygonValidity<true>},
        {"invalid", &polygonValidity<false>},
        {"selected", &polygonSelected},
        {"setSelected", &polygonSetSelected},
        {"count", &polygonCount},
        {"vertexIndex", &polygonCorner<false>},
        {"vertex", &polygonCorner<true>},
        {"index", &polygonIndex},
        {"vertexIndexArray", &polygonArray<0>},
        {"vertexArray", &polygonArray<1>},
        {"UVArray", &polygonArray<2>},
        {"shader", &polygonShader},
        {"setShader", &polygonSetShader},
    };
    return setUpClass<jsPolygon>(engine, "jsPolygon", members, int(std::size(members)));
}

// --- Edge --------------------------------------------------------------------------------------

// The edge table's record for the receiver's pair; null after a thrown TypeError (not an Edge, an
// empty value, or a pair the table no longer has).
KZEdge *edgeOf(QScriptContext *context, KZMeshNode **mesh)
{
    const jsEdge *e = recordOf<jsEdge>(context->thisObject());
    // The mesh pointer is filled by liveEdge; when an edge is returned it is not null, and callers
    // rely on that. The table is used as last built, since only meshEdge refreshes it.
    KZEdge *edge = e ? liveEdge(*e, mesh) : nullptr;
    if (!edge)
        typeError(context);
    return edge;
}

template <bool Valid> QScriptValue edgeValidity(QScriptContext *context, QScriptEngine *)
{
    const jsEdge *e = recordOf<jsEdge>(context->thisObject());
    if (!e)
        return typeError(context);
    const bool valid = liveEdge(*e, nullptr) != nullptr;
    return Valid ? valid : !valid;
}

QScriptValue edgeSelected(QScriptContext *context, QScriptEngine *)
{
    KZMeshNode *mesh = nullptr;
    KZEdge *edge = edgeOf(context, &mesh);
    return edge ? QScriptValue((edge->flags & KZEdge::Selected) != 0) : QScriptValue();
}

QScriptValue edgeSetSelected(QScriptContext *context, QScriptEngine *engine)
{
    KZMeshNode *mesh = nullptr;
    KZEdge *edge = edgeOf(context, &mesh);
    if (!edge)
        return QScriptValue();
    mesh->selectEdge(edge, context->argument(0).toBool());
    // edgeOf gives the table's record, not the script value, so the value is fetched again for the
    // result. It cannot be null here, because edgeOf has already found it in the receiver.
    return engine->toScriptValue(*recordOf<jsEdge>(context->thisObject()));
}

QScriptValue edgeSetWeight(QScriptContext *context, QScriptEngine *engine)
{
    KZMeshNode *mesh = nullptr;
    KZEdge *edge = edgeOf(context, &mesh);
    if (!edge)
        return QScriptValue();
    // Edge weights are read through the mesh and not from a field of the edge; the limits are
    // those of vertex weights.
    mesh->setEdgeWeight(edge, mesh->edgeWeight(edge), boundWeight(context->argument(0)));
    return engine->toScriptValue(*recordOf<jsEdge>(context->thisObject()));
}

// weight (0), firstIndex (1), secondIndex (2).
template <int Field> QScriptValue edgeField(QScriptContext *context, QScriptEngine *)
{
    KZMeshNode *mesh = nullptr;
    const KZEdge *edge = edgeOf(context, &mesh);
    if (!edge)
        return QScriptValue();
    if (Field == 0)
        return double(mesh->edgeWeight(edge));
    // The ends come ordered by the record and not by the arguments of edge().
    return Field == 1 ? int(edge->lower) : int(edge->higher);
}

QScriptValue setUpEdge(QScriptEngine *engine)
{
    static const Member members[] = {
        {"valid", &edgeValidity<true>},
        {"invalid", &edgeValidity<false>},
        {"selected", &edgeSelected},
        {"setSelected", &edgeSetSelected},
        {"setWeight", &edgeSetWeight},
        {"weight", &edgeField<0>},
        {"firstIndex", &edgeField<1>},
        {"secondIndex", &edgeField<2>},
    };
    return setUpClass<jsEdge>(engine, "jsEdge", members, int(std::size(members)));
}

// --- Shader and Texture ------------------------------------------------------------------------

template <class Record, class Node> Node *nodeMemberOf(QScriptContext *context)
{
    // Does for Shader and Texture what meshOf does for Mesh: a wrong receiver and a handle that
    // gives no node both throw, and the caller must return on null.
    const Record *r = recordOf<Record>(context->thisObject());
    Node *node = r ? nodeOf<Node>(r->node) : nullptr;
    if (!node)
        typeError(context);
    return node;
}

template <class Record, class Node> QScriptValue nodeSelected(QScriptContext *context, QScriptEngine *)
{
    Node *node = nodeMemberOf<Record, Node>(context);
    return node ? QScriptValue(node->isSelected()) : QScriptValue();
}

template <class Record, class Node> QScriptValue nodeName(QScriptContext *context, QScriptEngine *)
{
    Node *node = nodeMemberOf<Record, Node>(context);
    return node ? QScriptValue(node->name()) : QScriptValue();
}

template <class Record, class Node> QScriptValue nodeSetName(QScriptContext *context, QScriptEngine *engine)
{
    Node *node = nodeMemberOf<Record, Node>(context);
    if (!node)
        return QScriptValue();
    push(new renameNodeCommand(node, context->argument(0).toString()));
    // The receiver was checked by nodeMemberOf, so the record is present; the copy keeps the same
    // handle and list position.
    return engine->toScriptValue(*recordOf<Record>(context->thisObject()));
}

// Null has two meanings, which ok separates: with ok false a TypeError is pending and the caller
// must return at once; with ok true the node is a shader of another kind, and the caller gives its
// substitute value.
KZBasicShaderNode *basicShaderOf(QScriptContext *context, bool *ok)
{
    KZShaderNode *node = nodeMemberOf<jsShader, KZShaderNode>(context);
    *ok = node != nullptr;
    return node && node->nodeType() == N_BASICSHADER ? qobject_cast<KZBasicShaderNode *>(node) : nullptr;
}

// The colour members: diffuse (0), ambient (1), emissive (2), specular (3), outlineColor (4); a
// shader of another kind gives an invalid colour.
template <int Which> QScriptValue shaderColor(QScriptContext *context, QScriptEngine *engine)
{
    bool ok = false;
    KZBasicShaderNode *basic = basicShaderOf(context, &ok);
    if (!ok)
        return QScriptValue();
    // Components below 0 make QColor mark the colour as invalid.
    if (!basic)
        return colorValue(engine, QColor(-1, -1, -1, 255));
    const QColor colors[] = {basic->diffuse, basic->ambient, basic->emissive, basic->specular, basic->outlineColor};
    return colorValue(engine, colors[Which]);
}

// The value members: shininess (0), outline (1), outlineWidth (2), sphereMul (3), shadingType (4),
// option (5).
template <int Which> QScriptValue shaderField(QScriptContext *context, QScriptEngine *)
{
    bool ok = false;
    KZBasicShaderNode *basic = basicShaderOf(context, &ok);
    if (!ok)
        return QScriptValue();
    // For another kind of shader the numbers become -1, but the two flags become false, which a
    // basic shader can give as well. Scripts that need to know the difference have to ask
    // shaderType.
    switch (Which) {
    case 0: return basic ? basic->shininess : -1;
    case 1: return basic ? basic->outline : false;
    case 2: return basic ? double(basic->outlineWidth) : -1.0;
    case 3: return basic ? basic->sphereMul : false;
    case 4: return basic ? basic->shadingType : -1;
    default: return basic ? basic->option : -1;
    }
}

// The texture slots: diffuse (0), toon (1), sphere (2), normal (3). A slot naming no live texture
// gives an empty Texture.
template <int Which> QScriptValue shaderTexture(QScriptContext *context, QScriptEngine *engine)
{
    bool ok = false;
    KZBasicShaderNode *basic = basicShaderOf(context, &ok);
    if (!ok)
        return QScriptValue();
    if (!basic || !project())
        return engine->toScriptValue(jsTexture());
    const qint32 slotValues[] = {basic->diffuseTexture, basic->toonTexture, basic->sphereTexture, basic->normalTexture};
    // A slot holds a position in the project's texture list. textureValue turns a null or deleted
    // result into an empty Texture.
    return textureValue(engine, project()->texture(slotValues[Which]));
}

QScriptValue shaderType(QScriptContext *context, QScriptEngine *)
{
    KZShaderNode *node = nodeMemberOf<jsShader, KZShaderNode>(context);
    if (!node)
        return QScriptValue();
    // Only the PBR type is recognised by its tag; a shader of another type is reported as Basic.
    return node->nodeType() == N_PBRSHADER ? QStringLiteral("PBR") : QStringLiteral("Basic");
}

QScriptValue setUpShader(QScriptEngine *engine)
{
    static const Member members[] = {
        {"valid", &validity<jsShader, KZShaderNode, true>},
        {"invalid", &validity<jsShader, KZShaderNode, false>},
        {"selected", &nodeSelected<jsShader, KZShaderNode>},
        {"name", &nodeName<jsShader, KZShaderNode>},
        {"setName", &nodeSetName<jsShader, KZShaderNode>},
        {"diffuse", &shaderColor<0>},
        {"ambient", &shaderColor<1>},
        {"emissive", &shaderColor<2>},
        {"specular", &shaderColor<3>},
        {"shininess", &shaderField<0>},
        {"outlineColor", &shaderColor<4>},
        {"outline", &shaderField<1>},
        {"outlineWidth", &shaderField<2>},
        {"sphereMul", &shaderField<3>},
        {"shadingType", &shaderField<4>},
        {"option", &shaderField<5>},
        {"diffuseTexture", &shaderTexture<0>},
        {"toonTexture", &shaderTexture<1>},
        {"sphereTexture", &shaderTexture<2>},
        {"normalTexture", &shaderTexture<3>},
        {"shaderType", &shaderType},
    };
    return setUpClass<jsShader>(engine, "jsShader", members, int(std::size(members)));
}

QScriptValue textureLoaded(QScriptContext *context, QScriptEngine *)
{
    KZTextureNode *node = nodeMemberOf<jsTexture, KZTextureNode>(context);
    return node ? QScriptValue(node->isLoaded()) : QScriptValue();
}

KZFileTextureNode *fileTextureOf(KZTextureNode *node)
{
    // The tag is tested before the cast, so embedded and procedural textures give null, and
    // callers fall back to an empty name or false.
    return node && node->nodeType() == N_FILETEXTURE ? qobject_cast<KZFileTextureNode *>(node) : nullptr;
}

QScriptValue textureFilename(QScriptContext *context, QScriptEngine *)
{
    KZTextureNode *node = nodeMemberOf<jsTexture, KZTextureNode>(context);
    if (!node)
        return QScriptValue();
    KZFileTextureNode *file = fileTextureOf(node);
    return file ? file->fileName() : QString();
}

// Points a file texture at another image ("Edit Filename"; a relative name that does not load as
// given is read against the document's folder); true when the image loaded.
QScriptValue textureSetFilename(QScriptContext *context, QScriptEngine *)
{
    KZTextureNode *node = nodeMemberOf<jsTexture, KZTextureNode>(context);
    if (!node)
        return QScriptValue();
    KZFileTextureNode *file = fileTextureOf(node);
    if (!file)
        return false;
    push(new editTextureFilenameCommand(file, context->argument(0).toString()));
    // Read after the push, so the result depends on the command having been carried out by then. A
    // false can also mean that the texture is not a file texture.
    return file->isLoaded();
}

QScriptValue textureType(QScriptContext *context, QScriptEngine *)
{
    KZTextureNode *node = nodeMemberOf<jsTexture, KZTextureNode>(context);
    if (!node)
        return QScriptValue();
    switch (node->nodeType()) {
    case N_EMBEDDEDTEXTURE: return QStringLiteral("Embedded");
    case N_PROCTEXTURE: return QStringLiteral("Proc");
    // Types other than the two above are reported as File, so the string alone does not prove that
    // filename() has something to give.
    default: return QStringLiteral("File");
    }
}

QScriptValue setUpTexture(QScriptEngine *engine)
{
    static const Member members[] = {
        {"valid", &validity<jsTexture, KZTextureNode, true>},
        {"invalid", &validity<jsTexture, KZTextureNode, false>},
        {"selected", &nodeSelected<jsTexture, KZTextureNode>},
        {"name", &nodeName<jsTexture, KZTextureNode>},
        {"setName", &nodeSetName<jsTexture, KZTextureNode>},
        {"loaded", &textureLoaded},
        {"filename", &textureFilename},
        {"setFilename", &textureSetFilename},
        {"textureType", &textureType},
    };
    return setUpClass<jsTexture>(engine, "jsTexture", members, int(std::size(members)));
}

} // namespace kzscenebind

QString colorToString(const QVariant &value)
{
    QVariant v = value;
    // Checking the type first means that a variant holding something else is printed with the
    // components of a default QColor instead of failing.
    const QColor c = v.userType() == qMetaTypeId<jsColor>() ? v.value<jsColor>().color : QColor();
    return QString::asprintf("jsColor(%d %d %d %d)", c.red(), c.green(), c.blue(), c.alpha());
}

void installSceneClasses(QScriptEngine *engine, QScriptValue global)
{
    using namespace kzscenebind;
    auto *system = new jsSystem(engine);
    system->setObjectName(QStringLiteral("jsSystem"));
    // QtOwnership leaves the deletion of the object to the C++ side, so collecting the script
    // wrapper does not destroy it.
    QScriptValue sys = engine->newQObject(system, QScriptEngine::QtOwnership);
    // SYS is put on the engine's own global object, while the classes below go to the object
    // passed in; the two need not be the same.
    engine->globalObject().setProperty(QStringLiteral("SYS"), sys);
    static const Member members[] = {
        {"applicationPath", &sysApplicationPath},
        {"filename", &sysFilename},
        {"meshAt", &sysMeshAt},
        {"meshCount", &sysMeshCount},
        {"currentMesh", &sysCurrentMesh},
        {"addMesh", &sysAddMesh},
        {"shaderAt", &sysShaderAt},
        {"shaderCount", &sysShaderCount},
        {"currentShader", &sysCurrentShader},
        {"addBasicShader", &sysAddBasicShader},
        {"textureAt", &sysTextureAt},
        {"textureCount", &sysTextureCount},
        {"currentTexture", &sysCurrentTexture},
        {"addTexture", &sysAddTexture},
    };
    for (const Member &member : members) {
        // The adders are installed bare, because the wrapper would end the batch they are meant to
        // share. With addMesh called three times and then meshCount, the batch stays open over the
        // three additions and ends before the count is read.
        sys.setProperty(QLatin1String(member.name), addsNodes(member.function) ? engine->newFunction(member.function, 0)
                                                                                 : memberFunction(engine, member.function));
    }

    // Each set-up call registers the default prototype of its type as well as returning the
    // constructor, so leaving one out would strip the members from values that other classes
    // return, such as the Polygon entries of refArray.
    global.setProperty(QStringLiteral("Color"), setUpColor(engine));
    global.setProperty(QStringLiteral("Vertex"), setUpVertex(engine));
    global.setProperty(QStringLiteral("Polygon"), setUpPolygon(engine));
    global.setProperty(QStringLiteral("Edge"), setUpEdge(engine));
    global.setProperty(QStringLiteral("Mesh"), setUpMesh(engine));
    global.setProperty(QStringLiteral("Shader"), setUpShader(engine));
    global.setProperty(QStringLiteral("Texture"), setUpTexture(engine));
    // The key is the name of the C++ type and not the script name Color.
    KZScript::registerConverter(QStringLiteral("jsColor"), &colorToString);
}
