#pragma once

// A dialog service for tests of the file actions: it answers from scripts instead of showing
// dialogs and records every question in order. Installed while it exists. Header-only.

#include "widgets/kzdialogservice.h"

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QList>
#include <QStringList>

#include <functional>

class KZScriptedDialogs : public KZDialogService
{
public:
    KZScriptedDialogs() : m_previous(install(this)) {}
    ~KZScriptedDialogs() override { install(m_previous); }

    // Answers, taken in order. An empty script answers Cancel, NoButton, an empty file name
    // (cancelled) and Rejected.
    QList<QMessageBox::StandardButton> savePromptAnswers;
    QList<QMessageBox::StandardButton> messageAnswers;
    QStringList fileNames;
    // Runs an option dialog: set its values and return QDialog::Accepted or Rejected.
    std::function<int(QDialog &)> onExec;
    // Answers a context menu: the action to choose (null for none). Unset: nothing is chosen.
    std::function<QAction *(QMenu &)> onMenu;

    // One line per question: "save prompt", "message: <text>", "open: <caption>",
    // "save: <caption>", "folder: <caption>", "dialog: <window title>", "menu".
    QStringList asked;
    QList<Message> messages;
    // The file dialogs' folder, filter and default suffix, in order.
    QStringList fileDialogFolders;
    QStringList fileDialogFilters;
    QStringList defaultSuffixes;
    // Per save dialog: whether it asks before overwriting an existing file.
    QList<bool> overwriteConfirmed;

    QMessageBox::StandardButton askToSave(QWidget *) override
    {
        asked << QStringLiteral("save prompt");
        return savePromptAnswers.isEmpty() ? QMessageBox::Cancel : savePromptAnswers.takeFirst();
    }
    QMessageBox::StandardButton ask(QWidget *, const Message &message) override
    {
        asked << QStringLiteral("message: ") + message.text;
        messages << message;
        return messageAnswers.isEmpty() ? QMessageBox::NoButton : messageAnswers.takeFirst();
    }
    QString openFileName(QWidget *, const QString &caption, const QString &folder, const QString &filter) override
    {
        asked << QStringLiteral("open: ") + caption;
        fileDialogFolders << folder;
        fileDialogFilters << filter;
        defaultSuffixes << QString();
        return fileNames.isEmpty() ? QString() : fileNames.takeFirst();
    }
    // Several files at once: every remaining scripted name.
    QStringList openFileNames(QWidget *, const QString &caption, const QString &folder,
                              const QStringList &filters) override
    {
        asked << QStringLiteral("open: ") + caption;
        fileDialogFolders << folder;
        fileDialogFilters << filters.join(QStringLiteral(";;"));
        defaultSuffixes << QString();
        const QStringList names = fileNames;
        fileNames.clear();
        return names;
    }
    QString saveFileName(QWidget *, const QString &caption, const QString &folder, const QString &filter,
                         const QString &defaultSuffix, bool confirmOverwrite = true) override
    {
        asked << QStringLiteral("save: ") + caption;
        overwriteConfirmed << confirmOverwrite;
        fileDialogFolders << folder;
        fileDialogFilters << filter;
        defaultSuffixes << defaultSuffix;
        return fileNames.isEmpty() ? QString() : fileNames.takeFirst();
    }
    QString existingFolder(QWidget *, const QString &caption, const QString &folder) override
    {
        asked << QStringLiteral("folder: ") + caption;
        fileDialogFolders << folder;
        fileDialogFilters << QString();
        defaultSuffixes << QString();
        return fileNames.isEmpty() ? QString() : fileNames.takeFirst();
    }
    int exec(QDialog &dialog) override
    {
        asked << QStringLiteral("dialog: ") + dialog.windowTitle();
        return onExec ? onExec(dialog) : int(QDialog::Rejected);
    }
    QAction *execMenu(QMenu &menu, const QPoint &) override
    {
        asked << QStringLiteral("menu");
        return onMenu ? onMenu(menu) : nullptr;
    }

private:
    KZDialogService *m_previous;
};
