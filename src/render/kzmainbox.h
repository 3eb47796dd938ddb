#pragma once

#include "render/kzopenglcontainer.h"

#include <QList>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>
#include <vector>

class DualSplitter;
class KZBoxRenderWidget;
class KZCameraNode;
class KZColoredToolBar;
class KZOpenGLContainer;
class KZOpenGLWidget;
class KZPushButton;
class KZRPushButton;
class KZStackedWidget;
class KZSVGFrame;
class QAbstractButton;
class QAction;
class QImage;
class QLabel;
class QMenu;
class QPropertyAnimation;
class QResizeEvent;
class QuadSplitter;
struct KZViewOptions;

// The central area of the main window: a header bar (camera, view, filter and snap buttons, the
// vertex / edge / face / front display toggles and the box icon) above three pages that show the
// views in the single, dual or quad layout. It creates the view container with its seven views,
// the five view cameras (kinds 1, 2, 4, 8, 16, added to the project; views 0, 2 and 4 share the
// perspective camera), the two splitters and the tool icon overlay; it edits the active view's
// display options, the solution's view filters (KZEnvironment) and snap options, and the active
// view's grid.
//
// The box is the layout of its parent widget; its widgets are children of that widget, which
// must already belong to its final window (the views must never move to another window).
class KZMainBox : public QVBoxLayout
{
    Q_OBJECT
public:
    explicit KZMainBox(QWidget *parent);
    ~KZMainBox() override;

    // 0 single, 1 dual, 2 quad.
    int viewLayout() const;
    // Shows page i and activates that layout's main view (0, 2 or 4).
    void setViewLayout(int layout);
    // Dual: the bar's ratio (index ignored); quad: index 1 the vertical bar, others the horizontal.
    double splitterRatio(int index, bool quad) const;
    void setSplitterRatio(int index, bool quad, double ratio);

    void registerShortcuts();
    // Fades the tool's icon in near the lower right corner of the view area.
    void showToolIcon(const QImage &image);
    // Shows the text in the caption label at the top of the view area, which then fades from
    // full opacity to nothing over 3 s (a running fade starts anew).
    void showToolCaption(const QString &text);
    QLabel *toolCaption() const { return m_toolCaption; }
    QPropertyAnimation *toolCaptionAnimation() const { return m_captionAnimation; }
    // No message label exists; nothing happens.
    void showMessage(const QString &text);
    // Shows a camera's display options on the four option buttons and the box icon.
    void setViewOptionButtons(const KZViewOptions *options);
    void releaseGL();
    // The active view's camera: perspective turns orthographic or back, a top, front or right
    // camera looks from the other side, the UV camera stays; then every view repaints. Nothing
    // without an active view. The camera button does the same.
    void switchProjection();
    // Renders view 0 twenty times, turning its camera, and logs the time and the frame rate.
    void runBenchmark();
    // Stores a grid setting of the active view: the line count and the cell size truncated to a
    // whole number (values the grid refuses leave it unchanged), then marks the grid to rebuild.
    void applyGridSetting(int lineCount, double cellSize);
    // Marks every mesh so that the next frame rebuilds its GPU data (filter or option change).
    static void markFullRedraw();

    KZOpenGLContainer *container() const { return m_container; }
    KZColoredToolBar *headerBar() const { return m_headerBar; }
    KZStackedWidget *pages() const { return m_pages; }
    DualSplitter *dualSplitter() const { return m_dualSplitter; }
    QuadSplitter *quadSplitter() const { return m_quadSplitter; }
    KZSVGFrame *toolIconFrame() const { return m_toolIcon; }
    QMenu *viewMenu() const { return m_viewMenu; }
    QMenu *filterMenu() const { return m_filterMenu; }
    QMenu *snapMenu() const { return m_snapMenu; }
    // The box icon's flag word: 1 vertex, 2 edge, 4 face, 8 front.
    int boxIconFlags() const { return m_boxFlags; }
    KZBoxRenderWidget *boxIcon() const { return m_boxIcon; }
    QList<KZCameraNode *> cameras() const;

public slots:
    void onCameraChanged();
    void onCameraCentering();
    void onTriggered(QAction *action);
    void onPreMenuWidget();
    void onPreMenuFilter();
    void onViewOptionChanged();
    void onViewOptionChangedByRightClick(QAbstractButton *sender);
    void onPreMenuSnap();
    void onSnapOptionChanged();
    void onSnapTriggered(QAction *action);
    void onResizeEvent(QResizeEvent *event);

private:
    void createHeader(QWidget *parent);
    void createPages(QWidget *parent);
    void createMenus();
    void createCameras();
    // Asks for the active view's grid rows and spacing (the UV grid keeps its spacing).
    void runGridDialog();
    void repaintViews();
    KZOpenGLWidget *activeView() const;

    KZColoredToolBar *m_headerBar = nullptr;
    KZPushButton *m_cameraButton = nullptr;
    KZPushButton *m_viewButton = nullptr;
    KZPushButton *m_filterButton = nullptr;
    KZPushButton *m_snapButton = nullptr;
    KZRPushButton *m_vertexButton = nullptr;
    KZRPushButton *m_edgeButton = nullptr;
    KZRPushButton *m_faceButton = nullptr;
    KZPushButton *m_frontButton = nullptr;
    KZBoxRenderWidget *m_boxIcon = nullptr;
    QLabel *m_toolCaption = nullptr;                   // child of the box's parent
    QPropertyAnimation *m_captionAnimation = nullptr;  // child of the caption
    int m_boxFlags = 0;
    QMenu *m_viewMenu = nullptr;
    QMenu *m_filterMenu = nullptr;
    QMenu *m_snapMenu = nullptr;
    QList<QAction *> m_layoutActions;
    QAction *m_showGridAction = nullptr;
    QAction *m_gridSettingAction = nullptr;
    QList<QAction *> m_filterActions;  // Filter menu order, reset last
    QList<QAction *> m_snapActions;    // Snap menu order, reset last
    QPointer<KZOpenGLContainer> m_container;
    KZStackedWidget *m_pages = nullptr;
    DualSplitter *m_dualSplitter = nullptr;
    QuadSplitter *m_quadSplitter = nullptr;
    KZSVGFrame *m_toolIcon = nullptr;
    // Cameras kept here only while there is no project to take them over.
    std::vector<std::unique_ptr<KZCameraNode>> m_ownCameras;
    QList<QPointer<KZCameraNode>> m_cameras;
};
