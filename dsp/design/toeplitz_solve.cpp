#include "dsp/design/toeplitz_solve.h"

#include <cmath>

namespace ve32 {

bool solveSymmetricToeplitz(const double* t, const double* b, int n, double* x) {
    if (n < 1 || n > kMaxToeplitzOrder || !(t[0] > 0.0)) return false;
    // f holds the forward vector of the leading k x k block (T_k f = e_0 scaled by `error`); by
    // symmetry the backward vector is f reversed. x is extended one order at a time.
    double f[kMaxToeplitzOrder];
    double next[kMaxToeplitzOrder];
    f[0] = 1.0;
    double error = t[0];
    x[0] = b[0] / t[0];
    for (int k = 1; k < n; ++k) {
        double reflection = 0.0;
        for (int i = 0; i < k; ++i) reflection += f[i] * t[k - i];
        const double gamma = -reflection / error;
        for (int i = 0; i <= k; ++i) {
            const double forward = i < k ? f[i] : 0.0;
            const double backward = i > 0 ? f[k - i] : 0.0;
            next[i] = forward + gamma * backward;
        }
        error *= 1.0 - gamma * gamma;
        if (!(error > 1e-14 * t[0])) return false;
        for (int i = 0; i <= k; ++i) f[i] = next[i];
        // The new row's residual of the current solution, corrected along the backward vector.
        double residual = b[k];
        for (int i = 0; i < k; ++i) residual -= t[k - i] * x[i];
        const double scale = residual / error;
        x[k] = 0.0;
        for (int i = 0; i <= k; ++i) x[i] += scale * f[k - i];
    }
    return true;
}

}  // namespace ve32
