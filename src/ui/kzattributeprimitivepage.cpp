// The primitive pages of the attribute panel: cube, cylinder, plane, sphere and torus. A live edit
// rebuilds the primitive's mesh from the boxes without storing the values; a commit compares the
// boxes with the stored parameters and pushes one macro whose commands carry the new values, for
// the primitive and for every other selected primitive of its kind whose changed parameter differs.

#include "ui/kzattributeprimitivepage.h"

#include "modifiers/kzmodclonernode.h"
#include "modifiers/kzmodffdnode.h"
#include "modifiers/kzmodpipenode.h"
#include "modifiers/kzmodsdvnode.h"
#include "modifiers/kzmodsolidnode.h"
#include "modifiers/kzmodsymnode.h"
#include "rig/kzbone.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagconstraint.h"
#include "rig/kztagjoint.h"
#include "rig/kztagrigidbody.h"
#include "primitives/kzprimcubenode.h"
#include "primitives/kzprimcylindernode.h"
#include "primitives/kzprimplanenode.h"
#include "primitives/kzprimspherenode.h"
#include "primitives/kzprimtorusnode.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kzsolution.h"
#include "undo/kzprimitivecommands.h"
#include "undo/kzundomacro.h"
#include "widgets/kzspinbox.h"

#include <QLineEdit>

#include <array>

namespace {

// A primitive's parameters in stored order (sizes first, then counts); unused entries stay 0.
using PrimValues = std::array<double, 4>;

// Ties a node type code to its panel page, its parameter count and its undo text. The constructor
// looks entries up by page, while fill and the commit look them up by code.
struct PrimKind
{
    quint32 code;
    int page;
    // Number of leading PrimValues entries in use. With 3 for a cube, the commit compares entries
    // 0 to 2 and leaves the padding entry alone.
    int count;
    // Held untranslated, since QT_TRANSLATE_NOOP just marks the string; editPrimitive passes it
    // through panelText when it opens the macro.
    const char *macro;
};

const PrimKind kKinds[] = {
    {N_CUBE, KZAttributePanel::PageCube, 3, QT_TRANSLATE_NOOP("kzattributewidget", "Edit Cube")},
    {N_CYLINDER, KZAttributePanel::PageCylinder, 4, QT_TRANSLATE_NOOP("kzattributewidget", "Edit Cylinder")},
    {N_PLANE, KZAttributePanel::PagePlane, 4, QT_TRANSLATE_NOOP("kzattributewidget", "Edit Plane")},
    {N_SPHERE, KZAttributePanel::PageSphere, 3, QT_TRANSLATE_NOOP("kzattributewidget", "Edit Sphere")},
    {N_TORUS, KZAttributePanel::PageTorus, 4, QT_TRANSLATE_NOOP("kzattributewidget", "Edit Torus")},
};

// Returns a pointer into the static table, or null for a type that is no primitive. Callers use
// the null as their test for nodes this page can't show.
const PrimKind *kindOf(quint32 code)
{
    for (const PrimKind &kind : kKinds) {
        if (kind.code == code)
            return &kind;
    }
    return nullptr;
}

// The entry order is a contract: buildPreview, editCommand and the constructor's rows all address
// a parameter by its index here. Changing the order in one place would put, say, a radius into a
// height. Counts are widened to double so that one array can carry both sorts, and an unknown type
// yields zeros.
PrimValues storedValues(KZNode *node)
{
    if (auto *cube = qobject_cast<KZPrimCubeNode *>(node))
        return {cube->size().x, cube->size().y, cube->size().z, 0};
    if (auto *cylinder = qobject_cast<KZPrimCylinderNode *>(node))
        return {cylinder->height(), cylinder->radius(), double(cylinder->rows()), double(cylinder->columns())};
    if (auto *plane = qobject_cast<KZPrimPlaneNode *>(node))
        return {plane->size().x, plane->size().y, double(plane->uDivisions()), double(plane->vDivisions())};
    if (auto *sphere = qobject_cast<KZPrimSphereNode *>(node))
        return {sphere->radius(), double(sphere->rows()), double(sphere->columns()), 0};
    if (auto *torus = qobject_cast<KZPrimTorusNode *>(node))
        return {torus->radius(), torus->tubeRadius(), double(torus->rings()), double(torus->tubeRings())};
    return {0, 0, 0, 0};
}

int roundedInt(double value)
{
    return int(qRound(value));
}

// Calls buildMesh directly on the node, so no command reaches the undo stack. A node of another
// type is left alone.
void buildPreview(KZNode *node, const PrimValues &v)
{
    if (auto *cube = qobject_cast<KZPrimCubeNode *>(node))
        cube->buildMesh(float(v[0]), float(v[1]), float(v[2]));
    else if (auto *cylinder = qobject_cast<KZPrimCylinderNode *>(node))
        cylinder->buildMesh(float(v[0]), float(v[1]), roundedInt(v[2]), roundedInt(v[3]));
    else if (auto *plane = qobject_cast<KZPrimPlaneNode *>(node))
        plane->buildMesh(zvm::Vector2(float(v[0]), float(v[1])), roundedInt(v[2]), roundedInt(v[3]));
    else if (auto *sphere = qobject_cast<KZPrimSphereNode *>(node))
        sphere->buildMesh(float(v[0]), roundedInt(v[1]), roundedInt(v[2]));
    else if (auto *torus = qobject_cast<KZPrimTorusNode *>(node))
        torus->buildMesh(float(v[0]), float(v[1]), roundedInt(v[2]), roundedInt(v[3]));
}

// Builds an unpushed command that carries the full parameter set, not a difference, so a caller
// that wants to alter one value must fill the rest from the node itself. Returns null for an
// unknown type; editPrimitive avoids that by handling nodes of one known kind.
QUndoCommand *editCommand(KZNode *node, const PrimValues &v)
{
    if (auto *cube = qobject_cast<KZPrimCubeNode *>(node))
        return new editPrimCubeCommand(cube, zvm::Vector3(float(v[0]), float(v[1]), float(v[2])));
    if (auto *cylinder = qobject_cast<KZPrimCylinderNode *>(node))
        return new editPrimCylinderCommand(cylinder, float(v[0]), float(v[1]), roundedInt(v[2]), roundedInt(v[3]));
    if (auto *plane = qobject_cast<KZPrimPlaneNode *>(node))
        return new editPrimPlaneCommand(plane, zvm::Vector2(float(v[0]), float(v[1])), roundedInt(v[2]), roundedInt(v[3]));
    if (auto *sphere = qobject_cast<KZPrimSphereNode *>(node))
        return new editPrimSphereCommand(sphere, float(v[0]), roundedInt(v[1]), roundedInt(v[2]));
    if (auto *torus = qobject_cast<KZPrimTorusNode *>(node))
        return new editPrimTorusCommand(torus, float(v[0]), float(v[1]), roundedInt(v[2]), roundedInt(v[3]));
    return nullptr;
}

// Values as stored compare as the floats they are stored in.
bool sameValue(double a, double b)
{
    // A box holding 0.1 and a stored 0.1f widened to double differ around the ninth decimal, yet
    // match once both are narrowed to float. Writing the test as "neither less nor greater" also
    // makes a NaN count as equal, so it causes no edit.
    return !(float(a) < float(b) || float(a) > float(b));
}

// The multi-selection edit: the changed parameter (code 1 << i) spreads to the other selected
// primitives of the kind whose value differs; the edited primitive's command comes last.
void editPrimitive(KZNode *node, const PrimKind &kind, const PrimValues &values, int code)
{
    KZSolution *solution = KZSolution::instance();
    // Turns the one-bit code back into an index by finding its highest set bit. For code 4 the
    // loop passes 2 and 4, stops at 8 and leaves 2; code 1 leaves 0.
    int changed = 0;
    while ((1 << (changed + 1)) <= code)
        ++changed;
    // Must be opened before the first push and stay in scope until the last, so that the edits of
    // all the selected primitives are undone together.
    KZUndoMacro macro(solution, KZAttributePage::panelText(kind.macro));
    for (KZNode *other : selectedSameTypeNodes(node)) {
        // The edited node gets its own command after the loop. The type test guarantees that the
        // index means the same parameter in the other node's value array.
        if (other == node || other->nodeType() != kind.code)
            continue;
        // Starting from the other node's own values keeps its remaining parameters. If X of the
        // edited cube becomes 5, a selected cube of 1, 2, 3 becomes 5, 2, 3.
        PrimValues stored = storedValues(other);
        if (sameValue(stored[changed], values[changed]))
            continue;
        stored[changed] = values[changed];
        solution->pushCommand(editCommand(other, stored));
    }
    solution->pushCommand(editCommand(node, values));
}



// How a box shows its stored count: shown = stored - offset (cylinder rings 2 and sectors 1, sphere
// sectors 1).
int boxOffset(quint32 code, int i)
{
    // The index is the position in stored order. A cylinder with 12 stored rows shows 10 rings,
    // and one with 9 stored columns shows 8 sectors.
    if (code == N_CYLINDER)
        return i == 2 ? 2 : i == 3 ? 1 : 0;
    if (code == N_SPHERE)
        return i == 2 ? 1 : 0;
    return 0;
}

// The inverse of what fill does: the position of a box in the list is the parameter's index, and
// integer boxes get their offset added back, so 10 shown cylinder rings become 12 in entry 2. The
// list must not hold more than the four boxes the array has room for.
PrimValues readBoxes(quint32 code, const QList<QAbstractSpinBox *> &boxes)
{
    PrimValues values{0, 0, 0, 0};
    for (int i = 0; i < boxes.size(); ++i) {
        if (auto *d = qobject_cast<QDoubleSpinBox *>(boxes.at(i)))
            values[size_t(i)] = d->value();
        else if (auto *n = qobject_cast<QSpinBox *>(boxes.at(i)))
            values[size_t(i)] = double(n->value() + boxOffset(code, i));
    }
    return values;
}

// Looks the node up afresh at each signal, so the handlers need to keep no more than a type code
// and no node pointer that could go stale. Gives null without a solution, without a current node,
// or when the current node is of another type.
KZNode *currentPrimitive(quint32 code)
{
    KZSolution *solution = KZSolution::instance();
    KZNode *node = solution ? solution->currentNode() : nullptr;
    return node && node->nodeType() == code ? node : nullptr;
}

// Runs on each valueChanged, including the steps while a value is still being typed or spun.
void previewPrimitive(quint32 code, const QList<QAbstractSpinBox *> &boxes)
{
    KZNode *node = currentPrimitive(code);
    if (!node)
        return;
    buildPreview(node, readBoxes(code, boxes));
    // The instance needs no check here, because currentPrimitive returns a node only when the
    // solution exists.
    KZSolution::instance()->updateViews(31);
}

// Qt emits editingFinished on Enter and on loss of focus even if the value is unchanged. The
// comparison with the stored parameters keeps merely tabbing through the boxes from pushing a
// command for equal values.
void commitPrimitive(quint32 code, const QList<QAbstractSpinBox *> &boxes)
{
    KZNode *node = currentPrimitive(code);
    const PrimKind *kind = kindOf(code);
    if (!node || !kind)
        return;
    const PrimValues values = readBoxes(code, boxes);
    const PrimValues stored = storedValues(node);
    // The change code names the last parameter in stored order that differs.
    int changed = -1;
    // Walks down from the last used entry and stops at the first difference. If entries 0 and 2
    // both differ, the result is 2 and the code 4: the edited node still receives both values,
    // while the other selected nodes receive entry 2 alone.
    for (int i = kind->count - 1; i >= 0 && changed < 0; --i) {
        if (!sameValue(values[size_t(i)], stored[size_t(i)]))
            changed = i;
    }
    if (changed >= 0)
        editPrimitive(node, *kind, values, 1 << changed);
}

} // namespace

// Builds the rows of the one page that the index selects, then connects them. Both tables are
// filtered by page, so the same constructor serves each kind.
KZAttributePrimitivePage::KZAttributePrimitivePage(KZAttributePanel *panel, int index)
    : KZAttributePage(panel, index)
{
    struct Row
    {
        int page;
        const char *label;
        const char *name;
        double min;
        double max;
        // Selects a floating-point box with two decimals; otherwise the limits are cast to int for
        // an integer box.
        bool real;
    };
    // Within a page the rows must follow the order of storedValues, because they fill m_boxes by
    // position. Limits apply to the shown number, before the offset: cylinder rings of 2 to 99 are
    // stored as 4 to 101.
    const Row rows[] = {
        {KZAttributePanel::PageCube, QT_TR_NOOP("X"), "cube_x", 0, 1000, true},
        {KZAttributePanel::PageCube, QT_TR_NOOP("Y"), "cube_y", 0, 1000, true},
        {KZAttributePanel::PageCube, QT_TR_NOOP("Z"), "cube_z", 0, 1000, true},
        {KZAttributePanel::PageCylinder, QT_TR_NOOP("Height"), "cylinder_height", 0, 1000, true},
        {KZAttributePanel::PageCylinder, QT_TR_NOOP("Radius"), "cylinder_radius", 0, 1000, true},
        {KZAttributePanel::PageCylinder, QT_TR_NOOP("Rings"), "cylinder_rings", 2, 99, false},
        {KZAttributePanel::PageCylinder, QT_TR_NOOP("Sectors"), "cylinder_sectors", 3, 99, false},
        {KZAttributePanel::PagePlane, QT_TR_NOOP("Width"), "plane_x", 0, 99999, true},
        {KZAttributePanel::PagePlane, QT_TR_NOOP("Depth"), "plane_y", 0, 99999, true},
        {KZAttributePanel::PagePlane, QT_TR_NOOP("U AxisDiv"), "plane_u", 1, 99, false},
        {KZAttributePanel::PagePlane, QT_TR_NOOP("V AxisDiv"), "plane_v", 1, 99, false},
        {KZAttributePanel::PageSphere, QT_TR_NOOP("Radius"), "sphere_radius", 0, 1000, true},
        {KZAttributePanel::PageSphere, QT_TR_NOOP("Rings"), "sphere_rings", 3, 100, false},
        {KZAttributePanel::PageSphere, QT_TR_NOOP("Sectors"), "sphere_sectors", 3, 100, false},
        {KZAttributePanel::PageTorus, QT_TR_NOOP("Radius"), "torus_radius", 0, 1000, true},
        {KZAttributePanel::PageTorus, QT_TR_NOOP("Outer Radius"), "torus_outerradius", 0, 1000, true},
        {KZAttributePanel::PageTorus, QT_TR_NOOP("Torus Rings"), "torus_rings", 3, 99, false},
        {KZAttributePanel::PageTorus, QT_TR_NOOP("Outer Rings"), "torus_sectors", 3, 99, false},
    };
    const struct
    {
        int page;
        const char *prefix;
    } pages[] = {{KZAttributePanel::PageCube, "cube"}, {KZAttributePanel::PageCylinder, "cylinder"}, {KZAttributePanel::PagePlane, "plane"},
                 {KZAttributePanel::PageSphere, "sphere"}, {KZAttributePanel::PageTorus, "torus"}};
    for (const auto &p : pages) {
        if (p.page == index)
            addGeneralRows(QLatin1String(p.prefix), true, false);
    }
    for (const Row &row : rows) {
        if (row.page != index)
            continue;
        QAbstractSpinBox *box = nullptr;
        if (row.real)
            box = addDoubleRow(tr(row.label), QLatin1String(row.name), row.min, row.max, 2);
        else
            box = addIntRow(tr(row.label), QLatin1String(row.name), int(row.min), int(row.max));
        m_boxes.append(box);
    }

    for (const PrimKind &kind : kKinds) {
        if (kind.page != index)
            continue;
        const quint32 code = kind.code;
        // Taken after all rows exist, so each handler captures the complete list; connecting
        // inside the row loop would give the earlier boxes a partial one.
        const QList<QAbstractSpinBox *> boxes = m_boxes;
        for (QAbstractSpinBox *box : boxes) {
            auto live = [code, boxes] { previewPrimitive(code, boxes); };
            // valueChanged is declared separately, with different argument types, in the two box
            // classes, so the concrete type has to be found before connecting.
            if (auto *d = qobject_cast<QDoubleSpinBox *>(box))
                connect(d, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, live);
            else if (auto *n = qobject_cast<QSpinBox *>(box))
                connect(n, QOverload<int>::of(&QSpinBox::valueChanged), this, live);
            connect(box, &QAbstractSpinBox::editingFinished, this, [code, boxes] { commitPrimitive(code, boxes); });
        }
    }
}

void KZAttributePrimitivePage::fill(KZNode *node)
{
    // A null node or one that is no primitive leaves the page as it was and does not bring it up.
    const PrimKind *kind = node ? kindOf(node->nodeType()) : nullptr;
    if (!kind)
        return;
    fillGeneralRows(node);
    const PrimValues stored = storedValues(node);
    const QList<QAbstractSpinBox *> &boxes = m_boxes;
    // A locked primitive still has its values shown, but its boxes can't be edited.
    const bool enabled = !qobject_cast<KZContainerNode *>(node)->isLocked();
    for (int i = 0; i < boxes.size(); ++i) {
        // A plain setValue would emit valueChanged and run the preview while later boxes still
        // hold the previous node's values. Integer boxes take the stored count less its offset,
        // which readBoxes adds back.
        if (auto *d = qobject_cast<KZDoubleSpinBox *>(boxes.at(i)))
            d->setValueSilently(stored[size_t(i)]);
        else if (auto *n = qobject_cast<KZSpinBox *>(boxes.at(i)))
            n->setValueSilently(roundedInt(stored[size_t(i)]) - boxOffset(kind->code, i));
        boxes.at(i)->setEnabled(enabled);
    }
    showSelf();
}
