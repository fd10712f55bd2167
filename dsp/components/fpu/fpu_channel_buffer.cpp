#include "dsp/components/fpu/fpu_channel_buffer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "dsp/components/allocation.h"
#include "dsp/components/fpu/fpu_array_routines.h"
#include "dsp/components/fpu/fpu_kernels.h"
#include "dsp/components/fpu/fpu_kernels_scalar.h"

namespace ve32 {

namespace {

// Output conversions: see fpu_scalar::roundToPcm16.
using fpu_scalar::roundToPcm16;

// The stereo 8-bit form adds half an 8-bit step (0x8080 = bias + 0x80) and so rounds to the
// nearest 8-bit level; limited to 16 bits first, the sum can only overflow at the top.
inline uint8_t toRoundedByte(float value) {
    const int32_t biased = (roundToPcm16(value) + 0x8080) >> 8;
    return static_cast<uint8_t>(biased > 255 ? 255 : biased);
}

// The mono 8-bit form adds only the bias (0x8000) and so truncates toward minus infinity.
inline uint8_t toTruncatedByte(float value) {
    return static_cast<uint8_t>((roundToPcm16(value) + 0x8000) >> 8);
}

// Every buffer an engine hands to this one comes from the same (floating-point) Backend.
inline FpuChannelBuffer& fpuBuffer(ChannelBuffer* buffer) {
    return *static_cast<FpuChannelBuffer*>(buffer);
}

}  // namespace

FpuChannelBuffer::FpuChannelBuffer(int32_t capacity)
    : storage(capacity >= 0 ? allocateArray<float>(static_cast<std::size_t>(capacity)) : nullptr) {}

FpuChannelBuffer::~FpuChannelBuffer() {
    delete[] storage;
}

void FpuChannelBuffer::setDelay(int32_t samples) {
    // A negative delay has no meaning; it would address storage before the array.
    delay = samples > 0 ? samples : 0;
    clearHistory();
}

template <class Source, class Pass>
void FpuChannelBuffer::mixInput(const Source* src, float gain, float gainStep, int32_t count,
                                int32_t offset, Pass pass) {
    if (offset < 0) {
        return;
    }
    zeroFillTo(offset);
    if (count <= 0) {
        return;
    }
    const float startGain = gain * inputScale;
    const float step = gainStep * inputScale;
    // Positions that already hold data in this block are added to, the rest stored; the store
    // pass restarts the four-sample grouping at its own first sample.
    const int32_t added = std::min(count, written - offset);
    float* block = storage + delay + offset;
    if (added > 0) {
        pass(block, src, added, startGain, step, true);
    }
    if (count > added) {
        const float tailGain =
            static_cast<float>(startGain + static_cast<double>(added) * static_cast<double>(step));
        pass(block + added, src + added, count - added, tailGain, step, false);
    }
    written = std::max(written, offset + count);
}

void FpuChannelBuffer::mix16(const int16_t* src, float gain, float gainStep, int32_t count,
                             int32_t offset) {
    mixInput(src, gain, gainStep, count, offset, fpuKernels().mixPass16);
}

void FpuChannelBuffer::mix8(const uint8_t* src, float gain, float gainStep, int32_t count,
                            int32_t offset) {
    mixInput(src, gain, gainStep, count, offset, fpuKernels().mixPass8);
}

// Adds the other buffer's valid samples where this buffer holds valid ones (history included) and
// copies them beyond, extending this buffer's written region to cover them.
void FpuChannelBuffer::mixOther(const FpuChannelBuffer& other, float gain, bool scaled,
                                int32_t count) {
    const int32_t thisEnd = std::min(count, delay + written);
    const int32_t otherEnd = std::min(count, other.delay + other.written);
    const int32_t common = std::min(thisEnd, otherEnd);
    if (scaled) {
        mixScaled(other.storage, storage, gain, common);
    } else {
        for (int32_t p = 0; p < common; ++p) {
            storage[p] = storage[p] + other.storage[p];
        }
    }
    if (otherEnd > common) {
        if (scaled) {
            storeScaled(other.storage + common, storage + common, gain, otherEnd - common);
        } else {
            std::memmove(storage + common, other.storage + common,
                         static_cast<std::size_t>(otherEnd - common) * sizeof(float));
        }
        written = otherEnd - delay;
    }
}

void FpuChannelBuffer::mixBuffer(ChannelBuffer* other, int32_t count) {
    mixOther(fpuBuffer(other), 1.0f, false, count);
}

void FpuChannelBuffer::mixBufferScaled(ChannelBuffer* other, float gain, int32_t count) {
    mixOther(fpuBuffer(other), gain, true, count);
}

void FpuChannelBuffer::scale(float gain, int32_t count) {
    scaleSamples(storage, gain, std::min(count, delay + written));
}

void FpuChannelBuffer::writeStereo16(ChannelBuffer* right, int16_t* dst, int32_t count) {
    FpuChannelBuffer& other = fpuBuffer(right);
    zeroFillTo(count);
    other.zeroFillTo(count);
    fpuKernels().writeStereo16(storage, other.storage, dst, count);
}

void FpuChannelBuffer::writeStereo8(ChannelBuffer* right, uint8_t* dst, int32_t count) {
    FpuChannelBuffer& other = fpuBuffer(right);
    zeroFillTo(count);
    other.zeroFillTo(count);
    const float* left = storage;
    const float* rightSamples = other.storage;
    for (int32_t i = 0; i < count; ++i) {
        dst[2 * i] = toRoundedByte(left[i]);
        dst[2 * i + 1] = toRoundedByte(rightSamples[i]);
    }
}

void FpuChannelBuffer::writeMono16(int16_t* dst, int32_t count) {
    zeroFillTo(count);
    for (int32_t i = 0; i < count; ++i) {
        dst[i] = static_cast<int16_t>(roundToPcm16(storage[i]));
    }
}

void FpuChannelBuffer::writeMono8(uint8_t* dst, int32_t count) {
    zeroFillTo(count);
    for (int32_t i = 0; i < count; ++i) {
        dst[i] = toTruncatedByte(storage[i]);
    }
}

void FpuChannelBuffer::advance(int32_t count) {
    if (delay != 0) {
        if (written == count) {
            // The new history is the last `delay` samples of storage[0 .. count + delay); the
            // ranges overlap when count < delay.
            std::memmove(storage, storage + count, static_cast<std::size_t>(delay) * sizeof(float));
        } else {
            std::fill(storage, storage + delay, 0.0f);
        }
    }
    written = 0;
}

int32_t FpuChannelBuffer::isQuiet() {
    // A history holding a NaN or an infinity is cleared rather than carried on.
    if (!allFinite(storage, delay)) {
        clearHistory();
        return 1;
    }
    return sumMagnitudes(storage, delay) > 1.0f ? 0 : 1;
}

void FpuChannelBuffer::clearHistory() {
    std::fill(storage, storage + delay, 0.0f);
}

}  // namespace ve32
