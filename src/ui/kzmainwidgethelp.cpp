// The Help menu (About, About Qt, the help window, project settings, preferences, the debug
// overlay), the Add-on menu's list and the popup of a custom panel's commands.

#include "ui/kzmainwidget.h"

#include "app/kzutility.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "script/addons/kzaddonlistdialog.h"
#include "ui/kzcustomtoolbar.h"
#include "widgets/kzdialogservice.h"
#include "widgets/kzhelpwidget.h"
#include "widgets/kzimageviewdialog.h"
#include "widgets/material/qtmaterialfilter.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QHash>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QtDebug>

// The picture is fitted inside the box with its proportions kept, so one side may come out
// shorter: at a scale factor of 1, a 1024 by 256 source would become 512 by 128.
QImage kzmainwidget::aboutImage()
{
    const QImage splash(QStringLiteral(":/img/Resources/splash.png"));
    return splash.scaled(dpiScaled(512), dpiScaled(256), Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void kzmainwidget::onMenuAbout()
{
    kzimageviewdialog dialog;
    dialog.setImage(aboutImage());
    dialog.setMessage(tr("KAZUV2") + QLatin1Char(' ') + tr("225")
                          + tr("  -  a polygon modeller. Built with Qt %1.").arg(QLatin1String(qVersion())),
                      false);
    KZDialogService::instance()->exec(dialog);
}

void kzmainwidget::onMenuHelpIndex()
{
    if (m_helpWidget)
        m_helpWidget->setVisible(!m_helpWidget->isVisible());
}

void kzmainwidget::onMenuProject()
{
    onNodeChanged(m_project.get(), 0);
    if (KZSolution *solution = KZSolution::instance())
        solution->setCurrentNode(m_project.get());
}

void kzmainwidget::onMenuPreferences()
{
    if (KZSettings *settings = KZSettings::instance())
        settings->showPreferences();
    if (KZSolution *solution = KZSolution::instance())
        solution->updateViews(31);
}

// The filter overlay is emptied before the new button goes in, and isFilterOpen() then decides
// between closing and opening, so the toggle follows the overlay's real state and not the call
// count.
void kzmainwidget::onMenuDebug()
{
    // A development aid: a big numbered button on the filter overlay, opened and closed in turn.
    static int calls = 0;
    // The counter lasts as long as the process and is raised after use: the first label is KAZUV0,
    // the next KAZUV1.
    const QString label = QStringLiteral("KAZUV") + QString::number(calls++);
    m_filter->clearWidgets();
    auto *button = new QPushButton(label);
    QFont font = QApplication::font();
    font.setPixelSize(64);
    button->setFont(font);
    m_filter->addWidget(button);
    m_filter->show();
    if (m_filter->isFilterOpen())
        m_filter->closeFilter();
    else
        m_filter->openFilter();
    qDebug().noquote() << label;
}

void kzmainwidget::onMenuAddonList()
{
    kzaddonlistdialog dialog(this);
    KZDialogService::instance()->exec(dialog);
}

void kzmainwidget::onMenuShowPanel(int index)
{
    // An index without a panel gives null, and the call then does nothing, not even the refresh at
    // the end.
    const KZCustomToolbar *panel = customPanel(index);
    if (!panel)
        return;
    QMenu menu(this);
    menu.setWindowFlag(Qt::NoDropShadowWindowHint);
    // The entries stand for the panel's commands; the chosen one's command runs after the menu.
    QHash<QAction *, QPointer<QAction>> commands;
    for (QAction *command : panel->actions()) {
        // Separators and commands that open a submenu are left out, since the popup offers just
        // entries that can be triggered directly.
        if (command->isSeparator() || command->menu())
            continue;
        // The key is the popup's own entry and the value the panel's real command. The QPointer
        // turns null if that command is destroyed while the menu is open.
        commands.insert(menu.addAction(command->text()), command);
    }
    if (commands.isEmpty())
        return;
    QAction *chosen = KZDialogService::instance()->execMenu(menu, QCursor::pos());
    // A dismissed menu yields no chosen entry, and the lookup then returns a null pointer, as it
    // does for a command that has since been destroyed. Either way nothing is triggered, but the
    // views are still updated below.
    if (QAction *command = commands.value(chosen))
        command->trigger();
    if (KZSolution *solution = KZSolution::instance())
        solution->updateViews(31);
}

void kzmainwidget::onMenuCheckUpdate() {}

void kzmainwidget::onMenuShowPanelDone() {}

void kzmainwidget::onDockWidgetMoveOut() {}

void kzmainwidget::onActiveChanged() {}

void kzmainwidget::onDockLocationChanged(Qt::DockWidgetArea) {}
