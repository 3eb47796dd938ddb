#pragma once

// The million-face benchmark: one executable that prints every whole-file, whole-mesh and
// frame figure of a 1,000 x 1,000 quad grid in one run. Each group of rows lives in its own file
// and builds its own input; main() runs them in order.

#include <QString>

namespace million {

struct Context
{
    int n = 1000;        // grid side in quads
    QString folder;      // a temporary folder for files, removed at the end
};

void objRows(const Context &context);          // OBJ import and export
void nativeRows(const Context &context);       // native save and open
void subdivisionRows(const Context &context);  // 90k-quad cage to level 2, cage-vertex edit
void selectionRows(const Context &context);    // Select All plus Unselect All, bytes per face
void frameRows(const Context &context);        // first frame, frame after a 1 % move, edge rebuild growth
void interactiveRows(const Context &context);  // the interactive mesh-core rows that must not regress

} // namespace million
