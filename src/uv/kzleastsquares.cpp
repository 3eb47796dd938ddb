/*
 * Collects a least-squares problem row by row and solves its normal equations for the variables
 * that are not locked. Setters and rows fill Data until endSystem assembles it; from then on the
 * split into free and locked variables and both matrices stay fixed, and only the variables'
 * values can change. A solve turns the current locked values into a right-hand side, takes its
 * result from the stored solution, the kept factorisation or BiCGSTAB, and writes it over the
 * values the caller set. One solve's result is therefore the next one's starting guess.
 * beginSystem starts over by replacing Data.
 */
#include "uv/kzleastsquares.h"

#include <Eigen/IterativeLinearSolvers>
#include <Eigen/Sparse>
#include <Eigen/SparseCholesky>

#include <cmath>
#include <vector>

using KZLsqMatrix = Eigen::SparseMatrix<double>;
using KZLsqVector = Eigen::VectorXd;

struct KZLeastSquares::Data
{
    Backend backend = Direct;
    std::vector<double> values;
    std::vector<char> locked;
    // Column of each variable in the free part (locked: in the locked part).
    std::vector<int> column;
    std::vector<int> freeVariables;
    std::vector<int> lockedVariables;
    // Coefficients as (row, variable, value), rows numbered from 0.
    std::vector<Eigen::Triplet<double>> entries;
    int rows = 0;
    bool rowOpen = false;
    bool assembled = false;

    KZLsqMatrix normal;     // free-by-free part of the normal equations
    KZLsqMatrix coupling;   // free-by-locked part
    Eigen::SimplicialLDLT<KZLsqMatrix> factor;
    bool factored = false;
    bool factorFailed = false;

    // The locked values and the solution of the last direct solve: the same locked values give
    // the same solution without a new back substitution.
    std::vector<double> lastLocked;
    KZLsqVector lastSolution;

    bool fellBack = false;
    int iterations = 0;
    double residual = 0.0;

    // Splits the columns of the coefficients into a free part F and a locked part L and forms F'F
    // and F'L. Lock flags 0, 1, 0, 1 give columns 0, 0, 1, 1: variables 0 and 2 are free, 1 and 3
    // locked.
    void assemble()
    {
        const int count = int(values.size());
        column.assign(count, -1);
        freeVariables.clear();
        lockedVariables.clear();
        for (int i = 0; i < count; ++i) {
            if (locked[i]) {
                column[i] = int(lockedVariables.size());
                lockedVariables.push_back(i);
            } else {
                column[i] = int(freeVariables.size());
                freeVariables.push_back(i);
            }
        }
        std::vector<Eigen::Triplet<double>> freeEntries, lockedEntries;
        freeEntries.reserve(entries.size());
        for (const Eigen::Triplet<double> &t : entries) {
            if (locked[t.col()])
                lockedEntries.emplace_back(t.row(), column[t.col()], t.value());
            else
                freeEntries.emplace_back(t.row(), column[t.col()], t.value());
        }
        // The split lists now hold every coefficient, so this memory is released before the matrix
        // products are built.
        entries.clear();
        entries.shrink_to_fit();
        KZLsqMatrix freePart(rows, int(freeVariables.size()));
        freePart.setFromTriplets(freeEntries.begin(), freeEntries.end());
        KZLsqMatrix lockedPart(rows, int(lockedVariables.size()));
        lockedPart.setFromTriplets(lockedEntries.begin(), lockedEntries.end());
        const KZLsqMatrix freeTransposed = freePart.transpose();
        normal = freeTransposed * freePart;
        coupling = freeTransposed * lockedPart;
        assembled = true;
    }

    // Factorises at most once per system: normal no longer changes after assemble, so a failed
    // attempt would fail again, and factorFailed keeps later solves from repeating it.
    void factorise()
    {
        if (backend != Direct || factored || factorFailed || freeVariables.empty())
            return;
        factor.compute(normal);
        factored = factor.info() == Eigen::Success;
        factorFailed = !factored;
    }

    // The sum of squares of Fx + Ll is smallest where F'F x = -F'L l. The locked values l are read
    // afresh on each call, which is how a moved pin reaches the solve.
    KZLsqVector rightHandSide() const
    {
        KZLsqVector lockedValues(int(lockedVariables.size()));
        for (int i = 0; i < int(lockedVariables.size()); ++i)
            lockedValues[i] = values[lockedVariables[i]];
        if (lockedVariables.empty())
            return KZLsqVector::Zero(int(freeVariables.size()));
        return -(coupling * lockedValues);
    }

    bool iterate(const KZLsqVector &rhs, KZLsqVector &x)
    {
        Eigen::BiCGSTAB<KZLsqMatrix, Eigen::IdentityPreconditioner> solver;
        solver.setMaxIterations(100);
        solver.setTolerance(1e-6);
        solver.compute(normal);
        // The guess is what the free variables hold now: the caller's values or the previous
        // solve's result.
        KZLsqVector guess(int(freeVariables.size()));
        for (int i = 0; i < int(freeVariables.size()); ++i)
            guess[i] = values[freeVariables[i]];
        x = solver.solveWithGuess(rhs, guess);
        iterations = int(solver.iterations());
        residual = solver.error();
        return true;
    }
};

KZLeastSquares::KZLeastSquares(Backend backend)
    : d(std::make_unique<Data>())
{
    d->backend = backend;
}

KZLeastSquares::~KZLeastSquares() = default;

KZLeastSquares::Backend KZLeastSquares::backend() const
{
    return d->backend;
}

void KZLeastSquares::beginSystem(int count)
{
    // The backend is the one setting that outlives the old Data.
    const Backend backend = d->backend;
    d = std::make_unique<Data>();
    d->backend = backend;
    count = count > 0 ? count : 0;
    d->values.assign(count, 0.0);
    d->locked.assign(count, 0);
}

void KZLeastSquares::setVariable(int index, double value)
{
    if (index >= 0 && index < int(d->values.size()))
        d->values[index] = value;
}

void KZLeastSquares::lockVariable(int index)
{
    // Locking changes the system's shape: only before it is assembled.
    if (!d->assembled && index >= 0 && index < int(d->locked.size()))
        d->locked[index] = 1;
}

void KZLeastSquares::beginRow()
{
    // The row number moves only in endRow, so a second beginRow without it goes on with the same
    // row.
    d->rowOpen = true;
}

void KZLeastSquares::coefficient(int index, double value)
{
    if (d->rowOpen && !d->assembled && index >= 0 && index < int(d->values.size()))
        d->entries.emplace_back(d->rows, index, value);
}

void KZLeastSquares::endRow()
{
    if (d->rowOpen && !d->assembled)
        ++d->rows;
    d->rowOpen = false;
}

void KZLeastSquares::endSystem()
{
    if (!d->assembled)
        d->assemble();
}

void KZLeastSquares::prepare()
{
    endSystem();
    d->factorise();
}

bool KZLeastSquares::solve()
{
    endSystem();
    d->fellBack = false;
    d->iterations = 0;
    d->residual = 0.0;
    if (d->freeVariables.empty())
        return false;
    KZLsqVector x;
    bool direct = d->backend == Direct;
    if (direct)
        d->factorise();
    std::vector<double> lockedValues;
    lockedValues.reserve(d->lockedVariables.size());
    for (int v : d->lockedVariables)
        lockedValues.push_back(d->values[v]);
    // With both matrices fixed, a direct solution depends on the locked values alone, so exact
    // equality is enough to reuse it. Values set for free variables have no influence here; they
    // matter only as the iterative guess.
    if (direct && d->factored && d->lastSolution.size() > 0 && lockedValues == d->lastLocked) {
        x = d->lastSolution;
    } else if (direct && d->factored) {
        x = d->factor.solve(d->rightHandSide());
        if (d->factor.info() != Eigen::Success)
            direct = false;
        d->lastLocked = lockedValues;
        // An empty vector means that nothing is stored, so a failed solve is never reused.
        d->lastSolution = direct ? x : KZLsqVector();
    } else {
        direct = false;
    }
    if (!direct) {
        // For the iterative backend this path is the normal one and does not count as a fallback.
        d->fellBack = d->backend == Direct;
        d->iterate(d->rightHandSide(), x);
    }
    // The whole result is checked before the first write, so a bad entry late in x cannot leave
    // values half updated.
    for (int i = 0; i < x.size(); ++i) {
        if (!std::isfinite(x[i]))
            return false;
    }
    for (int i = 0; i < int(d->freeVariables.size()); ++i)
        d->values[d->freeVariables[i]] = x[i];
    return true;
}

double KZLeastSquares::variable(int index) const
{
    return index >= 0 && index < int(d->values.size()) ? d->values[index] : 0.0;
}

int KZLeastSquares::variableCount() const
{
    return int(d->values.size());
}

int KZLeastSquares::freeCount() const
{
    if (d->assembled)
        return int(d->freeVariables.size());
    // freeVariables is filled by assemble, so before that the lock flags are counted instead.
    int count = 0;
    for (char l : d->locked)
        count += l ? 0 : 1;
    return count;
}

bool KZLeastSquares::fellBack() const
{
    return d->fellBack;
}

int KZLeastSquares::iterations() const
{
    return d->iterations;
}

double KZLeastSquares::residual() const
{
    return d->residual;
}
