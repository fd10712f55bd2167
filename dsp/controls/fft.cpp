#include "dsp/controls/fft.h"

#include <cmath>
#include <new>
#include <utility>

namespace ve::controls {
namespace {

constexpr double kPi = 3.141592653589793;

}  // namespace

bool Fft::open(std::size_t size) {
    if (size < 2 || (size & (size - 1)) != 0) return false;
    try {
        twiddles_.resize(size / 2);
        reversed_.resize(size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    size_ = size;
    for (std::size_t k = 0; k < size / 2; ++k) {
        twiddles_[k] = std::polar(1.0, -2.0 * kPi * double(k) / double(size));
    }
    std::size_t bits = 0;
    while ((std::size_t(1) << bits) < size) ++bits;
    for (std::size_t i = 0; i < size; ++i) {
        std::size_t r = 0;
        for (std::size_t b = 0; b < bits; ++b) r |= ((i >> b) & 1u) << (bits - 1 - b);
        reversed_[i] = r;
    }
    return true;
}

void Fft::forward(std::complex<double>* data) const {
    for (std::size_t i = 0; i < size_; ++i) {
        if (i < reversed_[i]) std::swap(data[i], data[reversed_[i]]);
    }
    for (std::size_t half = 1; half < size_; half *= 2) {
        const std::size_t stride = size_ / (2 * half);
        for (std::size_t start = 0; start < size_; start += 2 * half) {
            for (std::size_t k = 0; k < half; ++k) {
                const std::complex<double> t = twiddles_[k * stride] * data[start + k + half];
                data[start + k + half] = data[start + k] - t;
                data[start + k] += t;
            }
        }
    }
}

}  // namespace ve::controls
