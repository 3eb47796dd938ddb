// The texture pages of the attribute panel: a file texture's file name (typed, chosen or made
// relative to the document's folder), an embedded texture's image information and a procedural
// texture's name.

#include "ui/kzattributewidget.h"

#include "scene/kznodetype.h"
#include "scene/kzsolution.h"
#include "scene/kztextureitem.h"
#include "scene/kztexturenode.h"
#include "undo/kzshadercommands.h"
#include "widgets/kzdialogservice.h"
#include "widgets/kzlabelnomouse.h"

#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QtDebug>

namespace {

// "width:%d\nheight:%d\n" and the image's text entries.
QString imageInformation(const QImage &image)
{
    // Width and height are filled in before the image's text is joined on, which keeps percent
    // signs in that text from being replaced. For 64 by 32 the result begins with width:64, then
    // height:32 on the next line.
    return QStringLiteral("width:%1\nheight:%2\n").arg(image.width()).arg(image.height()) + image.text();
}

// The node type is checked before the cast, and a missing solution or current texture gives null.
// The three handlers below return early on null, so with another kind of texture current they do
// nothing.
KZFileTextureNode *currentFileTexture()
{
    const KZSolution *solution = KZSolution::instance();
    KZNode *node = solution ? solution->currentTexture() : nullptr;
    return node && node->nodeType() == N_FILETEXTURE ? qobject_cast<KZFileTextureNode *>(node) : nullptr;
}

} // namespace

// Builds all three texture pages in one pass on the shared widget. m_pages and m_forms must
// already hold an entry for each page index used here, since both lambdas read them without a
// check.
void kzattributewidget::buildTexturePages()
{
    // The label is parented to the page it belongs to rather than to the whole attribute widget,
    // and the index picks the matching form.
    auto addRow = [this](int index, const QString &label, QWidget *field) {
        auto *l = new KZLabelNoMouse(m_pages[index]);
        l->setText(label);
        m_forms[index]->addRow(l, field);
    };
    auto readOnlyText = [this](int index, const char *name) {
        auto *text = new QPlainTextEdit(m_pages[index]);
        text->setObjectName(QLatin1String(name));
        text->setReadOnly(true);
        m_forms[index]->addRow(text);
        return text;
    };

    // File texture.
    QWidget *page = m_pages[PageFileTexture];
    // The file and embedded pages exist side by side in one object, so each has its own icon and
    // information members; only the file page has a name field and buttons.
    m_fileTextureIcon = new KZTextureIcon(page);
    m_fileTextureIcon->setObjectName(QStringLiteral("filetexture_icon"));
    addRow(PageFileTexture, tr("Preview"), m_fileTextureIcon);
    addGeneralRows(PageFileTexture, QStringLiteral("tex"), false, false);
    m_textureFileName = new QLineEdit(page);
    m_textureFileName->setObjectName(QStringLiteral("tex_filename"));
    m_textureFileName->setClearButtonEnabled(false);
    addRow(PageFileTexture, tr("File"), m_textureFileName);
    // This signal comes on Return and when the field loses focus. It is not emitted by setText,
    // which is why refreshFileTexturePage can fill the field freely and the button handlers have
    // to call the commit themselves.
    connect(m_textureFileName, &QLineEdit::editingFinished, this, &kzattributewidget::textureEditingFinished);
    auto *buttons = new QHBoxLayout;
    m_textureLoad = new QPushButton(tr("Reload"), page);
    m_textureLoad->setObjectName(QStringLiteral("tex_load"));
    m_textureToRelative = new QPushButton(tr("To Relative Path"), page);
    m_textureToRelative->setObjectName(QStringLiteral("tex_to_relative"));
    buttons->addWidget(m_textureLoad);
    buttons->addWidget(m_textureToRelative);
    m_forms[PageFileTexture]->addRow(buttons);
    connect(m_textureLoad, &QPushButton::clicked, this, &kzattributewidget::textureLoadButtonClicked);
    connect(m_textureToRelative, &QPushButton::clicked, this, &kzattributewidget::textureButtonClicked);
    m_textureInfo = readOnlyText(PageFileTexture, "edit_textureinfo");

    // Embedded texture.
    m_embeddedTextureIcon = new KZTextureIcon(m_pages[PageEmbeddedTexture]);
    m_embeddedTextureIcon->setObjectName(QStringLiteral("embedtexture_icon"));
    addRow(PageEmbeddedTexture, tr("Preview"), m_embeddedTextureIcon);
    addGeneralRows(PageEmbeddedTexture, QStringLiteral("embedtex"), false, false);
    m_embeddedTextureInfo = readOnlyText(PageEmbeddedTexture, "embedtex_text");

    // Procedural texture: its name alone.
    addGeneralRows(PageProcTexture, QStringLiteral("proctex"), false, false);
}

// Fills the rows from the node first and shows the page last. A node that is not a file texture
// leaves the page as it is and does not bring it to the front.
void kzattributewidget::refreshFileTexturePage(KZNode *node)
{
    auto *texture = qobject_cast<KZFileTextureNode *>(node);
    if (!texture)
        return;
    fillGeneralRows(PageFileTexture, texture);
    m_textureFileName->setText(texture->fileName());
    m_fileTextureIcon->setTexture(texture);
    const KZSolution *solution = KZSolution::instance();
    // The button is offered when the stored name is absolute and the document has a file name. An
    // unnamed document has no folder to measure from, and a relative name needs no rewriting.
    m_textureToRelative->setEnabled(QFileInfo(texture->fileName()).isAbsolute() && solution
                                    && !solution->fileName().isEmpty());
    const KZTextureItem *tile = texture->textureItem();
    if (tile && !tile->image().isNull())
        m_textureInfo->setPlainText(imageInformation(tile->image()));
    showPage(PageFileTexture);
}

// Accepts any KZTextureNode, a wider test than the file page's cast, because nothing here reads a
// file name.
void kzattributewidget::refreshEmbeddedTexturePage(KZNode *node)
{
    auto *texture = qobject_cast<KZTextureNode *>(node);
    if (!texture)
        return;
    fillGeneralRows(PageEmbeddedTexture, texture);
    m_embeddedTextureIcon->setTexture(texture);
    const KZTextureItem *tile = texture->textureItem();
    if (tile && !tile->image().isNull())
        m_embeddedTextureInfo->setPlainText(imageInformation(tile->image()));
    showPage(PageEmbeddedTexture);
}

void kzattributewidget::refreshProcTexturePage(KZNode *node)
{
    fillNamePage(PageProcTexture, node);
}

// The single way by which a file name reaches the texture from this page: typed text, a chosen
// file and a rewritten relative path all pass through here and its trial load.
void kzattributewidget::textureEditingFinished()
{
    qDebug("textureEditingFinished");
    KZFileTextureNode *texture = currentFileTexture();
    KZSolution *solution = KZSolution::instance();
    // The shown object and the current texture can be different nodes. Unless they agree, the
    // field's text belongs to another node and must not be stored.
    if (!texture || !solution || texture != shownObject())
        return;
    const QString text = m_textureFileName->text();
    {
        // Losing the focus would report the edit once more.
        const QSignalBlocker block(m_textureFileName);
        m_textureFileName->clearFocus();
    }
    QString loadedFrom;
    // An empty image means the name was not usable. That branch logs the path tried, puts the
    // stored name back, warns the user and returns before any command is pushed, so a failed edit
    // leaves nothing to undo.
    if (loadTextureImage(text, &loadedFrom).isNull()) {
        const QString tried = textureFilePath(text);
        if (!solution->fileName().isEmpty())
            qDebug("%s", qUtf8Printable(solution->fileName()));
        qDebug("%s", qUtf8Printable(tried));
        qDebug("failed load texture.");
        {
            // The blocker lasts for this inner scope alone. The field works normally again by the
            // time the message is asked, and it already shows the stored name then.
            const QSignalBlocker block(m_textureFileName);
            m_textureFileName->setText(texture->fileName());
            m_textureFileName->selectAll();
        }
        KZDialogService::Message message;
        message.icon = QMessageBox::Warning;
        message.text = tr("failed load texture.") + QLatin1Char('\n') + tried;
        KZDialogService::instance()->ask(nullptr, message);
        return;
    }
    // The name is stored as typed: a relative name stays relative.
    solution->pushCommand(new editTextureFilenameCommand(texture, text));
}

void kzattributewidget::textureButtonClicked()
{
    KZFileTextureNode *texture = currentFileTexture();
    const KZSolution *solution = KZSolution::instance();
    if (!texture || !solution || solution->fileName().isEmpty())
        return;
    // The document's folder is the base. For a document in /work/scene, /work/scene/maps/a.png
    // becomes maps/a.png, while a texture outside that folder gets leading ../ steps.
    const QString relative = QFileInfo(solution->fileName()).absoluteDir().relativeFilePath(texture->fileName());
    m_textureFileName->setText(relative);
    textureEditingFinished();
}

// The checks run before the dialog opens, so the user is not asked for a file when no file texture
// is current.
void kzattributewidget::textureLoadButtonClicked()
{
    KZFileTextureNode *texture = currentFileTexture();
    const KZSolution *solution = KZSolution::instance();
    if (!texture || !solution)
        return;
    const QString file = KZDialogService::instance()->openFileName(this, tr("Load Image"),
                                                                   solution->currentDir().absolutePath(),
                                                                   tr("All File (*.*)"));
    if (file.isEmpty())
        return;
    // The chosen path goes into the field because textureEditingFinished reads its text from
    // there. It is stored as the dialog returned it until the relative path button is used.
    m_textureFileName->setText(file);
    textureEditingFinished();
}
