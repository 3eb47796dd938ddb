#pragma once

class QDataStream;

// The view-filter switches of the view box's Filter menu. The solution owns the one instance;
// the renderer, picking and the view box read and write the flags directly.
class KZEnvironment
{
public:
    // Flag numbers, in the order of the Filter menu.
    enum Flag {
        UnselectedElements,
        Texture,
        CurrentModEdge,
        UVTexture,
        Outline,
        FlatTexture,
        OverwriteFaces,
        CullingCurrentOnly,
        RigidBody,
        Joint,
        BonePolygon,
        FlagCount
    };

    KZEnvironment();

    // Restores the defaults (a new or newly opened document).
    void reset();

    bool flag(Flag f) const;
    void setFlag(Flag f, bool on);

    // The flags as the native file stores them: eleven bools in the order 1..9, 0, 10.
    // read() leaves the flags untouched and returns false when the stream fails.
    void write(QDataStream &out) const;
    bool read(QDataStream &in);

    bool unselectedElements;
    bool texture;
    bool currentModEdge;
    bool uvTexture;
    bool outline;
    bool flatTexture;
    bool overwriteFaces;
    bool cullingCurrentOnly;
    bool rigidBody;   // kept, shown in the menu and stored only
    bool joint;       // kept, shown in the menu and stored only
    bool bonePolygon; // kept, shown in the menu and stored only
};
