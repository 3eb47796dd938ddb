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

// The FBX and COLLADA export's rows, shared by both, with the values of a run's first export.
// The combo boxes are remembered by entry index.
struct KZFbxExportOptions
{
    float scale = 0.1f;
    // The two formats' units differ by 100: each remembers its own scale.
    float colladaScale = 0.1f;
    bool embedMedia = false;
    bool freeze = true;
    bool normals = true;
    bool optimize = true;
    bool dontConfirmOverwrite = false;
    bool postSubdivision = false;
    int tailEnd = 0;
    int uvReference = 0;
    int version = 0;
    int format = 0;
};
