#pragma once

// The values of the file I/O option dialog that an import or export remembers for the rest of
// the run (never written to a file). Each format keeps its own set.
struct KZFileIOOptions
{
    float scale = 1.0f;
    bool reverseX = false;
    bool reverseY = false;
    bool reverseZ = false;
    bool reverseV = false;
    bool reverseFace = false;
    bool freezeMods = false;
    bool viewNodesOnly = true;
    // The DirectX export's "To Relative Path" row.
    bool relativePath = false;
    // The PMX import's "Normals" row (shown, not changeable).
    bool normals = false;
};
