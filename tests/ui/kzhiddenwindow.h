#pragma once

// A main window that is not shown, over settings of its own in a temporary folder, with the
// modal questions answered by a script. Header-only.

#include "kzscripteddialogs.h"

#include "scene/kzsettings.h"
#include "ui/kzmainwidget.h"

#include <QTemporaryDir>

#include <memory>

namespace kzsession {

struct HiddenWindow
{
    HiddenWindow()
    {
        settings.setFolder(dir.path());
        window = std::make_unique<kzmainwidget>();
    }
    QAction *action(const char *name) const { return window->findChild<QAction *>(QLatin1String(name)); }

    QTemporaryDir dir;
    KZSettings settings;
    KZScriptedDialogs dialogs;
    std::unique_ptr<kzmainwidget> window;  // goes first
};

} // namespace kzsession
