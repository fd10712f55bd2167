/*
 * Keeps a ring of interleaved [left, right] doubles whose first maxBlock frames are also copied
 * past its end. allocate must run before write or frames. write lays each block down in up to two
 * pieces and refreshes that copy. frames then turns a delay into a pointer into the same buffer.
 */
#include "dsp/float/stereo_history.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace ve {

StereoHistory::~StereoHistory() {
    delete[] pairs_;
}

bool StereoHistory::allocate(uint32_t maxDelay, uint32_t maxBlock) {
    const std::size_t capacity = std::size_t(maxDelay) + maxBlock;
    // Example: maxDelay 100 and maxBlock 64 give capacity 164, and 2 × (164 + 64) = 456 doubles.
    double* pairs = new (std::nothrow) double[2 * (capacity + maxBlock)];
    if (pairs == nullptr) return false;
    delete[] pairs_;
    pairs_ = pairs;
    capacity_ = capacity;
    mirrored_ = maxBlock;
    clear();
    return true;
}

void StereoHistory::clear() {
    std::fill(pairs_, pairs_ + 2 * (capacity_ + mirrored_), 0.0);
    next_ = 0;
}

// Copies the frames [first, first + count) that fall in the mirrored start to past the end.
void StereoHistory::mirror(std::size_t first, std::size_t count) {
    if (first >= mirrored_) return;
    const std::size_t end = std::min(first + count, mirrored_);
    std::memcpy(pairs_ + 2 * (capacity_ + first), pairs_ + 2 * first,
                2 * (end - first) * sizeof(double));
}

void StereoHistory::write(const float* left, const float* right, std::size_t n,
                          const FloatKernels& kernels) {
    // With capacity 164, next 150 and n 64, frames 150..163 and 0..49 are written. Frames 0..49
    // are then copied to 164..213, and next becomes 50.
    const std::size_t first = std::min(n, capacity_ - next_);
    kernels.interleaveFinite(left, right, pairs_ + 2 * next_, first);
    kernels.interleaveFinite(left + first, right + first, pairs_, n - first);
    mirror(next_, first);
    mirror(0, n - first);
    next_ = (next_ + n) % capacity_;
}

const double* StereoHistory::frames(uint32_t delay, std::size_t n) const {
    // The block starts n + delay frames before the write position.
    const std::size_t back = n + delay;
    const std::size_t start = next_ >= back ? next_ - back : next_ + capacity_ - back;
    return pairs_ + 2 * start;
}

}  // namespace ve
