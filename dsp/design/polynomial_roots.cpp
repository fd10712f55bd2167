#include "dsp/design/polynomial_roots.h"

#include <algorithm>
#include <cmath>

namespace ve32 {
namespace {

using Complex = std::complex<double>;

// p(x) and p'(x) of the monic polynomial with coefficients m[0 .. degree) (m[degree] = 1).
void evaluate(const double* m, int degree, Complex x, Complex* p, Complex* dp) {
    Complex value = 1.0;
    Complex slope = 0.0;
    for (int i = degree - 1; i >= 0; --i) {
        slope = slope * x + value;
        value = value * x + m[i];
    }
    *p = value;
    *dp = slope;
}

// Makes the set closed under conjugation: roots whose imaginary part is noise become real, and
// every other root is matched with its nearest conjugate, which then gets the exact mirror value.
bool pairConjugates(Complex* roots, int degree, double scale) {
    const double realTolerance = 1e-7 * scale;
    bool placed[kMaxRootDegree] = {};
    Complex ordered[kMaxRootDegree];
    int count = 0;
    for (int i = 0; i < degree; ++i) {
        if (placed[i]) continue;
        placed[i] = true;
        if (std::fabs(roots[i].imag()) <= realTolerance) {
            ordered[count++] = Complex(roots[i].real(), 0.0);
            continue;
        }
        int partner = -1;
        double best = 0.0;
        for (int j = 0; j < degree; ++j) {
            if (placed[j]) continue;
            const double distance = std::abs(roots[j] - std::conj(roots[i]));
            if (partner < 0 || distance < best) {
                partner = j;
                best = distance;
            }
        }
        if (partner < 0 || best > 1e-5 * scale) return false;
        placed[partner] = true;
        const Complex mean = 0.5 * (roots[i] + std::conj(roots[partner]));
        ordered[count++] = mean;
        ordered[count++] = std::conj(mean);
    }
    std::copy(ordered, ordered + degree, roots);
    return true;
}

}  // namespace

bool realPolynomialRoots(const double* c, int degree, Complex* roots) {
    if (degree < 1 || degree > kMaxRootDegree || c[degree] == 0.0) return false;
    double m[kMaxRootDegree];
    for (int i = 0; i < degree; ++i) {
        m[i] = c[i] / c[degree];
        if (!std::isfinite(m[i])) return false;
    }
    // All roots lie within the Cauchy bound; the starting points sit on a circle of that size,
    // turned off the real axis so that no two start as conjugates of each other.
    double bound = 0.0;
    for (int i = 0; i < degree; ++i) bound = std::max(bound, std::fabs(m[i]));
    bound += 1.0;
    for (int i = 0; i < degree; ++i) {
        roots[i] = std::polar(0.5 * bound, 0.4 + 6.283185307179586 * i / degree);
    }
    // Aberth-Ehrlich iteration: Newton steps corrected for the other roots, which converges for
    // all roots at once; a few dozen steps suffice for the degrees used here.
    // Multiple roots converge only linearly and to about half the precision; they are accepted
    // when the iteration stops, and the conjugate pairing below checks what came out.
    bool settled = false;
    for (int iteration = 0; iteration < 100 && !settled; ++iteration) {
        settled = true;
        for (int i = 0; i < degree; ++i) {
            Complex p;
            Complex dp;
            evaluate(m, degree, roots[i], &p, &dp);
            if (p == 0.0) continue;
            const Complex ratio = p / dp;
            Complex repulsion = 0.0;
            for (int j = 0; j < degree; ++j) {
                if (j != i) repulsion += 1.0 / (roots[i] - roots[j]);
            }
            const Complex step = ratio / (1.0 - ratio * repulsion);
            if (!std::isfinite(step.real()) || !std::isfinite(step.imag())) return false;
            roots[i] -= step;
            if (std::norm(step) > 1e-24 * (1.0 + std::norm(roots[i]))) settled = false;
        }
    }
    return pairConjugates(roots, degree, bound);
}

}  // namespace ve32
