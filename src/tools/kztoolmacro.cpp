/*
 * Brackets a scope with beginMacro and endMacro on the solution found at construction.
 */
#include "tools/kztoolmacro.h"

#include "scene/kzsolution.h"

KZToolMacro::KZToolMacro(const QString &text)
    : m_solution(KZSolution::instance())
{
    if (m_solution)
        m_solution->beginMacro(text);
}

KZToolMacro::~KZToolMacro()
{
    if (m_solution)
        m_solution->endMacro();
}
