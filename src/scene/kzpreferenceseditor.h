#pragma once

class QDialog;

// The preferences dialog as the settings reach it. The dialog of the user interface implements it,
// and the main window tells the settings how to make one (KZSettings::setPreferencesFactory).
class KZPreferencesEditor
{
public:
    virtual ~KZPreferencesEditor() = default;

    virtual QDialog *dialog() = 0;
    // Fills the dialog from the settings; copies the dialog into the settings.
    virtual void loadFromSettings() = 0;
    virtual void storeToSettings() = 0;
    // Whether the user changed something the last time the dialog ran.
    virtual bool isChanged() const = 0;
};
