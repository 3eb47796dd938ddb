#pragma once

#include <functional>
#include <map>
#include <utility>
#include <vector>

// A rectangle of the packer: lower corner (x, y), width and height.
struct KZPackRect
{
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
};

// A box size (width, height) and a placed box's lower corner.
using KZPackSize = std::pair<float, float>;
using KZPackPosition = std::pair<float, float>;
// Sizes to positions, larger sizes first (width compared first); equal sizes keep the order they
// were recorded in.
using KZPackResult = std::multimap<KZPackSize, KZPackPosition, std::greater<KZPackSize>>;

// MaxRects packing of boxes into one bin, without rotation. Each step places the pending box and
// free rectangle with the smallest short-side leftover (the earlier pair on ties: boxes in input
// order, free rectangles in list order), splits every free rectangle the box overlaps into the
// parts around it and drops free rectangles that lie inside an earlier one.
class t_algoMaxRects
{
public:
    virtual ~t_algoMaxRects() = default;
    // Places every size in a bin of binWidth by binHeight. On success sets success and returns the
    // positions; when a box finds no room returns an empty map and leaves success as it was.
    virtual KZPackResult run(const std::vector<KZPackSize> &sizes, float binWidth,
                             float binHeight, bool &success);
};
