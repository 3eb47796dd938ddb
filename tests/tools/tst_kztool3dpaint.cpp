#include "kztest.h"

#include "kzscenefixture.h"
#include "scene/kztextureitem.h"
#include "tools/kpeabstractbrush.h"
#include "tools/kzmouseevent.h"
#include "tools/kztool3dpaint.h"

#include <QImage>

#include <memory>

namespace {

struct Step
{
    QPointF position;
    float pressure;
    float factor;
};

// A brush that records its stroke steps and its own destruction.
class RecordingBrush : public KPeAbstractBrush
{
public:
    RecordingBrush(QList<Step> *steps, int *destroyed)
        : m_steps(steps)
        , m_destroyed(destroyed)
    {
    }
    ~RecordingBrush() override { ++*m_destroyed; }
    void strokeTo(const QPointF &position, float pressure, float factor) override
    {
        m_steps->append({position, pressure, factor});
    }

private:
    QList<Step> *m_steps;
    int *m_destroyed;
};

// The shell with a stroke switch and a pick that hits at a fixed texel, or misses.
class StrokingTool : public KZTool3DPaint
{
public:
    using KZTool3DPaint::setPainting;
    bool hit = true;
    QPointF uv{0.25, 0.5};
    int uploads = 0;

protected:
    bool pickTexel(const QPointF &, KZOpenGLWidget *, QPointF *result) override
    {
        if (hit)
            *result = uv;
        return hit;
    }
    void uploadTexture(KZTextureItem *) override { ++uploads; }
};

} // namespace

class tst_KZTool3DPaint : public QObject
{
    Q_OBJECT
private slots:
    void identityAndOverlays()
    {
        kzscene::Document doc;
        KZTool3DPaint tool;
        tool.setup();
        QCOMPARE(tool.toolId(), 20);
        QCOMPARE(tool.objectName(), QStringLiteral("tool3DPaint"));
        QCOMPARE(tool.shortcut(), QKeySequence(Qt::Key_I));
        QCOMPARE(tool.mask(), 8);
        // No stroke can start yet: the button stays disabled and choosing it does nothing.
        QVERIFY(!tool.isEnabled());
        QVERIFY(!tool.usePen());
        QVERIFY(!tool.brush());
        tool.createGizmos();
        QCOMPARE(tool.gizmoCount(), 1);
        QCOMPARE(tool.gizmo(0), tool.cursorMesh());
        QCOMPARE(tool.cursorMesh()->vertexCount(), 2);
        QCOMPARE(tool.cursorMesh()->faceCount(), 1);
        QCOMPARE(tool.cursorMesh()->overlayDrawMask(), 0x1);
        QCOMPARE(tool.frameMesh()->overlayDrawMask(), 0x2);
        QVERIFY(!tool.cursorMesh()->isVisible());
        QVERIFY(!tool.frameMesh()->isVisible());
        tool.deleteGizmos();
        QVERIFY(!tool.cursorMesh());
    }

    void strokeContinuation()
    {
        kzscene::Document doc;
        StrokingTool tool;
        QList<Step> steps;
        int destroyed = 0;
        tool.setBrush(std::make_unique<RecordingBrush>(&steps, &destroyed));
        KZMouseEvent move(QPointF(40, 30), Qt::NoButton, Qt::LeftButton, Qt::NoModifier, 0.6);

        // Without a stroke the view may navigate.
        QVERIFY(!tool.viewMouseMoveEvent(&move, nullptr));

        // A stroke without a texture: consumed, nothing painted.
        tool.setPainting(true);
        QVERIFY(tool.viewMouseMoveEvent(&move, nullptr));
        QVERIFY(steps.isEmpty());

        KZTextureItem texture;
        texture.setImage(QImage(200, 100, QImage::Format_ARGB32));
        tool.setTextureItem(&texture);
        // Off the model: consumed, no step.
        tool.hit = false;
        QVERIFY(tool.viewMouseMoveEvent(&move, nullptr));
        QVERIFY(steps.isEmpty());
        QCOMPARE(tool.strokeSteps(), 0);
        QCOMPARE(tool.uploads, 0);

        tool.hit = true;
        QVERIFY(tool.viewMouseMoveEvent(&move, nullptr));
        QCOMPARE(steps.size(), 1);
        QCOMPARE(steps.first().position, QPointF(50.0, 50.0));
        QCOMPARE(steps.first().pressure, 0.6f);
        QCOMPARE(steps.first().factor, 1.0f);
        QCOMPARE(tool.strokeSteps(), 1);
        QCOMPARE(tool.uploads, 1);

        // Replacing the brush frees the old one exactly once.
        tool.setBrush(std::make_unique<RecordingBrush>(&steps, &destroyed));
        QCOMPARE(destroyed, 1);
        tool.usePen();
        QCOMPARE(destroyed, 2);
        QVERIFY(!tool.brush());
        // Without a brush a step still counts and uploads, but paints nothing.
        QVERIFY(tool.viewMouseMoveEvent(&move, nullptr));
        QCOMPARE(steps.size(), 1);
    }
};

KZ_TEST(tst_KZTool3DPaint)
#include "tst_kztool3dpaint.moc"
