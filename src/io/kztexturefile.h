#pragma once

#include <QStringList>

namespace kzio {

// The textures of a model that did not load, each named by the file where it was looked for:
// those not there, those whose name is taken by something that is not a file (a folder, a pipe or
// a device), and those there but unreadable (damaged, or not an image).
struct TextureMisses
{
    QStringList missing;
    QStringList notFiles;
    QStringList unreadable;

    bool isEmpty() const { return missing.isEmpty() && notFiles.isEmpty() && unreadable.isEmpty(); }
    // One sentence per kind: "Texture not found: /models/a.png", "Texture is not a file (a folder,
    // a pipe or a device): /models/c.png" and "Texture could not be read (damaged or not an
    // image): /models/b.tga", several files joined.
    QStringList notes() const;
    // Records path under its kind (as above) when it is not there yet.
    void note(const QString &path);
};

// The image file that a model file names as a texture. Each stored name is tried as it stands when
// absolute, else relative to the model's folder; a name written on Windows (with backslashes, read
// as separators) always counts from the model's folder, a leading backslash too. Then a file of the
// same name in the model's folder (a model moved together with its images). Where a name finds
// nothing, the one entry of its folder that differs only in letter case is taken (none when there
// are several). Reading an image is no risk, so it may lie anywhere; what is not a readable image
// file is refused. Empty when nothing fits; misses (optional) then records the file that is there
// but unreadable, or else the first place taken by something that is not a file, or else the first
// place looked at.
QString textureImagePath(const QString &modelFolder, const QStringList &storedNames, TextureMisses *misses = nullptr);

} // namespace kzio
