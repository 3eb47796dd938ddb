// The Shortcuts page of the preferences dialog.

#include "ui/kzpreferenceswidget.h"

#include "ui/kzpreferencesform.h"

#include <QLabel>
#include <QVBoxLayout>

void kzpreferenceswidget::setupShortcutPage()
{
    auto *notice = new QLabel(tr("The shortcuts cannot be edited in this version."), m_form->page_shortcut);
    notice->setWordWrap(true);
    m_form->shortcutColumn->addWidget(notice);
    m_form->shortcutColumn->addStretch(1);
}

void kzpreferenceswidget::loadShortcutPage()
{
}

void kzpreferenceswidget::restoreShortcutKeys()
{
}

void kzpreferenceswidget::onActionsItemChanged(QTreeWidgetItem *)
{
}

void kzpreferenceswidget::onKeySequenceChanged()
{
}

void kzpreferenceswidget::onKeySequenceClear()
{
}
