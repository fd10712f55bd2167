#pragma once
// Symmetric positive-definite Toeplitz systems, as they come out of least-squares filter design.

namespace ve32 {

constexpr int kMaxToeplitzOrder = 256;

// Solves T x = b where T[i][j] = t[|i - j|], size n (at most kMaxToeplitzOrder), by Levinson's
// recursion in O(n^2) operations and O(n) memory. False when T is not positive definite (to
// working precision) or n is out of range. Never allocates.
bool solveSymmetricToeplitz(const double* t, const double* b, int n, double* x);

}  // namespace ve32
