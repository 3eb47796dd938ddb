#pragma once

#include <QList>
#include <QMessageBox>
#include <QPair>
#include <QString>
#include <QStringList>

class QAction;
class QDialog;
class QMenu;
class QPoint;
class QWidget;

// The modal questions of the document actions: the save prompt, message boxes, file dialogs and
// option dialogs. The file actions (and the imports and exports) ask through instance(), so that
// tests can install a service that answers them without nested event loops. The default service
// shows Qt's own dialogs, never the desktop's, so they behave alike everywhere.
class KZDialogService
{
public:
    // A message box with standard buttons.
    struct Message
    {
        QMessageBox::Icon icon = QMessageBox::Question;
        QString title;
        QString text;
        QString detailedText;
        QMessageBox::StandardButtons buttons = QMessageBox::Ok;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        Qt::TextFormat textFormat = Qt::AutoText;
        // Own labels of standard buttons, replacing their usual texts.
        QList<QPair<QMessageBox::StandardButton, QString>> buttonTexts;
    };

    KZDialogService();
    virtual ~KZDialogService();
    KZDialogService(const KZDialogService &) = delete;
    KZDialogService &operator=(const KZDialogService &) = delete;

    // The service in use: the installed one, else the default.
    static KZDialogService *instance();
    // Installs a service (not owned); null restores the default. Returns the one it replaces.
    static KZDialogService *install(KZDialogService *service);

    // The save prompt of a modified document: QMessageBox::Save, Discard or Cancel (Cancel also
    // for Escape and for closing the box).
    virtual QMessageBox::StandardButton askToSave(QWidget *parent);
    // The button chosen; NoButton when the box was closed without one.
    virtual QMessageBox::StandardButton ask(QWidget *parent, const Message &message);
    // One existing file; empty when cancelled.
    virtual QString openFileName(QWidget *parent, const QString &caption, const QString &folder,
                                 const QString &filter);
    // Existing files, several at once, with the name filters in order; empty when cancelled.
    virtual QStringList openFileNames(QWidget *parent, const QString &caption, const QString &folder,
                                      const QStringList &filters);
    // A file to write; a name typed without a suffix gets defaultSuffix (no dot; empty for none).
    // Choosing an existing file asks before overwriting it unless confirmOverwrite is false.
    // Empty when cancelled.
    virtual QString saveFileName(QWidget *parent, const QString &caption, const QString &folder,
                                 const QString &filter, const QString &defaultSuffix,
                                 bool confirmOverwrite = true);
    // An existing folder (folders only, symbolic links not resolved); empty when cancelled.
    virtual QString existingFolder(QWidget *parent, const QString &caption, const QString &folder);
    // Runs an option dialog modally: QDialog::Accepted or QDialog::Rejected.
    virtual int exec(QDialog &dialog);
    // Runs a context menu modally at the global position: the action chosen, null when none was.
    virtual QAction *execMenu(QMenu &menu, const QPoint &globalPos);
    // Opens the file with the desktop's application for its type; false when none took it.
    virtual bool openFile(const QString &path);
};
