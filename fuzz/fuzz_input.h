#pragma once
// Decoding helpers shared by the fuzz targets: the fuzz input is read front to back as a sequence
// of small choices, so that a mutation of one byte changes one choice and the seeds stay readable.
// An exhausted input reads as zeros.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace ve::fuzz {

// A broken invariant: print it and abort, which libFuzzer reports as a crash with the input.
[[noreturn]] inline void fail(const char* file, int line, const char* what) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

#define VE_FUZZ_CHECK(condition)                                            \
    do {                                                                    \
        if (!(condition)) ::ve::fuzz::fail(__FILE__, __LINE__, #condition); \
    } while (0)

class FuzzInput {
  public:
    FuzzInput(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return position_ >= size_; }
    std::size_t remaining() const { return size_ - position_; }

    uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }

    template <class T>
    T integral() {
        T value{};
        uint8_t bytes[sizeof(T)] = {};
        for (auto& b : bytes) b = byte();
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }

    // A value in [0, count), from one byte (count <= 256).
    unsigned choice(unsigned count) { return count == 0 ? 0 : byte() % count; }
    bool flag() { return (byte() & 1) != 0; }

    // A float as a caller might pass it: the values that break arithmetic (NaN, infinities,
    // denormals, the float range's edges), usual settings, or any bit pattern.
    float anyFloat() {
        constexpr float kSpecial[] = {
            std::numeric_limits<float>::quiet_NaN(),
            -std::numeric_limits<float>::quiet_NaN(),
            std::numeric_limits<float>::signaling_NaN(),
            std::numeric_limits<float>::infinity(),
            -std::numeric_limits<float>::infinity(),
            std::numeric_limits<float>::denorm_min(),
            -std::numeric_limits<float>::denorm_min(),
            1e-40f,
            std::numeric_limits<float>::max(),
            -std::numeric_limits<float>::max(),
            1e30f,
            -1e30f,
            0.0f,
            -0.0f,
            1000.0f,
            -1000.0f,
        };
        switch (choice(4)) {
            case 0:
                return kSpecial[choice(sizeof(kSpecial) / sizeof(kSpecial[0]))];
            case 1:
                return static_cast<float>(static_cast<int8_t>(byte())) * 0.5f;  // -64 .. +63.5 dB
            case 2:
                return static_cast<float>(static_cast<int8_t>(byte()));  // -128 .. +127
            default: {
                return std::bit_cast<float>(integral<uint32_t>());
            }
        }
    }

    // A block length as hosts use them: empty, one frame, odd, the engines' block size and its
    // neighbours, large, or anything up to `limit`.
    uint32_t frames(uint32_t limit) {
        constexpr uint32_t kUsual[] = {0, 1, 2, 3, 7, 64, 441, 1023, 1024, 1025, 2048, 4095, 8192};
        uint32_t n = 0;
        switch (choice(3)) {
            case 0:
                n = kUsual[choice(sizeof(kUsual) / sizeof(kUsual[0]))];
                break;
            case 1:
                n = byte();
                break;
            default:
                n = integral<uint16_t>() % 8193u;
                break;
        }
        return n < limit ? n : limit;
    }

  private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// A small, fast generator for test signals (xorshift32); never zero-seeded.
class Noise {
  public:
    explicit Noise(uint32_t seed) : state_(seed != 0 ? seed : 0x9E3779B9u) {}
    uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

  private:
    uint32_t state_;
};

}  // namespace ve::fuzz
