/*
 * Draws a material as a clickable, draggable tile and as a small icon. A change of node or size,
 * or a call to updatePreview(), shades a sphere over a checkerboard in software and caches it as a
 * full image and as a copy scaled to the tile, so painting only blits the cached pixmap. The tile
 * owns its node and hands it a back pointer to itself. The icon goes the other way: it resolves a
 * registry handle to a node, asks that node for its tile and draws the tile's cached image.
 */
#include "scene/kzshaderitem.h"

#include "app/kzutility.h"
#include "scene/kzdrag.h"
#include "scene/kznodemimedata.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzshadernode.h"
#include "scene/kztextureitem.h"
#include "scene/kztexturenode.h"
#include "widgets/kzcolorutility.h"
#include "widgets/kzripple.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

const int logicalMargin = 3;

// A colour value of the preview truncated to an integer; a huge or invalid term (a stored
// shininess of 0 or below makes the highlight infinite) saturates instead of being undefined.
int truncated(double value)
{
    // Written as a negated comparison so that NaN, which fails every comparison, also takes the
    // saturating branch; converting NaN or an out-of-range double to int is undefined.
    if (!(value < 1.0e9))
        return 1000000000;
    return value > 0.0 ? int(value) : 0;
}

// Squares of 16 pixels: (0, 0) gives 128, (16, 0) gives 96 and (16, 16) gives 128 again.
int checkerGrey(int x, int y)
{
    return ((x / 16 + y / 16) % 2 == 0) ? 128 : 96;
}

// The texel of the diffuse texture that the preview maps onto a sphere point, or an invalid
// colour when the material has no usable diffuse texture.
QColor previewTexel(const KZBasicShaderNode &shader, double nx, double ny)
{
    if (shader.diffuseTexture < 0)
        return QColor();
    const KZProject *project = KZProject::instance();
    const KZTextureNode *texture = project ? project->texture(shader.diffuseTexture) : nullptr;
    const KZTextureItem *tile = texture ? texture->textureItem() : nullptr;
    // A null image has no pixels, and the clamps below would get an upper bound of -1.
    if (!tile || tile->image().isNull())
        return QColor();
    const QImage &image = tile->image();
    const double u = nx / 2.0;
    const double v = ny / 2.0;
    // This is the square root of the length of (u, v), so the texture is magnified around the
    // centre and its border is not reached. For nx = 1, ny = 0: u = 0.5, r is about 0.707, and u *
    // r + 0.5 is about 0.854, which is column 437 of a 512 pixel wide image.
    const double r = std::sqrt(std::sqrt(u * u + v * v));
    const int x = qBound(0, int(std::floor((u * r + 0.5) * image.width())), image.width() - 1);
    const int y = qBound(0, int(std::floor((v * r + 0.5) * image.height())), image.height() - 1);
    return QColor::fromRgba(image.pixel(x, y));
}

} // namespace

KZShaderItem::KZShaderItem(quint32 typeCode, QWidget *parent)
    : QPushButton(parent)
{
    if (typeCode == N_BASICSHADER)
        m_node = std::make_unique<KZBasicShaderNode>();
    else if (typeCode == N_PBRSHADER)
        m_node = std::make_unique<KZPbrShaderNode>();
    // The node has to exist before setItemSize() below, which renders the first preview from it.
    if (m_node)
        m_node->setShaderItem(this);
    m_margin = dpiScaled(logicalMargin);
    setItemSize(1);
    setFlat(true);
    setMouseTracking(true);
    m_ripple = createRippleAnimation(this);
}

// Defaulted here because destroying the unique_ptr needs the complete KZShaderNode, which the
// header only forward declares.
KZShaderItem::~KZShaderItem() = default;

void KZShaderItem::takeNode(std::unique_ptr<KZShaderNode> node)
{
    // The previous node is destroyed by this assignment, so pointers to it obtained from node()
    // become invalid. Passing null leaves the tile without a material but keeps the old name.
    m_node = std::move(node);
    if (m_node) {
        m_node->setShaderItem(this);
        m_name = m_node->name();
    }
    updatePreview();
}

void KZShaderItem::setName(const QString &name)
{
    m_name = name;
    if (m_node)
        m_node->setName(name);
    update();
}

// The two larger modes leave the font height plus 3 units below the square picture for the name.
// Before DPI scaling, with a font height of 15, medium is 54 x 72 and large is 102 x 120; small is
// a 30 x 30 square with no room for text.
QSize KZShaderItem::tileSize(int mode)
{
    const int h = QFontMetrics(QApplication::font()).height();
    const int m = logicalMargin;
    switch (mode) {
    case 0:
        return QSize(dpiScaled(2 * m + 24), dpiScaled(2 * m + 24));
    case 2:
        return QSize(dpiScaled(2 * m + 96), dpiScaled(h + 3 * (m + 32)));
    default:
        return QSize(dpiScaled(2 * m + 48), dpiScaled(h + 3 * (m + 16)));
    }
}

QSize KZShaderItem::setItemSize(int mode)
{
    // Must be set before updatePreview(), which sizes the scaled copy from m_itemSize.
    m_itemSize = tileSize(mode);
    setFixedSize(m_itemSize);
    updatePreview();
    return m_itemSize;
}

void KZShaderItem::setSelected(bool selected)
{
    // Compared with the old flag before it is overwritten, so selecting an already selected tile
    // does not restart the ripple.
    if (selected && !m_selected)
        startRippleAnimation(m_ripple);
    m_selected = selected;
    if (m_node)
        m_node->setSelected(selected);
    update();
}

void KZShaderItem::updatePreview()
{
    m_preview = renderPreview(m_node.get());
    refreshScaledCopy();
    update();
}

void KZShaderItem::refreshScaledCopy()
{
    // The 4 pixels are the 2 pixel border that paintEvent() leaves on each side; a 54 pixel wide
    // tile gets a 50 pixel picture.
    const int side = qMax(1, m_itemSize.width() - 4);
    m_scaledPreview = m_preview.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_scaledPixmap = QPixmap::fromImage(m_scaledPreview);
}

// Sums emissive, ambient, diffuse times the light angle, and a specular highlight, then multiplies
// by the texture. With the default colours and no texture, the point facing the viewer (0, 0, 1)
// has d of about 0.577, so red is 64 + 160 * 0.577, truncated to 156. Half Lambert (shading type
// 2) is previewed like the default type.
QColor KZShaderItem::shadePreviewPixel(const KZShaderNode *shader, double nx, double ny, double nz)
{
    if (!shader)
        return QColor(1, 1, 1, 255);
    const auto *basic = qobject_cast<const KZBasicShaderNode *>(shader);
    if (!basic)
        return QColor(0, 0, 0, 255);

    // Light from the upper right front: x to the right, y downwards, z towards the viewer.
    const double l = 1.0 / std::sqrt(3.0);
    const double lx = l, ly = -l, lz = l;
    const bool flat = basic->shadingType == 1;
    double d = std::max(0.0, lx * nx + ly * ny + lz * nz);
    float p = 0.0f;
    // Flat shading takes the full diffuse colour everywhere and leaves p at 0, so it has no
    // highlight.
    if (flat) {
        d = 1.0;
    } else {
        const float length = std::sqrt(float(nx * nx + ny * ny + nz * nz));
        const float s = length > 0.0f
            ? std::max(0.0f, (float(lx) * float(nx) + float(ly) * float(ny) + float(lz) * float(nz)) / length)
            : 0.0f;
        p = std::pow(s, float(basic->shininess));
    }

    const QColor *colours[4] = {&basic->emissive, &basic->ambient, &basic->diffuse, &basic->specular};
    int rgba[4];
    for (int i = 0; i < 3; ++i) {
        auto component = [i](const QColor *c) { return i == 0 ? c->red() : i == 1 ? c->green() : c->blue(); };
        double highlight = double(component(colours[3])) * double(p);
        if (std::isnan(highlight))  // no specular colour times an infinite highlight
            highlight = 0.0;
        rgba[i] = truncated(double(component(colours[0]) + component(colours[1]))
                            + double(component(colours[2])) * d + highlight);
    }
    rgba[3] = basic->diffuse.alpha();

    // The texture is applied before the cap at 255, so it also tints the highlight, and overbright
    // sums keep their excess: 400 with a texel value of 128 gives 200, where capping first would
    // give 128. The texel's alpha scales the opacity in the same way.
    const QColor texel = previewTexel(*basic, nx, ny);
    if (texel.isValid()) {
        const int factors[4] = {texel.red(), texel.green(), texel.blue(), texel.alpha()};
        for (int i = 0; i < 4; ++i)
            rgba[i] = truncated(double(rgba[i]) * factors[i] / 255.0);
    }
    return QColor(std::min(rgba[0], 255), std::min(rgba[1], 255), std::min(rgba[2], 255), std::min(rgba[3], 255));
}

QImage KZShaderItem::renderPreview(const KZShaderNode *shader)
{
    QImage image(PreviewSize, PreviewSize, QImage::Format_ARGB32);
    const int r2 = SphereRadius * SphereRadius;
    for (int y = 0; y < PreviewSize; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < PreviewSize; ++x) {
            const int b = checkerGrey(x, y);
            const int dx = x - SphereCentre;
            const int dy = y - SphereCentre;
            // Pixels outside the circle show the bare checkerboard. Both branches write the pixel,
            // which matters because a new QImage is uninitialised.
            if (dx * dx + dy * dy > r2) {
                line[x] = qRgba(b, b, b, 255);
                continue;
            }
            const double nx = double(dx) / SphereRadius;
            const double ny = double(dy) / SphereRadius;
            // The clamp keeps rounding at the rim from passing a negative number to sqrt.
            const double nz = std::sqrt(std::max(0.0, 1.0 - nx * nx - ny * ny));
            const QColor c = shadePreviewPixel(shader, nx, ny, nz);
            const int a = c.alpha();
            // Mixes the colour over the checkerboard by its alpha, so a translucent material lets
            // the squares through while the image itself stays opaque. Value 255 with alpha 128
            // over grey 96 gives 175.
            auto blend = [&](int value) { return qBound(0, (value * a + b * (255 - a)) / 255, 255); };
            line[x] = qRgba(blend(c.red()), blend(c.green()), blend(c.blue()), 255);
        }
    }
    return image;
}

void KZShaderItem::startDrag()
{
    auto *drag = new KZDrag(this);
    drag->setMimeData(createNodeMimeData(m_node.get()));
    drag->setPixmap(m_scaledPixmap);
    drag->setHotSpot(QPoint(0, 0));
    drag->startEx(Qt::MoveAction);
}

// The value is ignored because paintEvent() reads the current one from the animation.
void KZShaderItem::onRipValueChanged(const QVariant &)
{
    update();
}

void KZShaderItem::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPalette &pal = palette();
    const int w = width();
    if (m_selected) {
        QColor background = blendColor(pal.color(QPalette::BrightText), pal.color(QPalette::Window), 70);
        // While the ripple runs, its value relative to the radius becomes the background's
        // opacity: value 50 of radius 100 gives alpha 127. Once it stops, the background keeps its
        // own alpha.
        if (m_ripple && m_ripple->state() == QAbstractAnimation::Running) {
            const int radius = qMax(1, KZSettings::rippleRadius());
            background.setAlpha(qBound(0, m_ripple->currentValue().toInt() * 255 / radius, 255));
        }
        painter.fillRect(rect(), background);
    } else {
        painter.fillRect(rect(), pal.color(QPalette::Base));
    }

    const int inner = w - 4;
    // The height is centred with the width too, because the picture occupies the square at the top
    // of the tile.
    painter.drawPixmap(inner / 2 - m_scaledPixmap.width() / 2 + 2, inner / 2 - m_scaledPixmap.height() / 2 + 2,
                       m_scaledPixmap);

    const QRect textArea(0, w, w, height() - w);
    // Small tiles are square, so nothing is left for the name.
    if (textArea.height() <= 0)
        return;
    QFont font = painter.font();
    // Set before measuring, so that the elision uses the wider bold glyphs of a selected tile.
    font.setBold(m_selected);
    painter.setFont(font);
    painter.setPen(pal.color(m_selected ? QPalette::HighlightedText : QPalette::WindowText));
    const QString text = QFontMetrics(font).elidedText(m_name, Qt::ElideMiddle, w - 2 * m_margin);
    painter.drawText(textArea, Qt::AlignCenter, text);
}

void KZShaderItem::mousePressEvent(QMouseEvent *event)
{
    m_pressPosition = event->pos();
    if (event->button() == Qt::RightButton)
        m_context = true;
    // The middle button can start a drag as well, but pressed alone it does not select the tile.
    if (event->buttons() & (Qt::LeftButton | Qt::MiddleButton))
        m_dragStart = event->pos();
    QPushButton::mousePressEvent(event);
    if (event->buttons() & (Qt::LeftButton | Qt::RightButton))
        emit onSelect(this);
}

void KZShaderItem::mouseReleaseEvent(QMouseEvent *event)
{
    // The menu request waits for the release after a right press. Members are still used after the
    // signal, so a receiver must leave the tile alive.
    if (m_context)
        emit onContext(this);
    m_context = false;
    QPushButton::mouseReleaseEvent(event);
}

void KZShaderItem::mouseMoveEvent(QMouseEvent *event)
{
    m_lastDragPosition = event->pos();
    // Mouse tracking is on, so moves arrive with no button held; those only record the position.
    if (!(event->buttons() & (Qt::LeftButton | Qt::MiddleButton)))
        return;
    if ((event->pos() - m_dragStart).manhattanLength() < QApplication::startDragDistance())
        return;
    startDrag();
}

// --- KZShaderIcon ------------------------------------------------------------------------------

KZShaderIcon::KZShaderIcon(QWidget *parent)
    : QFrame(parent)
{
    setFixedSize(64, 64);
}

void KZShaderIcon::setShader(KZShaderNode *shader)
{
    // A handle is kept instead of a pointer, and shader() looks it up anew on each call.
    m_shader = KZNodeRegistry::handleOf(shader);
    update();
}

KZShaderNode *KZShaderIcon::shader() const
{
    return m_shader ? qobject_cast<KZShaderNode *>(KZNodeRegistry::resolve(m_shader)) : nullptr;
}

void KZShaderIcon::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
    const KZShaderNode *node = shader();
    // A preset material has no tile, so only the frame is drawn for it.
    const KZShaderItem *tile = node ? node->shaderItem() : nullptr;
    if (!tile || tile->previewImage().isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), tile->previewImage().scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}
