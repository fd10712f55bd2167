#pragma once
// A channel's input history: a ring of float samples long enough for the largest delay asked for
// at creation plus one block, so that any delay up to that maximum is a read position and never
// an allocation.

#include <cstddef>
#include <cstdint>

namespace ve {

class StereoHistory;

class DelayLine {
  public:
    DelayLine() = default;
    ~DelayLine();
    DelayLine(const DelayLine&) = delete;
    DelayLine& operator=(const DelayLine&) = delete;

    // Room for delays up to maxDelay with blocks of up to maxBlock samples; false when the memory
    // cannot be obtained (the line is then unusable and owns nothing).
    bool allocate(uint32_t maxDelay, uint32_t maxBlock);

    // Appends a block of at most maxBlock samples.
    void write(const float* samples, std::size_t n);
    // The last block written (n samples), delayed by `delay` <= maxDelay samples.
    void read(uint32_t delay, std::size_t n, float* out) const;
    // Silence everywhere.
    void clear();

  private:
    float* samples_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t next_ = 0;  // where the next sample goes
};

// The read position of one channel. A change of delay crossfades from the old position to the new
// one over the fade length; a change asked for during a fade is kept and starts when that fade
// ends, so the output never jumps.
class DelayTap {
  public:
    void setFadeLength(uint32_t samples) { fadeLength_ = fadePosition_ = samples; }
    // Jumps to `delay` at once (also ends any fade).
    void jumpTo(uint32_t delay);
    void moveTo(uint32_t delay);
    // Ends any fade at the newest delay asked for.
    void finish() { jumpTo(requested_); }

    bool fading() const { return fadeLength_ > 0 && fadePosition_ < fadeLength_; }
    // Samples until the running fade ends (0 when steady).
    uint32_t fadeRemaining() const { return fading() ? fadeLength_ - fadePosition_ : 0; }

    // The delayed block of n samples (n <= fadeRemaining() while fading) from `line`, with `extra`
    // more samples of delay, as double. `scratch` holds 2n floats.
    void read(const DelayLine& line, uint32_t extra, std::size_t n, double* out,
              float* scratch) const;
    // The same for one channel of a stereo history: the delayed block as every other double from
    // the returned pointer. While steady that is the history itself; during a fade the mix is
    // written to scratch[2i + channel] (2n doubles, shared by both channels).
    const double* readPairs(const StereoHistory& history, uint32_t extra, std::size_t n,
                            int channel, double* scratch) const;
    // Moves the fade on by n samples once every read of the block is done.
    void advance(std::size_t n);

    uint32_t current() const { return from_; }

  private:
    uint32_t from_ = 0;       // the delay being left (the only one when steady)
    uint32_t to_ = 0;         // the delay being faded to
    uint32_t requested_ = 0;  // the newest delay asked for
    uint32_t fadeLength_ = 0;
    uint32_t fadePosition_ = 0;
};

}  // namespace ve
