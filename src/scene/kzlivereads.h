#pragma once

#include "math/zvm.h"
#include "scene/kzselectionmodes.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"

#include <QColor>
#include <QDir>
#include <QString>

class KZTool;

// Reads of the live preferences and document for code that has no pointer to them (tools, views,
// pickers), each with the answer it gives when there is none (tests, start-up, shut-down).
namespace kzlive {

// Display colours (KZSettings::displayColor) that several tools draw with.
constexpr int kActFrameDisplayColor = 31;  // the working copy, snap target and active frame
constexpr int kFlowDisplayColor = 32;      // the flow circle

// The click margin for vertices in pixels; 12 without preferences.
inline float vertexClickMargin()
{
    const KZSettings *settings = KZSettings::instance();
    return settings ? settings->vertexClickMargin : 12.0f;
}

// A display colour as RGBA floats; fallback without preferences.
inline zvm::Vector4 displayColor(const KZSettings *settings, int index, const zvm::Vector4 &fallback)
{
    if (!settings)
        return fallback;
    const QColor c = settings->displayColor(index);
    return {float(c.redF()), float(c.greenF()), float(c.blueF()), float(c.alphaF())};
}

inline zvm::Vector4 displayColor(int index, const zvm::Vector4 &fallback)
{
    return displayColor(KZSettings::instance(), index, fallback);
}

// The active-frame display colour (working copies, snap targets, cutting lines); red by default
// without preferences.
inline zvm::Vector4 actFrameColor(const zvm::Vector4 &fallback = {1.0f, 0.0f, 0.0f, 1.0f})
{
    return displayColor(kActFrameDisplayColor, fallback);
}

// The document's selection modes; null without a document.
inline KZSelectionModes *selectionModes()
{
    const KZSolution *solution = KZSolution::instance();
    return solution ? solution->editFilter() : nullptr;
}

// The symmetry switch of the selection modes; off without a document.
inline bool symmetryOn()
{
    const KZSolution *solution = KZSolution::instance();
    const KZSelectionModes *modes = solution ? solution->editFilter() : nullptr;
    return modes && modes->symmetry;
}

// A status-line message of the given level; nothing without a document.
inline void showMessage(const QString &text, int level = 0)
{
    if (KZSolution *solution = KZSolution::instance())
        solution->message(text, level);
}

// The folder file dialogs open in: the document's current folder, else the home folder.
inline QString documentFolder()
{
    const KZSolution *solution = KZSolution::instance();
    return solution ? solution->currentDir().absolutePath() : QDir::homePath();
}

// The document's current tool; null without a document or tool.
inline KZTool *currentTool()
{
    const KZSolution *solution = KZSolution::instance();
    return solution ? solution->currentTool() : nullptr;
}

} // namespace kzlive
