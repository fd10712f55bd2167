// Frames into an audio file, or a stream in a format that can be written front to back, through
// libsndfile.
#pragma once

#include <sndfile.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame_stream.h"
#include "sndfile_virtual_io.h"

namespace ve_cli {

// Whether a container can be written to a pipe: its header either needs no length or is only
// improved at the end. (WAV on a pipe is written by WavStreamSink instead.)
bool sndfileCanStream(int format);

class SndfileSink final : public FrameSink {
  public:
    // Writes to fd (which stays owned by the caller) with the given libsndfile format word; a
    // fd that is not a seekable file is written front to back. metadataFrom, when not null, is
    // an open input whose tags are copied. compression (0 to 1) goes to the encoder of FLAC,
    // Vorbis, Opus and MPEG outputs.
    SndfileSink(int fd, bool seekable, std::string description, int format, int sampleRate,
                int channels, SNDFILE* metadataFrom, std::optional<double> compression);
    ~SndfileSink() override;
    SndfileSink(const SndfileSink&) = delete;
    SndfileSink& operator=(const SndfileSink&) = delete;

    SinkResolution resolution() const override { return resolution_; }
    void write(const float* frames, size_t count) override;
    void write(const int32_t* frames, size_t count) override;
    void finish() override;

  private:
    [[noreturn]] void fail(int error);

    SNDFILE* file_ = nullptr;
    std::unique_ptr<StreamWriter> streamWriter_;
    std::string description_;
    SinkResolution resolution_;
    bool sixteenBits_ = false;
    int channels_ = 0;
    std::vector<int16_t> shorts_;
};

}  // namespace ve_cli
