/*
 * Holds the view's on/off flags and moves them to and from a stream. One table maps a flag number
 * to its bool, the other fixes the stored order. Writing and reading both walk the second, so
 * reordering it would misread existing files.
 */
#include "scene/kzenvironment.h"

#include <QDataStream>

namespace {
// The member behind each flag number.
constexpr bool KZEnvironment::*kMembers[KZEnvironment::FlagCount] = {
    &KZEnvironment::unselectedElements,
    &KZEnvironment::texture,
    &KZEnvironment::currentModEdge,
    &KZEnvironment::uvTexture,
    &KZEnvironment::outline,
    &KZEnvironment::flatTexture,
    &KZEnvironment::overwriteFaces,
    &KZEnvironment::cullingCurrentOnly,
    &KZEnvironment::rigidBody,
    &KZEnvironment::joint,
    &KZEnvironment::bonePolygon,
};

// Order of the flags in the native file: 1 to 9, then 0, then 10.
constexpr KZEnvironment::Flag kFileOrder[KZEnvironment::FlagCount] = {
    KZEnvironment::Texture,   KZEnvironment::CurrentModEdge, KZEnvironment::UVTexture,
    KZEnvironment::Outline,   KZEnvironment::FlatTexture,    KZEnvironment::OverwriteFaces,
    KZEnvironment::CullingCurrentOnly, KZEnvironment::RigidBody, KZEnvironment::Joint,
    KZEnvironment::UnselectedElements, KZEnvironment::BonePolygon,
};
} // namespace

KZEnvironment::KZEnvironment()
{
    // The bools have no initialisers, so a flag missing from reset() would start indeterminate.
    reset();
}

void KZEnvironment::reset()
{
    unselectedElements = false;
    texture = true;
    currentModEdge = true;
    uvTexture = true;
    outline = true;
    flatTexture = false;
    overwriteFaces = false;
    cullingCurrentOnly = true;
    rigidBody = true;
    joint = true;
    bonePolygon = true;
}

bool KZEnvironment::flag(Flag f) const
{
    // The range check must come first: FlagCount itself would index past the table. Out-of-range
    // numbers read as false.
    return f >= 0 && f < FlagCount && this->*kMembers[f];
}

void KZEnvironment::setFlag(Flag f, bool on)
{
    if (f >= 0 && f < FlagCount)
        this->*kMembers[f] = on;
}

void KZEnvironment::write(QDataStream &out) const
{
    for (Flag f : kFileOrder)
        out << flag(f);
}

bool KZEnvironment::read(QDataStream &in)
{
    bool values[FlagCount] = {};
    for (bool &value : values)
        in >> value;
    // One check after the loop is enough, as QDataStream keeps its first error; nothing has been
    // assigned yet.
    if (in.status() != QDataStream::Ok)
        return false;
    // Position is not flag number: values[0] sets Texture (1), values[9] UnselectedElements (0).
    for (int i = 0; i < FlagCount; ++i)
        setFlag(kFileOrder[i], values[i]);
    return true;
}
