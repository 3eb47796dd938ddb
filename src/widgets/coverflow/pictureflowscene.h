#pragma once

#include <QImage>
#include <QRgb>
#include <QVector>

#include <memory>
#include <vector>

// Integer fixed-point arithmetic of the cover-flow browser: a real value has 10 fraction bits
// (1.0 is 1024) and an angle has 1024 units per full turn (256 is a right angle).
namespace pictureflow {

constexpr int kFixedOne = 1024;

inline int fixedMul(qint64 a, qint64 b)
{
    return int((a * b) >> 10);
}

// a / b in fixed point; the caller keeps b away from zero.
inline int fixedDiv(qint64 a, qint64 b)
{
    // A multiplication, not a left shift: shifting a negative value is undefined.
    return int(((a * (qint64(1) << 20)) / b) >> 10);
}

int fixedSin(int angle);

inline int fixedCos(int angle)
{
    return fixedSin(angle + 256);
}

// Each channel (c * a) / 256 + (bg * (256 - a)) / 256; alpha 255.
QRgb blendRgb(QRgb c, QRgb bg, int alpha);

} // namespace pictureflow

// One drawn slide. A slide index outside the list draws nothing.
struct SlidePose
{
    int slideIndex = 0;
    int angle = 0;    // about the vertical axis, angle units
    int cx = 0;       // horizontal position of the centre, fixed-point pixels
    int cy = 0;       // depth behind the centre slide's plane, fixed-point pixels
    int blend = 256;  // opacity out of 256
};

// The slide state of the cover-flow browser: the images, the slide size and the poses of the
// centre slide and the six slides on each side. The widget and its motion write it; the renderer
// only reads it.
class PictureFlowScene
{
public:
    PictureFlowScene();
    ~PictureFlowScene();

    static constexpr int kSideSlides = 6;

    // The tilt, spacing and side-slide offsets from the slide width.
    void updateGeometry();
    // The centre and side poses laid out exactly around the centre index.
    void resetPoses();

    int slideCount() const { return int(m_slides.size()); }
    // The slide's image, or null when the index is out of range or the slide has none.
    const QImage *image(int index) const;
    // Identity of the slide's current image: changes whenever the image is replaced.
    quint64 imageSerial(int index) const;
    void appendSlide(const QImage &image);
    void replaceSlide(int index, const QImage &image);
    void clearSlides();

    QRgb backgroundColor = 0xff000000;
    int slideWidth = 150;
    int slideHeight = 200;
    int reflectionMode = 2;   // 0 none, 1 plain mirror, 2 blurred mirror
    int angle = 199;
    int spacing = 60;
    int offsetX = 0;
    int offsetY = 0;
    SlidePose centerPose;
    QVector<SlidePose> leftPoses;    // nearest the centre first
    QVector<SlidePose> rightPoses;
    int centerIndex = 0;

private:
    struct Slide
    {
        std::unique_ptr<QImage> image;   // none for a slide without image
        quint64 serial = 0;
    };
    std::vector<Slide> m_slides;
    quint64 m_nextSerial = 1;
};
