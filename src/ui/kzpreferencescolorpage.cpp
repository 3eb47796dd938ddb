// The View Color page of the preferences dialog.

#include "ui/kzpreferenceswidget.h"

#include "ui/kzpreferencesform.h"

#include <QLabel>
#include <QVBoxLayout>

void kzpreferenceswidget::setupViewColorPage()
{
    auto *notice = new QLabel(tr("The view colours cannot be edited in this version."), m_form->page_interfacecolor);
    notice->setWordWrap(true);
    m_form->colorColumn->addWidget(notice);
    m_form->colorColumn->addStretch(1);
}

void kzpreferenceswidget::loadViewColorPage()
{
}

void kzpreferenceswidget::storeViewColors()
{
}

void kzpreferenceswidget::onDPColorItemChanged(QListWidgetItem *)
{
}

void kzpreferenceswidget::onDPColorChanged(const QColor &)
{
}
