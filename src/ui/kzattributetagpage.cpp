// The tag pages of the attribute panel: selection, text, morph, normal, bone weight, constraint and
// group (rigid body and joint: KZAttributePhysicsPage). Every page starts with a Name row that
// renames the current tag alone. The record pages build the new record from the tag's own record
// with only the edited field replaced, so that a value the page cannot show is never overwritten;
// a commit then pushes one macro holding a command for every other selected tag of the kind whose
// edited value differs, and last one for the current tag.

#include "ui/kzattributetagpage.h"

#include "rig/kztagjoint.h"
#include "rig/kztagrigidbody.h"
#include "app/kzutility.h"
#include "mesh/kzmeshnode.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kzmorph.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagconstraint.h"
#include "rig/kztaggroup.h"
#include "rig/kztagmorph.h"
#include "rig/kztagselection.h"
#include "rig/kztagtext.h"
#include "scene/kzcontainernode.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "ui/kzattributepagehelpers.h"
#include "undo/kzbonetagcommands.h"
#include "undo/kzboneweightcommands.h"
#include "undo/kztagcommands.h"
#include "undo/kzundomacro.h"
#include "widgets/kzcombobox.h"
#include "widgets/kzmorphwidget.h"
#include "widgets/kzspinbox.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

using kzattr::addCheckRow;
using kzattr::addRow;
using kzattr::boneContainerOf;
using kzattr::otherSelected;
using kzattr::currentTagOf;
using kzattr::differs;
using kzattr::editedOr;
using kzattr::fillBox;

namespace {

// Gives null for a null tag, and also when the owner is not a container node, so the result may be
// passed on as null.
KZContainerNode *ownerOf(const KZTagBase *tag)
{
    return tag ? qobject_cast<KZContainerNode *>(tag->owner()) : nullptr;
}

// --- Multi-tag edits ------------------------------------------------------------------------------

void editTagText(KZContainerNode *owner, KZTagText *tag, const QString &text, QLineEdit *editor)
{
    // The command takes the new text, so the tags still hold their old text when it is created.
    // The editor is set on the other tags too, including those whose text already matches and
    // which get no command.
    KZSolution *solution = KZSolution::instance();
    KZUndoMacro macro(solution, QObject::tr("Edit Text"));
    for (KZTagText *other : otherSelected(tag)) {
        other->setEditor(editor);
        if (other->text() != text)
            solution->pushCommand(new editTagTextCommand(ownerOf(other), other, text));
    }
    tag->setEditor(editor);
    solution->pushCommand(new editTagTextCommand(owner, tag, text));
}

// Copies the setting of the bit from the current tag; whether it differed.
bool copyBoneWeightSetting(KZBoneWeightSettings &to, const KZBoneWeightSettings &from, int bit)
{
    // The bits are 1 for the calc method, 2 for normalize and 4 for the blend value, as chosen in
    // tagBoneWeightEditingFinished. A false result tells the caller to push no command for that
    // tag.
    switch (bit) {
    case 1:
        if (to.calcMethod == from.calcMethod)
            return false;
        to.calcMethod = from.calcMethod;
        return true;
    case 2:
        if (to.normalize == from.normalize)
            return false;
        to.normalize = from.normalize;
        return true;
    case 4:
        return kzattr::copyIfDiffers(to.blendValue, from.blendValue);
    default:
        return false;
    }
}

// The tag must already hold the new settings when this is called, since they are read back from it
// as the source for the others. old is what it held before and goes into its own command.
void editTagBoneWeight(KZMeshNode *mesh, KZTagBoneWeight *tag, const KZBoneWeightSettings &old, int bit)
{
    KZSolution *solution = KZSolution::instance();
    KZUndoMacro macro(solution, QObject::tr("Edit BoneWeight"));
    const KZBoneWeightSettings shown = tag->settings();
    for (KZTagBoneWeight *other : otherSelected(tag)) {
        const KZBoneWeightSettings before = other->settings();
        // The change is made on a copy, so a tag that already has the value is skipped without
        // being written. before is kept apart because the command needs the settings from ahead of
        // the edit.
        KZBoneWeightSettings after = before;
        if (!copyBoneWeightSetting(after, shown, bit))
            continue;
        other->setSettings(after);
        // Each command refreshes the mesh that owns its own tag.
        solution->pushCommand(new editTagBoneWeightCommand(qobject_cast<KZMeshNode *>(other->owner()), other, before));
    }
    solution->pushCommand(new editTagBoneWeightCommand(mesh, tag, old));
}

bool copyConstraintValue(KZTagConstraint *to, const KZTagConstraint *from, int bit)
{
    // The bits are 1 type, 2 loop count, 4 IK hierarchy, 8 value and 16 target bone, matching
    // tagConstraintEditingFinished. Unlike the bone weight helper, this writes straight into the
    // tag.
    switch (bit) {
    case 1:
        if (to->constraintType() == from->constraintType())
            return false;
        to->setConstraintType(from->constraintType());
        return true;
    case 2:
        if (to->loopCount() == from->loopCount())
            return false;
        to->setLoopCount(from->loopCount());
        return true;
    case 4:
        if (to->ikHierarchy() == from->ikHierarchy())
            return false;
        to->setIkHierarchy(from->ikHierarchy());
        return true;
    case 8:
        if (!differs(to->value(), from->value()))
            return false;
        to->setValue(from->value());
        return true;
    case 16:
        if (to->targetBone() == from->targetBone())
            return false;
        to->setTargetBone(from->targetBone());
        return true;
    default:
        return false;
    }
}

void editTagConstraint(KZBoneContainer *container, KZTagConstraint *tag, const KZConstraintData &old, int bit)
{
    KZSolution *solution = KZSolution::instance();
    KZUndoMacro macro(solution, QObject::tr("Edit Constraint"));
    for (KZTagConstraint *other : otherSelected(tag)) {
        // Must be read before copyConstraintValue, which changes the tag in place; afterwards the
        // old record would be lost to the undo command.
        const KZConstraintData before = other->constraintData();
        if (copyConstraintValue(other, tag, bit))
            solution->pushCommand(new editTagConstraintCommand(boneContainerOf(other), other, before));
    }
    // The current tag gets its command without a comparison, because the caller has already found
    // a difference and stored the new record in it.
    solution->pushCommand(new editTagConstraintCommand(container, tag, old));
}

void editTagGroup(KZContainerNode *owner, KZTagGroup *tag, int group)
{
    KZSolution *solution = KZSolution::instance();
    KZUndoMacro macro(solution, QObject::tr("Edit Group"));
    for (KZTagGroup *other : otherSelected(tag)) {
        // Tags already in the group are left out, so they add no empty steps to the macro. As with
        // text, the command receives the new value and the tag is not changed beforehand.
        if (other->group() != group)
            solution->pushCommand(new editTagGroupCommand(ownerOf(other), other, group));
    }
    solution->pushCommand(new editTagGroupCommand(owner, tag, group));
}

// Which fields of the constraint page a type uses: value, loop, IK hierarchy, target.
void enableConstraintFields(int type, QWidget *value, QWidget *loop, QWidget *ik, QWidget *target)
{
    // Null and IK keep all four fields on. Translate, Rotate and TransRot turn off loop and IK
    // hierarchy but keep value and target. Twist turns off all four. The type box is not passed
    // in, so it stays usable in each case.
    bool valueOn = true;
    bool chainOn = true;
    bool targetOn = true;
    if (type == KZConstraintData::Translate || type == KZConstraintData::Rotate
        || type == KZConstraintData::TransRot) {
        chainOn = false;
    } else if (type == KZConstraintData::Twist) {
        valueOn = chainOn = targetOn = false;
    }
    value->setEnabled(valueOn);
    loop->setEnabled(chainOn);
    ik->setEnabled(chainOn);
    target->setEnabled(targetOn);
}

} // namespace

// --- Building ------------------------------------------------------------------------------------

KZAttributeTagPage::KZAttributeTagPage(KZAttributePanel *panel, int index)
    : KZAttributePage(panel, index)
{
    // Maps a page to the object name of its name field. A page index that is not listed gets no
    // name row, which is why the fill code tests m_tagName before using it.
    const struct
    {
        int page;
        const char *name;
    } names[] = {{KZAttributePanel::PageSelectionTag, "tagsel_name"},
                 {KZAttributePanel::PageTextTag, "tagtext_name"},
                 {KZAttributePanel::PageMorphTag, "tagmorph_name"},
                 {KZAttributePanel::PageNormalTag, "tagnormal_name"},
                 {KZAttributePanel::PageBoneWeightTag, "tagboneweight_name"},
                 {KZAttributePanel::PageConstraintTag, "tagconst_name"},
                 {KZAttributePanel::PageGroupTag, "taggroup_name"},
                 {KZAttributePanel::PageRigidBodyTag, "tagrigidbody_name"},
                 {KZAttributePanel::PageJointTag, "tagjoint_name"}};
    // The name row has to come before the page's own rows: it stands first on the form, and the
    // build methods start their tab order from m_tagName.
    for (const auto &n : names) {
        if (n.page == index)
            addTagNameRow(QLatin1String(n.name));
    }
    switch (index) {
    case KZAttributePanel::PageSelectionTag: buildSelectionPage(); break;
    case KZAttributePanel::PageTextTag: buildTextPage(); break;
    case KZAttributePanel::PageMorphTag:
        // Morph: the morph panel takes the rest of the page.
        m_morphWidget = new kzmorphwidget(this);
        m_morphWidget->setObjectName(QStringLiteral("morphContents"));
        addPageBody(m_morphWidget, true);
        break;
    case KZAttributePanel::PageBoneWeightTag: buildBoneWeightPage(); break;
    case KZAttributePanel::PageConstraintTag: buildConstraintPage(); break;
    case KZAttributePanel::PageGroupTag: buildGroupPage(); break;
    // The normal, rigid body and joint pages get no more than their name row from this
    // constructor.
    default: break;
    }
}

void KZAttributeTagPage::addTagNameRow(const QString &objectName)
{
    auto *name = new QLineEdit(this);
    name->setObjectName(objectName);
    addRow(this, form(), tr("Name"), name);
    // The field passes itself along, so the handler reads the text from the editor that finished
    // and can register that same editor with the tag.
    connect(name, &QLineEdit::editingFinished, this, [this, name] { tagNameEditingFinished(name); });
    m_tagName = name;
}

void KZAttributeTagPage::fill(KZNode *object)
{
    auto *tag = qobject_cast<KZTagBase *>(object);
    // The page's index decides, not the object's class. If the object does not fit the page, the
    // cast gives null and the fill method returns before it changes or shows anything.
    switch (index()) {
    case KZAttributePanel::PageSelectionTag: fillSelection(qobject_cast<KZTagSelection *>(object)); return;
    case KZAttributePanel::PageTextTag: fillText(qobject_cast<KZTagText *>(object)); return;
    case KZAttributePanel::PageMorphTag: fillMorph(qobject_cast<KZTagMorph *>(object)); return;
    case KZAttributePanel::PageBoneWeightTag: fillBoneWeight(qobject_cast<KZTagBoneWeight *>(object)); return;
    case KZAttributePanel::PageConstraintTag: fillConstraint(qobject_cast<KZTagConstraint *>(object)); return;
    case KZAttributePanel::PageGroupTag: fillGroup(qobject_cast<KZTagGroup *>(object)); return;
    default:
        if (!tag)
            return;
        if (m_tagName)
            m_tagName->setText(tag->name());
        showSelf();
        return;
    }
}

void KZAttributeTagPage::buildSelectionPage()
{
    // Selection: Restore, Load, Memory and the stored counts.
    QWidget *sel = this;
    QFormLayout *selForm = form();
    selForm->addRow(new QWidget(sel));
    // previous walks along the widgets as they are made, so the tab order runs from the name
    // through Restore, Load and Memory to the info field.
    QWidget *previous = m_tagName;
    const struct
    {
        const char *name;
        const char *text;
    } buttons[] = {{"tagsel_btn1", QT_TR_NOOP("Restore")},
                   {"tagsel_btn2", QT_TR_NOOP("Load")},
                   {"tagsel_btn0", QT_TR_NOOP("Memory")}};
    for (const auto &b : buttons) {
        auto *button = new QPushButton(tr(b.text), sel);
        // The object name is more than a label: tagSelButtonClicked picks the action by it.
        // Renaming one here without changing the handler leaves that button without effect.
        button->setObjectName(QLatin1String(b.name));
        selForm->addRow(button);
        connect(button, &QPushButton::clicked, this, [this, button] { tagSelButtonClicked(button); });
        setTabOrder(previous, button);
        previous = button;
    }
    m_selInfo = new QTextEdit(sel);
    m_selInfo->setObjectName(QStringLiteral("tagsel_edit"));
    m_selInfo->setReadOnly(true);
    addRow(sel, selForm, tr("Selection Info"), m_selInfo);
    setTabOrder(previous, m_selInfo);
}

void KZAttributeTagPage::buildTextPage()
{
    m_tagText = new QLineEdit(this);
    m_tagText->setObjectName(QStringLiteral("tagtext_edit"));
    m_tagText->setFrame(true);
    addRow(this, form(), tr("Text"), m_tagText);
    // editingFinished also arrives when the field loses focus without a change, so the handler has
    // to compare the text before it commits.
    connect(m_tagText, &QLineEdit::editingFinished, this, [this] { tagTextEditingFinished(m_tagText); });
}

void KZAttributeTagPage::buildBoneWeightPage()
{
    QWidget *bw = this;
    QFormLayout *bwForm = form();
    m_bwNormalize = addCheckRow(bw, bwForm, tr("Normalize"), QStringLiteral("boneweight_check0"));
    m_bwCalc = new KZComboBox(bw);
    m_bwCalc->setObjectName(QStringLiteral("boneweight_combo0"));
    // The row is the stored calc method: 0 Parent, 1 Child, 2 Both. Reordering the items would
    // change the meaning of stored settings. They are added before the signal is connected, so the
    // first item becoming current commits nothing.
    m_bwCalc->addItems({tr("Parent"), tr("Child"), tr("Both")});
    addRow(bw, bwForm, tr("SDEF Calc Method"), m_bwCalc);
    bwForm->addRow(new QWidget(bw));
    m_bwBlend = addDoubleRow(tr("SDEF BlendValue"), QStringLiteral("boneweight_spin0"), 0.0, 100.0, 2);
    connect(m_bwNormalize, &QCheckBox::clicked, this, [this] { tagBoneWeightEditingFinished(); });
    connect(m_bwCalc, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { tagBoneWeightEditingFinished(); });
    connect(m_bwBlend, &QDoubleSpinBox::editingFinished, this, [this] { tagBoneWeightEditingFinished(); });
    setTabOrder(m_tagName, m_bwNormalize);
    setTabOrder(m_bwNormalize, m_bwCalc);
    setTabOrder(m_bwCalc, m_bwBlend);
}

void KZAttributeTagPage::buildConstraintPage()
{
    QWidget *con = this;
    QFormLayout *conForm = form();
    m_constType = new KZComboBox(con);
    m_constType->setObjectName(QStringLiteral("tagconst_combo0"));
    addRow(con, conForm, tr("Constraint Type"), m_constType);
    m_constIk = addIntRow(tr("IK Hierarchy"), QStringLiteral("tagconst_spin2"), 0, 99);
    m_constValue = addDoubleRow(tr("Value"), QStringLiteral("tagconst_spin0"), -999.0, 999.0, 2);
    m_constLoop = addIntRow(tr("Loop"), QStringLiteral("tagconst_spin1"), 0, 100);
    m_constTarget = new KZComboBox(con);
    m_constTarget->setObjectName(QStringLiteral("tagconst_combo1"));
    addRow(con, conForm, tr("Target"), m_constTarget);
    // Each editor passes itself as the sender, which is how the shared handler knows the one field
    // to replace. Both combo boxes are still empty at this point; fillConstraint adds their items.
    connect(m_constType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { tagConstraintEditingFinished(m_constType); });
    connect(m_constTarget, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { tagConstraintEditingFinished(m_constTarget); });
    connect(m_constIk, &QSpinBox::editingFinished, this, [this] { tagConstraintEditingFinished(m_constIk); });
    connect(m_constValue, &QDoubleSpinBox::editingFinished, this,
            [this] { tagConstraintEditingFinished(m_constValue); });
    connect(m_constLoop, &QSpinBox::editingFinished, this, [this] { tagConstraintEditingFinished(m_constLoop); });
    setTabOrder(m_tagName, m_constType);
    setTabOrder(m_constType, m_constIk);
    setTabOrder(m_constIk, m_constValue);
    setTabOrder(m_constValue, m_constLoop);
    setTabOrder(m_constLoop, m_constTarget);
}

void KZAttributeTagPage::buildGroupPage()
{
    m_groupCombo = new QComboBox(this);
    m_groupCombo->setObjectName(QStringLiteral("taggroup_combo"));
    addRow(this, form(), tr("Group"), m_groupCombo);
    connect(m_groupCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { tagGroupEditingFinished(); });
}

// --- Rename --------------------------------------------------------------------------------------

void KZAttributeTagPage::tagNameEditingFinished(QLineEdit *sender)
{
    KZSolution *solution = KZSolution::instance();
    auto *tag = solution ? qobject_cast<KZTagBase *>(solution->currentTag()) : nullptr;
    if (!tag || !sender || !KZNodeRegistry::isLive(tag))
        return;
    KZContainerNode *owner = ownerOf(tag);
    // Done before the comparison, so the tag gets this editor even when the name turns out to be
    // unchanged and no command is pushed.
    tag->setEditor(sender);
    const QString text = sender->text();
    if (text == tag->name())
        return;
    // One tag changes, so a single command is pushed without a macro.
    solution->pushCommand(new renameTagCommand(owner, tag, text));
}

namespace {

void fillTagName(QLineEdit *name, const KZTagBase *tag)
{
    if (name)
        name->setText(tag->name());
}

} // namespace

// --- Selection, text, morph and normal -------------------------------------------------------------

void KZAttributeTagPage::fillSelection(KZTagSelection *tag)
{
    if (!tag)
        return;
    fillTagName(m_tagName, tag);
    // append() adds a paragraph to what is there, so the old counts must go first. The field ends
    // up with four lines such as "Vertex:12".
    m_selInfo->clear();
    m_selInfo->append(tr("Vertex") + QLatin1Char(':') + QString::number(tag->vertices().size()));
    m_selInfo->append(tr("Face") + QLatin1Char(':') + QString::number(tag->faces().size()));
    m_selInfo->append(tr("Edge") + QLatin1Char(':') + QString::number(tag->edges().size()));
    m_selInfo->append(tr("UV") + QLatin1Char(':') + QString::number(tag->uvCorners().size()));
    showSelf();
}

void KZAttributeTagPage::tagSelButtonClicked(QObject *sender)
{
    auto *tag = currentTagOf<KZTagSelection>(N_TAGSEL);
    if (!tag || !sender)
        return;
    const QString name = sender->objectName();
    if (name == QLatin1String("tagsel_btn0")) {
        tag->storeSelection();
        // Storing replaces what the tag holds, so the counts on the page are refreshed at once.
        // The other two buttons use the stored selection and do not refill the page here.
        fillSelection(tag);
    } else if (name == QLatin1String("tagsel_btn1")) {
        tag->restoreSelection();
    } else if (name == QLatin1String("tagsel_btn2")) {
        tag->loadSelection();
    }
}

void KZAttributeTagPage::fillText(KZTagText *tag)
{
    if (!tag)
        return;
    fillTagName(m_tagName, tag);
    // setText does not emit editingFinished, so filling the field starts no commit and needs no
    // signal blocker.
    m_tagText->setText(tag->text());
    showSelf();
}

void KZAttributeTagPage::tagTextEditingFinished(QLineEdit *sender)
{
    auto *tag = currentTagOf<KZTagText>(N_TAGTEXT);
    if (!tag || !sender)
        return;
    const QString text = sender->text();
    tag->setEditor(sender);
    if (tag->text() == text)
        return;
    editTagText(ownerOf(tag), tag, text, sender);
}

void KZAttributeTagPage::fillMorph(KZTagMorph *tag)
{
    if (!tag)
        return;
    fillTagName(m_tagName, tag);
    m_morphWidget->setMorphTag(tag);
    KZMorph *current = nullptr;
    for (KZMorph *morph : tag->morphs()) {
        // The loop does not stop at the first hit, so the last selected morph wins: with the first
        // and third of three selected, the third becomes current. Deleted morphs are passed over,
        // and with none left the current morph is null.
        if (morph && !morph->isDeleted() && morph->isSelected())
            current = morph;
    }
    m_morphWidget->setCurrentMorph(current);
    showSelf();
}

// --- Bone weight ---------------------------------------------------------------------------------

void KZAttributeTagPage::fillBoneWeight(KZTagBoneWeight *tag)
{
    if (!tag)
        return;
    // This snapshot has two uses at the next commit: the page's values are compared with it, and
    // it is the old state given to the undo command. It must therefore be taken from the tag each
    // time the page is filled.
    m_boneWeightCache = tag->settings();
    fillTagName(m_tagName, tag);
    {
        const QSignalBlocker block(m_bwCalc);
        // With three items, methods 0 to 2 select their row, while 3 or -1 selects none. The
        // blocker is needed because the index change would otherwise run the commit handler during
        // the fill.
        m_bwCalc->setCurrentIndex(m_boneWeightCache.calcMethod >= 0 && m_boneWeightCache.calcMethod < m_bwCalc->count()
                                      ? m_boneWeightCache.calcMethod
                                      : -1);
    }
    m_bwNormalize->setChecked(m_boneWeightCache.normalize);
    fillBox(m_bwBlend, double(m_boneWeightCache.blendValue));
    showSelf();
}

void KZAttributeTagPage::tagBoneWeightEditingFinished()
{
    auto *tag = currentTagOf<KZTagBoneWeight>(N_TAGBONEWEIGHT);
    if (!tag)
        return;
    // The tag's own settings with the page's values; a calc method the combo cannot show stays.
    KZBoneWeightSettings settings = tag->settings();
    // An index of -1 means the stored method has no row, so it is kept instead of being
    // overwritten with -1.
    if (m_bwCalc->currentIndex() >= 0)
        settings.calcMethod = m_bwCalc->currentIndex();
    settings.normalize = m_bwNormalize->isChecked();
    settings.blendValue = editedOr(m_bwBlend, settings.blendValue);
    const KZBoneWeightSettings &cache = m_boneWeightCache;
    if (settings.calcMethod == cache.calcMethod && settings.normalize == cache.normalize
        && !differs(settings.blendValue, cache.blendValue))
        return;
    // Written before editTagBoneWeight runs, because that function reads the new settings back
    // from the tag to copy them to the other selected tags.
    tag->setSettings(settings);
    // The bit names the one setting that spreads to the other tags. The blend value is tested
    // first, then normalize; if neither differs from the snapshot, the calc method must be the
    // change, and 1 stands.
    int bit = 1;
    if (differs(settings.blendValue, cache.blendValue))
        bit = 4;
    else if (settings.normalize != cache.normalize)
        bit = 2;
    editTagBoneWeight(qobject_cast<KZMeshNode *>(tag->owner()), tag, cache, bit);
}

// --- Constraint ----------------------------------------------------------------------------------

void KZAttributeTagPage::fillConstraint(KZTagConstraint *tag)
{
    if (!tag)
        return;
    KZBoneContainer *container = boneContainerOf(tag);
    fillTagName(m_tagName, tag);
    // data below is a reference to this snapshot, so the page is filled from the same record that
    // the next commit is compared with.
    m_constraintCache = tag->constraintData();
    const KZConstraintData &data = m_constraintCache;
    {
        const QSignalBlocker block(m_constType);
        m_constType->clear();
        const struct
        {
            const char *text;
            int type;
        } types[] = {{QT_TR_NOOP("NULL"), KZConstraintData::Null},      {QT_TR_NOOP("Translate"), KZConstraintData::Translate},
                     {QT_TR_NOOP("Rotate"), KZConstraintData::Rotate},  {QT_TR_NOOP("Trans+Rot"), KZConstraintData::TransRot},
                     {QT_TR_NOOP("IK"), KZConstraintData::IK},          {QT_TR_NOOP("Twist"), KZConstraintData::Twist}};
        for (const auto &t : types)
            m_constType->addItem(tr(t.text), t.type);
        const int at = m_constType->findData(data.constraintType);
        // A type without an item shows the first row, "NULL". This alters just the display: the
        // tag's record keeps its type until the user picks another item.
        m_constType->setCurrentIndex(at >= 0 ? at : 0);
    }
    fillBox(m_constValue, double(data.value));
    fillBox(m_constLoop, data.loopCount);
    fillBox(m_constIk, data.ikHierarchy);
    {
        // Live bones only, by registry handle: a deleted bone is freed once its delete command
        // leaves the history, so it is never offered; a stored deleted target shows "NULL".
        const QSignalBlocker block(m_constTarget);
        m_constTarget->clear();
        // Handle 0 stands for no target. This item comes first, so row 0 can serve both for a tag
        // without a target and as the fallback, and it is present even when there is no container.
        m_constTarget->addItem(tr("NULL"), QVariant::fromValue(quint64(0)));
        if (container) {
            for (KZBone *bone : container->bones()) {
                if (!bone || bone->isDeleted())
                    continue;
                m_constTarget->addItem(bone->name(), QVariant::fromValue(KZNodeRegistry::handleOf(bone)));
            }
        }
        // A missing target goes straight to row 0. A target that is not in the list, such as a
        // deleted bone, makes findData return -1, which the next line turns into row 0 as well.
        const int at = data.targetBone ? m_constTarget->findData(QVariant::fromValue(KZNodeRegistry::handleOf(data.targetBone)))
                                       : 0;
        m_constTarget->setCurrentIndex(at >= 0 ? at : 0);
    }
    enableConstraintFields(data.constraintType, m_constValue, m_constLoop, m_constIk, m_constTarget);
    showSelf();
}

void KZAttributeTagPage::tagConstraintEditingFinished(QObject *sender)
{
    auto *tag = currentTagOf<KZTagConstraint>(N_TAGCONST);
    if (!tag)
        return;
    // The tag's own record with only the sender's field replaced.
    KZConstraintData data = tag->constraintData();
    int bit = 0;
    if (sender == m_constTarget) {
        const quint64 handle = m_constTarget->currentData().toULongLong();
        // The bone is looked up again by its handle, since it may have been deleted after the list
        // was filled. A handle that gives no live bone stores no target.
        auto *bone = qobject_cast<KZBone *>(KZNodeRegistry::resolve(handle));
        data.targetBone = bone && !bone->isDeleted() ? bone : nullptr;
        bit = 16;
    } else if (sender == m_constValue) {
        data.value = editedOr(m_constValue, data.value);
        bit = 8;
    } else if (sender == m_constIk) {
        data.ikHierarchy = editedOr(m_constIk, data.ikHierarchy);
        bit = 4;
    } else if (sender == m_constLoop) {
        data.loopCount = editedOr(m_constLoop, data.loopCount);
        bit = 2;
    } else if (sender == m_constType) {
        data.constraintType = m_constType->currentData().toInt();
        bit = 1;
    }
    // Leaving a spin box without a change ends here, as the record still equals the snapshot taken
    // by fillConstraint.
    if (data == m_constraintCache)
        return;
    // The new record must be in the tag before the call, which copies the changed field from it.
    // If the loop count goes from 10 to 20, bit 2 is passed: another selected tag with 5 becomes
    // 20 but keeps its own type and target.
    tag->setConstraintData(data);
    editTagConstraint(boneContainerOf(tag), tag, m_constraintCache, bit);
}

// --- Group ---------------------------------------------------------------------------------------

void KZAttributeTagPage::fillGroup(KZTagGroup *tag)
{
    if (!tag)
        return;
    fillTagName(m_tagName, tag);
    {
        // Clearing and refilling the box moves its current index. Without the blocker that would
        // call tagGroupEditingFinished and put the selected tags into the wrong group.
        const QSignalBlocker block(m_groupCombo);
        m_groupCombo->clear();
        const int side = dpiScaled(7);
        for (int i = 0; i < 8; ++i) {
            QPixmap swatch(side, side);
            swatch.fill(KZSettings::themeColor(i + 1));
            // Groups are stored from 0 but shown from 1: group 3 appears as "4" with theme color
            // 4. The stored number travels as the item's data, so the visible text is never
            // parsed.
            m_groupCombo->addItem(QIcon(swatch), QString::number(i + 1), i);
        }
        const int at = m_groupCombo->findData(tag->group());
        // A group outside 0 to 7 has no item, so the first row is shown while the tag keeps its
        // number.
        m_groupCombo->setCurrentIndex(at >= 0 ? at : 0);
    }
    showSelf();
}

void KZAttributeTagPage::tagGroupEditingFinished()
{
    auto *tag = currentTagOf<KZTagGroup>(N_TAGGROUP);
    // An index of -1 means no item is chosen. Its empty data would convert to 0 and move the tags
    // to the first group, so the handler stops here.
    if (!tag || m_groupCombo->currentIndex() < 0)
        return;
    editTagGroup(ownerOf(tag), tag, m_groupCombo->currentData().toInt());
}
