/*
 * Keeps the two registered panels and the defaults for panels that take no textures and set no
 * tiles aside. The setters store plain pointers without taking ownership.
 */
#include "scene/kztilepanel.h"

#include <QImage>
#include <QString>

namespace {

KZTilePanel *s_shaderPanel = nullptr;
KZTilePanel *s_texturePanel = nullptr;

} // namespace

KZTilePanel::~KZTilePanel()
{
    // Both roles are checked, so a destroyed panel is never handed out, while another panel's
    // registration stays.
    if (s_shaderPanel == this)
        s_shaderPanel = nullptr;
    if (s_texturePanel == this)
        s_texturePanel = nullptr;
}

int KZTilePanel::addTexture(const QString &path)
{
    Q_UNUSED(path)
    return 0;
}

bool KZTilePanel::addEmbeddedTexture(const QImage &image)
{
    Q_UNUSED(image)
    return false;
}

KZTilePanel::Tiles KZTilePanel::takeTiles()
{
    return {};
}

void KZTilePanel::putTiles(const Tiles &tiles)
{
    Q_UNUSED(tiles)
}

KZTilePanel *KZTilePanel::shaderPanel()
{
    return s_shaderPanel;
}

KZTilePanel *KZTilePanel::texturePanel()
{
    return s_texturePanel;
}

void KZTilePanel::setShaderPanel(KZTilePanel *panel)
{
    s_shaderPanel = panel;
}

void KZTilePanel::setTexturePanel(KZTilePanel *panel)
{
    s_texturePanel = panel;
}
