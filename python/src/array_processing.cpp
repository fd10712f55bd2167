/*
 * Runs a stereo or mono-in engine over numpy arrays. For each sample type and memory layout it
 * either calls an entry point directly or copies through scratch buffers in chunks. processStereo
 * and processMonoIn read the input's layout, allocate the output array, then release the GIL and
 * hold the engine's mutex while a run function works. The run functions address samples through
 * Channel base pointers and byte steps, so strided and misaligned arrays are read with memcpy and
 * converted frame by frame. Float64 is converted to float32 chunk by chunk, since no entry point
 * takes doubles.
 */
#include "array_processing.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "sample_arrays.h"
#include "ve.h"

namespace ve_python {
namespace {

// Frames converted per step. A whole multiple of the packed back-end's own block, so that a
// signal cut into such steps gives exactly what one call would.
constexpr std::size_t kChunkFrames = 16384;

// memcpy reads a sample at any byte offset without alignment or aliasing trouble. `step` is in
// bytes, so frame 3 of a channel with step 8 starts 24 bytes in.
template <typename T>
T load(const Channel& channel, py::ssize_t frame) {
    T value;
    std::memcpy(&value, channel.base + frame * channel.step, sizeof value);
    return value;
}

template <typename T>
void store(const Channel& channel, py::ssize_t frame, T value) {
    std::memcpy(channel.base + frame * channel.step, &value, sizeof value);
}

void check(int result) {
    // The buffers handed over are never null and their lengths are checked, so a refusal here
    // means the library and the module disagree about the interface.
    if (result != VE_OK) {
        throw std::runtime_error(std::string("libve refused to process: ") + ve_strerror(result));
    }
}

// Copies `count` frames from `from` to `to`, starting at `first`, converting the sample type.
template <typename From, typename To>
void copyFrames(const StereoBuffer& from, const StereoBuffer& to, py::ssize_t first,
                py::ssize_t count) {
    // Covers frames `first` to `first + count - 1` of both buffers, each indexed by its own step.
    for (py::ssize_t i = first; i < first + count; ++i) {
        store(to.left, i, To(load<From>(from.left, i)));
        store(to.right, i, To(load<From>(from.right, i)));
    }
}

// `data` must hold 2 * frames floats: left takes the first `frames`, right the next `frames`.
StereoBuffer planarScratch(float* data, py::ssize_t frames) {
    StereoBuffer buffer;
    buffer.left = {reinterpret_cast<char*>(data), sizeof(float)};
    buffer.right = {reinterpret_cast<char*>(data + frames), sizeof(float)};
    buffer.frames = frames;
    buffer.sampleSize = sizeof(float);
    return buffer;
}

// Left and right alternate, so each channel steps two samples and right starts one sample in;
// `data` holds 2 * frames values.
StereoBuffer interleavedScratch(int16_t* data, py::ssize_t frames) {
    StereoBuffer buffer;
    buffer.left = {reinterpret_cast<char*>(data), 2 * sizeof(int16_t)};
    buffer.right = {reinterpret_cast<char*>(data + 1), 2 * sizeof(int16_t)};
    buffer.frames = frames;
    buffer.sampleSize = sizeof(int16_t);
    return buffer;
}

// The same buffer moved on by `frames` frames.
StereoBuffer advanced(const StereoBuffer& buffer, py::ssize_t frames) {
    StereoBuffer moved = buffer;
    moved.left.base += frames * buffer.left.step;
    moved.right.base += frames * buffer.right.step;
    // Only the base pointers and the frame count change; step and sample size are kept. A
    // 40000-frame buffer advanced by 16384 has 23616 frames left.
    moved.frames -= frames;
    return moved;
}

float* samplesOf(const Channel& channel) {
    return reinterpret_cast<float*>(channel.base);
}

void runFloat32(StereoEntryPoints& engine, const StereoBuffer& in, const StereoBuffer& out) {
    // Layouts that an entry point reads directly are passed straight through with no copy.
    const auto frames = std::size_t(in.frames);
    if (in.interleaved() && out.interleaved()) {
        check(engine.interleaved(samplesOf(in.left), samplesOf(out.left), frames));
        return;
    }
    const float* inChannels[2] = {samplesOf(in.left), samplesOf(in.right)};
    float* outChannels[2] = {samplesOf(out.left), samplesOf(out.right)};
    if (in.planar() && out.planar()) {
        check(engine.planar(inChannels, outChannels, frames));
        return;
    }
    // Strided or misaligned input: copy it into the output, then process that in place.
    copyFrames<float, float>(in, out, 0, in.frames);
    if (out.interleaved()) {
        check(engine.interleaved(samplesOf(out.left), samplesOf(out.left), frames));
    } else {
        check(engine.planar(outChannels, outChannels, frames));
    }
}

void runFloat64(StereoEntryPoints& engine, const StereoBuffer& in, const StereoBuffer& out) {
    // Each chunk is narrowed to float into a planar scratch block, processed in place, and widened
    // into the output. For example, 40000 frames run as chunks of 16384, 16384 and 7232.
    std::vector<float> scratch(2 * kChunkFrames);
    for (py::ssize_t first = 0; first < in.frames; first += kChunkFrames) {
        const py::ssize_t count = std::min<py::ssize_t>(kChunkFrames, in.frames - first);
        const StereoBuffer block = planarScratch(scratch.data(), count);
        copyFrames<double, float>(advanced(in, first), block, 0, count);
        float* channels[2] = {samplesOf(block.left), samplesOf(block.right)};
        check(engine.planar(channels, channels, std::size_t(count)));
        copyFrames<float, double>(block, advanced(out, first), 0, count);
    }
}

// Int16 has only an interleaved entry point. Any other layout goes through an interleaved scratch
// block that is processed in place.
void runInt16(StereoEntryPoints& engine, const StereoBuffer& in, const StereoBuffer& out) {
    if (in.interleaved() && out.interleaved()) {
        check(engine.interleaved16(reinterpret_cast<const int16_t*>(in.left.base),
                                   reinterpret_cast<int16_t*>(out.left.base),
                                   std::size_t(in.frames)));
        return;
    }
    std::vector<int16_t> scratch(2 * kChunkFrames);
    for (py::ssize_t first = 0; first < in.frames; first += kChunkFrames) {
        const py::ssize_t count = std::min<py::ssize_t>(kChunkFrames, in.frames - first);
        const StereoBuffer block = interleavedScratch(scratch.data(), count);
        copyFrames<int16_t, int16_t>(advanced(in, first), block, 0, count);
        check(engine.interleaved16(scratch.data(), scratch.data(), std::size_t(count)));
        copyFrames<int16_t, int16_t>(block, advanced(out, first), 0, count);
    }
}

}  // namespace

py::array processStereo(StereoEntryPoints& engine, std::mutex& busy, py::handle samples) {
    const py::array input = requireArray(samples);
    const SampleType type = sampleTypeOf(input);
    const bool channelsFirst = channelsFirstOf(input);
    const StereoBuffer in = stereoBuffer(input, channelsFirst);
    // The output keeps the input's arrangement in memory when an entry point reads it directly;
    // otherwise it takes the ordinary C order of its shape.
    const bool interleaved = in.interleaved() || (!in.planar() && !channelsFirst);
    py::array output = newStereoArray(type, in.frames, channelsFirst, interleaved);
    const StereoBuffer out = stereoBuffer(output, channelsFirst);
    // The output is made before the empty check, so zero frames return an empty array of the right
    // shape without entering the engine.
    if (in.frames == 0) return output;

    {
        // Python objects are neither made nor released in here.
        py::gil_scoped_release released;
        // The mutex is taken after the GIL is released, so other Python threads run while this
        // call waits its turn. The guards unwind in reverse order, so the mutex is let go before
        // the GIL is retaken.
        const std::lock_guard<std::mutex> turn(busy);
        switch (type) {
            case SampleType::kFloat32:
                runFloat32(engine, in, out);
                break;
            case SampleType::kFloat64:
                runFloat64(engine, in, out);
                break;
            case SampleType::kInt16:
                runInt16(engine, in, out);
                break;
        }
    }
    return output;
}

namespace {

template <typename From, typename To>
void copyMono(const MonoBuffer& from, To* to, py::ssize_t first, py::ssize_t count) {
    // Reads mono frames from `first` onward into `to`, starting at index 0.
    for (py::ssize_t i = 0; i < count; ++i) to[i] = To(load<From>(from.samples, first + i));
}

void runMonoFloat32(MonoInEntryPoints& engine, const MonoBuffer& in, const StereoBuffer& out) {
    std::vector<float> scratch;
    // Scratch space is only needed when strided input has to be gathered first.
    if (!in.contiguous()) scratch.resize(kChunkFrames);
    // Contiguous input goes over in one call; other input one scratch block at a time.
    const py::ssize_t step = in.contiguous() ? in.frames : py::ssize_t(kChunkFrames);
    for (py::ssize_t first = 0; first < in.frames; first += step) {
        const py::ssize_t count = std::min(step, in.frames - first);
        // For input that is not contiguous, this pointer is replaced by the scratch block before
        // use.
        const float* source = samplesOf(in.samples) + first;
        if (!in.contiguous()) {
            copyMono<float, float>(in, scratch.data(), first, count);
            source = scratch.data();
        }
        // Each target block starts at frame `first` of the output, so planar and interleaved
        // outputs both get the right offset.
        const StereoBuffer target = advanced(out, first);
        if (target.interleaved()) {
            check(engine.interleaved(source, samplesOf(target.left), std::size_t(count)));
        } else {
            float* channels[2] = {samplesOf(target.left), samplesOf(target.right)};
            check(engine.planar(source, channels, std::size_t(count)));
        }
    }
}

void runMonoFloat64(MonoInEntryPoints& engine, const MonoBuffer& in, const StereoBuffer& out) {
    // Mono samples are narrowed into `mono`, processed into a planar float stereo block, then
    // widened into the output chunk by chunk.
    std::vector<float> mono(kChunkFrames);
    std::vector<float> stereo(2 * kChunkFrames);
    for (py::ssize_t first = 0; first < in.frames; first += kChunkFrames) {
        const py::ssize_t count = std::min<py::ssize_t>(kChunkFrames, in.frames - first);
        copyMono<double, float>(in, mono.data(), first, count);
        const StereoBuffer block = planarScratch(stereo.data(), count);
        float* channels[2] = {samplesOf(block.left), samplesOf(block.right)};
        check(engine.planar(mono.data(), channels, std::size_t(count)));
        copyFrames<float, double>(block, advanced(out, first), 0, count);
    }
}

void runMonoInt16(MonoInEntryPoints& engine, const MonoBuffer& in, const StereoBuffer& out) {
    // The direct int16 call needs contiguous mono input and interleaved output; anything else,
    // planar output included, goes through the scratch blocks.
    if (in.contiguous() && out.interleaved()) {
        check(engine.interleaved16(reinterpret_cast<const int16_t*>(in.samples.base),
                                   reinterpret_cast<int16_t*>(out.left.base),
                                   std::size_t(in.frames)));
        return;
    }
    std::vector<int16_t> mono(kChunkFrames);
    std::vector<int16_t> stereo(2 * kChunkFrames);
    for (py::ssize_t first = 0; first < in.frames; first += kChunkFrames) {
        const py::ssize_t count = std::min<py::ssize_t>(kChunkFrames, in.frames - first);
        copyMono<int16_t, int16_t>(in, mono.data(), first, count);
        check(engine.interleaved16(mono.data(), stereo.data(), std::size_t(count)));
        const StereoBuffer block = interleavedScratch(stereo.data(), count);
        copyFrames<int16_t, int16_t>(block, advanced(out, first), 0, count);
    }
}

}  // namespace

py::array processMonoIn(MonoInEntryPoints& engine, std::mutex& busy, py::handle samples,
                        bool channelsFirst) {
    const py::array input = requireArray(samples);
    const SampleType type = sampleTypeOf(input);
    const MonoBuffer in = monoBuffer(input);
    // The ordinary C order of the output's shape: interleaved for (frames, 2), planar for
    // (2, frames); both have an entry point.
    py::array output = newStereoArray(type, in.frames, channelsFirst, !channelsFirst);
    const StereoBuffer out = stereoBuffer(output, channelsFirst);
    // As in processStereo, an empty input gives an empty output without taking the mutex.
    if (in.frames == 0) return output;

    {
        // Python objects are neither made nor released in here.
        py::gil_scoped_release released;
        // Same order as processStereo: the GIL is released first, then the engine's mutex is
        // taken.
        const std::lock_guard<std::mutex> turn(busy);
        switch (type) {
            case SampleType::kFloat32:
                runMonoFloat32(engine, in, out);
                break;
            case SampleType::kFloat64:
                runMonoFloat64(engine, in, out);
                break;
            case SampleType::kInt16:
                runMonoInt16(engine, in, out);
                break;
        }
    }
    return output;
}

}  // namespace ve_python
