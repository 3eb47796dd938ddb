/*
 * Opens a document undo macro on construction and closes it on destruction, skipping both without
 * a document.
 */
#include "edit/kzeditmacro.h"

#include "scene/kzsolution.h"

KZEditMacro::KZEditMacro(KZSolution *solution, const QString &text)
    : m_solution(solution)
{
    if (m_solution)
        m_solution->beginMacro(text);
}

KZEditMacro::~KZEditMacro()
{
    if (m_solution)
        m_solution->endMacro();
}
