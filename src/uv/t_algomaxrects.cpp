#include "uv/t_algomaxrects.h"

#include <algorithm>
#include <cmath>

namespace {

bool packRectsOverlap(const KZPackRect &r, const KZPackRect &p)
{
    return !(r.x + r.w <= p.x || r.y + r.h <= p.y || p.x + p.w <= r.x || p.y + p.h <= r.y);
}

bool packRectInside(const KZPackRect &inner, const KZPackRect &outer)
{
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w
           && inner.y + inner.h <= outer.y + outer.h;
}

// end - start, made smaller where needed so that start + span <= end holds in floats.
float packClearSpan(float start, float end)
{
    float span = end - start;
    while (span > 0.0f && start + span > end)
        span = std::nextafter(span, 0.0f);
    return span;
}

} // namespace

KZPackResult t_algoMaxRects::run(const std::vector<KZPackSize> &sizes, float binWidth,
                                 float binHeight, bool &success)
{
    std::vector<KZPackRect> freeRects{{0.0f, 0.0f, binWidth, binHeight}};
    std::vector<KZPackSize> pending = sizes;
    KZPackResult result;
    while (!pending.empty()) {
        float best = std::max(binWidth, binHeight);
        int bestSize = -1;
        int bestFree = -1;
        for (int p = 0; p < int(pending.size()); ++p) {
            for (int f = 0; f < int(freeRects.size()); ++f) {
                const float leftover = std::min(freeRects[f].w - pending[p].first,
                                                freeRects[f].h - pending[p].second);
                if (leftover >= 0.0f && leftover < best) {
                    best = leftover;
                    bestSize = p;
                    bestFree = f;
                }
            }
        }
        if (bestSize < 0)
            return {};

        const KZPackSize size = pending[bestSize];
        const KZPackRect f = freeRects[bestFree];
        result.emplace(size, KZPackPosition(f.x, f.y));
        const KZPackRect placed{f.x, f.y, size.first, size.second};
        freeRects.push_back({f.x + size.first, f.y, f.w - size.first, f.h});
        freeRects.push_back({f.x, f.y + size.second, f.w, f.h - size.second});
        freeRects.erase(freeRects.begin() + bestFree);

        // Split what the placed box overlaps; pieces appended here are visited too.
        for (size_t i = 0; i < freeRects.size();) {
            const KZPackRect r = freeRects[i];
            if (!packRectsOverlap(r, placed)) {
                ++i;
                continue;
            }
            // The piece left of (below) the box ends at its side; where rounding would carry
            // r.x + width past it, the piece would overlap the box again and be split without end,
            // so its width (height) is the largest that stays clear.
            if (r.x < placed.x)
                freeRects.push_back({r.x, r.y, packClearSpan(r.x, placed.x), r.h});
            if (placed.x + placed.w < r.x + r.w)
                freeRects.push_back({placed.x + placed.w, r.y, r.x + r.w - (placed.x + placed.w), r.h});
            if (r.y < placed.y)
                freeRects.push_back({r.x, r.y, r.w, packClearSpan(r.y, placed.y)});
            if (placed.y + placed.h < r.y + r.h)
                freeRects.push_back({r.x, placed.y + placed.h, r.w, r.y + r.h - (placed.y + placed.h)});
            freeRects.erase(freeRects.begin() + long(i));
        }

        // Drop every rectangle that lies inside an earlier one.
        for (size_t i = 0; i < freeRects.size(); ++i) {
            for (size_t j = i + 1; j < freeRects.size();) {
                if (packRectInside(freeRects[j], freeRects[i]))
                    freeRects.erase(freeRects.begin() + long(j));
                else
                    ++j;
            }
        }
        pending.erase(pending.begin() + bestSize);
    }
    success = true;
    return result;
}
