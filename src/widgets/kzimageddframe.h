#pragma once

#include <QFrame>
#include <QImage>

// A rounded frame that shows one image scaled to three quarters of the frame, aspect kept, centred.
class KZImageddFrame : public QFrame
{
    Q_OBJECT
public:
    explicit KZImageddFrame(QWidget *parent = nullptr);
    ~KZImageddFrame() override;

    QImage image() const { return m_image; }
    // Shown at the next paint.
    void setImage(const QImage &image);
    // Where the image is drawn in a frame of the size: the scaled image's rectangle.
    static QRect imageRect(const QSize &frame, const QSize &image);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
};
