#include "modifiers/kzresultlimit.h"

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

} // namespace kzresultlimit
