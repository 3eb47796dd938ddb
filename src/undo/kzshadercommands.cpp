#include "undo/kzshadercommands.h"

#include "scene/kznoderegistry.h"
#include "scene/kzproject.h"
#include "scene/kzshaderitem.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "scene/kztextureitem.h"
#include "scene/kztexturenode.h"
#include "scene/kztilepanel.h"
#include "undo/kzhandles.h"

#include <QObject>

namespace {

using kzundo::resolve;
using kzundo::handleOf;

// A hidden tile stays hidden; a shown one becomes visible only inside its panel (a tile without a
// parent would open as a window of its own).
void showTile(QWidget *tile, bool shown)
{
    if (!tile)
        return;
    if (!shown)
        tile->hide();
    else if (tile->parentWidget())
        tile->show();
}

// What the panel does once a tile was shown or hidden: lay the tiles out again (without hiding the
// tile area while a file is read in) and make a tile (or none) current. Without a panel the
// document's current material or texture follows alone.
void makeTileCurrent(KZTilePanel *panel, QWidget *tile)
{
    const KZSolution *solution = KZSolution::instance();
    panel->relayout(!(solution && solution->isLoading()));
    panel->setCurrentTile(tile);
}

// Inside a batch of additions the panel's layout and current tile wait for the batch's end.
bool deferTile(bool shader, KZNode *node)
{
    KZProject *project = KZProject::instance();
    if (!project || !project->isBatching())
        return false;
    project->setBatchTile(shader, node);
    return true;
}

void makeShaderCurrent(KZShaderNode *shader)
{
    if (deferTile(true, shader))
        return;
    if (KZTilePanel *panel = KZTilePanel::shaderPanel())
        makeTileCurrent(panel, shader ? shader->shaderItem() : nullptr);
    else if (KZSolution *solution = KZSolution::instance())
        solution->setCurrentShader(shader);
}

void makeTextureCurrent(KZTextureNode *texture)
{
    if (deferTile(false, texture))
        return;
    if (KZTilePanel *panel = KZTilePanel::texturePanel())
        makeTileCurrent(panel, texture ? texture->textureItem() : nullptr);
    else if (KZSolution *solution = KZSolution::instance())
        solution->setCurrentTexture(texture);
}

void clearCurrentShader(KZShaderNode *shader)
{
    KZSolution *solution = KZSolution::instance();
    if (solution && solution->currentShader() == shader)
        solution->setCurrentShader(nullptr);
}

void clearCurrentTexture(KZTextureNode *texture)
{
    KZSolution *solution = KZSolution::instance();
    if (solution && solution->currentTexture() == texture)
        solution->setCurrentTexture(nullptr);
}

// Brings a material into the document or takes it out.
void setShaderInScene(KZShaderNode *shader, bool inScene)
{
    showTile(shader->shaderItem(), inScene);
    shader->setDeleted(!inScene);
    if (KZProject *project = KZProject::instance())
        project->updateLiveShader(shader);
    makeShaderCurrent(inScene ? shader : nullptr);
}

void setTextureInScene(KZTextureNode *texture, bool inScene)
{
    showTile(texture->textureItem(), inScene);
    texture->setDeleted(!inScene);
    if (KZProject *project = KZProject::instance())
        project->updateLiveTexture(texture);
    makeTextureCurrent(inScene ? texture : nullptr);
}

// Frees a material that a command kept out of the document, unless it is gone or back in.
void releaseShader(quint64 handle)
{
    KZShaderNode *shader = resolve<KZShaderNode>(handle);
    if (!shader || !shader->isDeleted())
        return;
    clearCurrentShader(shader);
    KZShaderItem *tile = shader->shaderItem();
    if (KZProject *project = KZProject::instance()) {
        project->removeNode(shader);
        project->rebuildShaderList();
    }
    if (tile)
        delete tile;  // deletes the material
    else
        delete shader;
}

void releaseTexture(quint64 handle)
{
    KZTextureNode *texture = resolve<KZTextureNode>(handle);
    if (!texture || !texture->isDeleted())
        return;
    clearCurrentTexture(texture);
    KZTextureItem *tile = texture->textureItem();
    if (KZProject *project = KZProject::instance()) {
        project->removeNode(texture);
        project->rebuildTextureList();
    }
    if (tile)
        delete tile;  // deletes the texture
    else
        delete texture;
}

} // namespace

// --- Showing and hiding tiles --------------------------------------------------------------------

kzshadercommands::ShaderShown::ShaderShown(const QString &text, KZShaderNode *shader, bool shown)
    : KZValueCommand(text, shader, !shown, shown)
{
}

kzshadercommands::ShaderShown::~ShaderShown()
{
    if (!currentValue()) {
        const quint64 shader = targetHandle();
        releaseLater([shader] { releaseShader(shader); });
    }
}

void kzshadercommands::ShaderShown::apply(const bool &shown)
{
    if (KZShaderNode *shader = target<KZShaderNode>())
        setShaderInScene(shader, shown);
}

kzshadercommands::TextureShown::TextureShown(const QString &text, KZTextureNode *texture, bool shown)
    : KZValueCommand(text, texture, !shown, shown)
{
}

kzshadercommands::TextureShown::~TextureShown()
{
    if (!currentValue()) {
        const quint64 texture = targetHandle();
        releaseLater([texture] { releaseTexture(texture); });
    }
}

void kzshadercommands::TextureShown::apply(const bool &shown)
{
    if (KZTextureNode *texture = target<KZTextureNode>())
        setTextureInScene(texture, shown);
}

addShaderNodeCommand::addShaderNodeCommand(KZShaderNode *shader)
    : ShaderShown(QObject::tr("Add ShaderNode"), shader, true)
{
}

deleteShaderNodeCommand::deleteShaderNodeCommand(KZShaderNode *shader)
    : ShaderShown(QObject::tr("Delete ShaderNode"), shader, false)
{
}

addTextureNodeCommand::addTextureNodeCommand(KZTextureNode *texture)
    : TextureShown(QObject::tr("Add TextureNode"), texture, true)
{
}

deleteTextureNodeCommand::deleteTextureNodeCommand(KZTextureNode *texture)
    : TextureShown(QObject::tr("Delete TextureNode"), texture, false)
{
}

// --- editShaderNodeCommand ---------------------------------------------------------------------

namespace {

// A detached material with the values of another (or the defaults for null).
std::shared_ptr<const KZBasicShaderNode> kzshaderValuesOf(const KZBasicShaderNode *source)
{
    auto values = std::make_shared<KZBasicShaderNode>();
    if (source)
        values->assignValues(*source);
    return values;
}

} // namespace

editShaderNodeCommand::editShaderNodeCommand(KZBasicShaderNode *shader, const KZBasicShaderNode *values)
    : KZValueCommand(QObject::tr("Edit BasicShaderNode"), shader, kzshaderValuesOf(shader),
                     kzshaderValuesOf(values ? values : shader))
{
}

void editShaderNodeCommand::apply(const std::shared_ptr<const KZBasicShaderNode> &values)
{
    KZBasicShaderNode *shader = target<KZBasicShaderNode>();
    if (!shader)
        return;
    shader->assignValues(*values);
    if (KZShaderItem *tile = shader->shaderItem())
        tile->updatePreview();
    showOnAttributePanel(shader);
}

// --- editTextureFilenameCommand ----------------------------------------------------------------

editTextureFilenameCommand::editTextureFilenameCommand(KZFileTextureNode *texture, const QString &fileName)
    : KZValueCommand(QObject::tr("Edit Filename"), texture, texture ? texture->fileName() : QString(),
                     fileName)
{
}

namespace {

// The file name and the image loaded from it (from loadedFrom, which the tile watches) on the
// texture's tile; a document without a texture panel still keeps the file name.
void kzshaderShowLoadedFile(KZFileTextureNode *texture, const QString &fileName, const QString &loadedFrom,
                            const QImage &image)
{
    KZTextureItem *tile = texture->textureItem();
    if (!tile) {
        texture->setFileName(fileName);
        return;
    }
    tile->releaseImage();
    tile->setFileName(fileName);
    tile->watchFile(loadedFrom);
    tile->setImage(image);
    tile->update();
}

} // namespace

void editTextureFilenameCommand::apply(const QString &fileName)
{
    KZFileTextureNode *texture = target<KZFileTextureNode>();
    if (!texture)
        return;
    QString loadedFrom;
    const QImage image = loadTextureImage(fileName, &loadedFrom);
    texture->setLoaded(!image.isNull());
    if (!image.isNull())
        kzshaderShowLoadedFile(texture, fileName, loadedFrom, image);
    showOnAttributePanel(texture);
}

// --- remakeEmbeddedTextureCommand --------------------------------------------------------------

remakeEmbeddedTextureCommand::remakeEmbeddedTextureCommand(KZEmbeddedTextureNode *texture, const QImage &image)
    : KZValueCommand(QObject::tr("Edit Group"), texture,
                     texture && texture->textureItem() ? texture->textureItem()->image().copy() : QImage(),
                     image.copy())
{
}

void remakeEmbeddedTextureCommand::apply(const QImage &image)
{
    KZEmbeddedTextureNode *texture = target<KZEmbeddedTextureNode>();
    if (!texture)
        return;
    // The node keeps the image the document stores; the tile shows it.
    texture->setImage(image);
    if (KZTextureItem *tile = texture->textureItem()) {
        tile->releaseImage();
        tile->setImage(image);
        tile->update();
    }
    showOnAttributePanel(texture);
}
