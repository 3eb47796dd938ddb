#pragma once

#include <QColor>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <memory>

class PictureFlowMotion;
class PictureFlowScene;
class PictureFlowSoftwareRenderer;
class QPixmap;

// The cover-flow image browser: a row of images shown as tilted slides in perspective, one facing
// the viewer in the middle and six on each side, each standing on its blurred mirror image. Keys
// (Left, Right; with Control ten at a time), clicks (left or right half) and the wheel step
// through; the row glides to the new centre slide. A slide without image shows a placeholder; an
// empty browser draws only its background and ignores input.
class PictureFlow : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor)
    Q_PROPERTY(QSize slideSize READ slideSize WRITE setSlideSize)
    Q_PROPERTY(int slideCount READ slideCount)
    Q_PROPERTY(int centerIndex READ centerIndex WRITE setCenterIndex)
public:
    explicit PictureFlow(QWidget *parent = nullptr);
    ~PictureFlow() override;

    QColor backgroundColor() const;
    void setBackgroundColor(const QColor &color);
    QSize slideSize() const;
    void setSlideSize(const QSize &size);
    int slideCount() const;
    int centerIndex() const;
    // 0 no mirror image, 1 plain mirror image, 2 blurred mirror image.
    void setReflection(int mode);
    int reflection() const;
    // A copy of the slide's image; null out of range or for a slide without image.
    QImage slideImage(int index) const;

    const PictureFlowScene &scene() const;
    PictureFlowMotion &motion() const;
    PictureFlowSoftwareRenderer &renderer() const;

signals:
    void centerIndexChanged(int index);

public slots:
    void addSlide(const QImage &image);
    void addSlide(const QPixmap &pixmap);
    void setSlide(int index, const QImage &image);
    void setSlide(int index, const QPixmap &pixmap);
    void setCenterIndex(int index);
    void clear();
    void showPrevious();
    void showNext();
    void showSlide(int index);
    void render();
    void triggerRender();
    void updateAnimation();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    const std::unique_ptr<PictureFlowScene> m_scene;
    const std::unique_ptr<PictureFlowSoftwareRenderer> m_renderer;
    const std::unique_ptr<PictureFlowMotion> m_motion;
    QTimer m_renderTimer;
};
