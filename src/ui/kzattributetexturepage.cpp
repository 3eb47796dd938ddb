// The texture pages of the attribute panel: a file texture's file name (typed, chosen or made
// relative to the document's folder), an embedded texture's image information and a procedural
// texture's name.

#include "ui/kzattributetexturepage.h"

#include "modifiers/kzmodclonernode.h"
#include "modifiers/kzmodffdnode.h"
#include "modifiers/kzmodpipenode.h"
#include "modifiers/kzmodsdvnode.h"
#include "modifiers/kzmodsolidnode.h"
#include "modifiers/kzmodsymnode.h"
#include "rig/kzbone.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagconstraint.h"
#include "rig/kztagjoint.h"
#include "rig/kztagrigidbody.h"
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
    // The image's text is appended after both arg calls, so a percent sign inside it is never
    // taken for a placeholder. A 512 by 256 image gives width:512 and height:256 on two lines,
    // followed by its text entries.
    return QStringLiteral("width:%1\nheight:%2\n").arg(image.width()).arg(image.height()) + image.text();
}

// Yields the solution's current texture when it is a file texture, and null when there is no
// solution, no current texture or one of another kind. The edit handlers test this result before
// they touch the page.
KZFileTextureNode *currentFileTexture()
{
    const KZSolution *solution = KZSolution::instance();
    KZNode *node = solution ? solution->currentTexture() : nullptr;
    return node && node->nodeType() == N_FILETEXTURE ? qobject_cast<KZFileTextureNode *>(node) : nullptr;
}

} // namespace

// The index decides which widgets exist: members that belong to another page stay null. fill()
// branches on the same index, so a new page kind needs a matching branch in both places.
KZAttributeTexturePage::KZAttributeTexturePage(KZAttributePanel *panel, int index)
    : KZAttributePage(panel, index)
{
    if (index == KZAttributePanel::PageFileTexture) {
        buildFilePage();
    } else if (index == KZAttributePanel::PageEmbeddedTexture) {
        m_icon = new KZTextureIcon(this);
        m_icon->setObjectName(QStringLiteral("embedtexture_icon"));
        addLabelledRow(tr("Preview"), m_icon);
        addGeneralRows(QStringLiteral("embedtex"), false, false);
        m_info = addReadOnlyText("embedtex_text");
    } else {
        // Procedural texture: its name alone.
        addGeneralRows(QStringLiteral("proctex"), false, false);
    }
}

void KZAttributeTexturePage::addLabelledRow(const QString &label, QWidget *field)
{
    auto *l = new KZLabelNoMouse(this);
    l->setText(label);
    form()->addRow(l, field);
}

// Passing the widget without a label makes it span both columns of the form. The text cannot be
// edited but can still be selected and copied.
QPlainTextEdit *KZAttributeTexturePage::addReadOnlyText(const char *name)
{
    auto *text = new QPlainTextEdit(this);
    text->setObjectName(QLatin1String(name));
    text->setReadOnly(true);
    form()->addRow(text);
    return text;
}

// Rows appear in the order they are added, so the preview stands above the name and the file row.
// editingFinished comes on Return and on loss of focus, and both lead to the same commit; the two
// buttons also end there, after putting their own text into the field.
void KZAttributeTexturePage::buildFilePage()
{
    m_icon = new KZTextureIcon(this);
    m_icon->setObjectName(QStringLiteral("filetexture_icon"));
    addLabelledRow(tr("Preview"), m_icon);
    addGeneralRows(QStringLiteral("tex"), false, false);
    m_textureFileName = new QLineEdit(this);
    m_textureFileName->setObjectName(QStringLiteral("tex_filename"));
    m_textureFileName->setClearButtonEnabled(false);
    addLabelledRow(tr("File"), m_textureFileName);
    connect(m_textureFileName, &QLineEdit::editingFinished, this, &KZAttributeTexturePage::textureEditingFinished);
    auto *buttons = new QHBoxLayout;
    m_textureLoad = new QPushButton(tr("Reload"), this);
    m_textureLoad->setObjectName(QStringLiteral("tex_load"));
    m_textureToRelative = new QPushButton(tr("To Relative Path"), this);
    m_textureToRelative->setObjectName(QStringLiteral("tex_to_relative"));
    buttons->addWidget(m_textureLoad);
    buttons->addWidget(m_textureToRelative);
    form()->addRow(buttons);
    connect(m_textureLoad, &QPushButton::clicked, this, &KZAttributeTexturePage::textureLoadButtonClicked);
    connect(m_textureToRelative, &QPushButton::clicked, this, &KZAttributeTexturePage::textureButtonClicked);
    m_info = addReadOnlyText("edit_textureinfo");
}

void KZAttributeTexturePage::fill(KZNode *object)
{
    if (index() == KZAttributePanel::PageFileTexture)
        fillFile(object);
    else if (index() == KZAttributePanel::PageEmbeddedTexture)
        fillEmbedded(object);
    else
        KZAttributePage::fill(object);
}

// Does nothing for a node that is not a file texture, so the page is neither changed nor shown.
// Setting the field's text does not emit editingFinished, so filling the page cannot push an undo
// command.
void KZAttributeTexturePage::fillFile(KZNode *node)
{
    auto *texture = qobject_cast<KZFileTextureNode *>(node);
    if (!texture)
        return;
    fillGeneralRows(texture);
    m_textureFileName->setText(texture->fileName());
    m_icon->setTexture(texture);
    const KZSolution *solution = KZSolution::instance();
    // A relative path needs an absolute name to start from and a document that has a file name.
    // With a named document, /art/wood.png enables the button and wood.png leaves it disabled.
    m_textureToRelative->setEnabled(QFileInfo(texture->fileName()).isAbsolute() && solution
                                    && !solution->fileName().isEmpty());
    const KZTextureItem *tile = texture->textureItem();
    if (tile && !tile->image().isNull())
        m_info->setPlainText(imageInformation(tile->image()));
    showSelf();
}

void KZAttributeTexturePage::fillEmbedded(KZNode *node)
{
    auto *texture = qobject_cast<KZTextureNode *>(node);
    if (!texture)
        return;
    fillGeneralRows(texture);
    m_icon->setTexture(texture);
    const KZTextureItem *tile = texture->textureItem();
    if (tile && !tile->image().isNull())
        m_info->setPlainText(imageInformation(tile->image()));
    showSelf();
}

// Commits the field's text as one undoable command, after a trial load has shown that it yields an
// image. The file dialog and the relative path button call this directly, because setText alone
// does not emit editingFinished.
void KZAttributeTexturePage::textureEditingFinished()
{
    qDebug("textureEditingFinished");
    KZFileTextureNode *texture = currentFileTexture();
    KZSolution *solution = KZSolution::instance();
    // The edit applies to the solution's current texture, so that texture must also be the one
    // this page shows; otherwise the typed name would go to a different node.
    if (!texture || !solution || texture != shownObject())
        return;
    const QString text = m_textureFileName->text();
    {
        // Losing the focus would report the edit once more.
        const QSignalBlocker block(m_textureFileName);
        m_textureFileName->clearFocus();
    }
    QString loadedFrom;
    // The image itself is dropped here; the load only decides whether the name is accepted. On
    // failure the texture is left untouched and no command is pushed.
    if (loadTextureImage(text, &loadedFrom).isNull()) {
        const QString tried = textureFilePath(text);
        if (!solution->fileName().isEmpty())
            qDebug("%s", qUtf8Printable(solution->fileName()));
        // The path goes through a %s format because a percent sign in a file name would otherwise
        // be read as a conversion.
        qDebug("%s", qUtf8Printable(tried));
        qDebug("failed load texture.");
        {
            const QSignalBlocker block(m_textureFileName);
            m_textureFileName->setText(texture->fileName());
            // Selecting comes after setText, which drops any selection. The blocker keeps the
            // field's signals quiet while the stored name is put back.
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

void KZAttributeTexturePage::textureButtonClicked()
{
    KZFileTextureNode *texture = currentFileTexture();
    const KZSolution *solution = KZSolution::instance();
    if (!texture || !solution || solution->fileName().isEmpty())
        return;
    // relativeFilePath works on the path text and does not need the file to exist. With the
    // document in /work/scene, /work/tex/wood.png becomes ../tex/wood.png. A name that is already
    // relative comes back as it was, apart from path cleaning.
    const QString relative = QFileInfo(solution->fileName()).absoluteDir().relativeFilePath(texture->fileName());
    m_textureFileName->setText(relative);
    // The rewritten name passes the same trial load as a typed one, so a relative name that does
    // not load is refused and the stored name returns.
    textureEditingFinished();
}

void KZAttributeTexturePage::textureLoadButtonClicked()
{
    KZFileTextureNode *texture = currentFileTexture();
    const KZSolution *solution = KZSolution::instance();
    if (!texture || !solution)
        return;
    // The dialog starts in the solution's current folder. Cancelling returns an empty name, which
    // ends the method before the field is changed.
    const QString file = KZDialogService::instance()->openFileName(this, tr("Load Image"),
                                                                   solution->currentDir().absolutePath(),
                                                                   tr("All File (*.*)"));
    if (file.isEmpty())
        return;
    m_textureFileName->setText(file);
    textureEditingFinished();
}
