#include "kztest.h"
#include "kzwindowsession.h"

#include "modifiers/kzmodsdvnode.h"
#include "scene/kzproject.h"
#include "tools/kztool.h"
#include "tools/kztoolwidget.h"
#include "ui/kzattributewidget.h"

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>

// The default window on a laptop's and a desktop's screen gives the right-hand panels their room:
// the tool options' buttons whole and no tool page scrolling sideways, the tallest tool pages (3D
// Paint with its colour picker, UV, Bone Weight) whole without scrolling, and a SubdivisionNode's
// attribute rows without scrolling.
class tst_KZPanelRoomSession : public QObject
{
    Q_OBJECT
private slots:
    void defaultWindowGivesPanelsTheirRoom_data()
    {
        QTest::addColumn<QRect>("available");
        // The screens' free areas below a task bar.
        QTest::newRow("1280 x 800") << QRect(0, 0, 1280, 760);
        QTest::newRow("1920 x 1080") << QRect(0, 0, 1920, 1040);
    }
    void defaultWindowGivesPanelsTheirRoom()
    {
        QFETCH(QRect, available);
        kzsession::ShownWindow shown;
        kzmainwidget &window = shown.window;
        window.resize(1280, 680);
        window.placeOnFirstStart(available);
        QVERIFY(shown.ready());
        QVERIFY2(available.contains(window.geometry()), qPrintable(QStringLiteral("%1 x %2 at %3, %4")
                     .arg(window.width()).arg(window.height()).arg(window.x()).arg(window.y())));

        // The tool options: the Universal tool's buttons whole inside the panel, every page as narrow.
        kztoolwidget *tools = window.toolPanel();
        auto *toolScroll = tools->findChild<QScrollArea *>();
        QVERIFY(toolScroll);
        const QRect toolView = toolScroll->viewport()->rect();
        for (const char *name : {"univ_move", "univ_rotate", "univ_scale"}) {
            auto *button = tools->findChild<QPushButton *>(QLatin1String(name));
            QVERIFY2(button && button->isVisible(), name);
            const QRect place(button->mapTo(toolScroll->viewport(), QPoint()), button->size());
            QVERIFY2(toolView.contains(place), name);
            QVERIFY2(button->width() >= button->fontMetrics().horizontalAdvance(button->text()), name);
        }
        auto *pages = tools->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
        QVERIFY(pages);
        for (int i = 0; i < pages->count(); ++i)
            QVERIFY2(pages->widget(i)->minimumSizeHint().width() <= toolView.width(),
                     qPrintable(pages->widget(i)->objectName()));
        QVERIFY(!toolScroll->horizontalScrollBar()->isVisible());

        // The tallest pages, each with every control in sight.
        const struct
        {
            int tool;
            const char *page;
            const char *last;  // the control at the page's foot
        } tall[] = {{KZTool::Id3DPaint, "tool3DPaint", "paint_spinA"},
                    {KZTool::IdUV, "toolUV", "uv_check2"},
                    {KZTool::IdBoneWeight, "toolBoneWeight", "boneweight_apply"}};
        for (const auto &entry : tall) {
            KZTool *tool = tools->tool(entry.tool);
            QVERIFY2(tool, entry.page);
            tools->setTool(tool, QLatin1String(entry.page));
            QTRY_COMPARE(pages->currentWidget()->objectName(), QLatin1String(entry.page));
            QTRY_VERIFY2(!toolScroll->verticalScrollBar()->isVisible(), entry.page);
            for (const char *name : {entry.last, "paint_color", "paint_hue"}) {
                auto *control = pages->currentWidget()->findChild<QWidget *>(QLatin1String(name));
                if (!control)
                    continue;
                const QRect place(control->mapTo(toolScroll->viewport(), QPoint()), control->size());
                QVERIFY2(toolScroll->viewport()->rect().contains(place),
                         qPrintable(QStringLiteral("%1: %2 at %3 of %4").arg(entry.page, name).arg(place.bottom())
                                        .arg(toolScroll->viewport()->height())));
            }
        }

        // The attributes of a SubdivisionNode, every row in sight.
        auto *sdv = new KZModSdvNode;
        window.project()->addNode(sdv);
        kzattributewidget *attributes = window.attributeWidget();
        attributes->setCurrentNode(sdv);
        QCOMPARE(attributes->currentPage(), int(kzattributewidget::PageSdv));
        auto *scroll = attributes->findChild<QScrollArea *>(QStringLiteral("scrollArea"));
        QVERIFY(scroll);
        QTRY_VERIFY(!scroll->verticalScrollBar()->isVisible());
        QVERIFY(!scroll->horizontalScrollBar()->isVisible());
    }
};

KZ_TEST(tst_KZPanelRoomSession)
#include "tst_kzpanelroomsession.moc"
