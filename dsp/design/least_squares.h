#pragma once
// Small dense least-squares problems solved one row at a time, without storing the rows: each row
// is rotated into an upper-triangular factor (Givens rotations), which keeps the accuracy of a QR
// solution (no normal equations, whose condition number is the square of the problem's) in
// memory of the size of the unknowns. Never allocates.

#include <cmath>

namespace ve32 {

template <int kMaxUnknowns>
class RowLeastSquares {
  public:
    explicit RowLeastSquares(int unknowns) : unknowns_(unknowns) {}

    // Adds the equation row . x = rhs (row has `unknowns` entries).
    void addRow(const double* row, double rhs) {
        double work[kMaxUnknowns];
        for (int i = 0; i < unknowns_; ++i) work[i] = row[i];
        for (int k = 0; k < unknowns_; ++k) {
            if (work[k] == 0.0) continue;
            const double radius = std::sqrt(r_[k][k] * r_[k][k] + work[k] * work[k]);
            const double c = r_[k][k] / radius;
            const double s = work[k] / radius;
            for (int j = k; j < unknowns_; ++j) {
                const double upper = r_[k][j];
                r_[k][j] = c * upper + s * work[j];
                work[j] = c * work[j] - s * upper;
            }
            const double upper = rhs_[k];
            rhs_[k] = c * upper + s * rhs;
            rhs = c * rhs - s * upper;
        }
    }

    // Writes the solution; false when the rows added so far do not determine it.
    bool solve(double* x) const {
        double largest = 0.0;
        for (int k = 0; k < unknowns_; ++k) largest = std::fmax(largest, std::fabs(r_[k][k]));
        for (int k = unknowns_ - 1; k >= 0; --k) {
            if (!(std::fabs(r_[k][k]) > 1e-13 * largest)) return false;
            double sum = rhs_[k];
            for (int j = k + 1; j < unknowns_; ++j) sum -= r_[k][j] * x[j];
            x[k] = sum / r_[k][k];
        }
        return true;
    }

  private:
    int unknowns_;
    double r_[kMaxUnknowns][kMaxUnknowns] = {};
    double rhs_[kMaxUnknowns] = {};
};

}  // namespace ve32
