#include "tools/kztool3dpaint.h"

#include "mesh/kzmeshnode.h"
#include "scene/kzlivereads.h"
#include "scene/kzsettings.h"
#include "scene/kztextureitem.h"
#include "tools/kpeabstractbrush.h"
#include "tools/kzmouseevent.h"
#include "tools/kztoolmesh.h"

KZTool3DPaint::KZTool3DPaint(QWidget *parent)
    : KZTool(parent)
{
    setToolId(20);
    connect(this, &KZTool::modeChanged, this, &KZTool3DPaint::onModeChanged);
    usePen();
    hide();
}

KZTool3DPaint::~KZTool3DPaint() = default;

void KZTool3DPaint::setup()
{
    setupFromEntry();
    // No stroke can start before the press, the texel pick and the brushes exist.
    setEnabled(false);
}

KPeAbstractBrush *KZTool3DPaint::usePen()
{
    m_brush.reset();
    return m_brush.get();
}

void KZTool3DPaint::setBrush(std::unique_ptr<KPeAbstractBrush> brush)
{
    m_brush = std::move(brush);
}

KZTextureItem *KZTool3DPaint::textureItem() const
{
    return m_textureItem;
}

void KZTool3DPaint::setTextureItem(KZTextureItem *item)
{
    m_textureItem = item;
}

void KZTool3DPaint::onModeChanged(int) {}

void KZTool3DPaint::setPainting(bool painting)
{
    m_painting = painting;
    if (painting)
        m_strokeSteps = 0;
}

bool KZTool3DPaint::pickTexel(const QPointF &, KZOpenGLWidget *, QPointF *)
{
    return false;
}

void KZTool3DPaint::uploadTexture(KZTextureItem *item)
{
    item->uploadTexture();
}

void KZTool3DPaint::mousePressEvent(QMouseEvent *event)
{
    if (isEnabled())
        KZTool::mousePressEvent(event);
}

void KZTool3DPaint::createGizmos()
{
    if (m_cursorMesh)
        return;
    m_cursorMesh = std::make_unique<KZMeshNode>();
    m_cursorMesh->setOverlayDrawMask(0x1);
    m_cursorMesh->setOverrideColor(KZToolMesh::PointColorOverride, {1.0f, 0.0f, 0.0f, 1.0f});
    m_cursorMesh->appendVertex(zvm::Vector3(0.0f, 0.0f, 0.0f));
    m_cursorMesh->appendVertex(zvm::Vector3(50.0f, 50.0f, 0.0f));
    const qint32 corners[2] = {0, 1};
    m_cursorMesh->appendFace(2, corners);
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
    m_cursorMesh.reset();
    m_frameMesh.reset();
}

bool KZTool3DPaint::viewMouseMoveEvent(KZMouseEvent *event, KZOpenGLWidget *view)
{
    if (!m_painting)
        return false;
    const QPointF position = event->localPos();
    if (!m_textureItem)
        return true;
    QPointF uv;
    if (!pickTexel(position, view, &uv))
        return true;
    ++m_strokeSteps;
    const QImage &image = m_textureItem->image();
    if (m_brush)
        m_brush->strokeTo(QPointF(uv.x() * image.width(), uv.y() * image.height()),
                          static_cast<float>(event->pressure()), 1.0f);
    uploadTexture(m_textureItem);
    return true;
}
