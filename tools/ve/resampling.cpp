/*
 * Wraps libsamplerate for both directions of the stream. ResamplingSource pulls blocks from its
 * inner source into a pending buffer and feeds the converter until it yields output, marking end
 * of input once the source returns zero. ResamplingConsumer passes each consumed block through the
 * converter into a growing buffer and forwards the result. On finishing it flushes the converter,
 * then cuts or pads with silence to an exact frame count.
 */
#include "resampling.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "errors.h"

namespace ve_cli {
namespace {

// Good enough to be inaudible for music, fast enough for real-time streams.
constexpr int kConverter = SRC_SINC_MEDIUM_QUALITY;
constexpr size_t kInputBlock = 1024;
// The converter wants a valid pointer even when it is only asked to flush.
const float kNoInput = 0.0f;

SRC_STATE* newConverter(int channels) {
    int error = 0;
    SRC_STATE* state = src_new(kConverter, channels, &error);
    if (!state)
        throw ToolError(
            fmt::format("cannot start the sample-rate converter: {}", src_strerror(error)));
    return state;
}

[[noreturn]] void converterFailed(int error) {
    throw ToolError(fmt::format("sample-rate conversion failed: {}", src_strerror(error)));
}

}  // namespace

ResamplingSource::ResamplingSource(FrameSource& inner, int targetRate)
    : inner_(inner), ratio_(static_cast<double>(targetRate) / inner.shape().sampleRate) {
    shape_ = inner.shape();
    shape_.sampleRate = targetRate;
    if (shape_.frames != kUnknownLength)
        shape_.frames = std::llround(static_cast<double>(shape_.frames) * ratio_);
    state_ = newConverter(shape_.channels);
    pending_.resize(kInputBlock * static_cast<size_t>(shape_.channels));
}

ResamplingSource::~ResamplingSource() {
    src_delete(state_);
}

size_t ResamplingSource::read(float* frames, size_t maxFrames) {
    size_t channels = static_cast<size_t>(shape_.channels);
    while (!finished_) {
        // New input is fetched only after the converter has taken every pending frame. A zero read
        // sets end_of_input for every later call.
        if (pendingFrames_ == 0 && !innerEnded_) {
            size_t got = inner_.read(pending_.data(), kInputBlock);
            innerEnded_ = got == 0;
            pendingOffset_ = 0;
            pendingFrames_ = got;
        }
        SRC_DATA data{};
        data.data_in = pending_.data() + pendingOffset_ * channels;
        data.input_frames = static_cast<long>(pendingFrames_);
        data.data_out = frames;
        data.output_frames = static_cast<long>(maxFrames);
        data.end_of_input = innerEnded_ ? 1 : 0;
        data.src_ratio = ratio_;
        if (int error = src_process(state_, &data)) converterFailed(error);
        pendingOffset_ += static_cast<size_t>(data.input_frames_used);
        pendingFrames_ -= static_cast<size_t>(data.input_frames_used);
        // Returns as soon as any output exists. With no output, no pending input and the source
        // ended, the converter is drained and later calls return 0.
        if (data.output_frames_gen > 0) return static_cast<size_t>(data.output_frames_gen);
        if (innerEnded_ && pendingFrames_ == 0) finished_ = true;
    }
    return 0;
}

ResamplingConsumer::ResamplingConsumer(FrameConsumer& inner, int channels, int fromRate, int toRate)
    : inner_(inner), channels_(channels), ratio_(static_cast<double>(toRate) / fromRate) {
    state_ = newConverter(channels);
}

ResamplingConsumer::~ResamplingConsumer() {
    src_delete(state_);
}

void ResamplingConsumer::emit(float* samples, size_t frames, int64_t limit) {
    // Clamps to the frames still owed under limit: with limit 1000 and 990 written, 64 converted
    // frames pass only 10.
    frames = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(frames), std::max<int64_t>(limit - written_, 0)));
    if (frames == 0) return;
    inner_.consume(samples, frames);
    written_ += static_cast<int64_t>(frames);
}

void ResamplingConsumer::convert(const float* input, size_t frames, bool endOfInput,
                                 int64_t limit) {
    size_t channels = static_cast<size_t>(channels_);
    double largestInput = static_cast<double>(std::max<size_t>(frames, kInputBlock));
    // Room for the output of the larger of this input and one block at the ratio, plus 64 frames.
    // converted_ only grows.
    size_t room = static_cast<size_t>(std::ceil(largestInput * ratio_)) + 64;
    if (converted_.size() < room * channels) converted_.resize(room * channels);
    for (;;) {
        SRC_DATA data{};
        data.data_in = input;
        data.input_frames = static_cast<long>(frames);
        data.data_out = converted_.data();
        data.output_frames = static_cast<long>(room);
        data.end_of_input = endOfInput ? 1 : 0;
        data.src_ratio = ratio_;
        if (int error = src_process(state_, &data)) converterFailed(error);
        emit(converted_.data(), static_cast<size_t>(data.output_frames_gen), limit);
        input += static_cast<size_t>(data.input_frames_used) * channels;
        frames -= static_cast<size_t>(data.input_frames_used);
        // Without end of input, this returns once all input is taken. When flushing, it keeps
        // calling until the converter gives no more output.
        if (frames == 0 && (!endOfInput || data.output_frames_gen == 0)) return;
        if (data.input_frames_used == 0 && data.output_frames_gen == 0)
            throw std::logic_error("sample-rate converter made no progress");
    }
}

void ResamplingConsumer::consume(float* frames, size_t count) {
    convert(frames, count, false, std::numeric_limits<int64_t>::max());
}

void ResamplingConsumer::finishWithLength(int64_t frames) {
    int64_t limit = frames == kUnknownLength ? std::numeric_limits<int64_t>::max() : frames;
    convert(&kNoInput, 0, true, limit);
    // Pads with silence up to the length. emit() clamps the last block, so with 44000 of 44100
    // frames written only 100 more are added.
    if (frames != kUnknownLength) {
        std::vector<float> silence(kInputBlock * static_cast<size_t>(channels_), 0.0f);
        while (written_ < frames) {
            // Refilled on each pass because consume() takes a writable buffer, which the inner
            // consumer may change.
            std::fill(silence.begin(), silence.end(), 0.0f);
            emit(silence.data(), kInputBlock, frames);
        }
    }
    inner_.finish();
}

}  // namespace ve_cli
