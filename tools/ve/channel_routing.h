// Which input channels feed the engine, and how its two output channels and the rest of the
// input make up the output.
//
//   Direct      mono into mono-to-stereo, stereo into the expander: the engine's output is the
//               output.
//   FoldToMono  two channels folded to (L + R) / 2 into mono-to-stereo: dual-mono files, and
//               stereo given to 've mono2stereo'.
//   Pair        one pair of a multichannel input through the expander; every other channel is
//               passed through, delayed by the engine's latency so that all stay aligned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ve_cli {

enum class RoutingKind { Direct, FoldToMono, Pair };

struct Routing {
    RoutingKind kind = RoutingKind::Direct;
    int inputChannels = 2;
    int left = 0, right = 1;  // the pair (0-based), for Pair and FoldToMono
    int engineChannels = 2;   // 1 into mono-to-stereo, 2 into the expander

    int outputChannels() const { return kind == RoutingKind::Pair ? inputChannels : 2; }
};

class ChannelRouter {
  public:
    // latency: the engine's, by which passed-through channels are delayed.
    ChannelRouter(const Routing& routing, uint32_t latency);

    // Gathers the engine's input from `count` input frames.
    const float* engineInput(const float* input, size_t count);
    // Makes `count` output frames from the engine's output and the same input frames.
    float* output(const float* input, float* engineOutput, size_t count);

  private:
    Routing routing_;
    std::vector<float> engineInput_;
    std::vector<float> output_;
    // One delay line per input channel (only the passed-through ones are used).
    std::vector<std::vector<float>> delays_;
    size_t delayPosition_ = 0;
};

}  // namespace ve_cli
