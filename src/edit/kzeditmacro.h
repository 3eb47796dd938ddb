#pragma once

#include <QString>

class KZSolution;

// The one undo step of an edit operation: the document's macro, open for the lifetime of the
// object and titled with the text; nothing without a document.
class KZEditMacro
{
public:
    KZEditMacro(KZSolution *solution, const QString &text);
    ~KZEditMacro();
    KZEditMacro(const KZEditMacro &) = delete;
    KZEditMacro &operator=(const KZEditMacro &) = delete;

private:
    KZSolution *m_solution;
};
