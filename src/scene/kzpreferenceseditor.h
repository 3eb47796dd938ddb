#pragma once

class QDialog;

// The preferences dialog as the settings reach it. The dialog of the user interface implements it,
// and the main window tells the settings how to make one (KZSettings::setPreferencesFactory).
class KZPreferencesEditor
{
public:
    virtual ~KZPreferencesEditor() = default;

    virtual QDialog *dialog() = 0;
    // Fills every page (before each showing) and arms the auto-save timer.
    virtual void loadSettings() = 0;
    // Writes every page's values into the settings (before they are saved).
    virtual void commitToSettings() = 0;
    // Whether a display colour was edited since the last load.
    virtual bool colorsChanged() const = 0;
};
