#include "math/cbezier.h"

#include <cmath>

CBezier::CBezier(float x1, float y1, float x2, float y2)
{
    setEditorPoints(x1, y1, x2, y2);
}

void CBezier::setEditorPoints(float x1, float y1, float x2, float y2)
{
    setControlPoints(x1, 1.0f - y1, x2, 1.0f - y2);
}

void CBezier::setControlPoints(float x1, float y1, float x2, float y2)
{
    m_x1 = x1;
    m_y1 = y1;
    m_x2 = x2;
    m_y2 = y2;
}

float CBezier::evaluate(float x) const
{
    float lo = 0.0f;
    float hi = 1.0f;
    float t = x;
    // The weights of the last parameter whose error was computed: when the steps run out, the
    // parameter halved in the last step is not used.
    float a = 0.0f, b = 0.0f, c = 0.0f;
    for (int step = 0; step < 8; ++step) {
        const float s = 1.0f - t;
        a = 3.0f * t * s * s;
        b = 3.0f * t * t * s;
        c = t * t * t;
        const float error = x - (a * m_x1 + b * m_x2 + c);
        if (std::fabs(error) < 0.0001f)
            break;
        if (error > 0.0f) {
            lo = t;
            t += (hi - t) / 2.0f;
        } else {
            hi = t;
            t = lo + (t - lo) / 2.0f;
        }
    }
    return a * m_y1 + b * m_y2 + c;
}
