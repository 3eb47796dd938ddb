#pragma once

#include "scene/kzundocommand.h"
#include "undo/kzvaluecommand.h"

#include <QImage>
#include <QString>

#include <memory>

class KZBasicShaderNode;
class KZEmbeddedTextureNode;
class KZFileTextureNode;
class KZShaderNode;
class KZTextureNode;

// The commands of materials and textures. A material or texture lives in its panel tile, which
// owns the node; these commands take a node out of the document and bring it back by hiding or
// showing its tile and flipping its deleted flag, then rebuild the project's live list, so that
// face, primitive and texture-slot indices always point into the live lists.
//
// Ownership: an add command owns the tile (and through it the node) while undone, a delete
// command while applied; when destroyed in that state it has the project forget the node and
// deletes the tile (releaseLater, resolving the node through the registry).
//
// Showing or hiding a tile lays its panel out again and makes the tile (or none) current there
// (KZTilePanel); without a panel the document's current material or texture follows alone.

namespace kzshadercommands {

// A material's tile shown (true) or hidden; the command owns the material while it leaves it
// hidden.
class ShaderShown : public KZValueCommand<bool>
{
public:
    ~ShaderShown() override;

protected:
    ShaderShown(const QString &text, KZShaderNode *shader, bool shown);

private:
    void apply(const bool &shown) override;
};

// The same for a texture's tile.
class TextureShown : public KZValueCommand<bool>
{
public:
    ~TextureShown() override;

protected:
    TextureShown(const QString &text, KZTextureNode *texture, bool shown);

private:
    void apply(const bool &shown) override;
};

} // namespace kzshadercommands

// "Add ShaderNode": shows a material's tile and makes it current; undo hides it.
class addShaderNodeCommand : public kzshadercommands::ShaderShown
{
public:
    explicit addShaderNodeCommand(KZShaderNode *shader);
};

// "Delete ShaderNode": hides a material's tile and leaves no material current; undo shows the tile
// again and makes it current.
class deleteShaderNodeCommand : public kzshadercommands::ShaderShown
{
public:
    explicit deleteShaderNodeCommand(KZShaderNode *shader);
};

// "Add TextureNode": as addShaderNodeCommand for a texture's tile.
class addTextureNodeCommand : public kzshadercommands::TextureShown
{
public:
    explicit addTextureNodeCommand(KZTextureNode *texture);
};

// "Delete TextureNode": as deleteShaderNodeCommand for a texture's tile.
class deleteTextureNodeCommand : public kzshadercommands::TextureShown
{
public:
    explicit deleteTextureNodeCommand(KZTextureNode *texture);
};

// "Edit BasicShaderNode": every value of a basic material. The old values are read from the
// material and the new ones from the second argument, both as they are (limits belong to the
// panel that takes the user's input). Redo and undo re-render the tile's preview.
class editShaderNodeCommand : public KZValueCommand<std::shared_ptr<const KZBasicShaderNode>>
{
public:
    editShaderNodeCommand(KZBasicShaderNode *shader, const KZBasicShaderNode *values);

private:
    // The value: a detached material holding the values.
    void apply(const std::shared_ptr<const KZBasicShaderNode> &values) override;
};

// "Edit Filename": reloads a file texture from another file; undo from the old one. A name that
// does not load as given is tried relative to the document's folder. The loaded flag follows the
// result; when neither path loads the tile keeps its image and file name. Callers check that the
// file loads before they push (loadTextureImage) and report "file open error." otherwise.
class editTextureFilenameCommand : public KZValueCommand<QString>
{
public:
    editTextureFilenameCommand(KZFileTextureNode *texture, const QString &fileName);

private:
    void apply(const QString &value) override;
};

// "Edit Group": replaces an embedded texture's image; undo puts the old one back.
class remakeEmbeddedTextureCommand : public KZValueCommand<QImage>
{
public:
    remakeEmbeddedTextureCommand(KZEmbeddedTextureNode *texture, const QImage &image);

private:
    void apply(const QImage &value) override;
};
