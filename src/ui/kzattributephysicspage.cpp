// The rigid body and joint tag pages of the attribute panel. The Move, Rotate (and for rigid
// bodies the size) boxes preview the current tag in the views while they change; every field
// commits through one macro that copies the edited value to the other selected tags of the kind.
// A commit starts from the record the page was filled with and replaces only the edited field, so
// the record's scale and flag, which no widget shows, and every value a box shows clamped or
// rounded are kept. Rotations are shown in degrees as the Euler angles of the stored quaternion.

#include "math/kzangles.h"
#include "ui/kzattributephysicspage.h"
#include "ui/kzattributephysicsedits.h"

#include "modifiers/kzmodclonernode.h"
#include "modifiers/kzmodffdnode.h"
#include "modifiers/kzmodpipenode.h"
#include "modifiers/kzmodsdvnode.h"
#include "modifiers/kzmodsolidnode.h"
#include "modifiers/kzmodsymnode.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagconstraint.h"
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

// A rotation from the three Rotate boxes: an axis the user did not change keeps its stored angle.
zvm::Quaternion rotationFromBoxes(KZDoubleSpinBox *const boxes[3], const zvm::Quaternion &stored)
{
    // Angles are in radians here, while the boxes show degrees. If only the Y box was changed to
    // 90, the result combines the stored X and Z angles with a quarter turn for Y.
    const zvm::Vector3 euler = stored.toEuler();
    bool any = false;
    float angles[3];
    for (int i = 0; i < 3; ++i) {
        any = any || edited(boxes[i]);
        // An unedited axis is read from the stored rotation instead of its box, because the box
        // holds a value rounded to two decimals. A stored 30.126 degrees is shown as 30.13 but
        // stays 30.126.
        angles[i] = edited(boxes[i]) ? kzangles::storedRadians(boxes[i]->value()) : kzphysicsedit::componentOf(euler, i);
    }
    // Returning the stored quaternion itself avoids the trip through Euler angles, so a rotation
    // nobody touched stays bit for bit the same and still compares equal to the cached record.
    if (!any)
        return stored;
    zvm::Quaternion q;
    q.setEuler(angles[0], angles[1], angles[2]);
    return q;
}

// Builds the vector box by box, taking the stored component where the box still shows what it was
// filled with. A stored x of 1.2345, shown as 1.23, therefore survives an edit of y.
zvm::Vector3 vectorFromBoxes(KZDoubleSpinBox *const boxes[3], const zvm::Vector3 &stored)
{
    return zvm::Vector3(editedOr(boxes[0], stored.x), editedOr(boxes[1], stored.y), editedOr(boxes[2], stored.z));
}

// The parent widget owns the box; the page just keeps the pointer.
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
    // The object name is the prefix plus the axis letter, such as rigid_move_x, and the label is
    // the matching capital, counted up from 'X'. The created boxes are handed back through the
    // array in X, Y, Z order.
    for (int i = 0; i < 3; ++i) {
        boxes[i] = newBox(parent, prefix + QLatin1String(axes[i]), min, max, decimals, step);
        addRow(parent, form, QString(QLatin1Char('X' + i)), boxes[i]);
    }
}

// Hands back the new tab's layout through form. Callers reuse one variable for successive tabs, so
// rows must be added to a tab before the next one is created.
QWidget *newTab(QTabWidget *tabs, const QString &title, QFormLayout **form)
{
    auto *tab = new QWidget(tabs);
    *form = new QFormLayout(tab);
    (*form)->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    tabs->addTab(tab, title);
    return tab;
}

// The rigid body's Config rows after its type.
const KZFormRow kRigidConfigRows[] = {
    {"rigid_spin_linerdamp", QT_TRANSLATE_NOOP("kzattributewidget", "Linear Damping"), 0.0, 10.0, 4, 0.01},
    {"rigid_spin_angdamp", QT_TRANSLATE_NOOP("kzattributewidget", "Angular Damping"), 0.0, 10.0, 4, 0.01},
    {"rigid_spin_rest", QT_TRANSLATE_NOOP("kzattributewidget", "Restitution"), 0.0, 10.0, 4, 0.01},
    {"rigid_spin_fric", QT_TRANSLATE_NOOP("kzattributewidget", "Friction"), 0.0, 10.0, 4, 0.01},
    {"rigid_spin_mass", QT_TRANSLATE_NOOP("kzattributewidget", "Mass"), 0.0, 1000.0, 2, 0.01},
};

} // namespace

// Builds the widgets of one kind only, by the page index. The members of the other kind get no
// widgets, so fill() has to branch on the same test.
KZAttributePhysicsPage::KZAttributePhysicsPage(KZAttributePanel *panel, int index)
    : KZAttributeTagPage(panel, index)
{
    if (index == KZAttributePanel::PageRigidBodyTag)
        buildRigidPage();
    else
        buildJointPage();
}

// An object of the wrong kind, or null, becomes a null tag in the cast; the fill functions then
// return without touching the widgets or showing the page.
void KZAttributePhysicsPage::fill(KZNode *object)
{
    if (index() == KZAttributePanel::PageRigidBodyTag)
        fillRigidBody(qobject_cast<KZTagRigidBody *>(object));
    else
        fillJoint(qobject_cast<KZTagJoint *>(object));
}

// Creates the tabs and their fields first and wires up the spin boxes and combos at the end, so
// that setting ranges and items here runs neither a preview nor a commit.
void KZAttributePhysicsPage::buildRigidPage()
{
    // Rigid body: Position, Config and Group tabs.
    auto *rigidTabs = new QTabWidget(this);
    rigidTabs->setObjectName(QStringLiteral("rigid_tab"));
    rigidTabs->setDocumentMode(true);
    QFormLayout *form = nullptr;
    QWidget *tab = newTab(rigidTabs, tr("Position"), &form);
    addXyz(tab, form, tr("Move"), QStringLiteral("rigid_move_"), m_rigidMove, -9999.99, 9999.99, 2, 1.0);
    addXyz(tab, form, tr("Rotate"), QStringLiteral("rigid_rot_"), m_rigidRotate, -180.0, 180.0, 2, 1.0);
    tab = newTab(rigidTabs, tr("Config"), &form);
    m_rigidShape = new KZComboBox(tab);
    m_rigidShape->setObjectName(QStringLiteral("rigid_combo0"));
    // The item index is what gets stored as shapeType, so the order of these texts must match the
    // values of the record's shape constants.
    m_rigidShape->addItems({tr("Sphere"), tr("Box"), tr("Capsule")});
    addRow(tab, form, tr("Shape Type"), m_rigidShape);
    const char *sizeNames[3] = {"rigid_spin_width", "rigid_spin_height", "rigid_spin_depth"};
    const char *sizeLabels[3] = {QT_TR_NOOP("Width"), QT_TR_NOOP("Height"), QT_TR_NOOP("Depth")};
    for (int i = 0; i < 3; ++i) {
        m_rigidSize[i] = newBox(tab, QLatin1String(sizeNames[i]), 0.0, 9999.0, 2, 0.1);
        addRow(tab, form, tr(sizeLabels[i]), m_rigidSize[i]);
    }
    m_rigidType = new KZComboBox(tab);
    m_rigidType->setObjectName(QStringLiteral("rigid_combo1"));
    // As with the shape, the index is stored directly as rigidType, so reordering the items would
    // change the meaning of stored records.
    m_rigidType->addItems({tr("Kinematic"), tr("Physics"), tr("PhysFix")});
    addRow(tab, form, tr("Rigid Type"), m_rigidType);
    // The boxes come back in table order and are assigned by position, with casts that check
    // nothing at run time. A change to the order or number of rows in kRigidConfigRows must be
    // followed here; note that restitution comes before friction.
    const QList<QWidget *> config = addRows(tab, form, kRigidConfigRows, 5);
    m_rigidLinearDamping = static_cast<KZDoubleSpinBox *>(config.at(0));
    m_rigidAngularDamping = static_cast<KZDoubleSpinBox *>(config.at(1));
    m_rigidRestitution = static_cast<KZDoubleSpinBox *>(config.at(2));
    m_rigidFriction = static_cast<KZDoubleSpinBox *>(config.at(3));
    m_rigidMass = static_cast<KZDoubleSpinBox *>(config.at(4));
    tab = newTab(rigidTabs, tr("Group"), &form);
    m_rigidGroup = new KZComboBox(tab);
    m_rigidGroup->setObjectName(QStringLiteral("rigid_combo2"));
    // Labels count from 1 while the stored group counts from 0: the item "1" stands for group 0
    // and "16" for group 15.
    for (int i = 0; i < 16; ++i)
        m_rigidGroup->addItem(QString::number(i + 1));
    addRow(tab, form, tr("Group"), m_rigidGroup);
    auto *grid = new QGridLayout;
    // The boxes fill the grid in two columns, row by row. Index 5, for example, is labelled 6,
    // named rigid_check05 and placed in row 2, column 1.
    for (int i = 0; i < 16; ++i) {
        m_rigidMask[i] = new QCheckBox(QString::number(i + 1), tab);
        m_rigidMask[i]->setObjectName(QStringLiteral("rigid_check%1").arg(i, 2, 10, QLatin1Char('0')));
        grid->addWidget(m_rigidMask[i], i / 2, i % 2);
        QCheckBox *box = m_rigidMask[i];
        // clicked() is emitted for user clicks but not for setChecked(), which fillRigidBody()
        // calls without blocking signals. With toggled() a mere fill would start commits.
        connect(box, &QCheckBox::clicked, this, [this, box] { tagRigidBodyEditingFinished(box); });
    }
    form->addRow(grid);
    rigidTabs->setCurrentIndex(0);
    addPageBody(rigidTabs, true);

    // A preview box reports each value change as well as the end of the edit. editingFinished also
    // comes when a box loses the focus unchanged, so the commit slot has to cope with edits that
    // changed nothing.
    auto connectRigid = [this](KZDoubleSpinBox *box, bool preview) {
        if (preview)
            connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                    [this] { tagRigidBodyValueChanged(); });
        connect(box, &QDoubleSpinBox::editingFinished, this, [this, box] { tagRigidBodyEditingFinished(box); });
    };
    // These nine boxes are the ones tagRigidBodyValueChanged() reads; a box wired for preview
    // without being read there would show no effect until its commit.
    for (int i = 0; i < 3; ++i) {
        connectRigid(m_rigidMove[i], true);
        connectRigid(m_rigidRotate[i], true);
        connectRigid(m_rigidSize[i], true);
    }
    for (KZDoubleSpinBox *box : {m_rigidLinearDamping, m_rigidAngularDamping, m_rigidRestitution, m_rigidFriction,
                                 m_rigidMass})
        connectRigid(box, false);
    // A combo has no preview: a new index commits at once. Connecting after the items are in place
    // matters, since adding the first item moves the index from -1 to 0 and would call the slot.
    for (KZComboBox *combo : {m_rigidShape, m_rigidType, m_rigidGroup})
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                [this, combo] { tagRigidBodyEditingFinished(combo); });
}

void KZAttributePhysicsPage::buildJointPage()
{
    // Joint: the connections, then Position, Limit and Sping tabs.
    QWidget *jointPage = this;
    QFormLayout *form = nullptr;
    QWidget *tab = nullptr;
    const char *connectionNames[2] = {"joint_combo0", "joint_combo1"};
    const char *connectionLabels[2] = {QT_TR_NOOP("Connection A"), QT_TR_NOOP("Connection B")};
    for (int i = 0; i < 2; ++i) {
        KZComboBox *combo = new KZComboBox(jointPage);
        combo->setObjectName(QLatin1String(connectionNames[i]));
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        // The connection rows go into the page's own form, above the tabs. The this-> is needed
        // because the local variable form hides the method.
        addRow(jointPage, this->form(), tr(connectionLabels[i]), combo);
        // The combos are still empty here and get their items in fillJoint(), which blocks their
        // signals, so connecting this early triggers no commit.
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
    // Describes the two limit blocks, which differ in title, name prefix, target array and largest
    // value. The boxes pointers refer to member arrays with room for six boxes each, two per axis.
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
            // The minimum ranges from -limit to 0 and the maximum from 0 to limit, so the two
            // boxes of an axis can never cross. For Y in the linear block these are indexes 2 and
            // 3, linear_y_min and linear_y_max, the same layout as in the record's limit array.
            block.boxes[2 * a] = newBox(tab, stem + QStringLiteral("_min"), -block.limit, 0.0, 2, 1.0);
            block.boxes[2 * a + 1] = newBox(tab, stem + QStringLiteral("_max"), 0.0, block.limit, 2, 1.0);
            table->addWidget(block.boxes[2 * a], a + 1, 1);
            table->addWidget(block.boxes[2 * a + 1], a + 1, 2);
        }
        form->addRow(table);
    }
    tab = newTab(jointTabs, QStringLiteral("Sping"), &form);
    // The rows titled Damping edit the record's linearSpring and angularSpring vectors.
    addXyz(tab, form, tr("Linear Damping"), QStringLiteral("linear_damp_"), m_jointLinearSpring, 0.0, 99.99, 2, 1.0);
    addXyz(tab, form, tr("Angular Damping"), QStringLiteral("angular_damp_"), m_jointAngularSpring, 0.0, 99.99, 2, 1.0);
    jointTabs->setCurrentIndex(0);
    addPageBody(jointTabs, true);

    // Works as on the rigid body page. Preview is meant for the Move and Rotate boxes, since
    // tagJointValueChanged() writes the position and rotation alone; limits and springs reach the
    // tag at commit.
    auto connectJoint = [this](KZDoubleSpinBox *box, bool preview) {
        if (preview)
            connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                    [this] { tagJointValueChanged(); });
        connect(box, &QDoubleSpinBox::editingFinished, this, [this, box] { tagJointEditingFinished(box); });
    };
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

void KZAttributePhysicsPage::fillRigidBody(KZTagRigidBody *tag)
{
    // Without a tag the page keeps its previous contents and cache, and is not brought to the
    // front.
    if (!tag)
        return;
    // This copy is the baseline for later edits: previews and commits take unedited values from
    // it, and it becomes the old record of the undo command. It must be renewed together with the
    // boxes, because edited() compares a box with what this same fill put into it.
    m_rigidCache = tag->rigidBodyData();
    const KZRigidBodyData &data = m_rigidCache;
    tagName()->setText(tag->name());
    for (int i = 0; i < 3; ++i)
        fillBox(m_rigidSize[i], double(kzphysicsedit::componentOf(data.size, i)));
    // A stored value without a matching item shows as no selection instead of as some other
    // choice; group 20, for example, gives index -1 in the list of 16. The signals are blocked
    // because a changed index would otherwise commit in the middle of the fill.
    auto select = [](QComboBox *combo, int index) {
        const QSignalBlocker block(combo);
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
    };
    select(m_rigidShape, data.shapeType);
    select(m_rigidType, data.rigidType);
    select(m_rigidGroup, int(data.group));
    // Enables just the dimensions the shape uses: the width for a sphere, width and height for a
    // capsule, all three for a box. A disabled box is still filled, so its stored size is visible
    // and is kept.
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
    // For an unknown shape the boxes stay enabled or disabled as the previous fill left them.
    default:
        break;
    }
    // The quaternion is split into angles once, in radians, and each angle is turned into degrees
    // for its box.
    const zvm::Vector3 euler = data.rotation.toEuler();
    for (int i = 0; i < 3; ++i) {
        fillBox(m_rigidMove[i], double(kzphysicsedit::componentOf(data.position, i)));
        fillBox(m_rigidRotate[i], kzangles::toDegrees(kzphysicsedit::componentOf(euler, i)));
    }
    fillBox(m_rigidLinearDamping, double(data.linearDamping));
    fillBox(m_rigidAngularDamping, double(data.angularDamping));
    fillBox(m_rigidFriction, double(data.friction));
    fillBox(m_rigidRestitution, double(data.restitution));
    fillBox(m_rigidMass, double(data.mass));
    // Bit n of the mask belongs to the box labelled n + 1. A mask of 5, with bits 0 and 2 set,
    // checks the boxes 1 and 3.
    for (int n = 0; n < 16; ++n)
        m_rigidMask[n]->setChecked(data.collisionMask & (1u << n));
    showSelf();
}

// Writes the preview straight to the tag without an undo command. The cache is left alone on
// purpose: it still holds the record from before the preview, which the commit needs both as its
// starting point and as the old state.
void KZAttributePhysicsPage::tagRigidBodyValueChanged()
{
    auto *tag = currentTagOf<KZTagRigidBody>(N_TAGRIGID);
    if (!tag)
        return;
    // Reads all the preview boxes whichever one changed; this is harmless because an unedited box
    // yields its cached value.
    const zvm::Vector3 size = vectorFromBoxes(m_rigidSize, m_rigidCache.size);
    tag->setSize(size.x, size.y, size.z);
    tag->setPosition(vectorFromBoxes(m_rigidMove, m_rigidCache.position));
    tag->setRotation(rotationFromBoxes(m_rigidRotate, m_rigidCache.rotation));
    // The mesh is updated after the three setters and before the redraw, so that the views draw
    // the shape with the new size and placement.
    tag->updateMesh();
    kzattr::redraw();
}

// Works out which field the sender stands for, puts its value into a copy of the cached record and
// notes the matching change bit. The tag then gets that record, and the bit tells
// editTagRigidBody() which value to pass on to the other selected tags.
void KZAttributePhysicsPage::tagRigidBodyEditingFinished(QObject *sender)
{
    auto *tag = currentTagOf<KZTagRigidBody>(N_TAGRIGID);
    if (!tag)
        return;
    // The record the page was filled with, the sender's field replaced.
    KZRigidBodyData data = m_rigidCache;
    // Stays 0 when no branch matches, for instance when a combo was set to no selection. The copy
    // then equals the cache and the function leaves before the bit is used.
    int bit = 0;
    if (sender == m_rigidShape && m_rigidShape->currentIndex() >= 0) {
        data.shapeType = m_rigidShape->currentIndex();
        bit = KZAttributePhysicsPage::RbShape;
    } else if (sender == m_rigidType && m_rigidType->currentIndex() >= 0) {
        data.rigidType = m_rigidType->currentIndex();
        bit = KZAttributePhysicsPage::RbRigid;
    } else if (sender == m_rigidGroup && m_rigidGroup->currentIndex() >= 0) {
        data.group = quint32(m_rigidGroup->currentIndex());
        bit = KZAttributePhysicsPage::RbGroup;
    }
    // The mask is rebuilt from the state of the 16 boxes instead of flipping one bit of the cached
    // mask. With boxes 1 and 3 checked, it becomes 1 | 4 = 5.
    for (int n = 0; n < 16; ++n) {
        if (sender == m_rigidMask[n]) {
            data.collisionMask = 0;
            for (int b = 0; b < 16; ++b)
                data.collisionMask |= m_rigidMask[b]->isChecked() ? (1u << b) : 0u;
            bit = KZAttributePhysicsPage::RbMask;
        }
    }
    // The field pointers lead into the local copy, so writing through them changes data and leaves
    // the cached record as it is.
    const struct
    {
        KZDoubleSpinBox *box;
        float *field;
        int bit;
    } scalars[] = {{m_rigidLinearDamping, &data.linearDamping, KZAttributePhysicsPage::RbLinearDamping},
                   {m_rigidAngularDamping, &data.angularDamping, KZAttributePhysicsPage::RbAngularDamping},
                   {m_rigidFriction, &data.friction, KZAttributePhysicsPage::RbFriction},
                   {m_rigidRestitution, &data.restitution, KZAttributePhysicsPage::RbRestitution},
                   {m_rigidMass, &data.mass, KZAttributePhysicsPage::RbMass}};
    for (const auto &s : scalars) {
        if (sender == s.box) {
            *s.field = editedOr(s.box, *s.field);
            bit = s.bit;
        }
    }
    // The shift picks the axis bit: the height box is index 1 and gives RbSizeX << 1.
    // copyRigidValue() decodes the bits with the same shifts, so the two must stay in step.
    for (int i = 0; i < 3; ++i) {
        if (sender == m_rigidSize[i]) {
            kzphysicsedit::component(data.size, i) = editedOr(m_rigidSize[i], kzphysicsedit::componentOf(data.size, i));
            bit = KZAttributePhysicsPage::RbSizeX << i;
        } else if (sender == m_rigidMove[i]) {
            kzphysicsedit::component(data.position, i) = editedOr(m_rigidMove[i], kzphysicsedit::componentOf(data.position, i));
            bit = KZAttributePhysicsPage::RbPositionX << i;
        } else if (sender == m_rigidRotate[i]) {
            // An unedited angle must skip the Euler conversion. Its rounding could make the
            // rotation differ from the cached one, and simply leaving the field would then count
            // as a change.
            if (edited(m_rigidRotate[i]))
                data.rotation = kzphysicsedit::withAxisAngle(data.rotation, i, kzangles::storedRadians(m_rigidRotate[i]->value()));
            bit = KZAttributePhysicsPage::RbRotationX << i;
        }
    }
    // A preview may have moved the tag: the commit writes the whole record back.
    tag->setRigidBodyData(data, false);
    // Nothing changed in the end, so no undo command is made. This also covers a value that was
    // previewed and then put back: with a stored 1.2345 shown as 1.23, going to 5 and back to 1.23
    // restores 1.2345 through the write above. The mesh still has to drop the previewed shape.
    if (data == m_rigidCache) {
        tag->updateMesh();
        return;
    }
    // Must come after the record is written to the tag, because the new value for the other
    // selected tags is read from there. The cache supplies the old record, free of any preview.
    kzphysicsedit::editTagRigidBody(boneContainerOf(tag), tag, m_rigidCache, bit);
}

// --- Joint ---------------------------------------------------------------------------------------

void KZAttributePhysicsPage::fillJoint(KZTagJoint *tag)
{
    if (!tag)
        return;
    // Null when the tag does not sit on a bone of a skeleton; the combos then offer just the NULL
    // entry.
    KZBoneContainer *container = boneContainerOf(tag);
    m_jointCache = tag->jointData();
    const KZJointData &data = m_jointCache;
    tagName()->setText(tag->name());
    for (int c = 0; c < 2; ++c) {
        // Live rigid bodies of the skeleton by registry handle; a deleted one is never offered.
        KZComboBox *combo = m_jointConnection[c];
        // Clearing, filling and selecting all change the current index, which would run the commit
        // slot with a half-filled page.
        const QSignalBlocker block(combo);
        combo->clear();
        // This entry is always at index 0, which the selection below relies on for a joint without
        // a connection and as its fallback.
        combo->addItem(QStringLiteral("NULL"), QVariant::fromValue(quint64(0)));
        for (int b = 0; container && b < container->boneCount(); ++b) {
            KZBone *bone = container->bone(b);
            if (!bone)
                continue;
            for (int t = 0; t < bone->getTagCount(); ++t) {
                auto *body = qobject_cast<KZTagRigidBody *>(bone->getTag(t));
                // The type code is checked besides the cast, so a class derived from the rigid
                // body tag with another code is left out. A body is also skipped when its bone is
                // deleted, even if the tag itself is not marked so.
                if (!body || body->nodeType() != N_TAGRIGID || body->isDeleted() || bone->isDeleted())
                    continue;
                combo->addItem(body->name(), QVariant::fromValue(KZNodeRegistry::handleOf(body)));
            }
        }
        KZTagRigidBody *connection = c == 0 ? data.connectionA : data.connectionB;
        // A connected body that is not in the list, such as a deleted one, shows as NULL. The
        // cached record still holds the connection, so committing another field does not clear it.
        const int at = connection ? combo->findData(QVariant::fromValue(KZNodeRegistry::handleOf(connection))) : 0;
        combo->setCurrentIndex(at >= 0 ? at : 0);
    }
    const zvm::Vector3 euler = data.rotation.toEuler();
    for (int i = 0; i < 3; ++i) {
        fillBox(m_jointMove[i], double(kzphysicsedit::componentOf(data.position, i)));
        fillBox(m_jointRotate[i], kzangles::toDegrees(kzphysicsedit::componentOf(euler, i)));
        fillBox(m_jointLinearSpring[i], double(kzphysicsedit::componentOf(data.linearSpring, i)));
        fillBox(m_jointAngularSpring[i], double(kzphysicsedit::componentOf(data.angularSpring, i)));
    }
    for (int i = 0; i < 6; ++i) {
        fillBox(m_jointLinear[i], double(data.linearLimit[i]));
        // Unlike the rotation, angular limits go in and out without conversion: the record holds
        // them in the same unit the boxes show.
        fillBox(m_jointAngular[i], double(data.angularLimit[i]));
    }
    showSelf();
}

// Previews the placement only, with no undo command. As on the rigid body page, the cache keeps
// the record from before the preview for the commit to use.
void KZAttributePhysicsPage::tagJointValueChanged()
{
    auto *tag = currentTagOf<KZTagJoint>(N_TAGJOINT);
    if (!tag)
        return;
    tag->setPosition(vectorFromBoxes(m_jointMove, m_jointCache.position));
    tag->setRotation(rotationFromBoxes(m_jointRotate, m_jointCache.rotation));
    // The display mesh may not exist; when it does, it is marked dirty before the redraw so that
    // the views pick up the new placement.
    if (KZMeshNode *mesh = tag->displayMesh())
        mesh->setDirty(1);
    kzattr::redraw();
}

// Follows the same path as tagRigidBodyEditingFinished(): copy the cached record, replace the
// sender's field, write the record to the tag, then either stop if it equals the cache or make the
// undo macro.
void KZAttributePhysicsPage::tagJointEditingFinished(QObject *sender)
{
    auto *tag = currentTagOf<KZTagJoint>(N_TAGJOINT);
    if (!tag)
        return;
    KZJointData data = m_jointCache;
    int bit = 0;
    for (int c = 0; c < 2; ++c) {
        if (sender != m_jointConnection[c] || m_jointConnection[c]->currentIndex() < 0)
            continue;
        // The item carries a registry handle rather than a pointer, because the body may have gone
        // since the combo was filled. If the handle leads to no live rigid body, the connection is
        // stored as null.
        const quint64 handle = m_jointConnection[c]->currentData().toULongLong();
        auto *body = qobject_cast<KZTagRigidBody *>(KZNodeRegistry::resolve(handle));
        if (body && body->isDeleted())
            body = nullptr;
        (c == 0 ? data.connectionA : data.connectionB) = body;
        bit = c == 0 ? KZAttributePhysicsPage::JtConnectionA : KZAttributePhysicsPage::JtConnectionB;
    }
    // The box index, the array index and the bit shift are the same number. The box angular_z_max
    // has index 5, so it writes angularLimit[5] and sets JtAngularLimit << 5.
    for (int i = 0; i < 6; ++i) {
        if (sender == m_jointLinear[i]) {
            data.linearLimit[i] = editedOr(m_jointLinear[i], data.linearLimit[i]);
            bit = KZAttributePhysicsPage::JtLinearLimit << i;
        } else if (sender == m_jointAngular[i]) {
            data.angularLimit[i] = editedOr(m_jointAngular[i], data.angularLimit[i]);
            bit = KZAttributePhysicsPage::JtAngularLimit << i;
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (sender == m_jointMove[i]) {
            kzphysicsedit::component(data.position, i) = editedOr(m_jointMove[i], kzphysicsedit::componentOf(data.position, i));
            bit = KZAttributePhysicsPage::JtPositionX << i;
        } else if (sender == m_jointRotate[i]) {
            // As for rigid bodies, the stored quaternion is left untouched unless the angle was
            // really edited, so that the comparison with the cache below stays exact.
            if (edited(m_jointRotate[i]))
                data.rotation = kzphysicsedit::withAxisAngle(data.rotation, i, kzangles::storedRadians(m_jointRotate[i]->value()));
            bit = KZAttributePhysicsPage::JtRotationX << i;
        } else if (sender == m_jointLinearSpring[i]) {
            kzphysicsedit::component(data.linearSpring, i) = editedOr(m_jointLinearSpring[i], kzphysicsedit::componentOf(data.linearSpring, i));
            bit = KZAttributePhysicsPage::JtLinearSpring << i;
        } else if (sender == m_jointAngularSpring[i]) {
            kzphysicsedit::component(data.angularSpring, i) = editedOr(m_jointAngularSpring[i], kzphysicsedit::componentOf(data.angularSpring, i));
            bit = KZAttributePhysicsPage::JtAngularSpring << i;
        }
    }
    // A preview may have moved the tag: the commit writes the whole record back.
    tag->setJointData(data, false);
    // With no net change there is nothing to undo. The write above has already taken back any
    // preview, so the display mesh just needs marking dirty to follow it.
    if (data == m_jointCache) {
        if (KZMeshNode *mesh = tag->displayMesh())
            mesh->setDirty(1);
        return;
    }
    // Relies on the tag holding the new record already; the cached one goes along as the state
    // that undo returns to.
    kzphysicsedit::editTagJoint(boneContainerOf(tag), tag, m_jointCache, bit);
}
