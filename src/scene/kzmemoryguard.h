#pragma once

#include <QString>

#include <functional>

class KZSolution;

// Runs a step that changes the document (an open, an import, a paste, a menu command) so that
// running out of memory inside it ends the step, not the program: the macros it left open are
// closed, the undo steps it added are undone and dropped (inside a macro opened before it, its
// finished commands stay), the loading flag and the document's name are put back, and failure is
// reported as an error (the output, the status line and a message box). True when the step ran to
// its end. Without a document the step runs unguarded. Defined beside the solution's undo front end
// (scene/kzsolution.cpp).
bool kzRunGuardingMemory(KZSolution *solution, const QString &failure, const std::function<void()> &step);
