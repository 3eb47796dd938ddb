#pragma once

#include "math/zvm.h"

#include <type_traits>

// The value of a local transform: scale, rotation (w first), translation, ten floats in this order.
// The "Edit SRT" command keeps one for its old and one for its new state.
struct KZTransformSRT
{
    zvm::Vector3 scale{1.0f, 1.0f, 1.0f};
    zvm::Quaternion rotation;
    zvm::Vector3 translation;

    // The ten floats in order, for the coordinate panel and the field-wise comparisons.
    const float *floats() const { return reinterpret_cast<const float *>(this); }
};

static_assert(sizeof(KZTransformSRT) == 10 * sizeof(float), "KZTransformSRT is ten packed floats");
static_assert(std::is_standard_layout<KZTransformSRT>::value, "KZTransformSRT keeps its field order");
