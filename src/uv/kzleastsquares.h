#pragma once

#include <memory>

// A sparse linear least-squares system: minimise the sum of squared rows over the free variables,
// the locked ones held at the values set for them. Used in this order: beginSystem, setVariable
// and lockVariable, rows (beginRow, coefficient, endRow), endSystem, solve, variable. The right-hand
// side of every row is zero.
//
// The direct backend solves the normal equations over the free variables (locked columns move to
// the right-hand side, coefficients of one variable in one row add up) with a sparse Cholesky
// factorisation, made on the first solve and kept: a later solve after new values for the locked
// variables only rebuilds the right-hand side. When the factorisation fails (a variable no row
// touches, a singular system) the solve falls back to the iterative backend. The iterative backend
// runs BiCGSTAB on the same normal equations without preconditioner, at most 100 iterations,
// relative tolerance 1e-6, starting from the values set.
class KZLeastSquares
{
public:
    enum Backend { Direct, Iterative };

    explicit KZLeastSquares(Backend backend = Direct);
    ~KZLeastSquares();
    KZLeastSquares(const KZLeastSquares &) = delete;
    KZLeastSquares &operator=(const KZLeastSquares &) = delete;

    Backend backend() const;

    // A new system of count variables, all free and 0; drops the rows and any factorisation.
    void beginSystem(int count);
    // Out-of-range indices are ignored. setVariable may be called again after endSystem: the next
    // solve takes locked values from it and the iterative backend starts from it.
    void setVariable(int index, double value);
    void lockVariable(int index);
    void beginRow();
    void coefficient(int index, double value);
    void endRow();
    void endSystem();

    // Assembles the system and, for the direct backend, factorises it now rather than at the
    // first solve.
    void prepare();
    // Solves for the free variables. False, with every variable left as it was, when the system
    // has no free variable or the result holds a non-finite number.
    bool solve();
    double variable(int index) const;

    int variableCount() const;
    int freeCount() const;
    // Whether the last solve ran iteratively because the factorisation failed.
    bool fellBack() const;
    // Iterations and relative residual of the last iterative solve (0 after a direct one).
    int iterations() const;
    double residual() const;

private:
    struct Data;
    std::unique_ptr<Data> d;
};
