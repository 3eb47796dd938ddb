#pragma once

// A cubic bezier easing curve from (0, 0) to (1, 1), shaped by two inner control points and read
// as a function y = f(x) on [0, 1]: the magnet tool's falloff and the easing between two bone keys.
//
// Points come in two conventions: curve values (y upwards, as stored) and editor points (y measured
// downwards from the top edge, as a curve editor shows them; stored y = 1 - editor y). x is the
// same in both.
class CBezier
{
public:
    // The default curve: (0.5, 0) and (0.5, 1).
    CBezier() = default;
    // From editor points.
    CBezier(float x1, float y1, float x2, float y2);
    virtual ~CBezier() = default;

    // Editor points: y is flipped before it is stored.
    void setEditorPoints(float x1, float y1, float x2, float y2);
    // Curve values, stored unchanged.
    void setControlPoints(float x1, float y1, float x2, float y2);

    float x1() const { return m_x1; }
    float y1() const { return m_y1; }
    float x2() const { return m_x2; }
    float y2() const { return m_y2; }

    // y at x: the curve parameter whose x is x, found by at most eight bisection steps (motions
    // authored against this resolution ease as written), then the curve's y there.
    float evaluate(float x) const;

private:
    float m_x1 = 0.5f;
    float m_y1 = 0.0f;
    float m_x2 = 0.5f;
    float m_y2 = 1.0f;
};
