// WAV on a pipe or a FIFO, as other audio tools write it there: a header whose RIFF and data
// lengths say "unknown" (0xFFFFFFFF), then the samples. libsndfile cannot write WAV to an output
// it cannot seek back in; readers (libsndfile, sox, ffmpeg, players) read such a stream to its
// end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame_stream.h"

namespace ve_cli {

// The encodings WavStreamSink writes: 8-bit unsigned, 16-, 24- and 32-bit PCM, 32- and 64-bit
// float (libsndfile subtypes).
bool wavStreamCanHold(int subtype);

class WavStreamSink final : public FrameSink {
  public:
    // Writes the header at once; fd stays the caller's.
    WavStreamSink(int fd, std::string description, int subtype, int sampleRate, int channels);

    SinkResolution resolution() const override;
    void write(const float* frames, size_t count) override;
    void write(const int32_t* frames, size_t count) override;
    void finish() override {}

  private:
    int fd_;
    std::string description_;
    int subtype_;
    int channels_;
    std::vector<uint8_t> bytes_;
};

}  // namespace ve_cli
