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

// The PMX export's rows besides scale and the node rows, with the values of a run's first export.
struct KZPmxExportOptions
{
    float scale = 0.1f;
    bool freezeMods = true;
    bool viewNodesOnly = true;
    bool useEnvOutline = false;
    bool skipHiddenFaces = false;
    bool skipPhysics = false;
    bool dontConfirmOverwrite = false;
    bool openWith = false;
    bool relativePath = true;
    bool convertOperationAxis = true;
    bool psdToPng = false;
    bool development = false;
};
