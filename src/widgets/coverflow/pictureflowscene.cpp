/*
 * Holds the images and works out where the slides stand at rest, on top of integer sine and
 * colour-mixing helpers. updateGeometry() derives the offsets from the slide width and
 * resetPoses() places the slides with them, so after a width change the two must run in that
 * order.
 */
#include "widgets/coverflow/pictureflowscene.h"

namespace pictureflow {

namespace {

// floor(1024 * sin(2 pi (16 i + 0.5) / 1024)) for i = 0 .. 63, then the first again.
const int kSinTable[65] = {
    3,     103,   202,   300,   394,   485,   571,   652,   726,   793,   853,   904,   947,
    980,   1004,  1019,  1023,  1018,  1003,  978,   944,   901,   849,   789,   721,   647,
    566,   479,   388,   294,   196,   97,    -4,    -104,  -203,  -301,  -395,  -486,  -572,
    -653,  -727,  -794,  -854,  -905,  -948,  -981,  -1005, -1020, -1024, -1019, -1004, -979,
    -945,  -902,  -850,  -790,  -722,  -648,  -567,  -480,  -389,  -295,  -197,  -98,   3};

} // namespace

// The mask wraps negative angles and full turns; the low four bits interpolate between table
// entries, and the repeated last entry serves index 63. For 199: entry 12, 947 + 33 * 7 / 16 =
// 961.
int fixedSin(int angle)
{
    const int k = angle & 1023;
    const int i = k >> 4;
    const int f = k & 15;
    return kSinTable[i] + ((kSinTable[i + 1] - kSinTable[i]) * f) / 16;
}

// Each product is rounded down on its own, so mixing 255 with 255 at alpha 128 gives 127 + 127 =
// 254.
QRgb blendRgb(QRgb c, QRgb bg, int alpha)
{
    const int rest = 256 - alpha;
    const int r = qRed(c) * alpha / 256 + qRed(bg) * rest / 256;
    const int g = qGreen(c) * alpha / 256 + qGreen(bg) * rest / 256;
    const int b = qBlue(c) * alpha / 256 + qBlue(bg) * rest / 256;
    return qRgb(r, g, b);
}

} // namespace pictureflow

PictureFlowScene::PictureFlowScene()
{
    updateGeometry();
    resetPoses();
}

PictureFlowScene::~PictureFlowScene() = default;

void PictureFlowScene::updateGeometry()
{
    using namespace pictureflow;
    const int w = slideWidth;
    angle = 199;
    spacing = 60;
    // For a width of 150 the cosine is 347 and offsetX is 75 * 677 + 150 * 1024 = 204375, just
    // under 200 pixels.
    offsetX = (w / 2) * (kFixedOne - fixedCos(angle)) + w * kFixedOne;
    offsetY = (w / 2) * fixedSin(angle) + (w * kFixedOne) / 4;
}

void PictureFlowScene::resetPoses()
{
    centerPose = SlidePose{centerIndex, 0, 0, 0, 256};
    leftPoses.resize(kSideSlides);
    rightPoses.resize(kSideSlides);
    for (int i = 0; i < kSideSlides; ++i) {
        const int blend = i == kSideSlides - 1 ? 0 : i == kSideSlides - 2 ? 128 : 256;
        leftPoses[i] = SlidePose{centerIndex - 1 - i, angle, -(offsetX + spacing * i * 1024), offsetY, blend};
        rightPoses[i] = SlidePose{centerIndex + 1 + i, -angle, offsetX + spacing * i * 1024, offsetY, blend};
    }
}

const QImage *PictureFlowScene::image(int index) const
{
    if (index < 0 || index >= slideCount())
        return nullptr;
    const QImage *image = m_slides[size_t(index)].image.get();
    return image && !image->isNull() ? image : nullptr;
}

quint64 PictureFlowScene::imageSerial(int index) const
{
    return index >= 0 && index < slideCount() ? m_slides[size_t(index)].serial : 0;
}

void PictureFlowScene::appendSlide(const QImage &image)
{
    Slide slide;
    if (!image.isNull())
        slide.image = std::make_unique<QImage>(image);
    slide.serial = m_nextSerial++;
    m_slides.push_back(std::move(slide));
}

void PictureFlowScene::replaceSlide(int index, const QImage &image)
{
    if (index < 0 || index >= slideCount())
        return;
    Slide &slide = m_slides[size_t(index)];
    slide.image = image.isNull() ? nullptr : std::make_unique<QImage>(image);
    slide.serial = m_nextSerial++;
}

// m_nextSerial runs on, so a slide added later at the same index can't match a strip cached under
// an old serial.
void PictureFlowScene::clearSlides()
{
    m_slides.clear();
}
