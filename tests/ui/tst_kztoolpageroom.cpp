#include "kzfbxsessionmodel.h"
#include "kztest.h"

#include "app/kzutility.h"
#include "io/fbx/kzimportfbx.h"
#include "mesh/kzmeshnode.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "scene/kzsolutionhost.h"
#include "shell/kzstartup.h"
#include "tools/kztool.h"
#include "tools/kztoolwidget.h"
#include "ui/kzattributewidget.h"
#include "ui/kzmainwidget.h"
#include "widgets/kzstyle.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyleFactory>
#include <QTemporaryDir>

#include <memory>

// The window as the program starts it on a 1280 x 800 screen (its font, style and first size),
// with a skinned mesh current, whose attributes take the larger share of the right-hand panels:
// the tallest tool pages, BoneWeight with its Apply button, 3D Paint and UV, show every control
// whole, and the Environment row below them, without scrolling.
class tst_KZToolPageRoom : public QObject
{
    Q_OBJECT

    QFont m_font;
    QString m_style;

private slots:
    void initTestCase()
    {
        m_font = QApplication::font();
        m_style = QApplication::style()->objectName();
    }
    void cleanupTestCase()
    {
        qApp->setStyleSheet(QString());
        QApplication::setStyle(QStyleFactory::create(m_style));
        QApplication::setFont(m_font);
    }

    void everyControlInSight_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::newRow("1280 x 800") << QRect(0, 0, 1280, 800);
        QTest::newRow("1280 x 800 below a task bar") << QRect(0, 0, 1280, 760);
    }
    void everyControlInSight()
    {
        QFETCH(QRect, available);
        QTemporaryDir folder;
        QVERIFY(fbxSessionWriteModel(folder.path()));
        KZSettings settings;
        QApplication::setFont(startupFont(QLocale(QLocale::English), settings.fontType(), settings.fontSize));
        auto *style = new KZStyle(QStringLiteral("fusion"));
        QApplication::setStyle(style);
        auto window = std::make_unique<kzmainwidget>(style);
        // The first size, fitted into the screen's free area as on a first start.
        window->resize(dpiScaled(1280), dpiScaled(680));
        window->placeOnFirstStart(available);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(window->frameGeometry().height() <= available.height());

        KZImportFBX reader;
        QVERIFY(reader.importFile(folder.filePath(QStringLiteral("panel.fbx"))));
        KZMeshNode *panel = nullptr;
        for (KZMeshNode *mesh : window->project()->meshes())
            if (mesh->name() == QLatin1String("Panel"))
                panel = mesh;
        QVERIFY(panel && panel->hasModifiers());
        KZSolution::instance()->host()->onNodeChanged(panel, 0);
        QTRY_COMPARE(window->attributeWidget()->currentPage(), int(kzattributewidget::PageMesh));

        kztoolwidget *tools = window->toolPanel();
        auto *scroll = tools->findChild<QScrollArea *>();
        auto *pages = tools->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
        QWidget *environment = tools->findChild<QWidget *>(QStringLiteral("headerTool1"));
        QVERIFY(scroll && pages && environment);
        const struct
        {
            int tool;
            const char *page;
        } tall[] = {{KZTool::IdBoneWeight, "toolBoneWeight"}, {KZTool::Id3DPaint, "tool3DPaint"}, {KZTool::IdUV, "toolUV"}};
        for (const auto &entry : tall) {
            KZTool *tool = tools->tool(entry.tool);
            QVERIFY2(tool, entry.page);
            tools->setTool(tool, QLatin1String(entry.page));
            QTRY_COMPARE(pages->currentWidget()->objectName(), QLatin1String(entry.page));
            QList<QWidget *> controls;
            for (QWidget *child : pages->currentWidget()->findChildren<QWidget *>()) {
                if (child->isVisibleTo(pages->currentWidget())
                    && (qobject_cast<QAbstractButton *>(child) || qobject_cast<QAbstractSpinBox *>(child)
                        || qobject_cast<QAbstractSlider *>(child) || qobject_cast<QComboBox *>(child)
                        || child->objectName().startsWith(QLatin1String("paint_"))))
                    controls << child;
            }
            controls << environment;  // the row below the page
            QVERIFY2(controls.size() > 4, entry.page);
            // The first control out of sight, as "<page>: <control> at <top>..<bottom> of <height>";
            // empty when every one is in sight.
            const auto outOfSight = [&]() {
                const QRect view = scroll->viewport()->rect();
                for (QWidget *control : qAsConst(controls)) {
                    const QRect place(control->mapTo(scroll->viewport(), QPoint()), control->size());
                    if (!view.contains(place))
                        return QStringLiteral("%1: %2 at %3..%4 of %5")
                            .arg(entry.page, control->objectName())
                            .arg(place.top()).arg(place.bottom()).arg(view.height());
                }
                return QString();
            };
            // The panels share out their room once the page is laid out (a queued step, late in
            // a slow build).
            QTRY_COMPARE_WITH_TIMEOUT(outOfSight(), QString(), 5000);
            QVERIFY2(!scroll->verticalScrollBar()->isVisible(), entry.page);
        }
    }
};

KZ_TEST(tst_KZToolPageRoom)
#include "tst_kztoolpageroom.moc"
