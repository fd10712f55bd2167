/*
 * Builds the engine's input from interleaved input frames, and the output frames from the engine's
 * output, in buffers reused from call to call. Pair routing keeps one delay line per channel with
 * a shared position that persists across calls, so frames must be passed in stream order.
 */
#include "channel_routing.h"

#include <cmath>

namespace ve_cli {

ChannelRouter::ChannelRouter(const Routing& routing, uint32_t latency) : routing_(routing) {
    // Each line starts as `latency` zeros, so passed-through channels begin with that much
    // silence.
    if (routing_.kind == RoutingKind::Pair && latency > 0)
        delays_.assign(static_cast<size_t>(routing_.inputChannels),
                       std::vector<float>(latency, 0.0f));
}

const float* ChannelRouter::engineInput(const float* input, size_t count) {
    const size_t in = static_cast<size_t>(routing_.inputChannels);
    const size_t left = static_cast<size_t>(routing_.left);
    const size_t right = static_cast<size_t>(routing_.right);
    switch (routing_.kind) {
        case RoutingKind::Direct:
            return input;
        case RoutingKind::FoldToMono:
            engineInput_.resize(count);
            // For example, L 0.4 and R 0.2 give 0.3.
            for (size_t i = 0; i < count; ++i)
                engineInput_[i] = 0.5f * (input[i * in + left] + input[i * in + right]);
            return engineInput_.data();
        case RoutingKind::Pair:
            engineInput_.resize(count * 2);
            for (size_t i = 0; i < count; ++i) {
                // With 6 channels and the pair 2 and 3, frame i takes input[i*6+2] and
                // input[i*6+3].
                engineInput_[2 * i] = input[i * in + left];
                engineInput_[2 * i + 1] = input[i * in + right];
            }
            return engineInput_.data();
    }
    return input;
}

float* ChannelRouter::output(const float* input, float* engineOutput, size_t count) {
    if (routing_.kind != RoutingKind::Pair) return engineOutput;
    const size_t channels = static_cast<size_t>(routing_.inputChannels);
    output_.resize(count * channels);
    const size_t delay = delays_.empty() ? 0 : delays_.front().size();
    for (size_t i = 0; i < count; ++i) {
        for (size_t c = 0; c < channels; ++c) {
            float value;
            if (c == static_cast<size_t>(routing_.left)) {
                value = engineOutput[2 * i];
            } else if (c == static_cast<size_t>(routing_.right)) {
                value = engineOutput[2 * i + 1];
            } else {
                value = input[i * channels + c];
                // Zeroed before entering the delay line, so a bad sample is not kept for later
                // frames.
                if (!std::isfinite(value)) value = 0;
                // Stores this frame's sample and takes back the one stored `delay` frames earlier.
                // With a latency of 3, frame 0's sample comes out at frame 3.
                if (delay > 0) std::swap(value, delays_[c][delayPosition_]);
            }
            output_[i * channels + c] = value;
        }
        // Advanced once per frame, after all channels, because every line shares this position.
        if (delay > 0) delayPosition_ = (delayPosition_ + 1) % delay;
    }
    return output_.data();
}

}  // namespace ve_cli
