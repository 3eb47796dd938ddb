/*
 * Checks the undo commands against a table of small cases, then checks the guard that opens and
 * closes undo macros. A table entry pairs a name with a maker that sets up a target in a fresh
 * document and returns a ValueCase, whose closures build a command and read the target back as
 * text. The data-driven test picks a maker by index, notes the text, step count and change count,
 * and then pushes, undoes and redoes through the document's stack, comparing texts along the way.
 * Setup has to come before those notes are taken, because some makers push steps of their own. The
 * remaining tests cover a command whose target was deleted, and macro guards that are nested,
 * ended early, dismissed or created without a document.
 */
#include "kztest.h"
#include "kzmaterialfixture.h"
#include "kzscenefixture.h"

#include "mesh/kzmeshfixtures.h"
#include "modifiers/kzmodanchornode.h"
#include "modifiers/kzmodclonernode.h"
#include "modifiers/kzmodffdnode.h"
#include "modifiers/kzmodpipenode.h"
#include "modifiers/kzmodsdvnode.h"
#include "modifiers/kzmodsolidnode.h"
#include "modifiers/kzmodsymnode.h"
#include "primitives/kzprimcubenode.h"
#include "primitives/kzprimcylindernode.h"
#include "primitives/kzprimplanenode.h"
#include "primitives/kzprimspherenode.h"
#include "primitives/kzprimtorusnode.h"
#include "rig/kzrigfixture.h"
#include "rig/kzboneanimation.h"
#include "rig/kzmorph.h"
#include "rig/kztagconstraint.h"
#include "rig/kztagjoint.h"
#include "rig/kztagnormal.h"
#include "rig/kztagrigidbody.h"
#include "rig/kztaggroup.h"
#include "rig/kztagmorph.h"
#include "rig/kztagtext.h"
#include "scene/kzdisplaynode.h"
#include "scene/kzsolutionhost.h"
#include "scene/kzvaluecontainers.h"
#include "undo/kzbonecommands.h"
#include "undo/kzbonekeycommands.h"
#include "undo/kzbonetagcommands.h"
#include "undo/kzedgecommands.h"
#include "undo/kzeditsrtcommand.h"
#include "undo/kzfacecommands.h"
#include "undo/kzmeshcommands.h"
#include "undo/kzdisplaycommands.h"
#include "undo/kzmodifiercommands.h"
#include "undo/kzmodparamcommands.h"
#include "undo/kzmorphcommands.h"
#include "undo/kznodecommands.h"
#include "undo/kzprimitivecommands.h"
#include "undo/kzselectcommands.h"
#include "undo/kzshadercommands.h"
#include "undo/kztagcommands.h"
#include "undo/kzundomacro.h"
#include "undo/kzvaluecommand.h"
#include "undo/kzvertexcommands.h"

#include <QListWidget>
#include <QUndoStack>

#include <functional>
#include <memory>

using namespace kzscene;

namespace {

// One value command kind set up on a fresh document: make() builds a command that writes a new
// value, read() shows the target's value as text.
struct ValueCase
{
    // The undo text the pushed command must carry, compared letter for letter with what the stack
    // reports.
    QString text;
    // Runs at the moment of the push and not during setup, because several makers write the new
    // value live while building the command. It may run twice, and a maker that looks up the old
    // value itself then finds the value written by the first run.
    std::function<QUndoCommand *()> make;
    // Must leave the target alone, since it is called between the steps of the test. Its text has
    // to cover whatever the command changes that the test should notice: a field left out of it
    // can go wrong on undo without failing the case.
    std::function<QString()> read;
    // The same edit made again is a step that changes nothing (false for adding and removing,
    // whose second command would be a different edit).
    bool repeatable = true;
    // What the case needs alive while it runs (a panel that parents material tiles).
    std::shared_ptr<QObject> keep = nullptr;
};

// Widens each float to double for arg(). The chained arg() calls fill the markers in order, so the
// vector (1, 2, 3) reads as "1 2 3".
QString vecText(const zvm::Vector3 &v)
{
    return QStringLiteral("%1 %2 %3").arg(double(v.x)).arg(double(v.y)).arg(double(v.z));
}

using CaseMaker = ValueCase (*)(Document &);

// Hands the node back with its own type, so that a case can create it, add it to the project and
// keep a typed pointer in a single expression.
template <typename Node>
Node *addToProject(Document &doc, Node *node)
{
    doc.project()->addNode(node);
    return node;
}

// Builds a mesh with one face and a morph tag holding the morphs A and B. The morphs are appended
// to the caller's list, so a list that is empty beforehand has A at index 0 and B at index 1. The
// mesh is passed back through meshOut, which must not be null.
KZTagMorph *morphTag(Document &doc, KZMeshNode **meshOut, QList<KZMorph *> *morphs)
{
    KZMeshNode *mesh = doc.addMesh();
    // The vertices run along x while y alternates between 0 and 1: (0,0), (1,1), (2,0), (3,1).
    for (int i = 0; i < 4; ++i)
        mesh->appendVertex(zvm::Vector3(float(i), float(i % 2), 0));
    kzmesh::addFace(*mesh, {0, 1, 2, 3});
    auto *tag = new KZTagMorph;
    mesh->appendTag(tag);
    for (const char *name : {"A", "B"}) {
        auto *morph = new KZMorph;
        morph->setName(QString::fromLatin1(name));
        // Adding through a command leaves two steps on the undo stack before the case starts. The
        // test therefore takes its step and change counts after the setup and checks differences,
        // not absolute numbers.
        doc.solution()->pushCommand(new addMorphCommand(mesh, tag, morph));
        morphs->append(morph);
    }
    *meshOut = mesh;
    return tag;
}

// One quad (vertices 0 1 3 2 counter-clockwise) with its edges.
KZMeshNode *quadMesh(Document &doc)
{
    KZMeshNode *mesh = doc.addMesh();
    kzmesh::addGrid(mesh, 1, 0.0f, 0.0f);
    // The edge cases look up the edge between vertices 0 and 1 with findEdge() and use the result
    // directly, so the edges have to exist before a case runs.
    mesh->rebuildEdges();
    return mesh;
}

// Reduces one bit to "0" or "1", so that other flags in the same word cannot affect the
// comparison. With flags 6 and bit 4, 6 & 4 is 4, which is not zero, and the text is "1"; with bit
// 1 it is "0".
QString flagText(int flags, int bit)
{
    return QString::number((flags & bit) != 0);
}

// A bone of a fresh skeleton, with its container.
KZBone *boneOfRig(Document &doc, KZBoneContainer **container)
{
    // The Rig is a local helper that is gone when this function returns, while the bone and its
    // container are used for the rest of the case. Both therefore have to outlive it.
    kzrig::Rig rig(doc);
    KZBone *bone = rig.add(QStringLiteral("arm"));
    *container = rig.container;
    return bone;
}

// A 2 x 2 grid with a normal tag, its edges and face records built.
KZTagNormal *normalGrid(Document &doc, KZMeshNode **meshOut)
{
    KZMeshNode *mesh = doc.addMesh();
    // The grid is a temporary source that is freed on return. Its positions and face indices are
    // carried over to a mesh of the document, which must not keep pointers into it.
    std::unique_ptr<KZMeshNode> grid = kzmesh::grid(2);
    for (int v = 0; v < grid->vertexCount(); ++v)
        mesh->appendVertex(grid->vertexPosition(v));
    for (int f = 0; f < grid->faceCount(); ++f)
        mesh->appendFace(4, grid->faceAt(f)->vertexIndices);
    auto *tag = new KZTagNormal;
    mesh->appendTag(tag);
    // Marking and updating come after the tag is on the mesh, so that the update sees the tag too.
    // The editNormal case dereferences the tag's record of face 1, which has to exist by then.
    mesh->setDirty(KZMeshNode::DirtyAll);
    kzmesh::updated(mesh);
    *meshOut = mesh;
    return tag;
}

// A modifier of the given kind on a fresh mesh.
template <typename Node>
Node *modifierOn(Document &doc)
{
    return doc.insert(doc.addMesh(), new Node);
}

// A parameter edit as the panels make it: the new record written live, the command given the one
// before.
template <typename Command, typename Node, typename Change>
ValueCase paramCase(Document &doc, const char *text, Change change,
                    std::function<QString(const Node *)> read)
{
    // The caller names Command and Node, while Change is deduced. Because Node is given
    // explicitly, a plain lambda can be passed for read and converts to the std::function; if Node
    // had to be deduced from that argument, the call would not compile.
    Node *node = modifierOn<Node>(doc);
    // The closures capture by value because they run after this function has returned, when its
    // parameters are gone.
    return ValueCase{QString::fromLatin1(text),
                     [node, change] {
                         // A copy, even if param() hands out a reference, so the write below
                         // cannot change it. On a repeated run it already equals the edited
                         // record: with sectors set to 6 by the first run, the second command goes
                         // from 6 to 6.
                         const auto previous = node->param();
                         // Starts from the full old record, so the change touches the field it
                         // names and the others carry over. Plain auto drops the const, which
                         // leaves the copy writable.
                         auto edited = previous;
                         change(edited);
                         // Has to happen before the command is built: the command is given the
                         // node and the old record, so the new values can come from nowhere but
                         // the node.
                         node->applyParam(edited);
                         return new Command(node, previous);
                     },
                     [node, read] { return read(node); }};
}

// A material or texture tile's presence: whether the node is in the scene.
ValueCase shownCase(Document &doc, bool texture, bool adds)
{
    // Held by a shared pointer because the tiles made below are parented to this widget, and the
    // case goes on using their nodes after this function returns.
    auto panel = std::make_shared<QWidget>();
    // The two helpers return different pointer types, so one branch is cast to the common base to
    // give the conditional a single type.
    KZContainerNode *node = texture ? static_cast<KZContainerNode *>(addTexture(doc, *panel, QStringLiteral("T")))
                                    : addMaterial(doc, *panel, QStringLiteral("M"));
    // An add command needs a node that is out of the scene, so the node is first deleted through a
    // command of its own. The text then goes from "0" to "1" on the push and back to "0" on undo;
    // for a deletion it runs the other way round. The extra step is pushed before the test notes
    // its counts.
    if (adds)
        doc.solution()->pushCommand(texture ? static_cast<QUndoCommand *>(new deleteTextureNodeCommand(
                                                  static_cast<KZTextureNode *>(node)))
                                            : new deleteShaderNodeCommand(static_cast<KZShaderNode *>(node)));
    // Text and maker stay empty here and are filled in by the branches below, which know the
    // concrete node type. The reader needs no more than the base type.
    ValueCase c{QString(), nullptr, [node] { return QString::number(!node->isDeleted()); }};
    if (texture) {
        auto *t = static_cast<KZTextureNode *>(node);
        c.text = adds ? QStringLiteral("Add TextureNode") : QStringLiteral("Delete TextureNode");
        // The return type is spelled out because the two returns yield different pointer types,
        // from which a lambda cannot deduce one.
        c.make = [t, adds]() -> QUndoCommand * {
            if (adds)
                return new addTextureNodeCommand(t);
            return new deleteTextureNodeCommand(t);
        };
    } else {
        auto *m = static_cast<KZShaderNode *>(node);
        c.text = adds ? QStringLiteral("Add ShaderNode") : QStringLiteral("Delete ShaderNode");
        c.make = [m, adds]() -> QUndoCommand * {
            if (adds)
                return new addShaderNodeCommand(m);
            return new deleteShaderNodeCommand(m);
        };
    }
    c.repeatable = false;
    // The copy in the case takes over the panel's lifetime. The test declares its case after the
    // document, so the panel, with the tiles parented to it, is destroyed before the document.
    c.keep = panel;
    return c;
}

// The table of value command kinds, where an entry holds the row name and the maker that prepares
// the case. The data function and the test both index this same list, so a row number means the
// same maker in both. To cover a further kind, add an entry whose new value differs from the
// initial one; if making the edit twice would be a different edit, clear repeatable as well.
const QList<QPair<const char *, CaseMaker>> &valueCases()
{
    // Built on the first call and kept from then on, so the returned reference stays valid. The
    // makers capture nothing, which is what lets the lambdas convert to plain function pointers.
    static const QList<QPair<const char *, CaseMaker>> cases = {
        {"setVisible",
         [](Document &doc) {
             KZNullNode *node = doc.addNull();
             // Worked out once during setup as the opposite of the current state. That way the
             // push changes something whatever the default is, and a repeated command writes the
             // same value. Computed inside the maker, it would flip the node back on the second
             // run and the repeat check would fail.
             const bool shown = !node->isVisible();
             return ValueCase{QStringLiteral("Set Visible"),
                              [node, shown] { return new setVisibleCommand(node, shown); },
                              [node] { return QString::number(node->isVisible()); }};
         }},
        {"setLocked",
         [](Document &doc) {
             KZNullNode *node = doc.addNull();
             // Relies on a fresh node being unlocked; on a locked one the push would change
             // nothing and the test would stop at its check that the text differs.
             return ValueCase{QStringLiteral("Set Lock"), [node] { return new setLockedCommand(node, true); },
                              [node] { return QString::number(node->isLocked()); }};
         }},
        {"setBoolBool",
         [](Document &doc) {
             auto *node = addToProject(doc, new KZBoolNodeContainer);
             const bool value = !node->data();
             return ValueCase{QStringLiteral("Set Bool"), [node, value] { return new setBoolBoolCommand(node, value); },
                              [node] { return QString::number(node->data()); }};
         }},
        {"setIntInt",
         [](Document &doc) {
             auto *node = addToProject(doc, new KZIntNodeContainer);
             return ValueCase{QStringLiteral("Set Int"), [node] { return new setIntIntCommand(node, 7); },
                              [node] { return QString::number(node->data()); }};
         }},
        {"setFloatFloat",
         [](Document &doc) {
             auto *node = addToProject(doc, new KZFloatNodeContainer);
             return ValueCase{QStringLiteral("Set Float"), [node] { return new setFloatFloatCommand(node, 2.5f); },
                              [node] { return QString::number(double(node->data())); }};
         }},
        {"renameNode",
         [](Document &doc) {
             // The reader joins the node's name with column 0 of its item by a slash, so undo has
             // to give back the stored name and the displayed label alike.
             KZNullNode *node = doc.addNull();
             return ValueCase{QStringLiteral("Rename Node"),
                              [node] { return new renameNodeCommand(node, QStringLiteral("Renamed")); },
                              [node] { return node->name() + QLatin1Char('/') + node->item()->text(0); }};
         }},
        {"renameKZPNode",
         [](Document &doc) {
             KZProject *project = doc.project();
             // The value under test is the project's comment, although the step is called Rename
             // Node. It is set to a known text directly, so there is a definite old value for undo
             // to bring back.
             project->setComment(QStringLiteral("old"));
             return ValueCase{QStringLiteral("Rename Node"),
                              [project] { return new renameKZPNodeCommand(project, QStringLiteral("new"), 1); },
                              [project] { return project->comment(); }};
         }},
        {"reinfoNode",
         [](Document &doc) {
             KZProject *project = doc.project();
             return ValueCase{QStringLiteral("Edit Info"),
                              [project] { return new reinfoNodeCommand(project, QStringLiteral("about")); },
                              [project] { return project->information(); }};
         }},
        {"editSRT",
         [](Document &doc) {
             KZNullNode *node = doc.addNull();
             return ValueCase{QStringLiteral("Edit SRT"),
                              [node] {
                                  // Copies the current transform and replaces the translation, so
                                  // scale and rotation are equal in the old and the new transform
                                  // handed to the command. Both are read when the command is made,
                                  // so in the repeated command they are identical.
                                  KZTransformSRT moved = node->localSRT();
                                  moved.translation = zvm::Vector3(1, 2, 3);
                                  return new editSRTCommand(node, node->localSRT(), moved);
                              },
                              [node] { return vecText(node->localSRT().translation); }};
         }},
        {"editPrimCube",
         [](Document &doc) {
             auto *cube = addToProject(doc, new KZPrimCubeNode);
             return ValueCase{QStringLiteral("Edit Cube"),
                              [cube] { return new editPrimCubeCommand(cube, zvm::Vector3(10, 20, 30)); },
                              [cube] { return vecText(cube->size()); }};
         }},
        {"editPrimPlane",
         [](Document &doc) {
             auto *plane = addToProject(doc, new KZPrimPlaneNode);
             return ValueCase{QStringLiteral("Edit Plane"),
                              [plane] { return new editPrimPlaneCommand(plane, zvm::Vector2(3, 4), 2, 5); },
                              [plane] {
                                  // The four values share one text, so undo has to restore the
                                  // sizes and the divisions together: a single value left behind
                                  // would make the text differ from the one noted at the start.
                                  // The cylinder, sphere and torus cases work the same way.
                                  return QStringLiteral("%1 %2 %3 %4")
                                      .arg(double(plane->size().x))
                                      .arg(double(plane->size().y))
                                      .arg(plane->uDivisions())
                                      .arg(plane->vDivisions());
                              }};
         }},
        {"editPrimCylinder",
         [](Document &doc) {
             auto *cylinder = addToProject(doc, new KZPrimCylinderNode);
             return ValueCase{QStringLiteral("Edit Cylinder"),
                              [cylinder] { return new editPrimCylinderCommand(cylinder, 3.0f, 2.0f, 4, 9); },
                              [cylinder] {
                                  return QStringLiteral("%1 %2 %3 %4")
                                      .arg(double(cylinder->height()))
                                      .arg(double(cylinder->radius()))
                                      .arg(cylinder->rows())
                                      .arg(cylinder->columns());
                              }};
         }},
        {"editPrimSphere",
         [](Document &doc) {
             auto *sphere = addToProject(doc, new KZPrimSphereNode);
             return ValueCase{QStringLiteral("Edit Sphere"),
                              [sphere] { return new editPrimSphereCommand(sphere, 3.0f, 6, 9); },
                              [sphere] {
                                  return QStringLiteral("%1 %2 %3")
                                      .arg(double(sphere->radius()))
                                      .arg(sphere->rows())
                                      .arg(sphere->columns());
                              }};
         }},
        {"editPrimTorus",
         [](Document &doc) {
             auto *torus = addToProject(doc, new KZPrimTorusNode);
             return ValueCase{QStringLiteral("Edit Torus"),
                              [torus] { return new editPrimTorusCommand(torus, 5.0f, 1.5f, 7, 9); },
                              [torus] {
                                  return QStringLiteral("%1 %2 %3 %4")
                                      .arg(double(torus->radius()))
                                      .arg(double(torus->tubeRadius()))
                                      .arg(torus->rings())
                                      .arg(torus->tubeRings());
                              }};
         }},
        {"primAssignShader",
         [](Document &doc) {
             // The case itself creates no material; what it follows is the index stored in the
             // cube, which goes to 3 and back.
             auto *cube = addToProject(doc, new KZPrimCubeNode);
             return ValueCase{QStringLiteral("Assign Shader"),
                              [cube] { return new primAssignShaderCommand(cube, 3); },
                              [cube] { return QString::number(cube->shaderIndex()); }};
         }},
        {"renameTag",
         [](Document &doc) {
             KZMeshNode *mesh = doc.addMesh();
             auto *tag = new KZTagText;
             tag->setName(QStringLiteral("old"));
             mesh->appendTag(tag);
             return ValueCase{QStringLiteral("Rename Tag"),
                              [mesh, tag] { return new renameTagCommand(mesh, tag, QStringLiteral("new")); },
                              [tag] { return tag->name(); }};
         }},
        {"editTagText",
         [](Document &doc) {
             KZMeshNode *mesh = doc.addMesh();
             auto *tag = new KZTagText;
             tag->setText(QStringLiteral("old"));
             mesh->appendTag(tag);
             return ValueCase{QStringLiteral("Edit Tag"),
                              [mesh, tag] { return new editTagTextCommand(mesh, tag, QStringLiteral("new")); },
                              [tag] { return tag->text(); }};
         }},
        {"editTagGroup",
         [](Document &doc) {
             KZMeshNode *mesh = doc.addMesh();
             auto *tag = new KZTagGroup;
             mesh->appendTag(tag);
             return ValueCase{QStringLiteral("Edit Group"),
                              [mesh, tag] { return new editTagGroupCommand(mesh, tag, 3); },
                              [tag] { return QString::number(tag->group()); }};
         }},
        {"moveTag",
         [](Document &doc) {
             KZMeshNode *mesh = doc.addMesh();
             for (const char *name : {"A", "B", "C"}) {
                 auto *tag = new KZTagText;
                 tag->setName(QString::fromLatin1(name));
                 mesh->appendTag(tag);
             }
             // Looked up during setup and captured. Taking first() inside the maker would pick a
             // different tag once the first push has changed the order, and the repeated command
             // would be another edit.
             KZTagBase *first = mesh->tags().first();
             return ValueCase{QStringLiteral("Move Tag"),
                              [mesh, first] { return new moveTagCommand(mesh, first, 2); },
                              [mesh] {
                                  // The names in list order make the move visible, since the
                                  // number of tags stays at three throughout.
                                  QStringList names;
                                  for (const KZTagBase *tag : mesh->tags())
                                      names << tag->name();
                                  return names.join(QLatin1Char(' '));
                              }};
         }},
        {"editMorphValue",
         [](Document &doc) {
             KZMeshNode *mesh = nullptr;
             QList<KZMorph *> morphs;
             morphTag(doc, &mesh, &morphs);
             // Morph A. The maker reads its value at the time of the call, so the first command
             // goes from the initial value to 0.5 and the repeated one from 0.5 to 0.5; undoing
             // the repeat must therefore still read 0.5.
             KZMorph *morph = morphs.first();
             return ValueCase{QStringLiteral("Edit MorphNode"),
                              [mesh, morph] { return new editMorphValueCommand(mesh, morph, morph->value(), 0.5f); },
                              [morph] { return QString::number(double(morph->value())); }};
         }},
        {"editMorphType",
         [](Document &doc) {
             KZMeshNode *mesh = nullptr;
             QList<KZMorph *> morphs;
             morphTag(doc, &mesh, &morphs);
             // What the type command changes is read back through the morph's panelNumber().
             KZMorph *morph = morphs.first();
             return ValueCase{QStringLiteral("Edit MorphNode"),
                              [mesh, morph] { return new editMorphTypeCommand(mesh, morph, 3); },
                              [morph] { return QString::number(morph->panelNumber()); }};
         }},
        {"editMorphData",
         [](Document &doc) {
             KZMeshNode *mesh = nullptr;
             QList<KZMorph *> morphs;
             morphTag(doc, &mesh, &morphs);
             KZMorph *morph = morphs.first();
             return ValueCase{QStringLiteral("Edit MorphNode"),
                              [mesh, morph] {
                                  KZMorphOffset offset;
                                  offset.index = 2;
                                  offset.length = 1.0f;
                                  offset.direction = zvm::Vector3(0, 0, 1);
                                  return new editMorphDataCommand(mesh, morph, {offset});
                              },
                              [morph] {
                                  // The text consists of the indices of the offsets, so a morph
                                  // holding the single offset built above reads as "2".
                                  QStringList parts;
                                  for (const KZMorphOffset &o : morph->offsets())
                                      parts << QString::number(o.index);
                                  return parts.join(QLatin1Char(' '));
                              }};
         }},
        {"reorderMorph",
         [](Document &doc) {
             KZMeshNode *mesh = nullptr;
             QList<KZMorph *> morphs;
             KZTagMorph *tag = morphTag(doc, &mesh, &morphs);
             return ValueCase{QStringLiteral("Reorder MorphNode"),
                              [mesh, tag, morphs] {
                                  // Gives the wanted order as a full list, B before A, and not as
                                  // a relative move. The captured list keeps its setup order, so a
                                  // repeated run asks for the same order again and changes
                                  // nothing.
                                  return new reorderMorphCommand(mesh, tag, {morphs.at(1), morphs.at(0)});
                              },
                              [tag] {
                                  QStringList names;
                                  for (const KZMorph *morph : tag->morphs())
                                      names << morph->name();
                                  return names.join(QLatin1Char(' '));
                              }};
         }},
        {"setSelectVertex",
         [](Document &doc) {
             KZMeshNode *mesh = quadMesh(doc);
             return ValueCase{QStringLiteral("Select Vertex"),
                              [mesh] { return new setSelectVertexCommand(mesh, 0, true); },
                              [mesh] { return flagText(mesh->vertexAt(0)->flags, KZVertex::Selected); }};
         }},
        {"setSelectEdge",
         [](Document &doc) {
             // The edge is looked up by its end vertices on each use instead of being held as a
             // pointer, so the case does not depend on the edge record staying at one address.
             KZMeshNode *mesh = quadMesh(doc);
             return ValueCase{QStringLiteral("Select Edge"),
                              [mesh] { return new setSelectEdgeCommand(mesh, mesh->findEdge(0, 1), true); },
                              [mesh] { return flagText(mesh->findEdge(0, 1)->flags, KZEdge::Selected); }};
         }},
        {"setSelectFace",
         [](Document &doc) {
             KZMeshNode *mesh = quadMesh(doc);
             return ValueCase{QStringLiteral("Select Face"),
                              [mesh] { return new setSelectFaceCommand(mesh, 0, true); },
                              [mesh] { return flagText(mesh->faceAt(0)->flags, KZFace::Selected); }};
         }},
        {"setHideFace",
         [](Document &doc) {
             KZMeshNode *mesh = quadMesh(doc);
             return ValueCase{QStringLiteral("Hide Face"),
                              [mesh] { return new setHideFaceCommand(mesh, 0, true); },
                              [mesh] { return flagText(mesh->faceAt(0)->flags, KZFace::Hidden); }};
         }},
        {"setSelectUV",
         [](Document &doc) {
             KZMeshNode *mesh = quadMesh(doc);
             return ValueCase{QStringLiteral("Set Select UV"),
                              [mesh] { return new setSelectUVCommand(mesh, 0, 1, true); },
                              [mesh] { return flagText(mesh->faceAt(0)->cornerFlags[1], KZFace::CornerSelected); }};
         }},
        {"setLockUV",
         [](Document &doc) {
             // Selection and pinning are kept in the same cornerFlags entry under different bits,
             // so this case and the one before it differ in the bit they mask, here for corner 1
             // of face 0.
             KZMeshNode *mesh = quadMesh(doc);
             return ValueCase{QStringLiteral("Set Pinned UV"),
                              [mesh] { return new setLockUVCommand(mesh, 0, 1, true); },
                              [mesh] { return flagText(mesh->faceAt(0)->cornerFlags[1], KZFace::CornerLocked); }};
         }},
        {"setEdgeWeight",
         [](Document &doc) {
             KZMeshNode *mesh = quadMesh(doc);
             return ValueCase{QStringLiteral("Set Edge Weight"),
                              [mesh] {
                                  // The old weight is read from the mesh when the command is made.
                                  // In the repeated command it is already 0.5, so undoing that one
                                  // leaves the weight at 0.5 and the next undo brings back the
                                  // initial weight.
                                  KZEdge *edge = mesh->findEdge(0, 1);
                                  return new setEdgeWeightCommand(mesh, edge, mesh->edgeWeight(edge), 0.5f);
                              },
                              [mesh] { return QString::number(double(mesh->edgeWeight(mesh->findEdge(0, 1)))); }};
         }},
        {"moveVertex",
         [](Document &doc) {
             KZMeshNode *mesh = quadMesh(doc);
             return ValueCase{QStringLiteral("Move Vertex"),
                              [mesh] {
                                  return new moveVertexCommand(mesh, 1, mesh->vertexPosition(1), zvm::Vector3(5, 6, 7));
                              },
                              [mesh] { return vecText(mesh->vertexPosition(1)); }};
         }},
        {"setVertexWeight",
         [](Document &doc) {
             KZMeshNode *mesh = quadMesh(doc);
             return ValueCase{QStringLiteral("Set Vertex Weight"),
                              [mesh] { return new setVertexWeightCommand(mesh, 1, mesh->vertexAt(1)->weight, 0.5f); },
                              [mesh] { return QString::number(double(mesh->vertexAt(1)->weight)); }};
         }},
        {"editFaceShader",
         [](Document &doc) {
             KZMeshNode *mesh = quadMesh(doc);
             return ValueCase{QStringLiteral("Edit Face Shader"),
                              [mesh] { return new editFaceShaderCommand(mesh, 0, 2); },
                              [mesh] { return QString::number(mesh->faceAt(0)->shaderIndex); }};
         }},
        {"editFaceUV",
         [](Document &doc) {
             KZMeshNode *mesh = quadMesh(doc);
             return ValueCase{QStringLiteral("Edit Face UV"),
                              [mesh] { return new editFaceUVCommand(mesh, 0, 1, zvm::Vector2(0.25f, 0.75f)); },
                              [mesh] {
                                  // 0.25 and 0.75 are exact in binary floating point, so the text
                                  // shows them without rounding.
                                  const zvm::Vector2 uv = mesh->faceAt(0)->uvs[1];
                                  return QStringLiteral("%1 %2").arg(double(uv.x)).arg(double(uv.y));
                              }};
         }},
        {"setFaceShaderList",
         [](Document &doc) {
             // The list has a single entry because the mesh has a single face. The step text is
             // written without spaces here and has to match exactly.
             KZMeshNode *mesh = quadMesh(doc);
             return ValueCase{QStringLiteral("SetShaderIndexList"),
                              [mesh] { return new setFaceShaderListCommand(mesh, {4}); },
                              [mesh] { return QString::number(mesh->faceAt(0)->shaderIndex); }};
         }},
        {"editMeshNode",
         [](Document &doc) {
             KZMeshNode *mesh = quadMesh(doc);
             return ValueCase{QStringLiteral("Edit MeshNode"),
                              [mesh] {
                                  // The panel writes the angle live, then pushes the angle it had.
                                  const float previous = mesh->smoothAngle();
                                  // The command is handed the old angle and no new one, so 33 must
                                  // be in the mesh before it is built. On the repeated run the old
                                  // angle is itself 33.
                                  mesh->setSmoothAngle(33.0f);
                                  return new editMeshNodeCommand(mesh, previous);
                              },
                              [mesh] { return QString::number(double(mesh->smoothAngle())); }};
         }},
        {"addMorph",
         [](Document &doc) {
             KZMeshNode *mesh = nullptr;
             QList<KZMorph *> morphs;
             KZTagMorph *tag = morphTag(doc, &mesh, &morphs);
             auto *morph = new KZMorph;
             // Marked as deleted before the push, so that the text goes from "1" to "0" when the
             // command brings the morph in, and back to "1" on undo.
             morph->setDeleted(true);
             ValueCase c{QStringLiteral("Add MorphNode"),
                         [mesh, tag, morph] { return new addMorphCommand(mesh, tag, morph); },
                         [morph] { return QString::number(morph->isDeleted()); }};
             c.repeatable = false;
             return c;
         }},
        {"removeMorph",
         [](Document &doc) {
             KZMeshNode *mesh = nullptr;
             QList<KZMorph *> morphs;
             KZTagMorph *tag = morphTag(doc, &mesh, &morphs);
             // Morph A was added by a command during setup, so it starts out present: the text
             // goes from "0" to "1" on removal.
             KZMorph *morph = morphs.first();
             ValueCase c{QStringLiteral("Remove MorphNode"),
                         [mesh, tag, morph] { return new removeMorphCommand(mesh, tag, morph); },
                         [morph] { return QString::number(morph->isDeleted()); }};
             c.repeatable = false;
             return c;
         }},
        {"addTag",
         [](Document &doc) {
             KZMeshNode *mesh = doc.addMesh();
             auto *tag = new KZTagText;
             // The tag is placed in the mesh's list but marked as deleted, the state from which
             // the add command has to bring it back. Its presence is read from that mark, not from
             // its place in the list.
             tag->setDeleted(true);
             mesh->appendTag(tag);
             ValueCase c{QStringLiteral("Add Tag"), [mesh, tag] { return new addTagCommand(mesh, tag); },
                         [tag] { return QString::number(tag->isDeleted()); }};
             c.repeatable = false;
             return c;
         }},
        {"deleteTag",
         [](Document &doc) {
             KZMeshNode *mesh = doc.addMesh();
             auto *tag = new KZTagText;
             mesh->appendTag(tag);
             ValueCase c{QStringLiteral("Delete Tag"), [mesh, tag] { return new deleteTagCommand(mesh, tag); },
                         [tag] { return QString::number(tag->isDeleted()); }};
             c.repeatable = false;
             return c;
         }},
        {"addBoneKey",
         [](Document &doc) {
             kzrig::Rig rig(doc);
             rig.add(QStringLiteral("arm"));
             KZBoneContainer *container = rig.container;
             KZBoneKey key;
             key.name = QStringLiteral("arm");
             key.frameno = 3;
             key.position = zvm::Vector3(2.0f, 0.0f, 0.0f);
             return ValueCase{QStringLiteral("Edit BoneKey"),
                              [container, key] { return new addBoneKeyCommand(container, key); },
                              [container, key] {
                                  KZBoneAnimation *store = container->animation();
                                  // A missing key reads as an empty text and a present one as its
                                  // position, "2 0 0", so one text covers both presence and value.
                                  // The edit is repeatable, which asks more of the second command:
                                  // its undo has to leave the key that was there before it and not
                                  // take the key away.
                                  return store->hasKey(key) ? vecText(store->key(key).position) : QString();
                              }};
         }},
        {"removeBoneKey",
         [](Document &doc) {
             kzrig::Rig rig(doc);
             rig.add(QStringLiteral("arm"));
             KZBoneContainer *container = rig.container;
             KZBoneKey key;
             key.name = QStringLiteral("arm");
             key.frameno = 3;
             key.position = zvm::Vector3(2.0f, 0.0f, 0.0f);
             // Put straight into the store, without an undo step. The repeated command then
             // removes a key that is already gone, and its undo must not bring the key back; that
             // is left to the undo of the first command.
             container->animation()->addKey(key);
             return ValueCase{QStringLiteral("Remove BoneKey"),
                              [container, key] { return new removeBoneKeyCommand(container, key); },
                              [container, key] { return QString::number(container->animation()->hasKey(key)); }};
         }},
        {"addTagBoneContainer",
         [](Document &doc) {
             kzrig::Rig rig(doc);
             KZBoneContainer *container = rig.container;
             KZBone *bone = rig.add(QStringLiteral("arm"));
             auto *tag = new KZTagText;
             // Same preparation as for a tag on a mesh: listed on the bone but marked as deleted,
             // so that adding it has a visible effect.
             tag->setDeleted(true);
             bone->appendTag(tag);
             ValueCase c{QStringLiteral("Add Tag"),
                         [container, bone, tag] { return new addTagBoneContainerCommand(container, bone, tag); },
                         [tag] { return QString::number(tag->isDeleted()); }};
             c.repeatable = false;
             return c;
         }},
        {"deleteTagBoneContainer",
         [](Document &doc) {
             kzrig::Rig rig(doc);
             KZBoneContainer *container = rig.container;
             KZBone *bone = rig.add(QStringLiteral("arm"));
             auto *tag = rig.addTag(bone, new KZTagText);
             ValueCase c{QStringLiteral("Delete Tag"),
                         [container, bone, tag] { return new deleteTagBoneContainerCommand(container, bone, tag); },
                         [tag] { return QString::number(tag->isDeleted()); }};
             c.repeatable = false;
             return c;
         }},
        {"selectBone",
         [](Document &doc) {
             KZBoneContainer *container = nullptr;
             KZBone *bone = boneOfRig(doc, &container);
             return ValueCase{QStringLiteral("Select Bone"),
                              [container, bone] { return new selectBoneCommand(container, bone, true, 2); },
                              [bone] {
                                  // Masks the low three bits of partFlags, as 7 is 111 in binary:
                                  // a value of 10 would read as 2. Higher bits stay out of the
                                  // comparison, while the selection state is shown next to them.
                                  return QStringLiteral("%1 %2").arg(bone->isSelected()).arg(bone->partFlags & 7);
                              }};
         }},
        {"selectCtrlChild",
         [](Document &doc) {
             KZBoneContainer *container = nullptr;
             KZBone *bone = boneOfRig(doc, &container);
             // Fixed during setup as the opposite of whatever state the new bone is in, so the
             // case holds for either default.
             const bool selected = !bone->isSelected();
             return ValueCase{QStringLiteral("Select Bone"),
                              [container, bone, selected] { return new selectCtrlChildCommand(container, bone, selected); },
                              [bone] { return QString::number(bone->isSelected()); }};
         }},
        {"showCtrlChild",
         [](Document &doc) {
             KZBoneContainer *container = nullptr;
             KZBone *bone = boneOfRig(doc, &container);
             const bool shown = !bone->isVisible();
             return ValueCase{QStringLiteral("Show Bone"),
                              [container, bone, shown] { return new showCtrlChildCommand(container, bone, shown); },
                              [bone] { return QString::number(bone->isVisible()); }};
         }},
        {"setCtrlParent",
         [](Document &doc) {
             kzrig::Rig rig(doc);
             KZBone *parent = rig.add(QStringLiteral("parent"));
             KZBone *child = rig.add(QStringLiteral("child"));
             KZBoneContainer *container = rig.container;
             return ValueCase{QStringLiteral("Set Parent"),
                              [container, child, parent] { return new setCtrlParentCommand(container, child, parent); },
                              [child, parent] {
                                  // Reads the link from both ends, the child's parent pointer and
                                  // the number of the parent's children. An undo that reset one
                                  // end and forgot the other would give a text that differs from
                                  // the first one.
                                  return QStringLiteral("%1 %2")
                                      .arg(child->ctrlParent() == parent)
                                      .arg(parent->ctrlChildren().size());
                              }};
         }},
        {"editBoneGeometry",
         [](Document &doc) {
             KZBoneContainer *container = nullptr;
             KZBone *bone = boneOfRig(doc, &container);
             return ValueCase{QStringLiteral("Edit Bone"),
                              [container, bone] {
                                  // Edited live first, as the bone tool does.
                                  const KZTransformSRT before{bone->scale, bone->rotation, bone->translation};
                                  // The old transform and the old length have to be copied ahead
                                  // of the two writes below. They are the values the command is
                                  // given, so taking them later would make undo bring back the new
                                  // geometry.
                                  const float lengthBefore = bone->lengthScale;
                                  bone->translation = zvm::Vector3(1, 2, 3);
                                  bone->lengthScale = 2.5f;
                                  return new editBoneGeometryCommand(container, bone, before, lengthBefore);
                              },
                              [bone] {
                                  return vecText(bone->translation) + QLatin1Char(' ')
                                         + QString::number(double(bone->lengthScale));
                              }};
         }},
        {"setFloatBone",
         [](Document &doc) {
             KZBoneContainer *container = nullptr;
             KZBone *bone = boneOfRig(doc, &container);
             const bool flag = !bone->floating;
             return ValueCase{QStringLiteral("Set Float"),
                              [container, bone, flag] { return new setFloatBoneCommand(container, bone, flag); },
                              [bone] { return QString::number(bone->floating); }};
         }},
        {"setMovableBone",
         [](Document &doc) {
             KZBoneContainer *container = nullptr;
             KZBone *bone = boneOfRig(doc, &container);
             const bool flag = !bone->movable;
             return ValueCase{QStringLiteral("Set Movable"),
                              [container, bone, flag] { return new setMovableBoneCommand(container, bone, flag); },
                              [bone] { return QString::number(bone->movable); }};
         }},
        {"editBoneViewType",
         [](Document &doc) {
             KZBoneContainer *container = nullptr;
             KZBone *bone = boneOfRig(doc, &container);
             return ValueCase{QStringLiteral("Edit Bone"),
                              [container, bone] {
                                  // Depends on a new bone having another view type than this one;
                                  // otherwise the push would change nothing.
                                  return new editBoneViewTypeCommand(container, bone, KZBone::ViewLine);
                              },
                              [bone] { return QString::number(bone->viewType()); }};
         }},
        {"editBoneLimitHPB",
         [](Document &doc) {
             KZBoneContainer *container = nullptr;
             KZBone *bone = boneOfRig(doc, &container);
             return ValueCase{QStringLiteral("Edit Bone"),
                              [container, bone] {
                                  KZBoneLimitHPB limit;
                                  limit.enabled = true;
                                  limit.limits[0] = 1.0f;
                                  return new editBoneLimitHPBCommand(container, bone, limit);
                              },
                              [bone] {
                                  return QStringLiteral("%1 %2")
                                      .arg(bone->limitHPB().enabled)
                                      .arg(double(bone->limitHPB().limits[0]));
                              }};
         }},
        {"modAnchorAddBone",
         [](Document &doc) {
             KZBoneContainer *container = nullptr;
             KZBone *bone = boneOfRig(doc, &container);
             auto *anchor = addToProject(doc, new KZModAnchorNode);
             // Adding a bone twice lists it twice: not a repeatable edit.
             return ValueCase{QStringLiteral("Edit Anchor"),
                              [anchor, container, bone] {
                                  // The push lengthens the anchor's list of bones, which is read
                                  // as its size, and undo has to return it to the size before.
                                  return new modAnchorAddBoneCommand(anchor, container, bone, true);
                              },
                              [anchor] { return QString::number(anchor->bones().size()); }, false};
         }},
        {"editModSym",
         [](Document &doc) {
             return paramCase<editModSymCommand, KZModSymNode>(
                 doc, "Edit SymNode", [](KZModSymParam &p) { p.margin = 0.25f; },
                 [](const KZModSymNode *n) { return QString::number(double(n->param().margin)); });
         }},
        {"editModSol",
         [](Document &doc) {
             return paramCase<editModSolCommand, KZModSolidNode>(
                 doc, "Edit SolidifyNode", [](KZModSolidParam &p) { p.thickness = 2.0f; },
                 [](const KZModSolidNode *n) { return QString::number(double(n->param().thickness)); });
         }},
        {"editModPipe",
         [](Document &doc) {
             return paramCase<editModPipeCommand, KZModPipeNode>(
                 doc, "Edit PipeNode", [](KZModPipeParam &p) { p.sectors = 6; },
                 [](const KZModPipeNode *n) { return QString::number(n->param().sectors); });
         }},
        {"editModCloner",
         [](Document &doc) {
             return paramCase<editModClonerCommand, KZModClonerNode>(
                 doc, "Edit ClonerNode", [](KZModClonerParam &p) { p.count = 7; },
                 [](const KZModClonerNode *n) { return QString::number(n->param().count); });
         }},
        {"editModSdv",
         [](Document &doc) {
             auto *node = modifierOn<KZModSdvNode>(doc);
             return ValueCase{QStringLiteral("Edit SdvNode"),
                              [node] {
                                  // Written out instead of using paramCase because the new level
                                  // goes in through setLevel() and not as a whole record through
                                  // applyParam(). The old state is still handed over as a full
                                  // record, copied before the write.
                                  const KZModSdvParam previous = node->param();
                                  node->setLevel(3);
                                  return new editModSdvCommand(node, previous);
                              },
                              [node] { return QString::number(node->level()); }};
         }},
        {"editModFFD",
         [](Document &doc) {
             auto *node = modifierOn<KZModFFDNode>(doc);
             return ValueCase{QStringLiteral("Edit FFDNode"),
                              [node] {
                                  // Unlike the modifier cases above, this one hands the command
                                  // the new record and writes nothing live. The node keeps its old
                                  // size until the push, so the command itself has to find the old
                                  // record and apply the new one.
                                  KZFFDParams param = node->param();
                                  param.sizeX = 80.0f;
                                  return new editModFFDCommand(node, param);
                              },
                              [node] { return QString::number(double(node->param().sizeX)); }};
         }},
        {"editTagRigidBody",
         [](Document &doc) {
             kzrig::Rig rig(doc);
             KZBone *bone = rig.add(QStringLiteral("arm"));
             KZTagRigidBody *body = rig.addTag(bone, new KZTagRigidBody);
             return ValueCase{QStringLiteral("Edit RigidBody"),
                              [bone, body] {
                                  // Copy first, write live, then hand over the copy: the command
                                  // is given the old record, and the new mass is already in the
                                  // tag. Swapping the first two steps would make the mass 2.5 the
                                  // value that undo restores.
                                  const KZRigidBodyData before = body->rigidBodyData();
                                  KZRigidBodyData after = before;
                                  after.mass = 2.5f;
                                  body->setRigidBodyData(after, true);
                                  return new editTagRigidBodyCommand(bone, body, before);
                              },
                              [body] { return QString::number(double(body->rigidBodyData().mass)); }};
         }},
        {"editTagJoint",
         [](Document &doc) {
             kzrig::Rig rig(doc);
             KZBone *bone = rig.add(QStringLiteral("arm"));
             // Serves as the body the joint is connected to. The reader compares the connection by
             // pointer with this tag, so undo must restore the earlier connection along with the
             // earlier limit.
             KZTagRigidBody *a = rig.addTag(bone, new KZTagRigidBody);
             KZTagJoint *joint = rig.addTag(bone, new KZTagJoint);
             return ValueCase{QStringLiteral("Edit Joint"),
                              [bone, joint, a] {
                                  const KZJointData before = joint->jointData();
                                  KZJointData after = before;
                                  after.connectionA = a;
                                  after.linearLimit[3] = 2.0f;
                                  joint->setJointData(after, true);
                                  return new editTagJointCommand(bone, joint, before);
                              },
                              [joint, a] {
                                  return QStringLiteral("%1 %2")
                                      .arg(joint->connectionA() == a)
                                      .arg(double(joint->jointData().linearLimit[3]));
                              }};
         }},
        {"editTagConstraint",
         [](Document &doc) {
             kzrig::Rig rig(doc);
             KZBone *bone = rig.add(QStringLiteral("eye"));
             // A second bone for the constraint to aim at. The text combines the link to it with
             // the constraint's value, so both must come back on undo.
             KZBone *target = rig.add(QStringLiteral("head"));
             KZTagConstraint *tag = rig.addTag(bone, new KZTagConstraint);
             return ValueCase{QStringLiteral("Edit Constraint"),
                              [bone, tag, target] {
                                  const KZConstraintData before = tag->constraintData();
                                  KZConstraintData after = before;
                                  after.targetBone = target;
                                  after.value = 0.5f;
                                  tag->setConstraintData(after);
                                  return new editTagConstraintCommand(bone, tag, before);
                              },
                              [tag, target] {
                                  return QStringLiteral("%1 %2").arg(tag->targetBone() == target).arg(double(tag->value()));
                              }};
         }},
        {"creaseNormal",
         [](Document &doc) {
             KZMeshNode *mesh = nullptr;
             KZTagNormal *tag = normalGrid(doc, &mesh);
             ValueCase c{QStringLiteral("Edit Normal"),
                         [mesh, tag] { return new creaseNormalCommand(mesh, tag, 4, 1, true); },
                         [tag] { return QString::number(tag->creaseEdges().size()); }};
             // A second mark of the same edge is a different edit (its undo takes the crease away).
             c.repeatable = false;
             return c;
         }},
        {"editNormal",
         [](Document &doc) {
             KZMeshNode *mesh = nullptr;
             KZTagNormal *tag = normalGrid(doc, &mesh);
             return ValueCase{QStringLiteral("Edit Normal"),
                              [mesh, tag] {
                                  // A separate copy, so changing its corner mode leaves the tag's
                                  // own record untouched. That matters on the last line of the
                                  // maker, where the record still in the tag is passed as the old
                                  // value.
                                  KZFaceNormalData after = *tag->faceNormal(1);
                                  after.cornerMode[0] = KZFaceNormalData::Fixed;
                                  return new editNormalCommand(mesh, tag, *tag->faceNormal(1), after);
                              },
                              [tag] { return QString::number(tag->faceNormal(1)->cornerMode[0]); }};
         }},
        {"renameDisplayNode",
         [](Document &doc) {
             auto *frame = new KZDisplayNode;
             frame->setName(QStringLiteral("Face"));
             doc.project()->addNodeOfKind(frame);
             // The frame is registered with the project first and then added through a command,
             // which leaves one step on the stack before the test counts.
             doc.solution()->pushCommand(new addDisplayNodeCommand(frame));
             return ValueCase{QStringLiteral("Rename DisplayNode"),
                              [frame] { return new renameDisplayNodeCommand(frame, QStringLiteral("Eyes")); },
                              [frame] { return frame->name(); }};
         }},
        {"moveDisplayNode",
         [](Document &doc) {
             for (const char *name : {"A", "B", "C"}) {
                 auto *frame = new KZDisplayNode;
                 frame->setName(QString::fromLatin1(name));
                 doc.project()->addNodeOfKind(frame);
                 doc.solution()->pushCommand(new addDisplayNodeCommand(frame));
             }
             // The closures run after this maker has returned, so they hold the document by
             // pointer. The test declares the document before the case, which makes the pointer
             // good for the whole life of the case.
             Document *d = &doc;
             // The frame list as a drag of its last item to the front leaves it.
             ValueCase c{QStringLiteral("Move DisplayNode"),
                         [d] {
                             QListWidget *list = d->solution()->host()->displayNodeList();
                             // takeItem() runs first and gives up the last item without deleting
                             // it, then insertItem() puts it at the front: a list A B C becomes C
                             // A B. The items are collected afterwards, in the new order.
                             list->insertItem(0, list->takeItem(list->count() - 1));
                             QList<QListWidgetItem *> items;
                             for (int i = 0; i < list->count(); ++i)
                                 items << list->item(i);
                             return new moveDisplayNodeCommand(d->project(), items);
                         },
                         [d] {
                             QStringList names;
                             for (const KZDisplayNode *frame : d->project()->displayNodes())
                                 names << frame->name();
                             return names.join(QLatin1Char(' '));
                         }};
             // A second run would drag once more and turn C A B into B C A, which is a new order
             // and not the same edit again.
             c.repeatable = false;
             return c;
         }},
        {"moveDisplayItem",
         [](Document &doc) {
             auto *frame = new KZDisplayNode;
             doc.project()->addNodeOfKind(frame);
             doc.solution()->pushCommand(new addDisplayNodeCommand(frame));
             QList<KZDisplayItem *> records;
             for (int i = 0; i < 3; ++i) {
                 records << new KZDisplayItem;
                 frame->addItem(records.last());
             }
             auto entries = std::make_shared<QListWidget>();
             QListWidget *list = entries.get();
             // The entry list after a drag of the last entry to the front.
             ValueCase c{QStringLiteral("Move DisplayItem"),
                         [frame, records, list] {
                             list->clear();
                             QList<QListWidgetItem *> items;
                             // The records in the order 2 0 1, as after dragging the last one to
                             // the front. The reader prints the setup positions of the frame's
                             // records, so the text starts as the setup order and changes with the
                             // move.
                             for (KZDisplayItem *record : {records.at(2), records.at(0), records.at(1)}) {
                                 auto *item = new QListWidgetItem(QStringLiteral("entry"), list);
                                 // The entries share one text, so the record's address stored
                                 // under the user role is what ties an entry to its record. It
                                 // passes through quintptr to turn the pointer into an integer
                                 // that fits the variant.
                                 item->setData(Qt::UserRole, QVariant::fromValue<quint64>(quint64(quintptr(record))));
                                 items << item;
                             }
                             return new moveDisplayItemCommand(frame, items);
                         },
                         [frame, records] {
                             QStringList order;
                             for (KZDisplayItem *record : frame->items())
                                 order << QString::number(records.indexOf(record));
                             return order.join(QLatin1Char(' '));
                         }};
             c.repeatable = false;
             // The closures hold the bare list pointer. Without this the widget would be destroyed
             // when the maker returns, and building the command would write into freed memory.
             c.keep = entries;
             return c;
         }},
        {"addShaderNode", [](Document &doc) { return shownCase(doc, false, true); }},
        {"deleteShaderNode", [](Document &doc) { return shownCase(doc, false, false); }},
        {"addTextureNode", [](Document &doc) { return shownCase(doc, true, true); }},
        {"deleteTextureNode", [](Document &doc) { return shownCase(doc, true, false); }},
        {"editShaderNode",
         [](Document &doc) {
             auto panel = std::make_shared<QWidget>();
             KZBasicShaderNode *material = addMaterial(doc, *panel, QStringLiteral("M"));
             ValueCase c{QStringLiteral("Edit BasicShaderNode"),
                         [material] {
                             // A scratch material that takes over the values of the real one and
                             // differs in its shininess. It lives on the stack of the maker and is
                             // gone before the command is pushed, so the command has to take the
                             // values out of it while it is being constructed.
                             KZBasicShaderNode values;
                             values.assignValues(*material);
                             values.shininess = 200;
                             return new editShaderNodeCommand(material, &values);
                         },
                         [material] { return QString::number(material->shininess); }};
             c.keep = panel;
             return c;
         }},
        {"editFaceTopology",
         [](Document &doc) {
             KZMeshNode *mesh = quadMesh(doc);
             return ValueCase{QStringLiteral("Edit Face Topology"),
                              [mesh] {
                                  // The quad 0 1 3 2 turned over.
                                  KZFace flipped;
                                  // Starts from the face's existing record, so that the vertex
                                  // order set below is the one difference between old and new.
                                  flipped.assign(*mesh->faceAt(0));
                                  // The winding 0 1 3 2 read backwards is 2 3 1 0; turned so that
                                  // it starts at vertex 0 again it becomes 0 2 3 1. The text
                                  // changes accordingly and must return to the first order on
                                  // undo.
                                  const qint32 order[4] = {0, 2, 3, 1};
                                  for (int c = 0; c < 4; ++c)
                                      flipped.vertexIndices[c] = order[c];
                                  return new editFaceTopologyCommand(mesh, 0, flipped);
                              },
                              [mesh] {
                                  const KZFace *face = mesh->faceAt(0);
                                  return QStringLiteral("%1 %2 %3 %4")
                                      .arg(face->vertexIndices[0])
                                      .arg(face->vertexIndices[1])
                                      .arg(face->vertexIndices[2])
                                      .arg(face->vertexIndices[3]);
                              }};
         }},
        {"editVertexTopology",
         [](Document &doc) {
             KZMeshNode *mesh = quadMesh(doc);
             return ValueCase{QStringLiteral("Edit Vertex Topology"),
                              [mesh] {
                                  KZVertex record;
                                  // The record begins as a copy of vertex 1 and gets a new
                                  // position and a new weight. Both are in the text, "4 5 6 0.5"
                                  // after the push, so undo has to restore the two together.
                                  record.assign(*mesh->vertexAt(1));
                                  record.position = zvm::Vector3(4, 5, 6);
                                  record.weight = 0.5f;
                                  return new editVertexTopologyCommand(mesh, 1, record);
                              },
                              [mesh] {
                                  return vecText(mesh->vertexAt(1)->position) + QLatin1Char(' ')
                                         + QString::number(double(mesh->vertexAt(1)->weight));
                              }};
         }},
    };
    return cases;
}

} // namespace

// The tests share no fixture: those that need a document build one on the stack and lose it at
// their end. The last test depends on this, as it expects that no document is left.
class tst_KZValueCommand : public QObject
{
    Q_OBJECT
private slots:
    // Every value command kind: the push writes the new value and counts one change, undo gives
    // back exactly the value before and takes the change back, redo writes the new value again;
    // a second command of the same kind stands as a step of its own (value commands never merge)
    // and two undos lead back to the start.
    void pushUndoRedoAndNoMerge_data()
    {
        // The row carries an index and not the maker itself, since an int passes through the test
        // framework's column types without being registered there.
        QTest::addColumn<int>("kind");
        for (int i = 0; i < valueCases().size(); ++i)
            QTest::newRow(valueCases().at(i).first) << i;
    }
    void pushUndoRedoAndNoMerge()
    {
        QFETCH(int, kind);
        Document doc;
        // Setup comes before the counts below, because makers may push steps: two for the morph
        // cases, three for the frame move. Being declared after the document, the case is
        // destroyed first, along with what it keeps alive.
        const ValueCase c = valueCases().at(kind).second(doc);
        QUndoStack *stack = doc.stack();
        const int steps = stack->count();
        const qint64 changes = doc.solution()->changeCount();
        // Must be read before the maker of the command is called, because several makers already
        // write the new value while building the command.
        const QString before = c.read();

        doc.solution()->pushCommand(c.make());
        const QString after = c.read();
        // Without this check a case whose new value equals the initial one would pass the
        // comparisons below without showing anything. On failure it prints the value that did not
        // change.
        QVERIFY2(after != before, qPrintable(before));
        QCOMPARE(stack->count(), steps + 1);
        QCOMPARE(stack->command(stack->count() - 1)->text(), c.text);
        // An undo stack tries to merge a pushed command with the one before it when both have the
        // same id and that id is not -1, so -1 rules merging out.
        QCOMPARE(stack->command(stack->count() - 1)->id(), -1);
        QCOMPARE(doc.solution()->changeCount(), changes + 1);

        stack->undo();
        QCOMPARE(c.read(), before);
        // The change count follows undo as well as push: from 2 it goes to 3 on the push, to 2 on
        // undo and to 3 again on redo.
        QCOMPARE(doc.solution()->changeCount(), changes);

        stack->redo();
        QCOMPARE(c.read(), after);
        QCOMPARE(doc.solution()->changeCount(), changes + 1);

        if (!c.repeatable)
            return;
        // The same edit again (its old value is now the new one): a step of its own.
        doc.solution()->pushCommand(c.make());
        // A merge would have left the stack at one step more than at the start instead of two.
        QCOMPARE(stack->count(), steps + 2);
        QCOMPARE(c.read(), after);
        QCOMPARE(doc.solution()->changeCount(), changes + 2);
        // This takes back the second command, whose old value was already the new one, so the text
        // stays the same. The next undo takes back the first command and reaches the initial
        // value. For a value going from 1 to 7, the commands are 1 to 7 and 7 to 7, and the two
        // undos give 7 and then 1.
        stack->undo();
        QCOMPARE(c.read(), after);
        stack->undo();
        QCOMPARE(c.read(), before);
        QCOMPARE(doc.solution()->changeCount(), changes);
    }

    // A command whose target is gone does nothing either way, and still counts.
    void goneTargetChangesNothing()
    {
        Document doc;
        // Not added to the project, so the test can delete it directly without leaving a pointer
        // to it in the scene.
        auto *node = new KZBoolNodeContainer;
        auto *command = new setBoolBoolCommand(node, true);
        // The target dies after the command was built and before it is pushed. The command has to
        // find this out by itself in redo and again in undo; using the stored address would touch
        // freed memory.
        delete node;
        const qint64 changes = doc.solution()->changeCount();
        doc.solution()->pushCommand(command);
        QCOMPARE(doc.solution()->changeCount(), changes + 1);
        doc.stack()->undo();
        QCOMPARE(doc.solution()->changeCount(), changes);
    }

    // Every way out of a guarded scope closes its macro: the commands pushed inside form one step
    // and no macro stays open, with an early return as with the end of the scope; end() closes it
    // before the scope ends, and nested guards close in order.
    void guardClosesOnEveryExit_data()
    {
        QTest::addColumn<bool>("returnEarly");
        QTest::newRow("end of scope") << false;
        QTest::newRow("early return") << true;
    }
    void guardClosesOnEveryExit()
    {
        QFETCH(bool, returnEarly);
        Document doc;
        KZNullNode *a = doc.addNull();
        KZNullNode *b = doc.addNull();
        const int steps = doc.stack()->count();
        // The edit sits in a lambda so that both ways out, the early return and the closing brace,
        // destroy the guard before the checks below run.
        const auto edit = [&] {
            KZUndoMacro macro(QStringLiteral("Lock Both"));
            doc.solution()->pushCommand(new setLockedCommand(a, true));
            if (returnEarly)
                return;
            doc.solution()->pushCommand(new setLockedCommand(b, true));
        };
        edit();
        // A depth of 0 shows that the guard has closed its macro. If it were still open, the
        // following pushes would become part of it.
        QCOMPARE(doc.solution()->macroDepth(), 0);
        QCOMPARE(doc.stack()->count(), steps + 1);
        // Positions on the stack count from 0, so the count noted at the start is also the
        // position of the first step pushed after it.
        QCOMPARE(doc.stack()->command(steps)->text(), QStringLiteral("Lock Both"));
        QVERIFY(a->isLocked());
        // With the early return the macro holds a single command and the second node was not
        // reached; otherwise both nodes are locked. The macro is one step in either case.
        QCOMPARE(b->isLocked(), !returnEarly);
        doc.stack()->undo();
        // One undo is enough for both nodes, because the two locks belong to one step.
        QVERIFY(!a->isLocked() && !b->isLocked());
    }

    void guardEndsEarlyAndNests()
    {
        Document doc;
        KZNullNode *a = doc.addNull();
        const int steps = doc.stack()->count();
        {
            // This guard is given a name and finds the document on its own, while the inner one
            // below is handed the solution. Both have to work on the same stack for the depths to
            // add up.
            KZUndoMacro outer(QStringLiteral("Outer"));
            {
                KZUndoMacro inner(doc.solution(), QStringLiteral("Inner"));
                QCOMPARE(doc.solution()->macroDepth(), 2);
                doc.solution()->pushCommand(new setVisibleCommand(a, false));
            }
            QCOMPARE(doc.solution()->macroDepth(), 1);
            // Closes the outer macro while its guard is still in scope. The destructor runs later
            // and must not close a second time, which the depth check after the scope confirms.
            outer.end();
            QCOMPARE(doc.solution()->macroDepth(), 0);
            // After end() the next push is a step of its own.
            doc.solution()->pushCommand(new setLockedCommand(a, true));
        }
        QCOMPARE(doc.solution()->macroDepth(), 0);
        // Two steps: the outer macro, and the lock that was pushed after it had ended.
        QCOMPARE(doc.stack()->count(), steps + 2);
        QCOMPARE(doc.stack()->command(steps)->text(), QStringLiteral("Outer"));
        // The inner macro is the one child of the outer one. The visibility change sits a level
        // deeper, inside the inner macro.
        QCOMPARE(doc.stack()->command(steps)->childCount(), 1);
    }

    // A guard whose macro another step closed is dismissed: it closes nothing of its caller's.
    void guardDismissedClosesNothing()
    {
        Document doc;
        KZNullNode *a = doc.addNull();
        const int steps = doc.stack()->count();
        {
            KZUndoMacro outer(QStringLiteral("Outer"));
            {
                KZUndoMacro inner(doc.solution(), QStringLiteral("Inner"));
                doc.solution()->pushCommand(new setVisibleCommand(a, false));
                // Closes the inner macro behind the back of its guard, as a step called in between
                // might do.
                doc.solution()->endMacro();
                // Has to come before the inner scope ends. The guard would otherwise close a macro
                // in its destructor, and the one open at that point is the outer one, so the depth
                // below would be 0 instead of 1.
                inner.dismiss();
            }
            QCOMPARE(doc.solution()->macroDepth(), 1);
            doc.solution()->pushCommand(new setLockedCommand(a, true));
        }
        QCOMPARE(doc.solution()->macroDepth(), 0);
        QCOMPARE(doc.stack()->count(), steps + 1);
        QCOMPARE(doc.stack()->command(steps)->text(), QStringLiteral("Outer"));
        // The inner macro and the lock pushed after it are both children of the outer macro, which
        // shows that the outer one was still open at that push.
        QCOMPARE(doc.stack()->command(steps)->childCount(), 2);
    }

    // Without a document the guard does nothing.
    void guardWithoutDocument()
    {
        // Holds if the documents of the tests that ran earlier have cleared the instance when they
        // were destroyed.
        QVERIFY(!KZSolution::instance());
        // Covers both ways of having no document: a guard that looks for one and finds none, and
        // below it a guard that is handed a null solution. There is nothing to compare afterwards;
        // the test passes if constructing, ending and destroying the guards goes through without a
        // crash.
        KZUndoMacro macro(QStringLiteral("Nothing"));
        macro.end();
        KZUndoMacro none(nullptr, QStringLiteral("Nothing"));
    }
};

KZ_TEST(tst_KZValueCommand)
#include "tst_kzvaluecommand.moc"
