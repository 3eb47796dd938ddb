#pragma once

#include <QAction>

class QImage;

// The commands of the UV menu. Unless a command says otherwise it works on the working set: the
// selected, unlocked meshes of the project's mesh list, their faces of three or four corners and
// the UV-selected corners (corner flag 0x08) of those. A command with nothing to work on shows its
// notice in the status line and changes nothing; every other run is one undo macro titled with
// the command's text, also when it changed nothing. Pinned corners carry corner flag 0x10.
class KZUVCommand : public QAction
{
    Q_OBJECT
public:
    explicit KZUVCommand(QObject *parent);

    // The UV wireframe of the working set's faces on white, side x side pixels, v = 0 on the top
    // row (the image commands' picture). Null for a side outside 1 .. 16384.
    static QImage layoutImage(int side);
    // The image commands' side: "GL/MaxTextureSize" clamped to 1 .. 16384.
    static int layoutImageSide();
};

// "Select All UV": every corner of the selected, unlocked meshes gets its UV selected.
class UVComSelectAllUV : public KZUVCommand
{
    Q_OBJECT
public:
    explicit UVComSelectAllUV(QObject *parent);
public slots:
    void doCommand();
};

// "UnSelect All UV": every UV-selected corner is cleared.
class UVComUnSelectAllUV : public KZUVCommand
{
    Q_OBJECT
public:
    explicit UVComUnSelectAllUV(QObject *parent);
public slots:
    void doCommand();
};

// "LSCM Unwrap": the current mesh is cut along its selected edges, flattened island by island and
// packed into the unit square.
class UVComLSCMUnwrap : public KZUVCommand
{
    Q_OBJECT
public:
    explicit UVComLSCMUnwrap(QObject *parent);
public slots:
    void doCommand();
};

// "LSCM Relax": the current mesh's islands are laid out again around their pinned corners.
class UVComLSCMRelax : public KZUVCommand
{
    Q_OBJECT
public:
    explicit UVComLSCMRelax(QObject *parent);
public slots:
    void doCommand();
};

// "Grid Relax": the UV-selected quads connected to the one with the smallest u become a regular
// grid.
class UVComGridUV : public KZUVCommand
{
    Q_OBJECT
public:
    explicit UVComGridUV(QObject *parent);
public slots:
    void doCommand();
};

// "Apply Value": moves, scales or rotates the selected UVs by values typed into a dialog.
class UVComApplyValue : public KZUVCommand
{
    Q_OBJECT
public:
    explicit UVComApplyValue(QObject *parent);
public slots:
    void doCommand();
    void onClicked();
};

// "Merge UV": every selected UV moves to the selection's mean.
class UVComMerge : public KZUVCommand
{
    Q_OBJECT
public:
    explicit UVComMerge(QObject *parent);
public slots:
    void doCommand();
};

// "Devide UV": a UV shared by several selected corners splits into one UV per face, each a fifth of
// the way toward its face's UV centre.
class UVComDevide : public KZUVCommand
{
    Q_OBJECT
public:
    explicit UVComDevide(QObject *parent);
public slots:
    void doCommand();
};

// "Align": the selected UVs line up through the centre of their box, along its longer side.
class UVComAlignUV : public KZUVCommand
{
    Q_OBJECT
public:
    explicit UVComAlignUV(QObject *parent);
public slots:
    void doCommand();
};

// "Evenly Align": as Align, with the distinct positions evenly spaced between the two extreme ones.
class UVComEvenlyAlignUV : public KZUVCommand
{
    Q_OBJECT
public:
    explicit UVComEvenlyAlignUV(QObject *parent);
public slots:
    void doCommand();
};

// "Flip UVs U": u becomes 1 - u for every selected UV.
class UVComFlipUV : public KZUVCommand
{
    Q_OBJECT
public:
    explicit UVComFlipUV(QObject *parent);
public slots:
    void doCommand();
};

// "Flip UVs V": v becomes 1 - v for every selected UV.
class UVComFlipUVsV : public KZUVCommand
{
    Q_OBJECT
public:
    explicit UVComFlipUVsV(QObject *parent);
public slots:
    void doCommand();
};

// "Stitch UV": within each mesh, the selected corners of one vertex take the UV of the first of
// them.
class UVComPatch : public KZUVCommand
{
    Q_OBJECT
public:
    explicit UVComPatch(QObject *parent);
public slots:
    void doCommand();
};

// "Bake UV": the current mesh's selected faces get their UVs from how they look in the 3D view of
// the dual layout.
class UVComBakeUV : public KZUVCommand
{
    Q_OBJECT
public:
    explicit UVComBakeUV(QObject *parent);
public slots:
    void doCommand();
};

// "Pinned": every UV-selected corner is pinned.
class UVComPinnedUV : public KZUVCommand
{
    Q_OBJECT
public:
    explicit UVComPinnedUV(QObject *parent);
public slots:
    void doCommand();
};

// "UnPinned": every UV-selected corner is unpinned.
class UVComUnPinnedUV : public KZUVCommand
{
    Q_OBJECT
public:
    explicit UVComUnPinnedUV(QObject *parent);
public slots:
    void doCommand();
};

// "UnPinned All": every pinned corner is unpinned, selected or not.
class UVComUnPinnedUVAll : public KZUVCommand
{
    Q_OBJECT
public:
    explicit UVComUnPinnedUVAll(QObject *parent);
public slots:
    void doCommand();
};

// "Toggle Pinned": every UV-selected corner swaps its pin.
class UVComTogglePinnedUV : public KZUVCommand
{
    Q_OBJECT
public:
    explicit UVComTogglePinnedUV(QObject *parent);
public slots:
    void doCommand();
};

// "Select Group": the UV selection grows to the whole islands it touches.
class UVComGroupSelect : public KZUVCommand
{
    Q_OBJECT
public:
    explicit UVComGroupSelect(QObject *parent);
public slots:
    void doCommand();
};

// "Select UV2Poly": every visible face whose corners are all UV-selected gets selected.
class UVComSelUV2Poly : public KZUVCommand
{
    Q_OBJECT
public:
    explicit UVComSelUV2Poly(QObject *parent);
public slots:
    void doCommand();
};

// "Select Poly2UV": every corner of a selected face gets its UV selected.
class UVComSelPoly2UV : public KZUVCommand
{
    Q_OBJECT
public:
    explicit UVComSelPoly2UV(QObject *parent);
public slots:
    void doCommand();
};

// "Select Edge2UV": both corners of every face side on a selected edge get their UVs selected.
class UVComSelEdge2UV : public KZUVCommand
{
    Q_OBJECT
public:
    explicit UVComSelEdge2UV(QObject *parent);
public slots:
    void doCommand();
};

// "Select Vertex2UV": every corner on a selected vertex gets its UV selected.
class UVComSelVert2UV : public KZUVCommand
{
    Q_OBJECT
public:
    explicit UVComSelVert2UV(QObject *parent);
public slots:
    void doCommand();
};

// "Select UV2Edge": every edge whose two corners are UV-selected on a face gets selected.
class UVComSelUV2Edge : public KZUVCommand
{
    Q_OBJECT
public:
    explicit UVComSelUV2Edge(QObject *parent);
public slots:
    void doCommand();
};

// "UV Image to clipboard": the UV layout image goes to the clipboard.
class UVComClipImage : public KZUVCommand
{
    Q_OBJECT
public:
    explicit UVComClipImage(QObject *parent);
public slots:
    void doCommand();
};

// "UV Image to File": the UV layout image is saved to a file.
class UVComExportImage : public KZUVCommand
{
    Q_OBJECT
public:
    explicit UVComExportImage(QObject *parent);
public slots:
    void doCommand();
};
