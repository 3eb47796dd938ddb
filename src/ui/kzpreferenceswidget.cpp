#include "ui/kzpreferenceswidget.h"

#include "scene/kzsettings.h"
#include "scene/kzsolution.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

kzpreferenceswidget::kzpreferenceswidget(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("preferencesDialog"));
    setWindowTitle(tr("Preferences"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("The preferences cannot be edited in this version."), this));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    m_autoSaveTimer = new QTimer(this);
    connect(m_autoSaveTimer, &QTimer::timeout, this, [] {
        if (KZSolution *solution = KZSolution::instance())
            solution->autoSave();
    });
    loadFromSettings();
}

kzpreferenceswidget::~kzpreferenceswidget() = default;

void kzpreferenceswidget::loadFromSettings()
{
    m_changed = false;
    m_autoSaveTimer->stop();
    const KZSettings *settings = KZSettings::instance();
    if (settings && settings->enableAutoSave && settings->autoSaveInterval >= 1)
        m_autoSaveTimer->start(settings->autoSaveInterval * 60000);
}

void kzpreferenceswidget::storeToSettings()
{
}
