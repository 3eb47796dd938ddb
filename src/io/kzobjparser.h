#pragma once

#include "app/kzmemory.h"

#include <QtGlobal>

#include <tiny_obj_loader.h>

#include <string>
#include <vector>

// Reads the text of a Wavefront OBJ file the way tinyobjloader's LoadObj (without triangulation)
// reads it, with the same results, warnings and errors, but from one buffer in memory, in pieces
// side by side: the text is cut at line ends, the pieces are parsed in parallel into flat arrays,
// and the commands whose effect depends on what came before (groups, objects, materials,
// relative indices) are replayed in file order afterwards. Material libraries are read through
// the reader given, in file order, as LoadObj reads them. One difference: a corner index beyond
// int's range stays out of range, where LoadObj wraps it onto another index.
//
// Faces are kept in flat arrays in file order, whatever shape they end up in; a shape lists the
// runs of faces it holds. Faces of fewer than three corners are in the arrays but in no shape.
// The large arrays of a parse: backed by huge pages, so that filling them costs few page faults.
template <typename T>
using KZObjArray = std::vector<T, kzmemory::HugePageAllocator<T>>;

struct KZObjParseResult
{
    // A run of faces of one shape with one material: faces [faceBegin, faceEnd), whose corners
    // start at cornerBegin.
    struct Run
    {
        qint64 faceBegin = 0;
        qint64 faceEnd = 0;
        qint64 cornerBegin = 0;
        int material = -1;
    };
    struct Shape
    {
        std::string name;
        std::vector<Run> runs;
    };

    KZObjArray<float> positions;   // x, y, z of each "v"
    KZObjArray<float> texcoords;   // u, v of each "vt"
    KZObjArray<qint32> faceCounts;       // corners of each "f" line
    KZObjArray<qint32> cornerPositions;  // 0-based position index, relative ones resolved
    KZObjArray<qint32> cornerTexcoords;  // 0-based texture coordinate index, -1 when absent
    std::vector<Shape> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warning;
    std::string error;
};

namespace kzobjparser {

// Parses text[0, size); text[size] must be readable and zero. False on a parse error (error says
// where, as LoadObj words it); may throw std::bad_alloc. The text is cut into pieces of at least
// pieceSize bytes, at most four per thread.
bool parse(const char *text, qint64 size, tinyobj::MaterialReader *materialReader, KZObjParseResult &out,
           qint64 pieceSize = qint64(1) << 20);

} // namespace kzobjparser
