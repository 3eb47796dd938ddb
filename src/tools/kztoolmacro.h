#pragma once

#include <QString>

class KZSolution;

// One undo step of a tool: the solution's macro, open for the lifetime of the object, titled with
// the (translated) text; nothing without a document.
class KZToolMacro
{
public:
    explicit KZToolMacro(const QString &text);
    ~KZToolMacro();
    KZToolMacro(const KZToolMacro &) = delete;
    KZToolMacro &operator=(const KZToolMacro &) = delete;

private:
    KZSolution *m_solution;
};
