/*
 * Sets up a message box with a fixed question about unsaved changes; it saves nothing itself, so
 * the caller acts on the chosen button.
 */
#include "widgets/kzmessagebox.h"

KZMessageBox::KZMessageBox(QWidget *parent)
    : QMessageBox(parent)
{
    setText(tr("The document has been modified."));
    setInformativeText(tr("Do you want to save your changes?"));
    setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    setDefaultButton(QMessageBox::Save);
    setMinimumSize(200, 200);
}

KZMessageBox::~KZMessageBox() = default;
