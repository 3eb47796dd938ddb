/*
 * Shows the enabled add-ons of the loaded packages as rows of a tree and writes the texts of the
 * current row's add-on into a plain text box. The constructor sets up the form, fills the tree
 * once and then connects the row signal, so later changes to the loaded packages do not appear in
 * an open dialog. A row keeps only its add-on's address as a number. That number is matched
 * against the packages in the settings each time a row becomes current.
 */
#include "script/addons/kzaddonlistdialog.h"

#include "ui_kzaddonlistdialog.h"

#include "scene/kzsettings.h"
#include "script/addons/kzaddonengine.h"

#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QTreeWidget>

namespace kzaddonlist {

// The loaded add-on at that address, or null: a row's address is looked up among the live add-ons
// instead of being trusted.
KZAddon *liveAddon(quint64 address)
{
    const KZSettings *settings = KZSettings::instance();
    // A row without stored data converts to 0, so 0 means no add-on.
    if (!settings || address == 0)
        return nullptr;
    for (KZAddonEngine *package : settings->addonPackages) {
        for (KZAddon *addon : qAsConst(package->addons)) {
            if (quint64(quintptr(addon)) == address)
                return addon;
        }
    }
    return nullptr;
}

} // namespace kzaddonlist

kzaddonlistdialog::kzaddonlistdialog(QWidget *parent)
    : QDialog(parent)
    , m_form(new Ui::kzaddonlistdialog)
{
    m_form->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    fillTree();
    connect(m_form->tree, &QTreeWidget::currentItemChanged, this, &kzaddonlistdialog::onCurrentItemChanged);
}

// Defined here because deleting the form needs the complete Ui class, which the header only
// declares.
kzaddonlistdialog::~kzaddonlistdialog() = default;

QTreeWidget *kzaddonlistdialog::tree() const
{
    return m_form->tree;
}

QPlainTextEdit *kzaddonlistdialog::details() const
{
    return m_form->edit;
}

void kzaddonlistdialog::fillTree()
{
    QTreeWidget *tree = m_form->tree;
    tree->setHeaderLabels({QString(), tr("Name"), tr("trName"), tr("Author"), tr("Description")});
    tree->setColumnWidth(0, 4 * QFontMetrics(font()).averageCharWidth());
    const KZSettings *settings = KZSettings::instance();
    if (!settings)
        return;
    const QString language = addonLanguage();
    for (KZAddonEngine *package : settings->addonPackages) {
        for (KZAddon *addon : qAsConst(package->addons)) {
            if (!addon->enable)
                continue;
            auto *item = new QTreeWidgetItem(tree);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, Qt::Checked);
            // Stored as an integer for liveAddon to compare; it is not turned back into a pointer.
            item->setData(0, Qt::UserRole, QVariant::fromValue(quint64(quintptr(addon))));
            item->setText(1, addon->name);
            // Falls back to the untranslated name, so this column repeats column 1 when no
            // translation fits.
            item->setText(2, translatedText(addon->translations, language, QStringLiteral("name"), addon->name));
            item->setText(3, package->author);
            item->setText(4, addon->description);
        }
    }
}

void kzaddonlistdialog::onCurrentItemChanged(QTreeWidgetItem *current, QTreeWidgetItem *)
{
    if (!current)
        return;
    const KZAddon *addon = kzaddonlist::liveAddon(current->data(0, Qt::UserRole).toULongLong());
    // When the add-on is gone, the box keeps the text of the row shown before.
    if (!addon)
        return;
    QPlainTextEdit *edit = m_form->edit;
    edit->clear();
    const KZAddonEngine *package = addon->package;
    edit->appendPlainText(QStringLiteral("name:") + addon->name);
    edit->appendPlainText(QStringLiteral("license:") + (package ? package->license : QString()));
    edit->appendPlainText(package ? package->readme : QString());
}
