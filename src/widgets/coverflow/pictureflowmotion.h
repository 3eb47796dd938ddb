#pragma once

#include <QTimer>

class PictureFlowScene;

// The glide of the cover-flow row towards a target slide: every 5 ms tick moves the position
// (16.16 fixed point, in slides) with a speed that follows the remaining distance, turns the
// slides next to the centre and fades the outermost ones.
class PictureFlowMotion
{
public:
    explicit PictureFlowMotion(PictureFlowScene &scene);

    void start(int slide);
    void stop(int slide);
    // One tick; nothing unless the timer runs and a direction is set.
    void advance();

    QTimer &timer() { return m_timer; }
    bool isRunning() const { return m_timer.isActive(); }
    int target() const { return m_target; }
    void setTarget(int target) { m_target = target; }
    int step() const { return m_step; }
    int frame() const { return m_frame; }
    void resetTicks() { m_ticks = 0; }

private:
    PictureFlowScene &m_scene;
    int m_target = 0;
    int m_step = 0;
    int m_frame = 0;
    int m_ticks = 0;
    QTimer m_timer;
};
