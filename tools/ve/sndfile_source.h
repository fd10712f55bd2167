// Frames from an audio file, or a stream in a format libsndfile reads, through libsndfile.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "byte_input.h"
#include "frame_stream.h"
#include "sndfile_virtual_io.h"

namespace ve_cli {

class SndfileSource final : public FrameSource {
  public:
    // "-" reads standard input. Regular files are read directly; pipes, FIFOs and other streams
    // through a forward-only reader, so FLAC and MP3 work there too. Throws ToolError when the
    // input is missing, unreadable, not audio (naming formats libsndfile cannot read, such as
    // M4A, with a way to convert them), or visibly truncated.
    static std::unique_ptr<SndfileSource> open(const std::string& path);
    // A stream of bytes (forward only) or a whole file held in memory; `data` must outlive the
    // source. For the fuzz entry and tests.
    static std::unique_ptr<SndfileSource> openStream(std::unique_ptr<ByteInput> input);
    static std::unique_ptr<SndfileSource> openMemory(const uint8_t* data, size_t size,
                                                     std::string description);
    ~SndfileSource() override;
    SndfileSource(const SndfileSource&) = delete;
    SndfileSource& operator=(const SndfileSource&) = delete;

    const StreamShape& shape() const override { return shape_; }
    size_t read(float* frames, size_t maxFrames) override;
    int64_t framesRead() const override { return framesRead_; }

    int format() const { return format_; }  // libsndfile format word
    SNDFILE* handle() const { return file_; }
    bool seekable() const { return seekable_; }
    // Back to the first frame, for a second pass over a file. Throws ToolError if that fails.
    void rewind();
    // "input 'name'" or "standard input", for messages.
    const std::string& description() const { return description_; }

  private:
    explicit SndfileSource(std::string description);
    void inspect(const SF_INFO& info);
    void checkForErrors();
    void checkComplete();
    sf_count_t readDecodedStream(float* frames, size_t maxFrames);

    SNDFILE* file_ = nullptr;
    std::string description_;
    std::unique_ptr<ByteInput> byteInput_;
    std::unique_ptr<ForwardOnlyReader> streamReader_;
    std::unique_ptr<MemoryReader> memoryReader_;
    StreamShape shape_;
    int format_ = 0;
    bool seekable_ = false;
    bool lengthPromised_ = false;  // the header states a real length we must get to
    int64_t framesRead_ = 0;
    // A stream in a block codec (ADPCM, G.72x, GSM) is read in small pieces, and ends when its
    // decoder asks for bytes past the end of the input a second time.
    bool decodesPastTheEnd_ = false;
    bool sawTheEnd_ = false;
    bool exhausted_ = false;
    std::vector<int16_t> shorts_;
};

}  // namespace ve_cli
