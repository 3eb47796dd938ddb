/*
 * Paints strokes straight into the image of an embedded texture, from clicks on a mesh in a 3D
 * view or on the texture plane in the UV view. A press turns the mouse position into a texel and
 * starts the brush, moves extend the stroke, and after each step just the changed rectangle is
 * uploaded. The brush writes into the bound tile's own image, so brush, tile and surface pointer
 * have to change together, which setBrush and setTextureItem take care of. Ending the stroke, by
 * release or by losing the tile, turns the editing state off and, while the tile still exists,
 * hands the image to its node and refreshes the previews.
 */
#include "tools/kztool3dpaint.h"

#include "app/kzkeyboard.h"
#include "edit/kzeditpaintpick.h"
#include "mesh/kzgeometry.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "render/kzopenglwidget.h"
#include "scene/kzcameranode.h"
#include "scene/kzlivereads.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzshaderitem.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "scene/kztextureitem.h"
#include "scene/kztexturenode.h"
#include "tools/kpebrush.h"
#include "tools/kpepen.h"
#include "tools/kzmouseevent.h"
#include "tools/kztoolmesh.h"

#include <QImage>
#include <QVariant>

#include <cmath>
#include <limits>

using zvm::Vector3;

KZTool3DPaint::KZTool3DPaint(QWidget *parent)
    : KZTool(parent)
{
    setToolId(20);
    // Since setMode emits modeChanged even for the current mode, choosing mode 0 or 1 again
    // replaces the brush with a fresh one. No signal has been emitted yet at this point, so the
    // first pen is made directly below.
    connect(this, &KZTool::modeChanged, this, &KZTool3DPaint::onModeChanged);
    usePen();
    hide();
}

KZTool3DPaint::~KZTool3DPaint()
{
    // The QObject base would drop this connection only after the members of this class are gone.
    // Cutting it here keeps the lambda from running on destroyed members.
    QObject::disconnect(m_textureGone);
}

void KZTool3DPaint::setup()
{
    setupFromEntry();
}

KPeAbstractBrush *KZTool3DPaint::usePen()
{
    setBrush(std::make_unique<KPePen>());
    return m_brush.get();
}

KPeAbstractBrush *KZTool3DPaint::useBrush()
{
    setBrush(std::make_unique<KPeBrush>());
    return m_brush.get();
}

void KZTool3DPaint::setBrush(std::unique_ptr<KPeAbstractBrush> brush)
{
    m_brush = std::move(brush);
    if (!m_brush)
        return;
    // A new brush knows neither colour nor target, so both are passed on from the tool; a null
    // surface means that no tile is bound.
    m_brush->setColor(m_color);
    m_brush->setSurface(m_textureItem ? &m_textureItem->editableImage() : nullptr);
}

KZTextureItem *KZTool3DPaint::textureItem() const
{
    return m_textureItem;
}

void KZTool3DPaint::setTextureItem(KZTextureItem *item)
{
    // Binding the same tile again changes nothing, so a stroke on it carries on. Null over null
    // still goes through while painting, so that a stroke whose tile has vanished gets ended.
    if (item == m_textureItem && (item || !m_painting))
        return;
    // Has to run before m_textureItem changes, because endStroke gives the painted image to the
    // node of the tile that is still bound.
    endStroke();
    QObject::disconnect(m_textureGone);
    m_textureItem = item;
    // A tile freed while bound (its texture released for good) unbinds the tool at once. The tile
    // is half destroyed by then: it is forgotten before the stroke ends, which would read it.
    if (item) {
        m_textureGone = connect(item, &QObject::destroyed, this, [this] {
            m_textureItem.clear();
            endStroke();
            QObject::disconnect(m_textureGone);
            if (m_brush)
                m_brush->setSurface(nullptr);
        });
    }
    if (m_brush)
        m_brush->setSurface(item ? &item->editableImage() : nullptr);
}

void KZTool3DPaint::remakeTextureItem(KZNode *node)
{
    auto *embedded = qobject_cast<KZEmbeddedTextureNode *>(node);
    // A null node, another kind of texture or a deleted one yields a null tile, which unbinds the
    // tool.
    KZTextureItem *tile = embedded && !embedded->isDeleted() ? embedded->textureItem() : nullptr;
    setTextureItem(tile);
}

void KZTool3DPaint::setColor(const QColor &color)
{
    m_color = color;
    if (m_brush)
        m_brush->setColor(color);
}

void KZTool3DPaint::applyOption(int toolId, const QString &option, const QVariant &value)
{
    if (toolId != this->toolId())
        return;
    if (option == QLatin1String("paintColor"))
        setColor(value.value<QColor>());
}

void KZTool3DPaint::onModeChanged(int mode)
{
    // Modes 2 to 5 have no paint object of their own: the pen or brush stays, the image is kept.
    if (mode == 0)
        usePen();
    else if (mode == 1)
        useBrush();
}

void KZTool3DPaint::activate()
{
    KZSolution *solution = KZSolution::instance();
    remakeTextureItem(solution ? solution->currentTexture() : nullptr);
    if (!m_textureItem)
        tellTextureNeeded();
}

void KZTool3DPaint::tellTextureNeeded() const
{
    if (KZSolution *solution = KZSolution::instance())
        solution->message(tr("3D Paint paints into an embedded texture: make one current in the texture panel."), 2);
}

bool KZTool3DPaint::refusesReducedTexture() const
{
    // Reads m_textureItem without a check, so a tile must be bound; the press handler tests that
    // first.
    const auto *embedded = qobject_cast<const KZEmbeddedTextureNode *>(m_textureItem->node());
    if (!embedded || !embedded->isHeldReduced())
        return false;
    if (KZSolution *solution = KZSolution::instance())
        solution->message(tr("3D Paint does not paint on \"%1\": it was read smaller than its %2 x %3 pixels for "
                             "want of memory, and painting it would save it smaller. Open the document again "
                             "with more memory free to paint on it.")
                              .arg(embedded->name())
                              .arg(embedded->storedSize().width())
                              .arg(embedded->storedSize().height()),
                          1);
    return true;
}

bool KZTool3DPaint::makeImagePaintable()
{
    QImage &image = m_textureItem->editableImage();
    switch (image.format()) {
    case QImage::Format_Invalid:  // no image: nothing to paint into, nothing to say
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return true;
    default:
        break;
    }
    // The target keeps transparency only where the source has it: an 8-bit greyscale image becomes
    // RGB32, an RGBA8888 one ARGB32.
    const QImage converted =
        image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (converted.isNull()) {
        if (KZSolution *solution = KZSolution::instance())
            solution->message(tr("3D Paint cannot paint on this texture: its image could not be converted to 32 bits."), 1);
        return false;
    }
    // The image object stays the one the brush paints into; only its pixels change format.
    image = converted;
    return true;
}

void KZTool3DPaint::deactivate()
{
    // Unbinding ends a running stroke first, so what was painted so far still reaches its node.
    setTextureItem(nullptr);
    if (m_cursorMesh)
        m_cursorMesh->setVisible(false);
}

void KZTool3DPaint::onCurrentTextureChanged()
{
    // A change to another texture in the middle of a stroke commits the stroke to the old one,
    // then binds the new one.
    activate();
}

void KZTool3DPaint::setPainting(bool painting)
{
    m_painting = painting;
    // The step count restarts with a stroke and keeps its value after the end.
    if (painting)
        m_strokeSteps = 0;
}

void KZTool3DPaint::endStroke()
{
    // Several paths lead here, such as release, a tile change and the tile's destruction; without
    // a running stroke the call does nothing.
    if (!m_painting)
        return;
    setPainting(false);
    setEditing(false);
    if (m_cursorMesh)
        m_cursorMesh->setVisible(false);
    // When the tile was destroyed there is no image left to hand over, but the editing state above
    // must still be switched off, or the menu commands would stay blocked.
    if (!m_textureItem)
        return;
    // The document stores the node's image: it takes the painted one (shared, not copied). The
    // texture's tile and the previews that show it follow the stroke.
    if (auto *embedded = qobject_cast<KZEmbeddedTextureNode *>(m_textureItem->node()))
        embedded->setImage(m_textureItem->image());
    m_textureItem->imagePainted();
    refreshMaterialPreviews();
}

void KZTool3DPaint::refreshMaterialPreviews() const
{
    const KZProject *project = KZProject::instance();
    if (!project || !m_textureItem)
        return;
    // Materials refer to a texture by its position in the project's list, so the node is first
    // turned into that index. A texture that is not in the list has no previews to refresh.
    int index = -1;
    for (int i = 0; i < project->textureCount() && index < 0; ++i)
        if (project->texture(i) == m_textureItem->node())
            index = i;
    if (index < 0)
        return;
    for (int i = 0; i < project->shaderCount(); ++i) {
        auto *shader = qobject_cast<KZBasicShaderNode *>(project->shader(i));
        if (shader && shader->diffuseTexture == index && shader->shaderItem())
            shader->shaderItem()->updatePreview();
    }
}

QPointF KZTool3DPaint::texelOf(const QPointF &uv) const
{
    // UV (0.25, 0.5) on a 1024 x 512 image gives texel (256, 256). The result keeps its fraction
    // and is not clamped to the image.
    const QImage &image = m_textureItem->image();
    return QPointF(uv.x() * image.width(), uv.y() * image.height());
}

void KZTool3DPaint::placeMarker(const QPointF &uv)
{
    if (!m_cursorMesh || m_cursorMesh->vertexCount() < 1)
        return;
    // The UV view shows the texture at 100 units per UV unit, so UV (0.25, 0.5) puts the marker at
    // (25, 50). pickTexel applies the inverse factor 0.01.
    m_cursorMesh->setVertexPosition(0, Vector3(float(uv.x() * 100.0), float(uv.y() * 100.0), 0.0f));
    m_cursorMesh->setVisible(true);
}

bool KZTool3DPaint::pickTexel(const QPointF &position, KZOpenGLWidget *view, QPointF *uv)
{
    const KZCameraNode *camera = view ? view->camera() : nullptr;
    if (!camera)
        return false;
    const float x = float(position.x()), y = float(position.y());
    // In the UV view the point under the mouse is the texture position itself, so no mesh is
    // hit-tested and the UV is not wrapped.
    if (camera->viewType() == KZCameraNode::UV) {
        const Vector3 p = camera->unproject(Vector3(x, y, 0.0f));
        *uv = QPointF(double(p.x) * 0.01, double(p.y) * 0.01);
        placeMarker(*uv);
        return true;
    }
    if (m_cursorMesh)
        m_cursorMesh->setVisible(false);
    Vector3 origin, through;
    // Orthographic rays are parallel, so both ray points come from the same pixel at two depths.
    // In perspective every ray starts at the eye.
    if (camera->isOrtho()) {
        origin = camera->unproject(Vector3(x, y, -1.0f));
        through = camera->unproject(Vector3(x, y, 1.0f));
    } else {
        origin = camera->eyePosition();
        through = camera->unproject(Vector3(x, y, 0.0f));
    }
    Vector3 direction = through - origin;
    const float length = direction.length();
    // Written as a negated comparison so that NaN is refused too; the normalising division below
    // needs a finite length above zero.
    if (!(length > 0.0f) || !std::isfinite(length))
        return false;
    direction = direction * (1.0f / length);
    zvm::Vector2 hitUV;
    if (!kzedit::pickPaintTexel(origin, direction, m_pickSides, &hitUV))
        return false;
    // The views draw textures repeated: a face whose UVs lie past 0..1 (a glTF box's sides) shows
    // the texel at the UV's fraction, and that is the one the stroke paints.
    const auto fraction = [](float t) { return std::isfinite(t) ? double(t - std::floor(t)) : 0.0; };
    *uv = QPointF(fraction(hitUV.x), fraction(hitUV.y));
    // The marker gets the wrapped UV, the same one that is painted: 1.25 becomes 0.25 and -0.25
    // becomes 0.75.
    placeMarker(*uv);
    return true;
}

void KZTool3DPaint::uploadChanged()
{
    if (!m_textureItem)
        return;
    uploadTexture(m_textureItem);
}

void KZTool3DPaint::uploadTexture(KZTextureItem *item)
{
    m_lastUpload = m_brush ? m_brush->takeChangedRect() : QRect();
    // A step that changed no pixels costs neither an upload nor a redraw of the views.
    if (m_lastUpload.isEmpty())
        return;
    // Four bytes per pixel, so a 64 x 32 rectangle adds 8192. The cast comes first to keep the
    // product in 64 bits.
    m_uploadedBytes += qint64(m_lastUpload.width()) * m_lastUpload.height() * 4;
    item->uploadTextureRect(m_lastUpload);
    if (KZSolution *solution = KZSolution::instance())
        solution->updateViews(31);
}

bool KZTool3DPaint::viewMousePressEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    // Further presses during a stroke are swallowed, so a second button can neither restart it nor
    // trigger something else.
    if (m_painting)
        return true;
    // The left button must be the only one held; a press with Alt or with other buttons is
    // declined.
    if (event->buttons() != Qt::LeftButton || KZKeyboard::isAltHeld())
        return false;
    if (!m_textureItem) {
        tellTextureNeeded();
        return false;
    }
    if (refusesReducedTexture())
        return false;
    QPointF uv;
    // The order matters: the image is converted only after the pick has hit, so a click beside the
    // mesh leaves its format alone. The conversion still comes before the brush draws its first
    // pixel.
    if (!m_brush || !pickTexel(event->localPos(), view, &uv) || !makeImagePaintable())
        return false;
    m_pressPosition = m_lastPosition = event->localPos();
    m_pressTexel = m_lastTexel = texelOf(uv);
    m_brush->beginStroke(m_pressTexel, event->pressure(), 1.0);
    setPainting(true);
    uploadChanged();
    // Painting is no undo step, but the document has changed and closing asks to save.
    if (KZSolution *solution = KZSolution::instance())
        solution->markModified();
    setEditing(true);
    return true;
}

bool KZTool3DPaint::viewMouseMoveEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    // Moves also arrive while merely hovering; they are declined.
    if (!m_painting)
        return false;
    const QPointF position = event->localPos();
    if (!m_textureItem)
        return true;
    QPointF uv;
    // Off the mesh the move is consumed but adds nothing; the stroke stays open and continues at
    // the next hit.
    if (!pickTexel(position, view, &uv))
        return true;
    ++m_strokeSteps;
    m_lastPosition = position;
    m_lastTexel = texelOf(uv);
    if (m_brush)
        m_brush->strokeTo(m_lastTexel, event->pressure(), 1.0);
    uploadChanged();
    return true;
}

bool KZTool3DPaint::viewMouseReleaseEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    if (!m_painting)
        return false;
    QPointF uv;
    // A release beside the mesh skips the last step, yet the stroke is ended below all the same.
    if (m_textureItem && pickTexel(event->localPos(), view, &uv)) {
        m_lastTexel = texelOf(uv);
        if (m_brush)
            m_brush->strokeTo(m_lastTexel, 0.0, -1.0);
        // Must precede endStroke, which does not upload pixels itself.
        uploadChanged();
    }
    endStroke();
    return true;
}

void KZTool3DPaint::updateOverlay(KZOpenGLWidget *view)
{
    if (!m_cursorMesh || !m_painting)
        return;
    const KZCameraNode *camera = view ? view->camera() : nullptr;
    // All views share the one marker mesh, so its visibility is set anew for each view just before
    // that view draws: shown in the UV view, hidden in the others.
    m_cursorMesh->setVisible(camera && camera->viewType() == KZCameraNode::UV);
}

void KZTool3DPaint::createGizmos()
{
    if (m_cursorMesh)
        return;
    m_cursorMesh = std::make_unique<KZMeshNode>();
    m_cursorMesh->setOverlayDrawMask(0x1);
    m_cursorMesh->setOverrideColor(KZToolMesh::PointColorOverride, {1.0f, 0.0f, 0.0f, 1.0f});
    // Vertex 0 is the one placeMarker moves to the picked position.
    m_cursorMesh->appendVertex(zvm::Vector3(0.0f, 0.0f, 0.0f));
    m_cursorMesh->appendVertex(zvm::Vector3(50.0f, 50.0f, 0.0f));
    const qint32 corners[2] = {0, 1};
    m_cursorMesh->appendFace(2, corners);
    // The gizmo list keeps a plain pointer; m_cursorMesh remains the owner.
    addGizmo(m_cursorMesh.get());
    m_cursorMesh->setVisible(false);

    m_frameMesh = std::make_unique<KZMeshNode>();
    m_frameMesh->setOverlayDrawMask(0x2);
    m_frameMesh->setOverrideColor(KZToolMesh::EdgeColorOverride,
                                  kzlive::actFrameColor({1.0f, 1.0f, 1.0f, 1.0f}));
    m_frameMesh->setDirty(0x7fff);
    m_frameMesh->setVisible(false);
}

void KZTool3DPaint::deleteGizmos()
{
    // With the pointer null again, picking and updateOverlay skip the marker, and createGizmos
    // would build new meshes.
    m_cursorMesh.reset();
    m_frameMesh.reset();
}
