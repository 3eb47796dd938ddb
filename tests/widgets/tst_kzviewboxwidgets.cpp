/*
 * Tests three small widgets, each by what it shows to the outside. The box picture is rendered
 * onto a transparent image, and alpha at known corners, edge midpoints and inner points is turned
 * into short strings that are compared with the table of flags. The grid dialog is checked through
 * its getters, setters and two fields, and the menu by emitting its hover signal and counting how
 * often the animation starts.
 */
#include "kztest.h"

#include "widgets/kzboxrenderwidget.h"
#include "widgets/kzgriddialog.h"
#include "widgets/kzmenu.h"
#include "widgets/kzspinbox.h"

#include <QAction>
#include <QImage>
#include <QSignalSpy>
#include <QVariantAnimation>

#include <algorithm>

namespace {

const int Side = 200;

// The picture's corners as fractions of the side, and its twelve edges.
const QPointF Corners[8] = {{0.4, 0.1}, {0.9, 0.18}, {0.6, 0.3}, {0.1, 0.22},
                            {0.4, 0.7}, {0.9, 0.78}, {0.6, 0.9}, {0.1, 0.82}};
// Indices into Corners. The first four edges run round the upper face, the next four join it to
// the lower face, the last four run round the lower face. The expected strings of the test follow
// this order.
const int EdgeEnds[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {1, 5},
                             {2, 6}, {3, 7}, {4, 5}, {7, 4}, {5, 6}, {6, 7}};

// Bits 0x1, 0x2 and 0x4 choose dots, edges and shading, and 0x8 leaves out the back corner.
QImage render(int flags)
{
    KZBoxRenderWidget widget;
    widget.resize(Side, Side);
    widget.setFlags(flags);
    QImage image(Side, Side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background, so a pixel has alpha only where the
    // widget itself painted.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Drawn around the fraction point (the brightest alpha of its 3 x 3 pixels).
bool drawnAt(const QImage &image, const QPointF &fraction)
{
    // Cutting to int can land one pixel short of the exact product; the 3 x 3 search makes up for
    // that. Points must stay at least a pixel away from the border, since the loop does not check
    // bounds.
    const int x = int(fraction.x() * Side);
    const int y = int(fraction.y() * Side);
    int alpha = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            alpha = std::max(alpha, qAlpha(image.pixel(x + dx, y + dy)));
    return alpha > 0;
}

int drawnPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return count;
}

// Gives one character per corner in the order of the table, so a failed comparison shows at once
// which corner is wrong.
QString drawnCorners(const QImage &image)
{
    QString out;
    for (const QPointF &corner : Corners)
        out += drawnAt(image, corner) ? QLatin1Char('x') : QLatin1Char('.');
    return out;
}

// Looks at the middle of each edge, far enough from the corner dots that dots alone do not count
// as edges.
QString drawnEdges(const QImage &image)
{
    QString out;
    for (const auto &ends : EdgeEnds)
        out += drawnAt(image, (Corners[ends[0]] + Corners[ends[1]]) / 2) ? QLatin1Char('x') : QLatin1Char('.');
    return out;
}

} // namespace

// The view box's box picture, grid settings popup and hover-animated menu.
class tst_KZViewBoxWidgets : public QObject
{
    Q_OBJECT
private slots:
    void boxPictureShowsTheFlags_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("corners");  // x drawn, . empty
        QTest::addColumn<QString>("edges");    // in the order 01 12 23 30 04 15 26 37 45 74 56 67
        QTest::addColumn<bool>("filled");      // the inside of the outline
        QTest::newRow("dots") << 0x1 << "xxxxxxxx" << "............" << false;
        QTest::newRow("dots without the back corner") << (0x1 | 0x8) << "xxxx.xxx" << "............" << false;
        QTest::newRow("edges") << 0x2 << "xxxxxxxx" << "xxxxxxxxxxxx" << false;
        // The back corner is number 4, so the missing edges are 04, 45 and 74, at positions 4, 8
        // and 9 of the string.
        QTest::newRow("edges without the back corner's three") << (0x2 | 0x8) << "xxxx.xxx" << "xxxx.xxx..xx"
                                                                << false;
        QTest::newRow("shaded") << 0x4 << "xxxxxxxx" << "xxxxxxxxxxxx" << true;
    }
    void boxPictureShowsTheFlags()
    {
        QFETCH(int, flags);
        const QImage image = render(flags);
        QTEST(drawnCorners(image), "corners");
        QTEST(drawnEdges(image), "edges");
        // Both points are inside the outline but off the twelve edges, so only shading can colour
        // them.
        QTEST(drawnAt(image, {0.5, 0.55}), "filled");
        QTEST(drawnAt(image, {0.25, 0.5}), "filled");
        // Outside the outline nothing is drawn.
        QVERIFY(!drawnAt(image, {0.05, 0.05}));
        QVERIFY(!drawnAt(image, {0.95, 0.95}));
    }

    void boxPictureWithoutElementsIsEmpty()
    {
        QCOMPARE(drawnPixels(render(0)), 0);
        // The flag 0x8 only takes something away, so on its own it must draw nothing.
        QCOMPARE(drawnPixels(render(0x8)), 0);
        // Seven dots cover seven eighths of what eight do.
        const int eight = drawnPixels(render(0x1));
        const int seven = drawnPixels(render(0x1 | 0x8));
        // Without this check, two empty pictures would satisfy the comparison below, as 0 equals
        // 0.
        QVERIFY(eight > 0);
        // Multiplied crosswise to stay in whole numbers: with 12 pixels per dot, 84 * 8 and 96 * 7
        // are both 672. It holds because the dots are equally large and do not overlap.
        QCOMPARE(seven * 8, eight * 7);
    }

    void gridDialogFieldsAndTheirRanges()
    {
        kzgriddialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Grid Settings"));
        QVERIFY(dialog.windowFlags() & Qt::Popup);
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(dialog.gridRows(), 32);
        QCOMPARE(dialog.gridSpace(), 25.0f);
        QSignalSpy rowsChanged(dialog.rowsField(), QOverload<int>::of(&QSpinBox::valueChanged));
        dialog.setGridRows(64);
        dialog.setGridSpace(12.5f);
        // Setting the rows from code changes the value from 32 to 64 without a signal, so
        // listeners hear only of changes made by the user.
        QCOMPARE(rowsChanged.count(), 0);
        QCOMPARE(dialog.gridRows(), 64);
        QCOMPARE(dialog.gridSpace(), 12.5f);
        // Values outside 2 to 1024 are moved to the nearer limit and not rejected.
        dialog.setGridRows(5000);
        QCOMPARE(dialog.gridRows(), 1024);
        dialog.setGridRows(1);
        QCOMPARE(dialog.gridRows(), 2);
        QCOMPARE(dialog.rowsField()->singleStep(), 2);
        QVERIFY(dialog.spaceField()->isEnabled());
    }

    void gridDialogWithTheSpacingDisabledKeepsIt()
    {
        kzgriddialog dialog(nullptr, true);
        // The setter still works while the field is disabled; only input by the user is shut out.
        dialog.setGridSpace(40.0f);
        dialog.show();
        QVERIFY(!dialog.spaceField()->isEnabled());
        // A step up and a typed digit are the two ways the keyboard could change the value; 40 has
        // to survive both.
        QTest::keyClick(dialog.spaceField(), Qt::Key_Up);
        QTest::keyClicks(dialog.spaceField(), QStringLiteral("7"));
        QCOMPARE(dialog.gridSpace(), 40.0f);
        QVERIFY(dialog.rowsField()->isEnabled());
    }

    void menuHoverStartsOneAnimationPerEntry()
    {
        KZMenu menu;
        QAction *first = menu.addAction(QStringLiteral("First"));
        QAction *second = menu.addAction(QStringLiteral("Second"));
        int starts = 0;
        // Counts only changes into the running state, so stopping the animation before a restart
        // does not add to the number.
        connect(menu.hoverAnimation(), &QAbstractAnimation::stateChanged, this,
                [&starts](QAbstractAnimation::State state) { starts += state == QAbstractAnimation::Running ? 1 : 0; });
        QCOMPARE(menu.hoverAnimation()->duration(), 1500);
        // Emitting the signal stands in for the mouse, so the menu never has to be opened.
        emit menu.hovered(first);
        // Hovering the same entry again must not restart its animation.
        emit menu.hovered(first);
        QCOMPARE(starts, 1);
        QCOMPARE(menu.hoveredAction(), first);
        emit menu.hovered(second);
        QCOMPARE(starts, 2);
        QCOMPARE(menu.hoveredAction(), second);
        QCOMPARE(menu.hoverAnimation()->endValue().toInt(), 100);
    }
};

KZ_TEST(tst_KZViewBoxWidgets)
#include "tst_kzviewboxwidgets.moc"
