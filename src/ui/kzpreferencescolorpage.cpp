// The View Color page of the preferences dialog: the display colours of the views in a list, edited
// with the compact colour editor below it. Edits stay in the list until OK.

#include "ui/kzpreferenceswidget.h"

#include "scene/kzsettings.h"
#include "ui/kzpreferencesform.h"
#include "widgets/kzcoloredlistwidget.h"
#include "widgets/kzsimplecolorpicker.h"

#include <QCoreApplication>
#include <QVBoxLayout>

namespace {

// The listed display colours in list order, with their slot numbers. Slot 12 (the tools' edge)
// is not edited here; slots 17 and 37 are unused.
struct ColorEntry
{
    // Only marked for translation here, since a static table is built before a translator can be
    // installed; loadViewColorPage translates it in the same context.
    const char *text;
    // The key for both the settings and the list: colours are looked up by slot and not by row.
    int slot;
};
// Entries can be reordered without disturbing stored colours, as the out-of-sequence pairs 11
// before 10 and 29 before 28 show. A slot must not appear twice, because storeViewColors asks the
// list for a colour by slot alone.
const ColorEntry colorEntries[] = {
    {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Active BackGround"), 0},
    {QT_TRANSLATE_NOOP("kzpreferenceswidget", "BackGround"), 1},
    {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Grid Base"), 2},
    {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Grid X Axis"), 3},
    {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Grid Y Axis"), 4},
    {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Grid Z Axis"), 5},
    {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Grid UV"), 6},
    {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Edge"), 7},
    {QT_TRANSLATE_NOOP("kzpreferenceswidget", "UV Edge"), 8},
    {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Active Edge"), 9},
    {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Selected Edge"), 11},
    {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Hot Edge"), 10},
    {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Vertex"), 13},
    {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Active Vertex"), 14},
    {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Selected Vertex"), 15},
    {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Hot Vertex"), 16},
    {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Selected UV Edge"), 18},
    {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Pinned UV Vertex"), 19},
    {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Selected Face"), 20},
    {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Hot Face"), 21},
    {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Selected FaceLine"), 22},
    {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Bone"), 23},
    {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Selected Bone"), 24},
    {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Hot Bone"), 25},
    {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Active Control"), 26},
    {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Selected Control"), 27},
    {QT_TRANSLATE_NOOP("kzpreferenceswidget", "PhysicsNode"), 29},
    {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Selected PhysicsNode"), 28},
    {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Selection Frame"), 30},
    {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Active Selection Frame"), 31},
    {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Flow Selection"), 32},
    {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Normal"), 33},
    {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Rotated Normal"), 34},
    {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Fixed Normal"), 35},
    {QT_TRANSLATE_NOOP("kzpreferenceswidget", "Selected Normal"), 36},
};

} // namespace

// Needs the form's setupUi to have run, since it fills the page and column made there. The list
// and the picker must both exist before loadViewColorPage, whose row selection writes into the
// picker. The stretch factors 5 and 1 give the list most of the spare height.
void kzpreferenceswidget::setupViewColorPage()
{
    QWidget *page = m_form->page_interfacecolor;
    m_form->dp_color_list = new KZColoredListWidget(page);
    m_form->dp_color_list->setObjectName(QStringLiteral("dp_color_list"));
    m_form->picker_layout = new QVBoxLayout();
    m_form->picker_layout->setObjectName(QStringLiteral("picker_layout"));
    m_form->colorColumn->addWidget(m_form->dp_color_list, 5);
    m_form->colorColumn->addLayout(m_form->picker_layout, 1);

    m_colorPicker = new KZSimpleColorPicker(this);
    m_colorPicker->setSwatchReadOnly(true);
    m_form->picker_layout->addWidget(m_colorPicker);
    m_colorPicker->setAlphaEnabled(true);

    // The previous item is ignored because onDPColorChanged has already written its edits into it;
    // nothing is left to save when the selection moves.
    connect(m_form->dp_color_list, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem *current, QListWidgetItem *) { onDPColorItemChanged(current); });
    connect(m_colorPicker, &KZSimpleColorPicker::ColorChanged, this, &kzpreferenceswidget::onDPColorChanged);
}

// Rebuilds the list from the settings, clearing it first so that a repeated call does not double
// the rows.
void kzpreferenceswidget::loadViewColorPage()
{
    KZColoredListWidget *list = m_form->dp_color_list;
    list->clear();
    const KZSettings *settings = KZSettings::instance();
    for (const ColorEntry &entry : colorEntries) {
        // Without a settings object the rows are still added, with an invalid colour, so row 0
        // exists for the selection below.
        const QColor color = settings ? settings->displayColor(entry.slot) : QColor();
        list->addColorItem(QCoreApplication::translate("kzpreferenceswidget", entry.text), color, entry.slot);
    }
    // Raises currentItemChanged, which loads the first row's colour into the picker.
    list->setCurrentRow(0);
}

// Writes nothing unless the picker has changed a colour. After one edit the whole table is
// written: changing just "Edge" (slot 7) stores all 35 listed slots, the other 34 with the colours
// their rows hold.
void kzpreferenceswidget::storeViewColors()
{
    KZSettings *settings = KZSettings::instance();
    if (!m_colorsChanged || !settings)
        return;
    for (const ColorEntry &entry : colorEntries)
        settings->setDisplayColor(entry.slot, m_form->dp_color_list->colorOfItem(entry.slot));
}

// Moves the picker to the new current row. The item is null when the list is emptied, and the
// picker then keeps the colour it had.
void kzpreferenceswidget::onDPColorItemChanged(QListWidgetItem *item)
{
    if (!item)
        return;
    // The row's colour lives in its decoration role; if that role holds nothing convertible, the
    // picker gets an invalid colour.
    const QVariant decoration = item->data(Qt::DecorationRole);
    m_colorPicker->setColor(decoration.canConvert<QColor>() ? decoration.value<QColor>() : QColor());
}

// Puts the edit into the current row's decoration role, where onDPColorItemChanged reads it, so
// leaving a row and returning shows the edited colour. With no current row the change is dropped
// and the flag stays as it was.
void kzpreferenceswidget::onDPColorChanged(const QColor &color)
{
    QListWidgetItem *current = m_form->dp_color_list->currentItem();
    if (!current)
        return;
    // Records that an edit happened, not that the result differs: setting a colour and then
    // putting it back still counts.
    m_colorsChanged = true;
    current->setData(Qt::DecorationRole, color);
    m_form->dp_color_list->update();
}
