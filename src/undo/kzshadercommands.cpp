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

void makeShaderCurrent(KZShaderNode *shader)
{
    if (KZTilePanel *panel = KZTilePanel::shaderPanel())
        makeTileCurrent(panel, shader ? shader->shaderItem() : nullptr);
    else if (KZSolution *solution = KZSolution::instance())
        solution->setCurrentShader(shader);
}

void makeTextureCurrent(KZTextureNode *texture)
{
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

void rebuildShaderList()
{
    if (KZProject *project = KZProject::instance())
        project->rebuildShaderList();
}

void rebuildTextureList()
{
    if (KZProject *project = KZProject::instance())
        project->rebuildTextureList();
}

// Brings a material into the document or takes it out.
void setShaderInScene(KZShaderNode *shader, bool inScene)
{
    showTile(shader->shaderItem(), inScene);
    shader->setDeleted(!inScene);
    rebuildShaderList();
    makeShaderCurrent(inScene ? shader : nullptr);
}

void setTextureInScene(KZTextureNode *texture, bool inScene)
{
    showTile(texture->textureItem(), inScene);
    texture->setDeleted(!inScene);
    rebuildTextureList();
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

// --- addShaderNodeCommand ----------------------------------------------------------------------

addShaderNodeCommand::addShaderNodeCommand(KZShaderNode *shader)
    : m_shader(handleOf(shader))
{
    setText(QObject::tr("Add ShaderNode"));
    setTargetNode(shader);
}

addShaderNodeCommand::~addShaderNodeCommand()
{
    if (!m_applied) {
        const quint64 shader = m_shader;
        releaseLater([shader] { releaseShader(shader); });
    }
}

void addShaderNodeCommand::redo()
{
    countRedo();
    m_applied = true;
    if (KZShaderNode *shader = resolve<KZShaderNode>(m_shader))
        setShaderInScene(shader, true);
}

void addShaderNodeCommand::undo()
{
    countUndo();
    m_applied = false;
    if (KZShaderNode *shader = resolve<KZShaderNode>(m_shader))
        setShaderInScene(shader, false);
}

// --- deleteShaderNodeCommand -------------------------------------------------------------------

deleteShaderNodeCommand::deleteShaderNodeCommand(KZShaderNode *shader)
    : m_shader(handleOf(shader))
{
    setText(QObject::tr("Delete ShaderNode"));
    setTargetNode(shader);
}

deleteShaderNodeCommand::~deleteShaderNodeCommand()
{
    if (m_applied) {
        const quint64 shader = m_shader;
        releaseLater([shader] { releaseShader(shader); });
    }
}

void deleteShaderNodeCommand::redo()
{
    countRedo();
    m_applied = true;
    if (KZShaderNode *shader = resolve<KZShaderNode>(m_shader))
        setShaderInScene(shader, false);
}

void deleteShaderNodeCommand::undo()
{
    countUndo();
    m_applied = false;
    if (KZShaderNode *shader = resolve<KZShaderNode>(m_shader))
        setShaderInScene(shader, true);
}

// --- addTextureNodeCommand ---------------------------------------------------------------------

addTextureNodeCommand::addTextureNodeCommand(KZTextureNode *texture)
    : m_texture(handleOf(texture))
{
    setText(QObject::tr("Add TextureNode"));
    setTargetNode(texture);
}

addTextureNodeCommand::~addTextureNodeCommand()
{
    if (!m_applied) {
        const quint64 texture = m_texture;
        releaseLater([texture] { releaseTexture(texture); });
    }
}

void addTextureNodeCommand::redo()
{
    countRedo();
    m_applied = true;
    if (KZTextureNode *texture = resolve<KZTextureNode>(m_texture))
        setTextureInScene(texture, true);
}

void addTextureNodeCommand::undo()
{
    countUndo();
    m_applied = false;
    if (KZTextureNode *texture = resolve<KZTextureNode>(m_texture))
        setTextureInScene(texture, false);
}

// --- deleteTextureNodeCommand ------------------------------------------------------------------

deleteTextureNodeCommand::deleteTextureNodeCommand(KZTextureNode *texture)
    : m_texture(handleOf(texture))
{
    setText(QObject::tr("Delete TextureNode"));
    setTargetNode(texture);
}

deleteTextureNodeCommand::~deleteTextureNodeCommand()
{
    if (m_applied) {
        const quint64 texture = m_texture;
        releaseLater([texture] { releaseTexture(texture); });
    }
}

void deleteTextureNodeCommand::redo()
{
    countRedo();
    m_applied = true;
    if (KZTextureNode *texture = resolve<KZTextureNode>(m_texture))
        setTextureInScene(texture, false);
}

void deleteTextureNodeCommand::undo()
{
    countUndo();
    m_applied = false;
    if (KZTextureNode *texture = resolve<KZTextureNode>(m_texture))
        setTextureInScene(texture, true);
}

// --- editShaderNodeCommand ---------------------------------------------------------------------

editShaderNodeCommand::editShaderNodeCommand(KZBasicShaderNode *shader, const KZBasicShaderNode *values)
    : m_shader(handleOf(shader))
    , m_old(std::make_unique<KZBasicShaderNode>())
    , m_new(std::make_unique<KZBasicShaderNode>())
{
    setText(QObject::tr("Edit BasicShaderNode"));
    setTargetNode(shader);
    if (shader)
        m_old->assignValues(*shader);
    m_new->assignValues(values ? *values : *m_old);
}

editShaderNodeCommand::~editShaderNodeCommand() = default;

void editShaderNodeCommand::redo()
{
    countRedo();
    m_applied = true;
    apply(*m_new);
}

void editShaderNodeCommand::undo()
{
    countUndo();
    m_applied = false;
    apply(*m_old);
}

void editShaderNodeCommand::apply(const KZBasicShaderNode &values)
{
    KZBasicShaderNode *shader = resolve<KZBasicShaderNode>(m_shader);
    if (!shader)
        return;
    shader->assignValues(values);
    if (KZShaderItem *tile = shader->shaderItem())
        tile->updatePreview();
    // The attribute panel's material page follows once it exists.
}

// --- editTextureFilenameCommand ----------------------------------------------------------------

editTextureFilenameCommand::editTextureFilenameCommand(KZFileTextureNode *texture, const QString &fileName)
    : m_texture(handleOf(texture))
    , m_old(texture ? texture->fileName() : QString())
    , m_new(fileName)
{
    setText(QObject::tr("Edit Filename"));
    setTargetNode(texture);
}

editTextureFilenameCommand::~editTextureFilenameCommand() = default;

void editTextureFilenameCommand::redo()
{
    countRedo();
    apply(m_new);
}

void editTextureFilenameCommand::undo()
{
    countUndo();
    apply(m_old);
}

void editTextureFilenameCommand::apply(const QString &fileName)
{
    KZFileTextureNode *texture = resolve<KZFileTextureNode>(m_texture);
    if (!texture)
        return;
    QString loadedFrom;
    const QImage image = loadTextureImage(fileName, &loadedFrom);
    texture->setLoaded(!image.isNull());
    KZTextureItem *tile = texture->textureItem();
    if (image.isNull() || !tile)
        return;
    tile->releaseImage();
    tile->setFileName(fileName);
    tile->watchFile(loadedFrom);
    tile->setImage(image);
    tile->update();
    // The attribute panel's file texture page follows once it exists.
}

// --- remakeEmbeddedTextureCommand --------------------------------------------------------------

remakeEmbeddedTextureCommand::remakeEmbeddedTextureCommand(KZEmbeddedTextureNode *texture, const QImage &image)
    : m_texture(handleOf(texture))
    , m_new(image.copy())
{
    setText(QObject::tr("Edit Group"));
    setTargetNode(texture);
    if (texture && texture->textureItem())
        m_old = texture->textureItem()->image().copy();
}

remakeEmbeddedTextureCommand::~remakeEmbeddedTextureCommand() = default;

void remakeEmbeddedTextureCommand::redo()
{
    countRedo();
    apply(m_new);
}

void remakeEmbeddedTextureCommand::undo()
{
    countUndo();
    apply(m_old);
}

void remakeEmbeddedTextureCommand::apply(const QImage &image)
{
    KZEmbeddedTextureNode *texture = resolve<KZEmbeddedTextureNode>(m_texture);
    if (!texture)
        return;
    // The node keeps the image the document stores; the tile shows it.
    texture->setImage(image);
    KZTextureItem *tile = texture->textureItem();
    if (!tile)
        return;
    tile->releaseImage();
    tile->setImage(image);
    tile->update();
    // The attribute panel's embedded texture page follows once it exists.
}
