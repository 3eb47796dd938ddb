#pragma once

// The vertex formats of the GPU buffers. The draw passes point program attributes at these
// offsets, so the layouts are fixed: little-endian 32-bit floats, tightly packed, no padding.
//
//   KZFaceVertex  52 bytes: position 0, normal 12, colour 24, texture 40, status 48
//   KZLineVertex  32 bytes: position 0, colour 12, status 28
//   KZTexVertex   36 bytes: position 0, colour 12, texture 28
//
// The status is a blend weight in the shaded program (how much of the vertex colour replaces the
// shaded colour) and a "draw in front" marker for points and lines. The fills always write it;
// a default vertex carries 0.

#include <QtGlobal>

#include <cstddef>

struct KZFaceVertex
{
    float position[3] = {0.0f, 0.0f, 0.0f};
    float normal[3] = {0.0f, 0.0f, 0.0f};
    float color[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float texcoord[2] = {0.0f, 0.0f};
    float status = 0.0f;

    enum Offset : int { PositionOffset = 0, NormalOffset = 12, ColorOffset = 24, TexcoordOffset = 40, StatusOffset = 48 };
};

struct KZLineVertex
{
    float position[3] = {0.0f, 0.0f, 0.0f};
    float color[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float status = 0.0f;

    enum Offset : int { PositionOffset = 0, ColorOffset = 12, StatusOffset = 28 };
};

struct KZTexVertex
{
    float position[3] = {0.0f, 0.0f, 0.0f};
    float color[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float texcoord[2] = {0.0f, 0.0f};

    enum Offset : int { PositionOffset = 0, ColorOffset = 12, TexcoordOffset = 28 };

    // The index list of a quad of four textured vertices in corner order: two triangles.
    static constexpr quint32 QuadIndices[6] = {0, 1, 2, 2, 3, 0};
};

static_assert(sizeof(KZFaceVertex) == 52, "face vertex layout");
static_assert(offsetof(KZFaceVertex, normal) == KZFaceVertex::NormalOffset, "face vertex layout");
static_assert(offsetof(KZFaceVertex, color) == KZFaceVertex::ColorOffset, "face vertex layout");
static_assert(offsetof(KZFaceVertex, texcoord) == KZFaceVertex::TexcoordOffset, "face vertex layout");
static_assert(offsetof(KZFaceVertex, status) == KZFaceVertex::StatusOffset, "face vertex layout");
static_assert(sizeof(KZLineVertex) == 32, "line vertex layout");
static_assert(offsetof(KZLineVertex, color) == KZLineVertex::ColorOffset, "line vertex layout");
static_assert(offsetof(KZLineVertex, status) == KZLineVertex::StatusOffset, "line vertex layout");
static_assert(sizeof(KZTexVertex) == 36, "textured vertex layout");
static_assert(offsetof(KZTexVertex, color) == KZTexVertex::ColorOffset, "textured vertex layout");
static_assert(offsetof(KZTexVertex, texcoord) == KZTexVertex::TexcoordOffset, "textured vertex layout");
