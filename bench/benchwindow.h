#pragma once

// The main window of a benchmark's child: the document services registered and the preferences of
// a fresh start without the auto-save question or backup zips; shown at 1280 x 800 when asked, as a
// user's window would be. The window goes before its settings.

#include "scene/kzsettings.h"
#include "shell/kzservices.h"
#include "ui/kzmainwidget.h"

#include <memory>

namespace bench {

struct BenchWindow
{
    std::unique_ptr<KZSettings> settings;
    std::unique_ptr<kzmainwidget> window;

    kzmainwidget *operator->() const { return window.get(); }
};

inline BenchWindow makeWindow(bool shown)
{
    kzRegisterServices();
    BenchWindow made;
    made.settings = std::make_unique<KZSettings>();
    made.settings->autoSaveShowDialog = false;
    made.settings->enableBackup = false;
    made.window = std::make_unique<kzmainwidget>();
    if (shown) {
        made.window->resize(1280, 800);
        made.window->show();
    }
    return made;
}

} // namespace bench
