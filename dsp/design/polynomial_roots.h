#pragma once
// Roots of a small real polynomial, for turning fitted filter polynomials into sections.

#include <complex>

namespace ve32 {

constexpr int kMaxRootDegree = 8;

// Finds the roots of c[0] + c[1] x + ... + c[degree] x^degree (c[degree] != 0, degree at most
// kMaxRootDegree) and writes them to roots[0 .. degree). Complex roots come out as exact conjugate
// pairs (the second of each pair right after the first) and real roots with a zero imaginary part,
// so that sections built from them have real coefficients. Returns false when the roots come out
// non-finite or not conjugate-closed, or the arguments are out of range. Never allocates.
bool realPolynomialRoots(const double* c, int degree, std::complex<double>* roots);

}  // namespace ve32
