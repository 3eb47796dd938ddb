#pragma once

#include "scene/kzpreferenceseditor.h"

#include <QDialog>

class QTimer;

// The preferences dialog, created hidden by the settings as a child of the main window. Its pages
// are not built yet: it shows that, edits nothing and reports no change. It already runs the
// auto-save timer (AutoSave/Interval minutes while AutoSave/EnableAutoSave is on).
class kzpreferenceswidget : public QDialog, public KZPreferencesEditor
{
    Q_OBJECT
public:
    explicit kzpreferenceswidget(QWidget *parent = nullptr);
    ~kzpreferenceswidget() override;

    // Fills the widgets from the settings and (re)starts the auto-save timer.
    void loadFromSettings() override;
    // Copies the widgets into the settings (before they are saved).
    void storeToSettings() override;
    // Whether the user changed something the last time the dialog ran.
    bool isChanged() const override { return m_changed; }
    QDialog *dialog() override { return this; }

    QTimer *autoSaveTimer() const { return m_autoSaveTimer; }

signals:
    void panelNameChanged(const QString &name, int index);

private:
    QTimer *m_autoSaveTimer = nullptr;
    bool m_changed = false;
};
