// The main window's document file actions: New, Open, Save, Save as, the native import and the
// version-1 export, the recent-file list, the crash recovery offer, the start-up action and the
// close sequence.

#include "scene/kzlivereads.h"
#include "ui/kzmainwidget.h"

#include "ui_kzmainwidget.h"

#include "app/kzapplication.h"
#include "app/kzkeyboard.h"
#include "io/kzrecoverywriter.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "scene/kzproject.h"
#include "scene/kzrecoverycopy.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "tools/kztoolbar.h"
#include "widgets/kzdialogservice.h"
#include "widgets/kzdockwidget.h"
#include "widgets/kzfileiodialog.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QUndoStack>
#include <QtDebug>

namespace {

const int maxRecentFiles = 9;
const char recentFileKey[] = "recentFileList";
// Format version of the version-1-compatible export; a regular save writes the application's.
const float version1Format = 199.9f;

QString preferencesFilePath()
{
    const KZSettings *settings = KZSettings::instance();
    return QDir(settings ? settings->folder() : applicationFolder()).filePath(KZSettings::preferencesFileName());
}

QString nativeFilter()
{
    return kzmainwidget::tr("kazuv Model File (*.kzm)");
}

// The view box's Vertex, Edge, Face and Front buttons show the active view's options, which a new
// or opened document has just set.
void showActiveViewOptions(KZMainBox *box)
{
    KZOpenGLContainer *views = box ? box->container() : nullptr;
    if (KZOpenGLWidget *view = views ? views->activeView() : nullptr)
        box->setViewOptionButtons(view->viewOptions());
}

// The recovery offer of copy: what it holds (the document its side file names) and when it was
// written, whether it failed to open before, and, when the program stopped while it opened
// building, the choice to open it without modifiers.
KZDialogService::Message recoveryOffer(const QString &copy, bool stoppedInBuild, const QString &building)
{
    KZDialogService::Message offer;
    offer.icon = QMessageBox::Warning;
    offer.title = applicationName();
    const QString origin = kzrecovery::readOrigin(copy);
    const QString written = QFileInfo(copy).lastModified().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
    offer.text = kzmainwidget::tr("There is a possibility that terminated abnormally last time.\nTrying to Recover Files?")
                 + QStringLiteral("\n\n")
                 + (origin.isEmpty()
                        ? kzmainwidget::tr("The recovery copy written %1 holds an untitled document.").arg(written)
                        : kzmainwidget::tr("The recovery copy written %1 holds %2.")
                              .arg(written, QDir::toNativeSeparators(origin)));
    if (kzrecovery::failedToOpen(copy))
        offer.text += QLatin1Char('\n') + kzmainwidget::tr("It failed to open at an earlier start.");
    offer.detailedText = QDir::toNativeSeparators(kzrecovery::shownPath(copy)) + QStringLiteral("\n\nmodify:") + written
                         + QStringLiteral("\n\n");
    offer.buttons = QMessageBox::Open | QMessageBox::Reset | QMessageBox::Cancel;
    offer.defaultButton = QMessageBox::Open;
    if (stoppedInBuild) {
        offer.text += QStringLiteral("\n\n")
                      + kzmainwidget::tr("The program stopped while it was opening %1.\n"
                           "Open without Modifiers opens the copy with its modifiers switched off, "
                           "its texture files left out and its node tree collapsed.")
                            .arg(QDir::toNativeSeparators(building));
        offer.buttons |= QMessageBox::Apply;
        offer.buttonTexts.append({QMessageBox::Apply, kzmainwidget::tr("Open without Modifiers")});
        offer.defaultButton = QMessageBox::Apply;
    }
    return offer;
}

} // namespace

// --- Set-up --------------------------------------------------------------------------------------

void kzmainwidget::setupFileActions()
{
    Ui::KZMainWidgetClass *f = m_form.get();
    connect(f->actionNew, &QAction::triggered, this, &kzmainwidget::onMenuNew);
    if (KZSolution *solution = KZSolution::instance())
        connect(solution, &KZSolution::documentOpened, this, [this] {
            showActiveViewOptions(m_viewBox);
            m_openedWithoutModifiers = false;
        });
    connect(f->actionOpen, &QAction::triggered, this, &kzmainwidget::onMenuOpen);
    connect(f->actionSave, &QAction::triggered, this, &kzmainwidget::onMenuSave);
    connect(f->actionSaveAs, &QAction::triggered, this, &kzmainwidget::onMenuSaveAs);
    connect(f->actionImportKZM, &QAction::triggered, this, &kzmainwidget::onMenuImportKZM);
    connect(f->actionExportKZMVer1, &QAction::triggered, this, &kzmainwidget::onMenuExportKZMVer1);

    for (int i = 0; i < maxRecentFiles; ++i) {
        auto *action = new QAction(f->menuRecentFiles);
        action->setObjectName(QStringLiteral("actionRecentFile%1").arg(i + 1));
        action->setVisible(false);
        connect(action, &QAction::triggered, this, [this, action] { openRecentFile(action->data().toString()); });
        f->menuRecentFiles->addAction(action);
        m_recentFileActions.append(action);
    }
    f->menuRecentFiles->addSeparator();
    m_clearRecentFiles = f->menuRecentFiles->addAction(tr("Clear Recent List"));
    m_clearRecentFiles->setObjectName(QStringLiteral("actionClearRecentFiles"));
    connect(m_clearRecentFiles, &QAction::triggered, this, &kzmainwidget::onClearRecentFile);

    if (KZSolution *solution = KZSolution::instance())
        connect(solution, &KZSolution::fileAccessChanged, this, &kzmainwidget::updateFileActionsEnabled);
    updateFileActionsEnabled();
    updateRecentFileActions();
    m_recoveryWriter = new KZRecoveryWriter(KZSolution::instance(), this);
}

void kzmainwidget::updateFileActionsEnabled()
{
    const KZSolution *solution = KZSolution::instance();
    const bool readable = solution && solution->canReadFiles();
    const bool writable = solution && solution->canWriteFiles();
    Ui::KZMainWidgetClass *f = m_form.get();
    f->actionNew->setEnabled(solution != nullptr);
    f->actionOpen->setEnabled(readable);
    f->actionImportKZM->setEnabled(readable);
    f->actionSave->setEnabled(writable);
    f->actionSaveAs->setEnabled(writable);
    f->actionExportKZMVer1->setEnabled(writable);
    for (QAction *action : qAsConst(m_recentFileActions))
        action->setEnabled(readable);
}

// --- Save prompt ---------------------------------------------------------------------------------

kzmainwidget::SavePrompt kzmainwidget::askToSaveChanges()
{
    KZSolution *solution = KZSolution::instance();
    if (!solution || !solution->isModified())
        return SavePrompt::Proceed;
    switch (KZDialogService::instance()->askToSave(this)) {
    case QMessageBox::Save:
        return saveDocument() ? SavePrompt::Saved : SavePrompt::Stop;
    case QMessageBox::Discard:
        return SavePrompt::Proceed;
    default:
        return SavePrompt::Stop;
    }
}

bool kzmainwidget::saveDocument()
{
    KZSolution *solution = KZSolution::instance();
    if (!solution)
        return false;
    if (solution->fileName().isEmpty())
        return saveDocumentAs();
    return confirmSaveWithModifiersOff() && solution->save();
}

bool kzmainwidget::confirmSaveWithModifiersOff()
{
    const KZSolution *solution = KZSolution::instance();
    if (!m_openedWithoutModifiers || !solution)
        return true;
    KZDialogService::Message question;
    question.icon = QMessageBox::Warning;
    question.title = applicationName();
    question.text = tr("This document was opened with its modifiers switched off.\n"
                       "Save writes them switched off into %1.\n"
                       "Save As keeps that file as it is.")
                        .arg(QDir::toNativeSeparators(solution->fileName()));
    question.buttons = QMessageBox::Save | QMessageBox::Cancel;
    question.defaultButton = QMessageBox::Cancel;
    if (KZDialogService::instance()->ask(this, question) != QMessageBox::Save)
        return false;
    m_openedWithoutModifiers = false;
    return true;
}

bool kzmainwidget::saveDocumentAs()
{
    KZSolution *solution = KZSolution::instance();
    if (!solution)
        return false;
    const QString path = KZDialogService::instance()->saveFileName(this, tr("Save File"), kzlive::documentFolder(),
                                                                    nativeFilter(), QStringLiteral("kzm"));
    if (path.isEmpty() || !solution->saveAs(path))
        return false;
    // The new file holds the modifiers as they are now.
    m_openedWithoutModifiers = false;
    return true;
}

// --- File menu -----------------------------------------------------------------------------------

void kzmainwidget::onMenuNew()
{
    KZSolution *solution = KZSolution::instance();
    if (!solution || askToSaveChanges() != SavePrompt::Proceed)
        return;
    solution->newDocument();
    solution->setFileName(QString());
    m_openedWithoutModifiers = false;
    showActiveViewOptions(m_viewBox);
    solution->updateViews(31);
}

void kzmainwidget::onMenuOpen()
{
    KZSolution *solution = KZSolution::instance();
    if (!solution || askToSaveChanges() != SavePrompt::Proceed)
        return;
    const QString path =
        KZDialogService::instance()->openFileName(this, tr("Open File"), kzlive::documentFolder(), nativeFilter());
    if (!path.isEmpty())
        solution->open(path);
}

void kzmainwidget::onMenuSave()
{
    saveDocument();
}

void kzmainwidget::onMenuSaveAs()
{
    saveDocumentAs();
}

void kzmainwidget::onMenuImportKZM()
{
    KZSolution *solution = KZSolution::instance();
    if (!solution)
        return;
    kzfileiodialog options(this);
    options.prependTitle(QStringLiteral("KZM"));
    options.hideNodeOptions();
    options.showReverseX(false);
    options.showReverseY(false);
    options.showReverseZ(false);
    options.showReverseV(false);
    options.showReverseFace(false);
    options.showUndoWarning(true);
    options.setScale(m_importScale);
    KZDialogService *dialogs = KZDialogService::instance();
    if (dialogs->exec(options) != QDialog::Accepted)
        return;
    m_importScale = options.scale();

    const QString path = dialogs->openFileName(this, tr("Import File"), kzlive::documentFolder(), nativeFilter());
    if (!path.isEmpty())
        solution->importFile(path, m_importScale);
}

void kzmainwidget::onMenuExportKZMVer1()
{
    KZSolution *solution = KZSolution::instance();
    if (!solution)
        return;
    const QString path = KZDialogService::instance()->saveFileName(
        this, tr("Export File"), kzlive::documentFolder(), tr("KAZUV ver1 compatibility(*.kzm)"), QStringLiteral("kzm"));
    if (!path.isEmpty())
        solution->exportFile(path, version1Format);
}

// --- Recent files --------------------------------------------------------------------------------

QStringList kzmainwidget::recentFiles() const
{
    const QSettings file(preferencesFilePath(), QSettings::IniFormat);
    return file.value(QLatin1String(recentFileKey)).toStringList();
}

void kzmainwidget::setCurrentFile(const QString &path)
{
    // A crash-recovery file ("_backup_.kzm", "_backup_2.kzm"..., or any "_backup_.*") is never
    // offered as a recent file.
    if (path.isEmpty() || kzrecovery::isRecoveryName(path))
        return;
    setWindowFilePath(path);
    const QStringList stored = recentFiles();
    QStringList files = stored;
    files.removeAll(path);
    files.prepend(path);
    while (files.size() > maxRecentFiles)
        files.removeLast();
    // Saving the document at the head of the list again leaves the list as it is: the settings
    // file is not rewritten (a synced write of its own) inside every save.
    if (files != stored) {
        QSettings file(preferencesFilePath(), QSettings::IniFormat);
        file.setValue(QLatin1String(recentFileKey), files);
    }
    updateRecentFileActions();
}

void kzmainwidget::updateRecentFileActions()
{
    const QStringList files = recentFiles();
    m_form->menuRecentFiles->setEnabled(!files.isEmpty());
    for (int i = 0; i < m_recentFileActions.size(); ++i) {
        QAction *action = m_recentFileActions.at(i);
        if (i < files.size()) {
            action->setText(tr("&%1 %2").arg(i + 1).arg(QFileInfo(files.at(i)).fileName()));
            action->setData(files.at(i));
            action->setVisible(true);
        } else {
            action->setVisible(false);
        }
    }
}

void kzmainwidget::openRecentFile(const QString &path)
{
    KZSolution *solution = KZSolution::instance();
    if (!solution || path.isEmpty() || askToSaveChanges() != SavePrompt::Proceed)
        return;
    solution->open(path);
}

void kzmainwidget::onClearRecentFile()
{
    KZDialogService::Message question;
    question.icon = QMessageBox::Warning;
    question.title = applicationName();
    question.text = tr("This operation is cannot be undone.");
    question.buttons = QMessageBox::Ok | QMessageBox::Cancel;
    if (KZDialogService::instance()->ask(this, question) != QMessageBox::Ok)
        return;
    {
        QSettings file(preferencesFilePath(), QSettings::IniFormat);
        file.remove(QLatin1String(recentFileKey));
    }
    updateRecentFileActions();
}

// --- Recovery and start-up action ----------------------------------------------------------------

bool kzmainwidget::recoverFiles()
{
    KZSolution *solution = KZSolution::instance();
    // A record of a build left behind: the program ended while it built or first showed a
    // document, which the copy may hold, so that opening it as stored may end the program again.
    const QString recordPath = solution ? solution->buildRecord().path() : QString();
    QString building;
    const bool stoppedInBuild = KZBuildRecord::read(recordPath, building);
    QString path = m_recoveryWriter->lookForCopy();
    if (path.isEmpty()) {
        KZBuildRecord::discard(recordPath);
        return stoppedInBuild && offerStoppedDocument(building);
    }
    // Every copy left is offered in turn, newest first, until one opens; a Reset drops the record.
    // A record naming a copy concerns that copy alone.
    const bool aboutACopy = kzrecovery::namesRecoveryFile(building);
    for (; !path.isEmpty(); path = m_recoveryWriter->lookForCopy()) {
        const bool stopped = stoppedInBuild && QFile::exists(recordPath)
                             && (!aboutACopy || building == kzrecovery::shownPath(path));
        if (recoverCopy(path, stopped, building))
            return true;
    }
    return false;
}

bool kzmainwidget::recoverCopy(const QString &path, bool stoppedInBuild, const QString &building)
{
    KZSolution *solution = KZSolution::instance();
    KZSolution::Modifiers modifiers = KZSolution::Modifiers::AsStored;
    KZSolution::Tree tree = KZSolution::Tree::AsStored;
    switch (KZDialogService::instance()->ask(nullptr, recoveryOffer(path, stoppedInBuild, building))) {
    case QMessageBox::Open:
        break;
    case QMessageBox::Apply:
        modifiers = KZSolution::Modifiers::SwitchedOff;
        tree = KZSolution::Tree::Collapsed;
        break;
    case QMessageBox::Reset:
        if (solution)
            KZBuildRecord::discard(solution->buildRecord().path());
        m_recoveryWriter->removeOffered();
        return false;
    default:
        // The copy stays for a later start: this run writes its own copies elsewhere.
        m_recoveryWriter->keepOffered();
        return false;
    }

    if (!solution) {
        m_recoveryWriter->keepOffered();
        return false;
    }
    const QDir folder = solution->currentDir();
    // While the copy is offered it is neither written nor removed, though the open leaves the
    // document unmodified for a moment.
    const bool opened = solution->open(path, modifiers, tree);
    // The recovered document is the user's own again, modified: Save writes where it was saved
    // before (an untitled one asks for a name, in the document folder of before); New and Quit ask
    // before dropping it. The copy stays until the document is saved or closed in order, so that
    // a kill meanwhile offers it again. A copy that failed to open stays for a later start, which
    // says so when it offers it.
    const QString origin = opened ? kzrecovery::readOrigin(path) : QString();
    solution->setCurrentDir(origin.isEmpty() ? folder : QFileInfo(origin).absoluteDir());
    solution->setFileName(origin);
    if (!origin.isEmpty())
        setCurrentFile(origin);
    if (opened) {
        solution->markModified();
        m_recoveryWriter->acceptOffered();
        m_openedWithoutModifiers = modifiers == KZSolution::Modifiers::SwitchedOff;
    } else {
        m_recoveryWriter->keepOffered(true);
    }
    return opened;
}

bool kzmainwidget::offerStoppedDocument(const QString &document)
{
    KZSolution *solution = KZSolution::instance();
    // A record naming a recovery copy only qualifies the offer of that copy, which goes through the
    // folder checked: a copy not offered (held by a running instance, or in a folder that is not
    // this user's alone any more, where another user may have put a file at its name) is never
    // opened by its name.
    if (!solution || document.isEmpty() || kzrecovery::namesRecoveryFile(document) || !QFileInfo(document).isFile())
        return false;
    KZDialogService::Message offer;
    offer.icon = QMessageBox::Warning;
    offer.title = applicationName();
    offer.text = tr("The program stopped while it was opening %1.\n"
                    "Open without Modifiers opens it with its modifiers switched off, its texture files left out "
                    "and its node tree collapsed.")
                     .arg(QDir::toNativeSeparators(document));
    offer.buttons = QMessageBox::Open | QMessageBox::Apply | QMessageBox::Cancel;
    offer.buttonTexts.append({QMessageBox::Apply, tr("Open without Modifiers")});
    offer.defaultButton = QMessageBox::Apply;
    // The file itself is unchanged: whatever the user answers, it is not offered again.
    switch (KZDialogService::instance()->ask(nullptr, offer)) {
    case QMessageBox::Open:
        return solution->open(document);
    case QMessageBox::Apply:
        m_openedWithoutModifiers =
            solution->open(document, KZSolution::Modifiers::SwitchedOff, KZSolution::Tree::Collapsed);
        return m_openedWithoutModifiers;
    default:
        return false;
    }
}

bool kzmainwidget::runStartupAction()
{
    const KZSettings *settings = KZSettings::instance();
    if (KZKeyboard::isShiftHeld() || !settings || settings->startup == 0)
        return false;
    const QStringList files = recentFiles();
    if (!files.isEmpty()) {
        if (KZSolution *solution = KZSolution::instance())
            solution->open(files.first());
    }
    return true;
}

void kzmainwidget::openStartupDocument(const QStringList &arguments)
{
    if (recoverFiles())
        return;
    if (!arguments.isEmpty()) {
        if (KZSolution *solution = KZSolution::instance())
            solution->open(arguments.first());
        return;
    }
    runStartupAction();
}

// --- Close ---------------------------------------------------------------------------------------

void kzmainwidget::closeEvent(QCloseEvent *event)
{
    setFocus();
    // Unlike New and Open, a close goes on once Save has written the document; a save that fails
    // (or a cancelled Save as) keeps the window open, so no work is lost.
    if (askToSaveChanges() == SavePrompt::Stop) {
        event->ignore();
        return;
    }
    KZSolution *solution = KZSolution::instance();
    const bool modified = solution && solution->isModified();
    setFocus();
    saveLayout();
    hide();
    if (!modified) {
        for (KZDockWidget *dock : qAsConst(m_docks))
            dock->hide();
    }
    // Closed in order: the work is saved or the user let it go, so the recovery copy goes.
    m_recoveryWriter->discard();
    // Deleting the scene clears the history; no undo-index handling (a waiting auto-save) may run
    // for a document the user has just closed.
    disconnect(m_undoStack, nullptr, this, nullptr);
    m_viewBox->releaseGL();
    m_project.reset();
    if (solution)
        solution->setCurrentTool(nullptr);
    m_toolBar->deleteAllGizmos();
    saveShortcuts();
    if (KZSettings *settings = KZSettings::instance())
        settings->save();
    event->accept();
}
