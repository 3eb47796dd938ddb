/*
 * Asks the user through modal Qt dialogs and returns the answers as plain values. Callers reach
 * the service by instance(), which returns either the pointer set by install() or a built-in
 * default. Message boxes and file dialogs are built on the stack for each call, so nothing of them
 * outlives the answer. Three of the four file dialogs finish in runFileDialog(), which reduces the
 * result to one path or an empty string.
 */
#include "widgets/kzdialogservice.h"

#include "widgets/kzmessagebox.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMenu>
#include <QUrl>

namespace {

KZDialogService *s_installed = nullptr;

QString runFileDialog(QFileDialog &dialog)
{
    // Added just before exec(), because existingFolder() replaces the whole option set with
    // setOptions() and would drop a flag set earlier.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

} // namespace

KZDialogService::KZDialogService() = default;
KZDialogService::~KZDialogService() = default;

KZDialogService *KZDialogService::instance()
{
    // Built on the first call and kept until the program ends, even while another service is
    // installed.
    static KZDialogService defaultService;
    return s_installed ? s_installed : &defaultService;
}

KZDialogService *KZDialogService::install(KZDialogService *service)
{
    // Null here means that the default was in use. Passing the returned pointer back to install()
    // therefore restores the earlier state in either case.
    KZDialogService *previous = s_installed;
    s_installed = service;
    return previous;
}

QMessageBox::StandardButton KZDialogService::askToSave(QWidget *parent)
{
    KZMessageBox box(parent);
    box.exec();
    QAbstractButton *clicked = box.clickedButton();
    const QMessageBox::StandardButton answer = clicked ? box.standardButton(clicked) : QMessageBox::Cancel;
    // Any answer other than Save or Discard becomes Cancel, so a caller has just three cases to
    // handle.
    return answer == QMessageBox::Save || answer == QMessageBox::Discard ? answer : QMessageBox::Cancel;
}

QMessageBox::StandardButton KZDialogService::ask(QWidget *parent, const Message &message)
{
    QMessageBox box(message.icon, message.title, message.text, message.buttons, parent);
    box.setTextFormat(message.textFormat);
    for (const auto &label : message.buttonTexts) {
        // button() returns null for a button that is not in message.buttons; a label for such a
        // button is skipped.
        if (QAbstractButton *button = box.button(label.first))
            button->setText(label.second);
    }
    // With NoButton the choice of the default button is left to QMessageBox.
    if (message.defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(message.defaultButton);
    if (!message.detailedText.isEmpty())
        box.setDetailedText(message.detailedText);
    box.exec();
    QAbstractButton *clicked = box.clickedButton();
    return clicked ? box.standardButton(clicked) : QMessageBox::NoButton;
}

QString KZDialogService::openFileName(QWidget *parent, const QString &caption, const QString &folder,
                                      const QString &filter)
{
    QFileDialog dialog(parent, caption, folder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return runFileDialog(dialog);
}

QStringList KZDialogService::openFileNames(QWidget *parent, const QString &caption, const QString &folder,
                                          const QStringList &filters)
{
    QFileDialog dialog(parent, caption, folder);
    // Set here because this method needs the whole selection and so does not go through
    // runFileDialog(), which returns only the first file.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters(filters);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

QString KZDialogService::saveFileName(QWidget *parent, const QString &caption, const QString &folder,
                                      const QString &filter, const QString &defaultSuffix, bool confirmOverwrite)
{
    QFileDialog dialog(parent, caption, folder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    // The option is a negative one, hence the inversion: confirmOverwrite true clears it and the
    // dialog asks.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !confirmOverwrite);
    return runFileDialog(dialog);
}

QString KZDialogService::existingFolder(QWidget *parent, const QString &caption, const QString &folder)
{
    QFileDialog dialog(parent, caption, folder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    return runFileDialog(dialog);
}

int KZDialogService::exec(QDialog &dialog)
{
    return dialog.exec();
}

QAction *KZDialogService::execMenu(QMenu &menu, const QPoint &globalPos)
{
    return menu.exec(globalPos);
}

bool KZDialogService::openFile(const QString &path)
{
    // fromLocalFile() keeps characters such as '#' or '%' in the path from being read as URL
    // syntax.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
