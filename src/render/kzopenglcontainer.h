#pragma once

#include <QWidget>

class KZOpenGLWidget;

// The widget that holds the views of the view box and schedules their repaints. The views
// themselves are not in place yet: until then it repaints itself and has no active view.
class KZOpenGLContainer : public QWidget
{
    Q_OBJECT
public:
    explicit KZOpenGLContainer(QWidget *parent = nullptr);
    ~KZOpenGLContainer() override;

    // Schedules a repaint; only the sign of flags matters.
    void updateViews(int flags);
    // The view that last received input, or null.
    KZOpenGLWidget *currentView() const;
};
