/*
 * Drives the spline editor from outside and checks how it tidies the point lists its owner sets,
 * how mouse drags and hovers act on the points, and what it paints. Points run from 0 to 1 with y
 * upwards, while mouse events and grabbed images use pixels with y downwards; shown() converts the
 * first to the second. QTest calls init() and cleanup() around each test, so an editor with moved
 * points or a disabled state is not carried into the next one. Table tests take their rows from
 * the method of the same name ending in _data.
 */
#include "kztest.h"
#include "kznear.h"
#include "widgettestutil.h"

#include "widgets/kzsplinectrlwidget.h"

#include <QPolygonF>
#include <QSignalSpy>

#include <memory>

namespace {

using Points = QVector<QVector2D>;

// Blue minus red is 10 for the base, 0 for the grid and 255 for the bright colour; the curve test
// tells the line from its background by that difference.
const QColor kBase(20, 20, 30);       // AlternateBase
const QColor kGrid(50, 50, 50);       // Window
const QColor kBright(0, 224, 255);    // BrightText

bool samePoints(const Points &a, const Points &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (std::abs(a[i].x() - b[i].x()) > 1e-5f || std::abs(a[i].y() - b[i].y()) > 1e-5f)
            return false;
    }
    return true;
}

QString describe(const Points &points)
{
    QStringList parts;
    for (const QVector2D &p : points)
        parts << QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y());
    return parts.join(QLatin1Char(' '));
}

// Smallest distance from the point to the polyline's vertices.
qreal distanceToPolyline(const QPolygonF &polyline, const QPointF &point)
{
    // A polyline with fewer than two vertices has no segment and leaves this value, which then
    // fails the caller's limit of 1.5 pixels.
    qreal best = 1e9;
    for (int i = 0; i + 1 < polyline.size(); ++i) {
        const QPointF a = polyline[i], b = polyline[i + 1];
        const QPointF ab = b - a;
        const qreal len2 = QPointF::dotProduct(ab, ab);
        // Projects the point onto the segment and clamps to its ends; a segment of zero length
        // uses its start, which avoids a division by zero. For a = (0, 0), b = (10, 0) and the
        // point (14, 3), 140 / 100 is clamped to 1 and the distance is 5.
        const qreal t = len2 > 0 ? qBound(0.0, QPointF::dotProduct(point - a, ab) / len2, 1.0) : 0.0;
        const QPointF d = a + ab * t - point;
        best = std::min(best, std::sqrt(QPointF::dotProduct(d, d)));
    }
    return best;
}

} // namespace

// Lets addColumn and QFETCH carry the list in a QVariant. The macro specialises a Qt template, so
// it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Points)

// The editor of 200 x 100 pixels with a fixed palette: drags go through real mouse events and the
// pictures are grabbed from the widget.
class tst_KZSplineCtrlWidget : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<KZSplineCtrlWidget> m_editor;

    // The point (0.3, 0.5) becomes the pixel (60, 50). Nothing is clamped: x = 1 gives 200 and y =
    // 0 gives 100, one past the last column and row, so a pixel read from an image needs clamping
    // first.
    QPoint shown(const QVector2D &p) const
    {
        return QPoint(qRound(p.x() * m_editor->width()), qRound(m_editor->height() - p.y() * m_editor->height()));
    }
    // The index serves only to find the start pixel; the editor gets positions and decides for
    // itself which point the press hit.
    void drag(int index, const QPoint &to)
    {
        const QPoint from = shown(m_editor->points().at(index));
        widgettest::sendMouse(m_editor.get(), QEvent::MouseButtonPress, from);
        // A move has no button of its own but lists the left one as held, and the release is the
        // other way round, as in Qt's real events.
        widgettest::sendMouse(m_editor.get(), QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        widgettest::sendMouse(m_editor.get(), QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }

private slots:
    void init()
    {
        m_editor = std::make_unique<KZSplineCtrlWidget>();
        QPalette palette = m_editor->palette();
        // All three groups get the same colours, so the result doesn't depend on whether the
        // window is active. It also means that a disabled point can't look faded merely because of
        // the palette.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, QPalette::AlternateBase, kBase);
            palette.setColor(group, QPalette::Window, kGrid);
            palette.setColor(group, QPalette::BrightText, kBright);
        }
        m_editor->setPalette(palette);
        m_editor->resize(200, 100);
    }
    void cleanup() { m_editor.reset(); }

    void startsWithTheDefaultProfile()
    {
        QVERIFY(samePoints(m_editor->points(), Points{{0, 0}, {0.1f, 0.25f}, {0.3f, 0.5f}, {0.75f, 0.25f}, {1, 0}}));
        // An index of -1 means that no point is dragged or hovered.
        QCOMPARE(m_editor->dragIndex(), -1);
        QCOMPARE(m_editor->hoverIndex(), -1);
        QCOMPARE(m_editor->pointSize(), 6.0f);
        // Without tracking, Qt delivers moves only while a button is held, and hovering would go
        // unnoticed.
        QVERIFY(m_editor->hasMouseTracking());
    }

    // The owner adds and removes points by replacing the list; the editor keeps its invariants.
    void ownerListIsPutInOrder_data()
    {
        QTest::addColumn<Points>("given");
        QTest::addColumn<Points>("kept");
        QTest::newRow("added inner point")
            << Points{{0, 0}, {0.5f, 0.8f}, {0.2f, 0.3f}, {1, 0}} << Points{{0, 0}, {0.2f, 0.3f}, {0.5f, 0.8f}, {1, 0}};
        QTest::newRow("removed inner point") << Points{{0, 0.5f}, {1, 0.5f}} << Points{{0, 0.5f}, {1, 0.5f}};
        // The first and last points take x = 0 and x = 1 but keep their heights.
        QTest::newRow("ends moved to the edges")
            << Points{{0.2f, 0.1f}, {0.5f, 0.5f}, {0.7f, 0.9f}} << Points{{0, 0.1f}, {0.5f, 0.5f}, {1, 0.9f}};
        // The point at 0.41 goes as well, being only 0.01 from the one kept at 0.4; of points too
        // close together the earlier one stays.
        QTest::newRow("coinciding points dropped")
            << Points{{0, 0}, {0.4f, 0.2f}, {0.4f, 0.7f}, {0.41f, 0.1f}, {1, 1}} << Points{{0, 0}, {0.4f, 0.2f}, {1, 1}};
        // Here the later point stays: an end is never given up for an inner point 0.005 away.
        QTest::newRow("inner point on an end dropped") << Points{{0, 0}, {0.995f, 0.5f}, {1, 1}} << Points{{0, 0}, {1, 1}};
        QTest::newRow("outside the square clamped")
            << Points{{-1, 2}, {0.5f, -3}, {4, 0.5f}} << Points{{0, 1}, {0.5f, 0}, {1, 0.5f}};
        // A single point is not kept even in part: its height of 0.5 is lost and the flat line at
        // zero takes its place.
        QTest::newRow("one point") << Points{{0.5f, 0.5f}} << Points{{0, 0}, {1, 0}};
        QTest::newRow("empty") << Points{} << Points{{0, 0}, {1, 0}};
    }
    void ownerListIsPutInOrder()
    {
        QFETCH(Points, given);
        QFETCH(Points, kept);
        m_editor->setPoints(given);
        QVERIFY2(samePoints(m_editor->points(), kept), qPrintable(describe(m_editor->points())));
    }

    // Expected values are the target pixel divided by the size, then limited. For (80, 40) the
    // height is (100 - 40) / 100 = 0.6, while x stays 0 because the point is an end.
    void dragKeepsEndsAndOrder_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QVector2D>("expected");
        // Default points in pixels: (0,100) (20,75) (60,50) (150,75) (200,100).
        QTest::newRow("first point sideways") << 0 << QPoint(80, 40) << QVector2D(0, 0.6f);
        QTest::newRow("last point sideways") << 4 << QPoint(30, 20) << QVector2D(1, 0.8f);
        QTest::newRow("inner point within its room") << 2 << QPoint(100, 10) << QVector2D(0.5f, 0.9f);
        // The target 190 / 200 = 0.95 lies beyond the neighbour at 0.75, so the point stops 0.02
        // short of it; the next row stops 0.02 after the neighbour at 0.1.
        QTest::newRow("inner point past the next") << 2 << QPoint(190, 50) << QVector2D(0.73f, 0.5f);
        QTest::newRow("inner point past the previous") << 2 << QPoint(2, 50) << QVector2D(0.12f, 0.5f);
        QTest::newRow("below the widget") << 3 << QPoint(150, 400) << QVector2D(0.75f, 0);
        QTest::newRow("above the widget") << 3 << QPoint(150, -50) << QVector2D(0.75f, 1);
    }
    void dragKeepsEndsAndOrder()
    {
        QFETCH(int, index);
        QFETCH(QPoint, to);
        QFETCH(QVector2D, expected);
        QSignalSpy changed(m_editor.get(), &KZSplineCtrlWidget::valueChanged);
        QSignalSpy finished(m_editor.get(), &KZSplineCtrlWidget::editingFinished);
        drag(index, to);
        // The drag has a single move, so one signal means that neither the press nor the release
        // reports a change.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toInt(), 5);
        // The signal carries the number of points and a pointer to the editor's own array, not to
        // a copy.
        QCOMPARE(changed.first().at(1).value<const QVector2D *>(), m_editor->points().constData());
        QCOMPARE(finished.count(), 1);
        const QVector2D got = m_editor->points().at(index);
        QVERIFY2(std::abs(got.x() - expected.x()) < 1e-5f && std::abs(got.y() - expected.y()) < 1e-5f,
                 qPrintable(describe({got})));
        // The gap must hold between all neighbours, not only at the dragged point; 1e-6 allows for
        // float rounding.
        for (int i = 0; i + 1 < m_editor->points().size(); ++i)
            QVERIFY(m_editor->points()[i + 1].x() - m_editor->points()[i].x() >= 0.02f - 1e-6f);
        QCOMPARE(m_editor->dragIndex(), -1);
    }

    // Neighbours closer than twice the gap: the dragged point stays strictly between them.
    void crowdedPointStaysBetweenItsNeighbours()
    {
        m_editor->setPoints({{0, 0}, {0.5f, 0.5f}, {0.52f, 0.5f}, {0.54f, 0.5f}, {1, 0}});
        drag(2, QPoint(190, 50));
        const Points &p = m_editor->points();
        QVERIFY(p[2].x() > p[1].x() && p[2].x() < p[3].x());
    }

    // The inner points lie at pixels 100 and 110. At 105 both are 5 pixels away and the lower
    // index wins; at 115 the first is 15 away and out of reach, so the second is found.
    void earlierPointWinsWithinTheMargin()
    {
        m_editor->setPoints({{0, 0}, {0.5f, 0.5f}, {0.55f, 0.5f}, {1, 0}});
        QCOMPARE(m_editor->hitTest(QPointF(105, 50)), 1);
        QCOMPARE(m_editor->hitTest(QPointF(115, 50)), 2);
        QCOMPARE(m_editor->hitTest(QPointF(100, 20)), -1);
    }

    // The press at (100, 10) is far from all default points, the nearest being at (60, 50), so no
    // drag begins and the release has nothing to finish.
    void releaseWithoutDragFinishesNothing()
    {
        QSignalSpy finished(m_editor.get(), &KZSplineCtrlWidget::editingFinished);
        widgettest::sendMouse(m_editor.get(), QEvent::MouseButtonPress, QPoint(100, 10));
        widgettest::sendMouse(m_editor.get(), QEvent::MouseMove, QPoint(120, 10), Qt::NoButton, Qt::LeftButton);
        widgettest::sendMouse(m_editor.get(), QEvent::MouseButtonRelease, QPoint(120, 10), Qt::LeftButton, Qt::NoButton);
        QCOMPARE(finished.count(), 0);
    }

    void hoverHighlightsThePoint()
    {
        // One pixel beside the point with index 2, with no button held.
        widgettest::sendMouse(m_editor.get(), QEvent::MouseMove, QPoint(61, 50), Qt::NoButton, Qt::NoButton);
        QCOMPARE(m_editor->hoverIndex(), 2);
        widgettest::sendMouse(m_editor.get(), QEvent::MouseMove, QPoint(100, 10), Qt::NoButton, Qt::NoButton);
        QCOMPARE(m_editor->hoverIndex(), -1);
    }

    void disabledEditorIgnoresDrags()
    {
        m_editor->setEnabled(false);
        // Taken by value, so that a change in the editor would show up in the comparison.
        const Points before = m_editor->points();
        QSignalSpy changed(m_editor.get(), &KZSplineCtrlWidget::valueChanged);
        drag(2, QPoint(100, 10));
        QCOMPARE(changed.count(), 0);
        QVERIFY(samePoints(m_editor->points(), before));
    }

    // The painted curve runs through every control point, after the list was replaced (points
    // added or removed) and after a drag, and the picture shows it.
    void curvePassesThroughThePoints_data()
    {
        // An empty list keeps the default profile, and a dragged index of -1 skips the drag.
        QTest::addColumn<Points>("points");
        QTest::addColumn<int>("dragged");
        QTest::addColumn<QPoint>("to");
        QTest::newRow("default") << Points{} << -1 << QPoint();
        QTest::newRow("added") << Points{{0, 0}, {0.2f, 0.8f}, {0.4f, 0.2f}, {0.6f, 0.9f}, {0.8f, 0.1f}, {1, 0.5f}}
                               << -1 << QPoint();
        QTest::newRow("removed") << Points{{0, 0.2f}, {0.5f, 0.9f}, {1, 0.2f}} << -1 << QPoint();
        QTest::newRow("straight") << Points{{0, 0.25f}, {1, 0.75f}} << -1 << QPoint();
        QTest::newRow("moved") << Points{} << 2 << QPoint(110, 15);
        QTest::newRow("end moved") << Points{{0, 0.2f}, {0.5f, 0.9f}, {1, 0.2f}} << 2 << QPoint(200, 95);
    }
    void curvePassesThroughThePoints()
    {
        QFETCH(Points, points);
        QFETCH(int, dragged);
        QFETCH(QPoint, to);
        if (!points.isEmpty())
            m_editor->setPoints(points);
        if (dragged >= 0)
            drag(dragged, to);
        const QPolygonF curve = m_editor->curvePolyline(m_editor->size());
        QCOMPARE(curve.first().x(), 0.0);
        QCOMPARE(curve.last().x(), 200.0);
        // The limit of 1.5 pixels leaves room for shown() rounding to whole pixels and for the
        // curve being made of short straight pieces.
        for (const QVector2D &p : m_editor->points())
            QVERIFY2(distanceToPolyline(curve, shown(p)) < 1.5, qPrintable(describe({p})));

        const QImage image = m_editor->grab().toImage();
        // Points are drawn in the bright colour; the curve shows between them, away from the grid.
        for (const QVector2D &p : m_editor->points()) {
            const QPoint at = shown(p);
            // End points lie on the border, where (0, 100) is outside the image; it is read at (1,
            // 98) instead, still within the drawn point.
            const QPoint inside(qBound(1, at.x(), 198), qBound(1, at.y(), 98));
            QVERIFY2(kztest::colourDistance(image.pixelColor(inside), kBright) < 60, qPrintable(describe({p})));
        }
        int curvePixels = 0;
        // Takes nine samples, from 10 to 170, and looks for the colour at the coordinates of the
        // vertex itself.
        for (int x = 10; x < 190; x += 20) {
            const QPointF c = curve[x / 2];
            // The antialiased line may share its colour between two rows; the background and
            // the grid are grey, the curve is the bright cyan.
            int tint = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                const QColor seen = image.pixelColor(qBound(0, qRound(c.x()), 199), qBound(0, int(c.y()) + dy, 99));
                tint = std::max(tint, seen.blue() - seen.red());
            }
            if (tint > 50)
                ++curvePixels;
        }
        // One of the nine samples may miss. A line pixel blended half and half with the base has a
        // tint of about 132, well over the limit of 50.
        QVERIFY2(curvePixels >= 8, qPrintable(QString::number(curvePixels)));
    }

    void disabledEditorFadesThePoints()
    {
        const QPoint middle = shown(m_editor->points().at(2));
        const QColor enabled = m_editor->grab().toImage().pixelColor(middle);
        m_editor->setEnabled(false);
        const QColor disabled = m_editor->grab().toImage().pixelColor(middle);
        QVERIFY(kztest::colourDistance(enabled, kBright) < 30);
        QVERIFY(kztest::colourDistance(disabled, kBright) > 150);
    }

    // At a width of 2 only the two ends are returned, and the three inner points of the default
    // profile are left out. Both ends have height 0, hence y = 100.
    void narrowWidgetDrawsAStraightLine()
    {
        const QPolygonF curve = m_editor->curvePolyline(QSize(2, 100));
        QCOMPARE(curve, QPolygonF(QVector<QPointF>{QPointF(0, 100), QPointF(2, 100)}));
    }
};

KZ_TEST(tst_KZSplineCtrlWidget)
#include "tst_kzsplinectrlwidget.moc"
