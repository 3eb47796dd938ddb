#pragma once

#include <QStringList>

namespace kzio {

// The image file that a model file names as a texture. Each stored name (backslashes read as
// slashes) is tried as it stands when absolute, else relative to the model's folder; then a file of
// the same name in the model's folder (a model moved together with its images). Reading an image
// is no risk, so it may lie anywhere; what is not a readable image file is refused. Empty when
// nothing fits.
QString textureImagePath(const QString &modelFolder, const QStringList &storedNames);

// The status line's note on the textures that could not be loaded: "Texture not found: a.png" or,
// for several, their names joined. Empty for an empty list.
QString missingTexturesText(const QStringList &names);

} // namespace kzio
