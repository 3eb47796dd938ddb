// The rigid body and joint tag pages of the attribute panel. The Move, Rotate (and for rigid
// bodies the size) boxes preview the current tag in the views while they change; every field
// commits through one macro that copies the edited value to the other selected tags of the kind.
// A commit starts from the record the page was filled with and replaces only the edited field, so
// the record's scale and flag, which no widget shows, and every value a box shows clamped or
// rounded are kept. Rotations are shown in degrees as the Euler angles of the stored quaternion.

#include "math/kzangles.h"
#include "ui/kzattributewidget.h"

#include "mesh/kzmeshnode.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kztagjoint.h"
#include "rig/kztagrigidbody.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kzsolution.h"
#include "ui/kzattributepagehelpers.h"
#include "undo/kzbonetagcommands.h"
#include "undo/kzundomacro.h"
#include "widgets/kzcombobox.h"
#include "widgets/kzspinbox.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

using kzattr::addRow;
using kzattr::boneContainerOf;
using kzattr::copyIfDiffers;
using kzattr::otherSelected;
using kzattr::currentTagOf;
using kzattr::differs;
using kzattr::edited;
using kzattr::editedOr;
using kzattr::fillBox;

namespace {

// Rigid body change bits.
enum : int {
    RbShape = 0x1,
    RbRigid = 0x2,
    RbGroup = 0x4,
    // First of three bits for X, Y and Z, reached as RbSizeX << i: 0x8, 0x10 and 0x20. The next
    // constant has to start at 0x40, so a new bit cannot be put into the gap.
    RbSizeX = 0x8,
    RbLinearDamping = 0x40,
    RbAngularDamping = 0x80,
    RbFriction = 0x100,
    RbRestitution = 0x200,
    RbMass = 0x400,
    // Covers 0x800, 0x1000 and 0x2000 for the three axes; the rotation below takes 0x4000 to
    // 0x10000 the same way, which is why the mask starts at 0x20000.
    RbPositionX = 0x800,
    RbRotationX = 0x4000,
    RbMask = 0x20000
};

// Joint change bits.
enum : int {
    JtConnectionA = 0x1,
    JtConnectionB = 0x2,
    // Shifted by the axis like the rigid body bits: position uses 0x4 to 0x10 and rotation 0x20 to
    // 0x80.
    JtPositionX = 0x4,
    JtRotationX = 0x20,
    // Six bits, one for each entry of the limit array: 0x100 to 0x2000 here and 0x4000 to 0x80000
    // for the angular limits. The shift is the array index, not the axis.
    JtLinearLimit = 0x100,
    JtAngularLimit = 0x4000,
    // Three bits again, 0x100000 to 0x400000, followed by 0x800000 to 0x2000000 for the angular
    // springs.
    JtLinearSpring = 0x100000,
    JtAngularSpring = 0x800000
};

// Gives axis access by index to a vector with named fields. The reference points into v, so it can
// be assigned through while v lives; an index other than 0 or 1 yields z.
float &component(zvm::Vector3 &v, int i)
{
    return i == 0 ? v.x : (i == 1 ? v.y : v.z);
}

// The read-only counterpart, returning a copy, so it also accepts a temporary such as the result
// of toEuler().
float componentOf(const zvm::Vector3 &v, int i)
{
    return i == 0 ? v.x : (i == 1 ? v.y : v.z);
}

// The rotation with the angle of one axis taken from another rotation's Euler angles.
zvm::Quaternion withAxisAngle(const zvm::Quaternion &own, int axis, float angle)
{
    // The quaternion is taken apart into Euler angles, one angle is replaced and the whole is
    // rebuilt. The angle must be in the unit toEuler() gives, so box values in degrees are
    // converted before they come here.
    zvm::Vector3 euler = own.toEuler();
    component(euler, axis) = angle;
    zvm::Quaternion q;
    q.setEuler(euler);
    return q;
}

// Gives the rotation the other's Euler angle about the axis when they differ; whether they did.
bool copyAxisAngle(zvm::Quaternion &to, const zvm::Quaternion &from, int axis)
{
    // The comparison is made on Euler angles because a single axis has no field of its own in a
    // quaternion.
    const float angle = componentOf(from.toEuler(), axis);
    if (!differs(componentOf(to.toEuler(), axis), angle))
        return false;
    // Reached only for a real difference. Rebuilding an equal rotation through Euler angles could
    // change its components by rounding and make an untouched tag look edited.
    to = withAxisAngle(to, axis, angle);
    return true;
}

// The multi-tag commit of a record kind: every other selected tag whose value of the bit differs
// gets it and a command with its old record, then the shown tag gets one with the page's old record.
template <typename Tag, typename Data, typename Command>
void editRecordTags(KZBoneContainer *container, Tag *tag, const Data &old, int bit, const QString &title,
                    Data (Tag::*get)() const, void (Tag::*set)(const Data &, bool),
                    bool (*copy)(Data &, const Data &, int))
{
    // The shown tag must already hold the new record when this runs, since the value to spread is
    // read back from it, and old must be its record before the edit. Both commit handlers set the
    // record first and then pass the page's cache as old.
    KZSolution *solution = KZSolution::instance();
    // The macro object has to live to the end of the function so that the commands for all the
    // tags are pushed within its lifetime.
    KZUndoMacro macro(solution, title);
    const Data shown = (tag->*get)();
    for (Tag *other : otherSelected(tag)) {
        // Each tag keeps its own record apart from the one value. With the bit for position Y, a
        // tag at (1, 2, 3) and a shown tag at (7, 5, 9), the other tag ends at (1, 5, 3).
        const Data before = (other->*get)();
        Data after = before;
        // A tag that already has the value is left alone and gets no command, so undo holds no
        // step for it.
        if (!copy(after, shown, bit))
            continue;
        (other->*set)(after, false);
        // The new record is set before the command is built, and the command receives the record
        // from before the change. The container is looked up for the other tag itself rather than
        // taken from the parameter.
        solution->pushCommand(new Command(boneContainerOf(other), other, before));
    }
    // Both callers hand in the page's cache by reference as old, and it is read here after the
    // other pushes. Refilling the page in between would replace the old record with the new one.
    solution->pushCommand(new Command(container, tag, old));
}

// Copies the value of the bit from the shown record into the other tag's record; whether it differed.
bool copyRigidValue(KZRigidBodyData &to, const KZRigidBodyData &from, int bit)
{
    // Bits with one fixed value are handled by the switch; the axis bits are computed by a shift,
    // so they drop through default into the loop below.
    switch (bit) {
    case RbShape:
        if (to.shapeType == from.shapeType)
            return false;
        to.shapeType = from.shapeType;
        return true;
    case RbRigid:
        if (to.rigidType == from.rigidType)
            return false;
        to.rigidType = from.rigidType;
        return true;
    case RbGroup:
        if (to.group == from.group)
            return false;
        to.group = from.group;
        return true;
    case RbMask:
        if (to.collisionMask == from.collisionMask)
            return false;
        to.collisionMask = from.collisionMask;
        return true;
    case RbLinearDamping: return copyIfDiffers(to.linearDamping, from.linearDamping);
    case RbAngularDamping: return copyIfDiffers(to.angularDamping, from.angularDamping);
    case RbFriction: return copyIfDiffers(to.friction, from.friction);
    case RbRestitution: return copyIfDiffers(to.restitution, from.restitution);
    case RbMass: return copyIfDiffers(to.mass, from.mass);
    default: break;
    }
    // Finds the axis by trying the shifts. For bit 0x1000, RbSizeX << i does not match, and
    // RbPositionX << 1 does, so position.y is copied.
    for (int i = 0; i < 3; ++i) {
        if (bit == RbSizeX << i)
            return copyIfDiffers(component(to.size, i), componentOf(from.size, i));
        if (bit == RbPositionX << i)
            return copyIfDiffers(component(to.position, i), componentOf(from.position, i));
        if (bit == RbRotationX << i)
            return copyAxisAngle(to.rotation, from.rotation, i);
    }
    // An unknown bit, including 0, copies nothing and reports no difference, so the other selected
    // tags stay as they are.
    return false;
}

// Binds the shared commit to the rigid body's accessors, command and copy function. The tag must
// already carry the edited record.
void editTagRigidBody(KZBoneContainer *container, KZTagRigidBody *tag, const KZRigidBodyData &old, int bit)
{
    editRecordTags<KZTagRigidBody, KZRigidBodyData, editTagRigidBodyCommand>(
        container, tag, old, bit, QObject::tr("Edit RigidBody"), &KZTagRigidBody::rigidBodyData,
        &KZTagRigidBody::setRigidBodyData, copyRigidValue);
}

// The joint counterpart of copyRigidValue, with the same contract: change only the value of the
// bit in to and return whether it differed.
bool copyJointValue(KZJointData &to, const KZJointData &from, int bit)
{
    if (bit == JtConnectionA || bit == JtConnectionB) {
        // A reference to the pointer inside the record, so the assignment below changes to itself.
        // Connections are compared and copied by identity: the other joints end up pointing at the
        // very same body object.
        KZTagRigidBody *&a = bit == JtConnectionA ? to.connectionA : to.connectionB;
        KZTagRigidBody *b = bit == JtConnectionA ? from.connectionA : from.connectionB;
        if (a == b)
            return false;
        a = b;
        return true;
    }
    // Limits are matched by array index. Bit 0x800 is JtLinearLimit << 3, which copies
    // linearLimit[3], the maximum of Y in the page's layout.
    for (int i = 0; i < 6; ++i) {
        if (bit == JtLinearLimit << i)
            return copyIfDiffers(to.linearLimit[i], from.linearLimit[i]);
        if (bit == JtAngularLimit << i)
            return copyIfDiffers(to.angularLimit[i], from.angularLimit[i]);
    }
    for (int i = 0; i < 3; ++i) {
        if (bit == JtPositionX << i)
            return copyIfDiffers(component(to.position, i), componentOf(from.position, i));
        if (bit == JtLinearSpring << i)
            return copyIfDiffers(component(to.linearSpring, i), componentOf(from.linearSpring, i));
        if (bit == JtAngularSpring << i)
            return copyIfDiffers(component(to.angularSpring, i), componentOf(from.angularSpring, i));
        if (bit == JtRotationX << i)
            return copyAxisAngle(to.rotation, from.rotation, i);
    }
    return false;
}

// As for rigid bodies, the joint must already hold the new record and old must be the one from
// before the edit.
void editTagJoint(KZBoneContainer *container, KZTagJoint *tag, const KZJointData &old, int bit)
{
    editRecordTags<KZTagJoint, KZJointData, editTagJointCommand>(container, tag, old, bit, QObject::tr("Edit Joint"),
                                                                  &KZTagJoint::jointData, &KZTagJoint::setJointData,
                                                                  copyJointValue);
}

// A rotation from the three Rotate boxes: an axis the user did not change keeps its stored angle.
zvm::Quaternion rotationFromBoxes(KZDoubleSpinBox *const boxes[3], const zvm::Quaternion &stored)
{
    const zvm::Vector3 euler = stored.toEuler();
    bool any = false;
    float angles[3];
    for (int i = 0; i < 3; ++i) {
        any = any || edited(boxes[i]);
        // Mixed sources for the three angles: an edited box supplies its value converted from
        // degrees, the others the angle read from the stored rotation, not the rounded number they
        // display.
        angles[i] = edited(boxes[i]) ? kzangles::storedRadians(boxes[i]->value()) : componentOf(euler, i);
    }
    // Returning the stored quaternion itself avoids the trip through Euler angles, so moving a tag
    // or resizing it in a preview does not disturb its rotation.
    if (!any)
        return stored;
    zvm::Quaternion q;
    q.setEuler(angles[0], angles[1], angles[2]);
    return q;
}

// An unedited box yields the stored component. A stored 1.23456 that shows as 1.23 therefore stays
// 1.23456 while a neighbouring axis is changed.
zvm::Vector3 vectorFromBoxes(KZDoubleSpinBox *const boxes[3], const zvm::Vector3 &stored)
{
    return zvm::Vector3(editedOr(boxes[0], stored.x), editedOr(boxes[1], stored.y), editedOr(boxes[2], stored.z));
}

// The parent owns the box through Qt. The signals are connected later, so setting the range and
// decimals here cannot start a preview or a commit.
KZDoubleSpinBox *newBox(QWidget *parent, const QString &name, double min, double max, int decimals, double step)
{
    auto *box = new KZDoubleSpinBox(parent);
    box->setObjectName(name);
    box->setRange(min, max);
    box->setDecimals(decimals);
    box->setSingleStep(step);
    return box;
}

// A titled block of X, Y and Z boxes in a form.
void addXyz(QWidget *parent, QFormLayout *form, const QString &title, const QString &prefix, KZDoubleSpinBox *boxes[3],
            double min, double max, int decimals, double step)
{
    auto *heading = new QLabel(title, parent);
    form->addRow(heading);
    const char *axes[3] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i) {
        // The array parameter is a pointer to the caller's member array, so the new boxes land
        // directly in the page's fields. The object name is the prefix plus the axis, such as
        // rigid_move_x.
        boxes[i] = newBox(parent, prefix + QLatin1String(axes[i]), min, max, decimals, step);
        addRow(parent, form, QString(QLatin1Char('X' + i)), boxes[i]);
    }
}

// Hands back two things: the tab widget, which serves as parent for the rows, and its form through
// the out parameter. Callers reuse the same two variables, so rows must be added before the next
// tab is opened.
QWidget *newTab(QTabWidget *tabs, const QString &title, QFormLayout **form)
{
    auto *tab = new QWidget(tabs);
    *form = new QFormLayout(tab);
    (*form)->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    tabs->addTab(tab, title);
    return tab;
}

} // namespace

// Creates the widgets of both pages and connects them. It must run before either page is
// refreshed, because the refresh and commit methods use the widget members without a null check,
// and it needs the page widgets and the joint page's form to exist already.
void kzattributewidget::buildPhysicsPages()
{
    addTagNameRow(PageRigidBodyTag, QStringLiteral("tagrigidbody_name"));
    addTagNameRow(PageJointTag, QStringLiteral("tagjoint_name"));

    // Rigid body: Position, Config and Group tabs.
    auto *rigidTabs = new QTabWidget(m_pages[PageRigidBodyTag]);
    rigidTabs->setObjectName(QStringLiteral("rigid_tab"));
    rigidTabs->setDocumentMode(true);
    QFormLayout *form = nullptr;
    QWidget *tab = newTab(rigidTabs, tr("Position"), &form);
    addXyz(tab, form, tr("Move"), QStringLiteral("rigid_move_"), m_rigidMove, -9999.99, 9999.99, 2, 1.0);
    addXyz(tab, form, tr("Rotate"), QStringLiteral("rigid_rot_"), m_rigidRotate, -180.0, 180.0, 2, 1.0);
    tab = newTab(rigidTabs, tr("Config"), &form);
    m_rigidShape = new KZComboBox(tab);
    m_rigidShape->setObjectName(QStringLiteral("rigid_combo0"));
    // The item index is stored as shapeType and the refresh selects by the same number, so the
    // order must follow the values of the shape type. Rigid Type below works the same way with
    // rigidType.
    m_rigidShape->addItems({tr("Sphere"), tr("Box"), tr("Capsule")});
    addRow(tab, form, tr("Shape Type"), m_rigidShape);
    const char *sizeNames[3] = {"rigid_spin_width", "rigid_spin_height", "rigid_spin_depth"};
    // Only marks the texts for translation; tr() is applied where the labels are added in the
    // loop.
    const char *sizeLabels[3] = {QT_TR_NOOP("Width"), QT_TR_NOOP("Height"), QT_TR_NOOP("Depth")};
    for (int i = 0; i < 3; ++i) {
        m_rigidSize[i] = newBox(tab, QLatin1String(sizeNames[i]), 0.0, 9999.0, 2, 0.1);
        addRow(tab, form, tr(sizeLabels[i]), m_rigidSize[i]);
    }
    m_rigidType = new KZComboBox(tab);
    m_rigidType->setObjectName(QStringLiteral("rigid_combo1"));
    m_rigidType->addItems({tr("Kinematic"), tr("Physics"), tr("PhysFix")});
    addRow(tab, form, tr("Rigid Type"), m_rigidType);
    m_rigidLinearDamping = newBox(tab, QStringLiteral("rigid_spin_linerdamp"), 0.0, 10.0, 4, 0.01);
    addRow(tab, form, tr("Linear Damping"), m_rigidLinearDamping);
    m_rigidAngularDamping = newBox(tab, QStringLiteral("rigid_spin_angdamp"), 0.0, 10.0, 4, 0.01);
    addRow(tab, form, tr("Angular Damping"), m_rigidAngularDamping);
    m_rigidRestitution = newBox(tab, QStringLiteral("rigid_spin_rest"), 0.0, 10.0, 4, 0.01);
    addRow(tab, form, tr("Restitution"), m_rigidRestitution);
    m_rigidFriction = newBox(tab, QStringLiteral("rigid_spin_fric"), 0.0, 10.0, 4, 0.01);
    addRow(tab, form, tr("Friction"), m_rigidFriction);
    m_rigidMass = newBox(tab, QStringLiteral("rigid_spin_mass"), 0.0, 1000.0, 2, 0.01);
    addRow(tab, form, tr("Mass"), m_rigidMass);
    tab = newTab(rigidTabs, tr("Group"), &form);
    m_rigidGroup = new KZComboBox(tab);
    m_rigidGroup->setObjectName(QStringLiteral("rigid_combo2"));
    // The labels count from 1 while the record counts from 0: choosing "1" stores group 0 and "16"
    // stores group 15.
    for (int i = 0; i < 16; ++i)
        m_rigidGroup->addItem(QString::number(i + 1));
    addRow(tab, form, tr("Group"), m_rigidGroup);
    auto *grid = new QGridLayout;
    for (int i = 0; i < 16; ++i) {
        m_rigidMask[i] = new QCheckBox(QString::number(i + 1), tab);
        // The index is padded to two digits, giving rigid_check00 to rigid_check15, one less than
        // the label shown next to the box.
        m_rigidMask[i]->setObjectName(QStringLiteral("rigid_check%1").arg(i, 2, 10, QLatin1Char('0')));
        // Fills two columns row by row: index 5, labelled 6, goes to row 2, column 1.
        grid->addWidget(m_rigidMask[i], i / 2, i % 2);
        QCheckBox *box = m_rigidMask[i];
        // The clicked signal comes from the user and is not emitted by setChecked(), so filling
        // the page does not commit. The box is captured by value because the handler recognises
        // the field by the sender's pointer.
        connect(box, &QCheckBox::clicked, this, [this, box] { tagRigidBodyEditingFinished(box); });
    }
    form->addRow(grid);
    rigidTabs->setCurrentIndex(0);
    addPageBody(PageRigidBodyTag, rigidTabs, true);

    // Preview boxes react twice: valueChanged updates the view while the number changes, and
    // editingFinished, sent on Enter or loss of focus, makes the undoable commit.
    auto connectRigid = [this](KZDoubleSpinBox *box, bool preview) {
        if (preview)
            connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                    [this] { tagRigidBodyValueChanged(); });
        connect(box, &QDoubleSpinBox::editingFinished, this, [this, box] { tagRigidBodyEditingFinished(box); });
    };
    for (int i = 0; i < 3; ++i) {
        connectRigid(m_rigidMove[i], true);
        connectRigid(m_rigidRotate[i], true);
        connectRigid(m_rigidSize[i], true);
    }
    // No preview for these: the preview handler writes size, position and rotation only, so it
    // would have nothing to show for them.
    for (KZDoubleSpinBox *box : {m_rigidLinearDamping, m_rigidAngularDamping, m_rigidRestitution, m_rigidFriction,
                                 m_rigidMass})
        connectRigid(box, false);
    // Connected after the items were added. Adding the first item to an empty combo box changes
    // its current index and would otherwise call the commit handler during construction.
    for (KZComboBox *combo : {m_rigidShape, m_rigidType, m_rigidGroup})
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                [this, combo] { tagRigidBodyEditingFinished(combo); });

    // Joint: the connections, then Position, Limit and Sping tabs.
    QWidget *jointPage = m_pages[PageJointTag];
    const char *connectionNames[2] = {"joint_combo0", "joint_combo1"};
    const char *connectionLabels[2] = {QT_TR_NOOP("Connection A"), QT_TR_NOOP("Connection B")};
    for (int i = 0; i < 2; ++i) {
        KZComboBox *combo = new KZComboBox(jointPage);
        combo->setObjectName(QLatin1String(connectionNames[i]));
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        addRow(jointPage, m_forms[PageJointTag], tr(connectionLabels[i]), combo);
        // Connected while the combo box is still empty. Its items are added on refresh, which
        // blocks the signals for that time.
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                [this, combo] { tagJointEditingFinished(combo); });
        m_jointConnection[i] = combo;
    }
    auto *jointTabs = new QTabWidget(jointPage);
    jointTabs->setObjectName(QStringLiteral("joint_tab"));
    jointTabs->setDocumentMode(true);
    tab = newTab(jointTabs, tr("Position"), &form);
    addXyz(tab, form, tr("Move"), QStringLiteral("joint_move_"), m_jointMove, -9999.99, 9999.99, 2, 1.0);
    addXyz(tab, form, tr("Rotate"), QStringLiteral("joint_rot_"), m_jointRotate, -180.0, 180.0, 2, 1.0);
    tab = newTab(jointTabs, tr("Limit"), &form);
    // One row for each limit block. The boxes pointer leads to the member array, so the loop below
    // fills m_jointLinear and m_jointAngular themselves.
    const struct
    {
        const char *title;
        const char *prefix;
        KZDoubleSpinBox **boxes;
        double limit;
    } limits[2] = {{QT_TR_NOOP("Linear Limit"), "linear_", m_jointLinear, 9999.0},
                   {QT_TR_NOOP("Angular Limit"), "angular_", m_jointAngular, 180.0}};
    for (const auto &block : limits) {
        form->addRow(new QLabel(tr(block.title), tab));
        auto *table = new QGridLayout;
        table->addWidget(new QLabel(tr("Min"), tab), 0, 1);
        table->addWidget(new QLabel(tr("Max"), tab), 0, 2);
        const char *axes[3] = {"x", "y", "z"};
        for (int a = 0; a < 3; ++a) {
            table->addWidget(new QLabel(QString(QLatin1Char('X' + a)), tab), a + 1, 0);
            const QString stem = QLatin1String(block.prefix) + QLatin1String(axes[a]);
            // Minimum and maximum alternate: axis a uses entries 2a and 2a + 1, so Y sits at 2 and
            // 3. The record's limit arrays and the bit shifts rely on this order. The minimum
            // cannot go above 0 nor the maximum below it, so entered values cannot cross.
            block.boxes[2 * a] = newBox(tab, stem + QStringLiteral("_min"), -block.limit, 0.0, 2, 1.0);
            block.boxes[2 * a + 1] = newBox(tab, stem + QStringLiteral("_max"), 0.0, block.limit, 2, 1.0);
            table->addWidget(block.boxes[2 * a], a + 1, 1);
            table->addWidget(block.boxes[2 * a + 1], a + 1, 2);
        }
        form->addRow(table);
    }
    tab = newTab(jointTabs, QStringLiteral("Sping"), &form);
    // These boxes are labelled as damping but are filled from and written to the record's
    // linearSpring, and the next block to angularSpring.
    addXyz(tab, form, tr("Linear Damping"), QStringLiteral("linear_damp_"), m_jointLinearSpring, 0.0, 99.99, 2, 1.0);
    addXyz(tab, form, tr("Angular Damping"), QStringLiteral("angular_damp_"), m_jointAngularSpring, 0.0, 99.99, 2, 1.0);
    jointTabs->setCurrentIndex(0);
    addPageBody(PageJointTag, jointTabs, true);

    auto connectJoint = [this](KZDoubleSpinBox *box, bool preview) {
        if (preview)
            connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                    [this] { tagJointValueChanged(); });
        connect(box, &QDoubleSpinBox::editingFinished, this, [this, box] { tagJointEditingFinished(box); });
    };
    // Only position and rotation are previewed for a joint; springs and limits take effect at the
    // commit.
    for (int i = 0; i < 3; ++i) {
        connectJoint(m_jointMove[i], true);
        connectJoint(m_jointRotate[i], true);
        connectJoint(m_jointLinearSpring[i], false);
        connectJoint(m_jointAngularSpring[i], false);
    }
    for (int i = 0; i < 6; ++i) {
        connectJoint(m_jointLinear[i], false);
        connectJoint(m_jointAngular[i], false);
    }
}

// --- Rigid body ----------------------------------------------------------------------------------

void kzattributewidget::refreshRigidBodyTagPage(KZTagRigidBody *tag)
{
    if (!tag)
        return;
    m_shown = KZNodeRegistry::handleOf(tag);
    m_rigidCache = tag->rigidBodyData();
    const KZRigidBodyData &data = m_rigidCache;
    m_tagName[PageRigidBodyTag]->setText(tag->name());
    for (int i = 0; i < 3; ++i)
        fillBox(m_rigidSize[i], double(componentOf(data.size, i)));
    auto select = [](QComboBox *combo, int index) {
        // Without the blocker, setting the index would call the commit handler while the page is
        // only partly filled.
        const QSignalBlocker block(combo);
        // A value outside the list clears the selection. The commit ignores an index of -1, so the
        // record keeps such a value until the user picks an item.
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
    };
    select(m_rigidShape, data.shapeType);
    select(m_rigidType, data.rigidType);
    select(m_rigidGroup, int(data.group));
    // The shape decides which sizes can be edited: width for a sphere, width and height for a
    // capsule, all three for a box. Disabled boxes still display the stored size. For another
    // shape value the boxes keep the state of the previous fill.
    switch (data.shapeType) {
    case KZRigidBodyData::Sphere:
        m_rigidSize[0]->setEnabled(true);
        m_rigidSize[1]->setEnabled(false);
        m_rigidSize[2]->setEnabled(false);
        break;
    case KZRigidBodyData::Box:
        for (KZDoubleSpinBox *box : m_rigidSize)
            box->setEnabled(true);
        break;
    case KZRigidBodyData::Capsule:
        m_rigidSize[0]->setEnabled(true);
        m_rigidSize[1]->setEnabled(true);
        m_rigidSize[2]->setEnabled(false);
        break;
    default:
        break;
    }
    // The angles are derived once from the quaternion and converted to degrees for the boxes; the
    // record itself keeps the quaternion.
    const zvm::Vector3 euler = data.rotation.toEuler();
    for (int i = 0; i < 3; ++i) {
        fillBox(m_rigidMove[i], double(componentOf(data.position, i)));
        fillBox(m_rigidRotate[i], kzangles::toDegrees(componentOf(euler, i)));
    }
    fillBox(m_rigidLinearDamping, double(data.linearDamping));
    fillBox(m_rigidAngularDamping, double(data.angularDamping));
    fillBox(m_rigidFriction, double(data.friction));
    fillBox(m_rigidRestitution, double(data.restitution));
    fillBox(m_rigidMass, double(data.mass));
    // Bit n of the mask belongs to the box labelled n + 1, so a mask of 5 checks the boxes 1 and
    // 3.
    for (int n = 0; n < 16; ++n)
        m_rigidMask[n]->setChecked(data.collisionMask & (1u << n));
    showPage(PageRigidBodyTag);
}

// Writes the pose and size straight to the shown tag without an undo command; the other selected
// tags do not move until the commit. The cache stays untouched, so each call starts from the same
// baseline and the commit still knows the old record.
void kzattributewidget::tagRigidBodyValueChanged()
{
    auto *tag = currentTagOf<KZTagRigidBody>(N_TAGRIGID);
    if (!tag)
        return;
    const zvm::Vector3 size = vectorFromBoxes(m_rigidSize, m_rigidCache.size);
    tag->setSize(size.x, size.y, size.z);
    tag->setPosition(vectorFromBoxes(m_rigidMove, m_rigidCache.position));
    tag->setRotation(rotationFromBoxes(m_rigidRotate, m_rigidCache.rotation));
    // The mesh is brought up to date before the redraw, so that the views draw the previewed size.
    tag->updateMesh();
    kzattr::redraw();
}

// Finds the edited field by comparing the sender with the widgets, puts it into a copy of the
// cached record and notes its bit. For a Move Y change from 2 to 5, data.position.y becomes 5 and
// the bit 0x1000, and the other selected tags receive that one component.
void kzattributewidget::tagRigidBodyEditingFinished(QObject *sender)
{
    auto *tag = currentTagOf<KZTagRigidBody>(N_TAGRIGID);
    if (!tag)
        return;
    // The record the page was filled with, the sender's field replaced.
    KZRigidBodyData data = m_rigidCache;
    int bit = 0;
    if (sender == m_rigidShape && m_rigidShape->currentIndex() >= 0) {
        data.shapeType = m_rigidShape->currentIndex();
        bit = RbShape;
    } else if (sender == m_rigidType && m_rigidType->currentIndex() >= 0) {
        data.rigidType = m_rigidType->currentIndex();
        bit = RbRigid;
    } else if (sender == m_rigidGroup && m_rigidGroup->currentIndex() >= 0) {
        data.group = quint32(m_rigidGroup->currentIndex());
        bit = RbGroup;
    }
    for (int n = 0; n < 16; ++n) {
        if (sender == m_rigidMask[n]) {
            // One click rebuilds the mask from all sixteen boxes. Since the bit stands for the
            // mask as a whole, the other selected tags take over the complete mask, not just the
            // clicked box.
            data.collisionMask = 0;
            for (int b = 0; b < 16; ++b)
                data.collisionMask |= m_rigidMask[b]->isChecked() ? (1u << b) : 0u;
            bit = RbMask;
        }
    }
    // The field pointers lead into the local record data, so writing through them in the loop
    // changes what is committed.
    const struct
    {
        KZDoubleSpinBox *box;
        float *field;
        int bit;
    } scalars[] = {{m_rigidLinearDamping, &data.linearDamping, RbLinearDamping},
                   {m_rigidAngularDamping, &data.angularDamping, RbAngularDamping},
                   {m_rigidFriction, &data.friction, RbFriction},
                   {m_rigidRestitution, &data.restitution, RbRestitution},
                   {m_rigidMass, &data.mass, RbMass}};
    for (const auto &s : scalars) {
        if (sender == s.box) {
            *s.field = editedOr(s.box, *s.field);
            bit = s.bit;
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (sender == m_rigidSize[i]) {
            // Uses the box only if it was edited; leaving a box with a rounded display keeps the
            // exact stored value and lets the comparison below find no change.
            component(data.size, i) = editedOr(m_rigidSize[i], componentOf(data.size, i));
            bit = RbSizeX << i;
        } else if (sender == m_rigidMove[i]) {
            component(data.position, i) = editedOr(m_rigidMove[i], componentOf(data.position, i));
            bit = RbPositionX << i;
        } else if (sender == m_rigidRotate[i]) {
            // The rotation is rebuilt only for a real edit. Otherwise the trip through Euler
            // angles could alter the quaternion and produce a command although nothing was
            // changed.
            if (edited(m_rigidRotate[i]))
                data.rotation = withAxisAngle(data.rotation, i, kzangles::storedRadians(m_rigidRotate[i]->value()));
            bit = RbRotationX << i;
        }
    }
    // A preview may have moved the tag: the commit writes the whole record back.
    tag->setRigidBodyData(data, false);
    // Focus left the box without a change, or the value was set back. The record has been restored
    // above, and the mesh must follow because a preview may have changed its size; no command is
    // pushed.
    if (data == m_rigidCache) {
        tag->updateMesh();
        return;
    }
    editTagRigidBody(boneContainerOf(tag), tag, m_rigidCache, bit);
}

// --- Joint ---------------------------------------------------------------------------------------

void kzattributewidget::refreshJointTagPage(KZTagJoint *tag)
{
    if (!tag)
        return;
    m_shown = KZNodeRegistry::handleOf(tag);
    KZBoneContainer *container = boneContainerOf(tag);
    m_jointCache = tag->jointData();
    const KZJointData &data = m_jointCache;
    m_tagName[PageJointTag]->setText(tag->name());
    for (int c = 0; c < 2; ++c) {
        // Live rigid bodies of the skeleton by registry handle; a deleted one is never offered.
        KZComboBox *combo = m_jointConnection[c];
        // Lives until the end of the loop pass and so covers clearing, adding and selecting, all
        // of which can change the current index and would trigger a commit.
        const QSignalBlocker block(combo);
        combo->clear();
        // Entry 0 carries handle 0 and stands for no connection. It is also the only entry when
        // the joint has no container.
        combo->addItem(QStringLiteral("NULL"), QVariant::fromValue(quint64(0)));
        for (int b = 0; container && b < container->boneCount(); ++b) {
            KZBone *bone = container->bone(b);
            if (!bone)
                continue;
            for (int t = 0; t < bone->getTagCount(); ++t) {
                auto *body = qobject_cast<KZTagRigidBody *>(bone->getTag(t));
                // A body is also left out when its bone is marked deleted, even if the body itself
                // is not.
                if (!body || body->nodeType() != N_TAGRIGID || body->isDeleted() || bone->isDeleted())
                    continue;
                // The item holds the registry handle, not the pointer, so the commit can check
                // whether the body still exists.
                combo->addItem(body->name(), QVariant::fromValue(KZNodeRegistry::handleOf(body)));
            }
        }
        KZTagRigidBody *connection = c == 0 ? data.connectionA : data.connectionB;
        const int at = connection ? combo->findData(QVariant::fromValue(KZNodeRegistry::handleOf(connection))) : 0;
        // A connection that is not in the list is shown as the first entry. This changes only the
        // display: the cached record keeps the pointer unless the user selects another entry.
        combo->setCurrentIndex(at >= 0 ? at : 0);
    }
    const zvm::Vector3 euler = data.rotation.toEuler();
    for (int i = 0; i < 3; ++i) {
        fillBox(m_jointMove[i], double(componentOf(data.position, i)));
        fillBox(m_jointRotate[i], kzangles::toDegrees(componentOf(euler, i)));
        fillBox(m_jointLinearSpring[i], double(componentOf(data.linearSpring, i)));
        fillBox(m_jointAngularSpring[i], double(componentOf(data.angularSpring, i)));
    }
    for (int i = 0; i < 6; ++i) {
        // Limits go into the boxes as stored; the angular ones do not pass through the degree
        // conversion used for the Rotate boxes.
        fillBox(m_jointLinear[i], double(data.linearLimit[i]));
        fillBox(m_jointAngular[i], double(data.angularLimit[i]));
    }
    showPage(PageJointTag);
}

// Moves the shown joint without an undo command, again starting from the cached pose so that
// repeated calls do not add up.
void kzattributewidget::tagJointValueChanged()
{
    auto *tag = currentTagOf<KZTagJoint>(N_TAGJOINT);
    if (!tag)
        return;
    tag->setPosition(vectorFromBoxes(m_jointMove, m_jointCache.position));
    tag->setRotation(rotationFromBoxes(m_jointRotate, m_jointCache.rotation));
    // The joint may have no display mesh, so the pointer is checked before it is marked dirty.
    if (KZMeshNode *mesh = tag->displayMesh())
        mesh->setDirty(1);
    kzattr::redraw();
}

// Works like the rigid body commit: the sender selects the field and the bit, the edited copy is
// written to the tag, and a command follows only if the record differs from the cache.
void kzattributewidget::tagJointEditingFinished(QObject *sender)
{
    auto *tag = currentTagOf<KZTagJoint>(N_TAGJOINT);
    if (!tag)
        return;
    KZJointData data = m_jointCache;
    int bit = 0;
    for (int c = 0; c < 2; ++c) {
        if (sender != m_jointConnection[c] || m_jointConnection[c]->currentIndex() < 0)
            continue;
        const quint64 handle = m_jointConnection[c]->currentData().toULongLong();
        // The handle is resolved at the time of the choice. If it does not lead to a rigid body,
        // or the body is marked deleted, the connection becomes null.
        auto *body = qobject_cast<KZTagRigidBody *>(KZNodeRegistry::resolve(handle));
        if (body && body->isDeleted())
            body = nullptr;
        (c == 0 ? data.connectionA : data.connectionB) = body;
        bit = c == 0 ? JtConnectionA : JtConnectionB;
    }
    // The box index serves as both array index and shift: the angular maximum of Z is entry 5 and
    // gives 0x4000 << 5 = 0x80000.
    for (int i = 0; i < 6; ++i) {
        if (sender == m_jointLinear[i]) {
            data.linearLimit[i] = editedOr(m_jointLinear[i], data.linearLimit[i]);
            bit = JtLinearLimit << i;
        } else if (sender == m_jointAngular[i]) {
            data.angularLimit[i] = editedOr(m_jointAngular[i], data.angularLimit[i]);
            bit = JtAngularLimit << i;
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (sender == m_jointMove[i]) {
            component(data.position, i) = editedOr(m_jointMove[i], componentOf(data.position, i));
            bit = JtPositionX << i;
        } else if (sender == m_jointRotate[i]) {
            // As on the rigid body page, an unedited angle must not rebuild the quaternion, or the
            // comparison with the cache could fail by rounding alone.
            if (edited(m_jointRotate[i]))
                data.rotation = withAxisAngle(data.rotation, i, kzangles::storedRadians(m_jointRotate[i]->value()));
            bit = JtRotationX << i;
        } else if (sender == m_jointLinearSpring[i]) {
            component(data.linearSpring, i) = editedOr(m_jointLinearSpring[i], componentOf(data.linearSpring, i));
            bit = JtLinearSpring << i;
        } else if (sender == m_jointAngularSpring[i]) {
            component(data.angularSpring, i) = editedOr(m_jointAngularSpring[i], componentOf(data.angularSpring, i));
            bit = JtAngularSpring << i;
        }
    }
    // A preview may have moved the tag: the commit writes the whole record back.
    tag->setJointData(data, false);
    // Nothing changed in the end, but a preview may have moved the joint, so the display mesh is
    // marked dirty to follow the restored pose.
    if (data == m_jointCache) {
        if (KZMeshNode *mesh = tag->displayMesh())
            mesh->setDirty(1);
        return;
    }
    // The tag already holds the new record here, which editRecordTags needs, and the cache still
    // holds the old one for undo.
    editTagJoint(boneContainerOf(tag), tag, m_jointCache, bit);
}
