// The small numerical solvers behind the derived filters, checked against problems whose answers
// are known by construction.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "dsp/design/least_squares.h"
#include "dsp/design/polynomial_roots.h"
#include "dsp/design/toeplitz_solve.h"

namespace ve32 {
namespace {

using Complex = std::complex<double>;

// Coefficients (lowest power first) of the monic polynomial with the given roots.
std::vector<double> fromRoots(const std::vector<Complex>& roots) {
    // This multiplies out (z - r) one root at a time. Each step shifts the coefficients up one
    // power and subtracts r times the old ones. For example, the root 2 turns {1} into {-2, 1},
    // which is z - 2.
    std::vector<Complex> c{1.0};
    for (Complex r : roots) {
        std::vector<Complex> next(c.size() + 1, 0.0);
        for (size_t i = 0; i < c.size(); ++i) {
            next[i + 1] += c[i];
            next[i] -= r * c[i];
        }
        c = next;
    }
    // Only the real parts are kept. Each case below lists every complex root together with its
    // conjugate, so the imaginary parts cancel up to rounding.
    std::vector<double> real;
    for (Complex v : c) real.push_back(v.real());
    return real;
}

TEST(PolynomialRoots, FindsKnownRootsAsConjugatePairs) {
    const std::vector<std::vector<Complex>> cases = {
        {{2.0, 0.0}},
        {{0.5, 0.3}, {0.5, -0.3}},
        {{-0.9, 0.0}, {0.2, 0.0}, {0.1, 0.95}, {0.1, -0.95}},
        // a double real root and a double conjugate pair: the hard case for the iteration
        {{0.7, 0.0}, {0.7, 0.0}, {-0.3, 0.4}, {-0.3, -0.4}, {-0.3, 0.4}, {-0.3, -0.4}},
        {{3.0, 1.0},
         {3.0, -1.0},
         {-5.0, 0.0},
         {0.01, 0.0},
         {1.0, 2.0},
         {1.0, -2.0},
         {-1.0, 0.0},
         {0.6, 0.0}},
    };
    for (const auto& expected : cases) {
        const std::vector<double> c = fromRoots(expected);
        const int degree = static_cast<int>(expected.size());
        Complex roots[kMaxRootDegree];
        ASSERT_TRUE(realPolynomialRoots(c.data(), degree, roots)) << degree;
        for (int i = 0; i < degree; ++i) {
            // A root with a nonzero imaginary part must be followed at once by its exact
            // conjugate, and the pair is stepped over as one unit.
            if (roots[i].imag() != 0.0) {
                ASSERT_LT(i + 1, degree);
                EXPECT_EQ(roots[i + 1], std::conj(roots[i]));
                ++i;
            }
        }
        // Each expected root needs some found root within 1e-6. A repeated root can match the same
        // found root twice, so this checks coverage and not multiplicity.
        for (Complex want : expected) {
            double nearest = 1e9;
            for (int i = 0; i < degree; ++i) nearest = std::min(nearest, std::abs(roots[i] - want));
            EXPECT_LT(nearest, 1e-6) << "root " << want << " of degree " << degree;
        }
    }
}

TEST(PolynomialRoots, RefusesDegenerateInput) {
    const double c[] = {1.0, 2.0, 0.0};
    Complex roots[kMaxRootDegree];
    // With degree 2, c[2] is the leading coefficient, and it is 0 here.
    EXPECT_FALSE(realPolynomialRoots(c, 2, roots));  // leading coefficient 0
    EXPECT_FALSE(realPolynomialRoots(c, 0, roots));
    // Degree 9 is refused even though its leading coefficient is 1.
    const double nine[10] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_FALSE(realPolynomialRoots(nine, 9, roots));
    const double bad[] = {std::nan(""), 1.0};
    EXPECT_FALSE(realPolynomialRoots(bad, 1, roots));
}

TEST(SymmetricToeplitz, MatchesEliminationOnRandomSystems) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (int n : {1, 2, 17, 89, 256}) {
        // Positive definite: an autocorrelation sequence plus a ridge.
        std::vector<double> signal(n + 8);
        for (double& v : signal) v = uniform(random);
        // t[k] is the lag-k autocorrelation of a random signal of length n + 8, which makes the
        // Toeplitz matrix positive semidefinite. Adding 0.1 to t[0] raises every eigenvalue by
        // 0.1, which makes it definite.
        std::vector<double> t(n, 0.0);
        for (int k = 0; k < n; ++k) {
            for (size_t i = k; i < signal.size(); ++i) t[k] += signal[i] * signal[i - k];
        }
        t[0] += 0.1;
        std::vector<double> expected(n);
        for (double& v : expected) v = uniform(random);
        // b is T times expected, with T[i][j] = t[|i - j|], so an exact solve must give expected
        // back.
        std::vector<double> b(n, 0.0);
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) b[i] += t[std::abs(i - j)] * expected[j];
        }
        std::vector<double> x(n);
        ASSERT_TRUE(solveSymmetricToeplitz(t.data(), b.data(), n, x.data())) << n;
        for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], expected[i], 1e-7) << n << " at " << i;
    }
    // The values {1, 1} give the matrix [[1, 1], [1, 1]], whose determinant is 0.
    const double singular[] = {1.0, 1.0};
    const double b[] = {1.0, 2.0};
    double x[2];
    EXPECT_FALSE(solveSymmetricToeplitz(singular, b, 2, x));
    EXPECT_FALSE(solveSymmetricToeplitz(singular, b, 0, x));
}

TEST(RowLeastSquares, RecoversAPolynomialFromNoisyRows) {
    // y = 1 - 2u + 0.5u^3 sampled at 50 points with +-1e-3 alternating noise: the fit must land
    // within the noise's reach, and exactly on exact data.
    for (double noise : {0.0, 1e-3}) {
        // The fit is built for the four columns of each row, which are the powers u^0 to u^3.
        RowLeastSquares<9> fit(4);
        for (int i = 0; i < 50; ++i) {
            // u runs evenly from -1 to 1 in 49 steps of 2/49.
            const double u = -1.0 + 2.0 * i / 49.0;
            const double row[4] = {1.0, u, u * u, u * u * u};
            // The noise alternates in sign: even i gets -noise and odd i gets +noise.
            fit.addRow(row, 1.0 - 2.0 * u + 0.5 * u * u * u + (i % 2 ? noise : -noise));
        }
        double x[4];
        ASSERT_TRUE(fit.solve(x));
        const double expected[4] = {1.0, -2.0, 0.0, 0.5};
        // The tolerance is ten times the noise, plus 1e-12 so that exact data still allows
        // rounding error.
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(x[i], expected[i], noise * 10 + 1e-12);
    }
    // A single row cannot fix three unknowns, so solve must refuse.
    RowLeastSquares<9> underdetermined(3);
    const double row[3] = {1.0, 1.0, 1.0};
    underdetermined.addRow(row, 1.0);
    double x[3];
    EXPECT_FALSE(underdetermined.solve(x));
}

}  // namespace
}  // namespace ve32
