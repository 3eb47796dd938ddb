#pragma once

#include <QString>

class KZSolution;

// The one way to group commands into one undo step: the solution's macro, opened by the
// constructor and closed on every way out of the scope (or earlier by end()). Without a
// document it does nothing. Guards nest like the macros they open.
class KZUndoMacro
{
public:
    // On the current document's stack.
    explicit KZUndoMacro(const QString &title);
    // On the given solution's stack; nothing for null.
    KZUndoMacro(KZSolution *solution, const QString &title);
    ~KZUndoMacro() { end(); }
    KZUndoMacro(const KZUndoMacro &) = delete;
    KZUndoMacro &operator=(const KZUndoMacro &) = delete;

    // Closes the macro before the scope ends (a later step must stand outside it); the
    // destructor then does nothing.
    void end();
    // Forgets the macro without closing it: for a guard whose macro another step closed already
    // (or whose opening the solution refused), so that the guard closes nothing of the caller's.
    void dismiss() { m_solution = nullptr; }

private:
    KZSolution *m_solution;
};

// The solution's side of the guard, defined beside its macro calls (scene/kzsolution.cpp) so
// that this header includes nothing of the scene: the current document, and its macro's opening
// and closing. Called by KZUndoMacro only.
namespace kzundomacro {
KZSolution *currentSolution();
void open(KZSolution *solution, const QString &title);
void close(KZSolution *solution);
} // namespace kzundomacro

inline KZUndoMacro::KZUndoMacro(const QString &title)
    : KZUndoMacro(kzundomacro::currentSolution(), title)
{
}

inline KZUndoMacro::KZUndoMacro(KZSolution *solution, const QString &title)
    : m_solution(solution)
{
    if (m_solution)
        kzundomacro::open(m_solution, title);
}

inline void KZUndoMacro::end()
{
    if (m_solution)
        kzundomacro::close(m_solution);
    m_solution = nullptr;
}
