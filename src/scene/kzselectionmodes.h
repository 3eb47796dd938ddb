#pragma once

#include <QtGlobal>

// The element and selection-shape modes that the environment tool bar sets and picking and the
// selection tools read. The solution holds the one record.
struct KZSelectionModes
{
    enum Shape : qint32 {
        SquareSelect = 0,
        BrushSelect = 1,
        LassoSelect = 2
    };

    quint8 face = 1;
    quint8 edge = 1;
    quint8 vertex = 1;
    quint8 symmetry = 0;
    qint32 shape = SquareSelect;
};
