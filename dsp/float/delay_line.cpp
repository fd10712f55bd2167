/*
 * Keeps each channel's input history as a ring of floats and reads delayed blocks from it,
 * crossfading between two read positions when the delay changes. A block is written first, then
 * each tap reads it (delay 0 gives the block just written), then advance() moves the tap's fade
 * on.
 */
#include "dsp/float/delay_line.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "dsp/float/stereo_history.h"

namespace ve {

DelayLine::~DelayLine() {
    delete[] samples_;
}

// The new buffer is obtained before the old one is released, so on failure this returns false with
// samples_ and capacity_ as they were.
bool DelayLine::allocate(uint32_t maxDelay, uint32_t maxBlock) {
    const std::size_t capacity = std::size_t(maxDelay) + maxBlock;
    float* samples = new (std::nothrow) float[capacity];
    if (samples == nullptr) return false;
    delete[] samples_;
    samples_ = samples;
    capacity_ = capacity;
    clear();
    return true;
}

void DelayLine::clear() {
    std::fill(samples_, samples_ + capacity_, 0.0f);
    next_ = 0;
}

void DelayLine::write(const float* samples, std::size_t n) {
    // The block is split at the end of the ring, so n must not exceed capacity_. With capacity 10,
    // next_ 8 and n 5: two samples go to 8..9, three to 0..2, and next_ becomes 3.
    const std::size_t first = std::min(n, capacity_ - next_);
    std::memcpy(samples_ + next_, samples, first * sizeof(float));
    std::memcpy(samples_, samples + first, (n - first) * sizeof(float));
    next_ = (next_ + n) % capacity_;
}

void DelayLine::read(uint32_t delay, std::size_t n, float* out) const {
    // The block starts n + delay samples before the write position.
    const std::size_t back = n + delay;
    // With capacity 10, next_ 3, n 4 and delay 2: back is 6, start is 7, and the samples come from
    // 7, 8, 9 and then 0. back must not exceed capacity_.
    const std::size_t start = next_ >= back ? next_ - back : next_ + capacity_ - back;
    const std::size_t first = std::min(n, capacity_ - start);
    std::memcpy(out, samples_ + start, first * sizeof(float));
    std::memcpy(out + first, samples_, (n - first) * sizeof(float));
}

void DelayTap::jumpTo(uint32_t delay) {
    from_ = to_ = requested_ = delay;
    // Setting the position to the length makes fading() false.
    fadePosition_ = fadeLength_;
}

void DelayTap::moveTo(uint32_t delay) {
    requested_ = delay;
    if (fadeLength_ == 0) {
        jumpTo(delay);
    } else if (!fading() && delay != from_) {
        to_ = delay;
        fadePosition_ = 0;
    }
}

void DelayTap::read(const DelayLine& line, uint32_t extra, std::size_t n, double* out,
                    float* scratch) const {
    float* older = scratch;
    line.read(from_ + extra, n, older);
    if (!fading()) {
        for (std::size_t i = 0; i < n; ++i) out[i] = older[i];
        return;
    }
    float* newer = scratch + n;
    line.read(to_ + extra, n, newer);
    // Sample k of the fade (k = 1 .. N) takes k / N of the new position.
    const double length = double(fadeLength_);
    for (std::size_t i = 0; i < n; ++i) {
        // With fadePosition_ 0, length 4 and n 2, the weights are 0.25 and 0.5.
        const double w = double(fadePosition_ + 1 + i) / length;
        out[i] = (1.0 - w) * double(older[i]) + w * double(newer[i]);
    }
}

const double* DelayTap::readPairs(const StereoHistory& history, uint32_t extra, std::size_t n,
                                  int channel, double* scratch) const {
    const double* older = history.frames(from_ + extra, n) + channel;
    if (!fading()) return older;
    const double* newer = history.frames(to_ + extra, n) + channel;
    // The same weights and arithmetic as read().
    const double length = double(fadeLength_);
    double* out = scratch + channel;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = double(fadePosition_ + 1 + i) / length;
        out[2 * i] = (1.0 - w) * older[2 * i] + w * newer[2 * i];
    }
    return out;
}

void DelayTap::advance(std::size_t n) {
    if (!fading()) return;
    fadePosition_ += uint32_t(n);
    if (fadePosition_ < fadeLength_) return;
    // At the end of a fade the target becomes the only position, and a delay asked for meanwhile
    // starts the next fade at once.
    from_ = to_;
    if (requested_ != from_) {
        to_ = requested_;
        fadePosition_ = 0;
    }
}

}  // namespace ve
