// The 3D text page of the attribute panel. A live edit ("Segment", "Depth") rebuilds the mesh from
// the page without storing anything; a commit compares the page with the stored values and pushes
// one "Edit 3DText" macro for the node and every other selected 3D text (which receive only the
// value the change code names).
//
// The page writes only what the user edited: a stored family that the font box does not list
// (a document from another machine) leaves the box without a selection and stays stored, and a
// stored alignment the align box does not offer stays until the user picks one. The SVG primitive
// has no page (it shows "None").

#include "ui/kzattribute3dtextpage.h"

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
#include "ui/kzattributepagehelpers.h"

#include "primitives/kzprim3dtextnode.h"
#include "scene/kznodetype.h"
#include "scene/kzsolution.h"
#include "undo/kzprimitivecommands.h"
#include "undo/kzundomacro.h"
#include "widgets/kzcombobox.h"
#include "widgets/kzspinbox.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSignalBlocker>

namespace {

using kzattr::currentOf;

// The values of a 3D text as the page edits them.
struct TextPageValues
{
    QString text;
    QString family;
    bool bold = false;
    bool italic = false;
    int pixelSize = 20;
    float depth = 0.0f;
    int alignment = 1;

    // Builds a fresh font from the four font values held here, so other attributes of the node's
    // font, such as underline or letter spacing, are not carried over.
    QFont font() const
    {
        QFont font(family);
        font.setPixelSize(pixelSize);
        font.setBold(bold);
        font.setItalic(italic);
        return font;
    }
};

// Reads the node's stored values, not the previewed ones: both handlers start from this snapshot,
// and it is the baseline a commit is compared with.
TextPageValues storedTextValues(const KZPrim3DTextNode *node)
{
    const QFont font = node->font();
    TextPageValues v;
    v.text = node->text();
    v.family = font.family();
    v.bold = font.bold();
    v.italic = font.italic();
    // QFont reports -1 here for a font whose size was set in points.
    v.pixelSize = font.pixelSize();
    v.depth = node->depth();
    v.alignment = node->alignment();
    return v;
}


// Returns the code of the first difference found, in the order below, or 0 when the two sets
// match. If depth and text both differ, the result is TextChangeDepth: the edited node still gets
// both values, but the other selected texts receive the depth alone. The order therefore decides
// what spreads to the selection.
int textChangeCode(const TextPageValues &a, const TextPageValues &b)
{
    if (kzattr::differs(a.depth, b.depth))
        return KZAttribute3DTextPage::TextChangeDepth;
    if (a.pixelSize != b.pixelSize)
        return KZAttribute3DTextPage::TextChangePixelSize;
    if (a.italic != b.italic)
        return KZAttribute3DTextPage::TextChangeItalic;
    if (a.bold != b.bold)
        return KZAttribute3DTextPage::TextChangeBold;
    if (a.family != b.family)
        return KZAttribute3DTextPage::TextChangeFamily;
    if (a.text != b.text)
        return KZAttribute3DTextPage::TextChangeText;
    if (a.alignment != b.alignment)
        return KZAttribute3DTextPage::TextChangeAlignment;
    return 0;
}

// Another selected 3D text receives the one value the code names, the rest of its font kept;
// whether that value differed.
bool copyTextValue(QString &text, QFont &font, float &depth, int &alignment, const TextPageValues &from, int code)
{
    // Codes are matched whole, not as bit flags. A code of 0 or a combination such as 5 reaches
    // the default case, changes nothing and makes the caller skip that node.
    switch (code) {
    case KZAttribute3DTextPage::TextChangeText:
        if (text == from.text)
            return false;
        text = from.text;
        return true;
    case KZAttribute3DTextPage::TextChangeFamily:
        if (font.family() == from.family)
            return false;
        // Changing the existing font in place, rather than assigning a new one, is what keeps this
        // node's own size, bold and italic.
        font.setFamily(from.family);
        return true;
    case KZAttribute3DTextPage::TextChangeBold:
        if (font.bold() == from.bold)
            return false;
        font.setBold(from.bold);
        return true;
    case KZAttribute3DTextPage::TextChangeItalic:
        if (font.italic() == from.italic)
            return false;
        font.setItalic(from.italic);
        return true;
    case KZAttribute3DTextPage::TextChangePixelSize:
        if (font.pixelSize() == from.pixelSize)
            return false;
        font.setPixelSize(from.pixelSize);
        return true;
    case KZAttribute3DTextPage::TextChangeDepth:
        if (!kzattr::differs(depth, from.depth))
            return false;
        depth = from.depth;
        return true;
    case KZAttribute3DTextPage::TextChangeAlignment:
        if (alignment == from.alignment)
            return false;
        alignment = from.alignment;
        return true;
    default:
        return false;
    }
}

// The page's values over the stored ones: a box the user left as filled keeps the stored value.
TextPageValues textPageValues(const TextPageValues &stored, const QLineEdit *text, const QComboBox *family,
                              const QCheckBox *bold, const QCheckBox *italic, const KZSpinBox *segment,
                              const KZComboBox *align, const KZDoubleSpinBox *depth)
{
    TextPageValues v = stored;
    v.text = text->text();
    // kzFilled is the index that fill() selected, so an equal index means the user picked nothing.
    // If fill() selected 4 and the box is at 7, the family comes from entry 7; at 4 the stored
    // name stays. The test for a negative index matters because a box without a selection has no
    // data and would yield an empty family.
    if (family->currentIndex() >= 0 && family->currentIndex() != family->property("kzFilled").toInt())
        v.family = family->currentData().toString();
    v.bold = bold->isChecked();
    v.italic = italic->isChecked();
    // A spin box can show a rounded or clamped number, so reading it back unedited could alter the
    // stored value; editedOr falls back to the stored one in that case.
    v.pixelSize = kzattr::editedOr(segment, stored.pixelSize);
    v.depth = kzattr::editedOr(depth, stored.depth);
    // A stored alignment of 3 is not offered, so the box shows entry 0 and kzFilled is 0. The
    // result stays 3 until the user picks another entry, such as Right, which gives 2.
    if (align->currentIndex() >= 0 && align->currentIndex() != align->property("kzFilled").toInt())
        v.alignment = align->currentData().toInt();
    return v;
}

// Packs the separate arguments of edit3DText back into the struct that copyTextValue reads from.
TextPageValues valuesOfFont(const QString &text, const QFont &font, float depth, int alignment)
{
    TextPageValues v;
    v.text = text;
    v.family = font.family();
    v.bold = font.bold();
    v.italic = font.italic();
    v.pixelSize = font.pixelSize();
    v.depth = depth;
    v.alignment = alignment;
    return v;
}

} // namespace

KZAttribute3DTextPage::KZAttribute3DTextPage(KZAttributePanel *panel)
    : KZAttributePage(panel, KZAttributePanel::Page3DText)
{
    QWidget *page = this;
    QFormLayout *form = this->form();
    addGeneralRows(QStringLiteral("font"), true, false);

    m_textText = new QLineEdit(page);
    m_textText->setObjectName(QStringLiteral("font_text"));
    kzattr::addRow(page, form, tr("Text"), m_textText);
    m_textFont = new KZFontComboBox(page);
    m_textFont->setObjectName(QStringLiteral("font_font"));
    // The longest installed family name would otherwise set the panel's width.
    m_textFont->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Together with the size policy above, this makes the width hint follow about eight characters
    // plus the icon instead of the list's contents.
    m_textFont->setMinimumContentsLength(8);
    kzattr::addRow(page, form, tr("Font"), m_textFont);
    m_textBold = kzattr::addCheckRow(page, form, tr("Bold"), QStringLiteral("font_bold"));
    m_textItalic = kzattr::addCheckRow(page, form, tr("Italic"), QStringLiteral("font_italic"));
    m_textSegment = addIntRow(tr("Segment"), QStringLiteral("font_segment"), 12, 999);
    m_textAlign = new KZComboBox(page);
    m_textAlign->setObjectName(QStringLiteral("font_align"));
    kzattr::addRow(page, form, tr("Align"), m_textAlign);
    m_textDepth = addDoubleRow(tr("Depth"), QStringLiteral("font_depth"), 0.0, 99.99, 2, 1.0);

    // The typed text is passed along but ignored; the handler reads the boxes itself. These
    // handlers are plain member functions, which pointer-based connects accept without a slots
    // section.
    connect(m_textSegment, &QSpinBox::textChanged, this, &KZAttribute3DTextPage::prim3DTextValueChanged);
    connect(m_textDepth, &QDoubleSpinBox::textChanged, this, &KZAttribute3DTextPage::prim3DTextValueChanged);
    connect(m_textText, &QLineEdit::editingFinished, this, &KZAttribute3DTextPage::prim3DTextEditingFinished);
    connect(m_textSegment, &QAbstractSpinBox::editingFinished, this, &KZAttribute3DTextPage::prim3DTextEditingFinished);
    connect(m_textDepth, &QAbstractSpinBox::editingFinished, this, &KZAttribute3DTextPage::prim3DTextEditingFinished);
    // clicked is sent for user clicks and not for setChecked, so filling the page does not commit
    // an edit.
    connect(m_textBold, &QAbstractButton::clicked, this, &KZAttribute3DTextPage::prim3DTextEditingFinished);
    connect(m_textItalic, &QAbstractButton::clicked, this, &KZAttribute3DTextPage::prim3DTextEditingFinished);
    // currentIndexChanged is also sent when code changes the index, which is why fill() blocks
    // both combo boxes while it sets them.
    connect(m_textFont, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KZAttribute3DTextPage::prim3DTextEditingFinished);
    connect(m_textAlign, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &KZAttribute3DTextPage::prim3DTextEditingFinished);
}

void KZAttribute3DTextPage::fill(KZNode *node)
{
    // A node of another type, or null, leaves the page exactly as it was.
    auto *text = qobject_cast<KZPrim3DTextNode *>(node);
    if (!text)
        return;
    fillGeneralRows(node);
    const TextPageValues stored = storedTextValues(text);
    m_textText->setText(stored.text);
    kzattr::fillBox(m_textSegment, stored.pixelSize);
    kzattr::fillBox(m_textDepth, double(stored.depth));
    m_textBold->setChecked(stored.bold);
    m_textItalic->setChecked(stored.italic);
    {
        // A family the box does not list leaves it without a selection (the stored one is kept).
        const QSignalBlocker block(m_textFont);
        const int at = m_textFont->findData(stored.family);
        // An index of -1 clears the selection along with the edit text, so the stored name has to
        // be written after this call, not before.
        m_textFont->setCurrentIndex(at);
        if (at < 0)
            m_textFont->setEditText(stored.family);
        // Records what filling selected, -1 for an unlisted family. textPageValues compares
        // against it, so it must be set whenever the index is set here.
        m_textFont->setProperty("kzFilled", m_textFont->currentIndex());
    }
    {
        const QSignalBlocker block(m_textAlign);
        // The list is rebuilt on each fill. Clearing it and adding the first entry both change the
        // current index, and without the blocker above each change would run the commit handler on
        // a half-filled page.
        m_textAlign->clear();
        const std::pair<const char *, int> items[] = {{"Left", 1}, {"Right", 2}, {"Center", 4}};
        for (const auto &item : items)
            m_textAlign->addItem(QLatin1String(item.first), item.second);
        const int at = m_textAlign->findData(stored.alignment);
        // An alignment without an entry shows the first one. Stored 4 is found at index 2 and
        // shows Center; stored 3 is not found and shows Left.
        m_textAlign->setCurrentIndex(at < 0 ? 0 : at);
        m_textAlign->setProperty("kzFilled", m_textAlign->currentIndex());
    }
    // Computed anew on each fill, so the fields become editable again once an unlocked node is
    // filled in.
    const bool enabled = !text->isLocked();
    QWidget *const widgets[] = {general().name, m_textText, m_textSegment, m_textDepth,
                                m_textBold, m_textItalic, m_textFont, m_textAlign};
    for (QWidget *widget : widgets)
        widget->setEnabled(enabled);
    showSelf();
}

void KZAttribute3DTextPage::prim3DTextValueChanged(const QString &)
{
    KZPrim3DTextNode *node = currentOf<KZPrim3DTextNode>(N_PTEXT);
    // The boxes belong to the node the page was filled from. If the current node is a different
    // one, applying them would give it another text's values.
    if (!node || node != shownObject())
        return;
    const TextPageValues v = textPageValues(storedTextValues(node), m_textText, m_textFont, m_textBold,
                                            m_textItalic, m_textSegment, m_textAlign, m_textDepth);
    // Goes straight to the mesh without an undo command. The font, text and alignment come along
    // because buildMesh takes the complete set, even though just the segment or depth box triggers
    // this.
    node->buildMesh(v.text, v.font(), v.depth, v.alignment);
    kzattr::redraw();
}

void KZAttribute3DTextPage::prim3DTextEditingFinished()
{
    // The same guard as in the preview matters more here: editingFinished also arrives when a
    // field loses focus, which can happen while the selection is moving to another node.
    KZPrim3DTextNode *node = currentOf<KZPrim3DTextNode>(N_PTEXT);
    if (!node || node != shownObject())
        return;
    const TextPageValues stored = storedTextValues(node);
    const TextPageValues v = textPageValues(stored, m_textText, m_textFont, m_textBold, m_textItalic,
                                            m_textSegment, m_textAlign, m_textDepth);
    const int code = textChangeCode(v, stored);
    // editingFinished comes without any change too, for instance when the user just leaves a
    // field. Stopping at code 0 keeps empty steps out of the undo history.
    if (!code)
        return;
    edit3DText(node, v.text, v.font(), v.depth, v.alignment, code);
    kzattr::redraw();
}

void KZAttribute3DTextPage::edit3DText(KZPrim3DTextNode *node, const QString &text, const QFont &font, float depth,
                                   int alignment, int code)
{
    KZSolution *solution = KZSolution::instance();
    if (!solution || !node)
        return;
    const TextPageValues wanted = valuesOfFont(text, font, depth, alignment);
    // Lives until the function returns, so the commands for the other texts and the one for the
    // node are undone together.
    KZUndoMacro macro(solution, tr("Edit 3DText"));
    for (KZPrim3DTextNode *other : kzattr::otherSelected(node)) {
        // Works on copies, so the other node itself is changed by its command and not here.
        QString otherText = other->text();
        QFont otherFont = other->font();
        float otherDepth = other->depth();
        int otherAlignment = other->alignment();
        // If the depth goes to 2.5 while the others have 2.5 and 4, the first is skipped and the
        // second gets a command with depth 2.5 and its own text, font and alignment.
        if (!copyTextValue(otherText, otherFont, otherDepth, otherAlignment, wanted, code))
            continue;
        solution->pushCommand(new editPrim3DTextCommand(other, otherText, otherFont, otherDepth, otherAlignment));
    }
    // The edited node gets the full set whatever the code says, so a second value that changed in
    // the same commit is stored as well.
    solution->pushCommand(new editPrim3DTextCommand(node, text, font, depth, alignment));
}
