#include "modifiers/kzresultlimit.h"

#include "app/kzmemorybudget.h"

#include <algorithm>

namespace kzresultlimit {

qint64 limitFor(qint64 sourceElements)
{
    const qint64 grown = sourceElements > MostElements / Growth ? MostElements : Growth * std::max<qint64>(0, sourceElements);
    return std::min(MostElements, std::max(FreeElements, grown));
}

bool admits(qint64 vertices, qint64 faces, qint64 sourceElements)
{
    const qint64 limit = limitFor(sourceElements);
    return vertices >= 0 && faces >= 0 && vertices <= limit && faces <= limit;
}

qint64 bytesFor(qint64 vertices, qint64 faces)
{
    // A quad mesh keeps about 300 bytes per face once updated (a vertex and a face record with
    // their slots, the vertex's face list, two edges, the normals' arrays); the buffers drawn are
    // counted when they are filled.
    constexpr qint64 BytesPerVertex = 96;
    constexpr qint64 BytesPerFace = 224;
    const qint64 v = std::max<qint64>(0, std::min(vertices, MostElements * 64));
    const qint64 f = std::max<qint64>(0, std::min(faces, MostElements * 64));
    return v * BytesPerVertex + f * BytesPerFace;
}

bool fitsMemory(qint64 vertices, qint64 faces)
{
    return kzmemory::hasRoomFor(bytesFor(vertices, faces));
}

} // namespace kzresultlimit
