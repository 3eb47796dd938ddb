/*
 * Moves the row by rewriting the scene's poses tick by tick. start() sets a target and, if the
 * timer is idle, a direction; each advance() adds a speed to m_frame and from its whole and
 * fractional parts places, turns and fades the slides. When the centre reaches the target, stop()
 * halts the timer and the scene returns to its resting layout. Nothing here repaints, so the
 * caller has to draw after a tick.
 */
#include "widgets/coverflow/pictureflowmotion.h"

#include "widgets/coverflow/pictureflowscene.h"

#include <algorithm>
#include <cstdlib>

PictureFlowMotion::PictureFlowMotion(PictureFlowScene &scene)
    : m_scene(scene)
{
    m_timer.setInterval(5);
}

void PictureFlowMotion::start(int slide)
{
    m_ticks = 0;
    m_target = slide;
    // During a glide only the target changes; advance() turns the direction round if the new
    // target lies behind.
    if (!m_timer.isActive()) {
        m_step = m_target < m_scene.centerPose.slideIndex ? -1 : 1;
        m_timer.start(5);
    }
}

void PictureFlowMotion::stop(int slide)
{
    m_target = slide;
    m_frame = slide * 65536;
    m_step = 0;
    m_timer.stop();
    m_ticks = 0;
}

void PictureFlowMotion::advance()
{
    using namespace pictureflow;
    if (!m_timer.isActive() || m_step == 0)
        return;
    PictureFlowScene &s = m_scene;
    ++m_ticks;

    // The distance, capped at eight slides, maps to -256..256 on the sine: about two slides a tick
    // far away, almost nothing at the target. The tick term takes at most 480 off the added 512,
    // so at least 32 units remain and the glide can't stall.
    const int distance = std::min(std::abs(m_frame - m_target * 65536), 8 * 65536);
    const int a = int((qint64(distance - 4 * 65536) * 1024) / (1 << 20));
    const int sine = fixedSin(a);
    const int speed = int((qint64(sine + 1024) * 65536) / 1024) - std::min(m_ticks * m_ticks, 480) + 512;
    m_frame += speed * m_step;

    const int pos = m_frame & 0xffff;
    const int neg = 65536 - pos;
    const int tick = m_step < 0 ? neg : pos;
    const int ftick = (tick * 1024) >> 16;
    // Moving left, the floor is already the next slide, so one is added: at 4.75 the index stays 5
    // and tick is a quarter.
    const int index = (m_frame >> 16) + (m_step < 0 ? 1 : 0);

    if (s.centerIndex != index) {
        s.centerIndex = index;
        m_frame = index * 65536;
        s.centerPose.slideIndex = index;
        for (int i = 0; i < s.leftPoses.size(); ++i)
            s.leftPoses[i].slideIndex = index - 1 - i;
        for (int i = 0; i < s.rightPoses.size(); ++i)
            s.rightPoses[i].slideIndex = index + 1 + i;
    }

    s.centerPose.angle = int((qint64(s.angle) * m_step * tick) >> 16);
    s.centerPose.cx = -m_step * int((qint64(s.offsetX) * ftick) >> 10);
    s.centerPose.cy = int((qint64(s.offsetY) * ftick) >> 10);

    if (s.centerIndex == m_target) {
        stop(m_target);
        s.resetPoses();
        return;
    }

    for (int i = 0; i < s.leftPoses.size(); ++i) {
        SlidePose &pose = s.leftPoses[i];
        pose.angle = s.angle;
        pose.cx = -(s.offsetX + s.spacing * (i * 1024 + m_step * ftick));
        pose.cy = s.offsetY;
    }
    for (int i = 0; i < s.rightPoses.size(); ++i) {
        SlidePose &pose = s.rightPoses[i];
        pose.angle = -s.angle;
        pose.cx = s.offsetX + s.spacing * (i * 1024 - m_step * ftick);
        pose.cy = s.offsetY;
    }

    // The neighbour moving in unwinds as the centre slide tilts away: with step 1 and pos 16384
    // the centre angle is 49 and this one's -150.
    if (m_step > 0 && !s.rightPoses.isEmpty()) {
        const int t = (neg * 1024) >> 16;
        SlidePose &pose = s.rightPoses[0];
        pose.angle = int((-(qint64(s.angle) * neg)) >> 16);
        pose.cx = int((qint64(s.offsetX) * t) >> 10);
        pose.cy = int((qint64(s.offsetY) * t) >> 10);
    } else if (m_step <= 0 && !s.leftPoses.isEmpty()) {
        const int t = (pos * 1024) >> 16;
        SlidePose &pose = s.leftPoses[0];
        pose.angle = int((qint64(s.angle) * pos) >> 16);
        pose.cx = -int((qint64(s.offsetX) * t) >> 10);
        pose.cy = int((qint64(s.offsetY) * t) >> 10);
    }

    if (m_target < index && m_step > 0)
        m_step = -1;
    if (m_target > index && m_step < 0)
        m_step = 1;

    // Fading of the outer slides on each side.
    const int h = (pos >> 8) >> 1;
    // At pos 32768 h is 64: moving right, the three outermost left slides get 0, 64 and 192, the
    // right ones 64, 192 and 256, halfway between two resting layouts.
    const int n = s.leftPoses.size();
    for (int i = 0; i < n; ++i) {
        const int fromOutside = n - 1 - i;   // 0 outermost
        int left = 256, right = 256;
        if (m_step > 0) {
            left = fromOutside == 0 ? 0 : fromOutside == 1 ? 128 - h : fromOutside == 2 ? 256 - h : 256;
            right = fromOutside == 0 ? h : fromOutside == 1 ? 128 + h : 256;
        } else {
            left = fromOutside == 0 ? 128 - h : fromOutside == 1 ? 256 - h : 256;
            right = fromOutside == 0 ? 0 : fromOutside == 1 ? h : fromOutside == 2 ? 128 + h : 256;
        }
        s.leftPoses[i].blend = left;
        if (i < s.rightPoses.size())
            s.rightPoses[i].blend = right;
    }
}
