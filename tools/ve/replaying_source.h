// A stream read ahead for a decision, then delivered from its first frame.
//
// Some choices can only be made after looking at a stream's frames: whether a stereo stream is
// dual mono is known at its first frame whose channels differ, or at its end. A file can be
// rewound after such a look; a pipe cannot. ReplayingSource reads ahead from any source and keeps
// what it read, then delivers the kept frames followed by the rest of the stream, exactly as the
// source would have delivered them.
//
// Kept frames stay in memory up to a bound; beyond it they go to an unlinked temporary file in
// $TMPDIR (else /tmp), so a long look-ahead costs disk space, not memory, and leaves nothing
// behind however ve ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame_stream.h"

namespace ve_cli {

class ReplayingSource final : public FrameSource {
  public:
    // Bytes of frames kept in memory before the temporary file takes the rest.
    static constexpr size_t kDefaultMemoryBytes = size_t{32} << 20;

    // `description` names the stream in messages ("standard input").
    ReplayingSource(std::unique_ptr<FrameSource> inner, std::string description,
                    size_t memoryBytes = kDefaultMemoryBytes);
    ~ReplayingSource() override;
    ReplayingSource(const ReplayingSource&) = delete;
    ReplayingSource& operator=(const ReplayingSource&) = delete;

    // Tells whether every one of `count` interleaved frames is still acceptable.
    using FrameTest = std::function<bool(const float* frames, size_t count)>;
    // Reads ahead, keeping every frame, for as long as `accepts` accepts each block read. Returns
    // true when the stream ended with every frame accepted, false at the first refused block
    // (which is kept as well). Call it once, before the first read(). Throws ToolError when the
    // source does (a truncated stream) or when the temporary file cannot be made or written.
    bool holdWhile(const FrameTest& accepts);

    const StreamShape& shape() const override { return inner_->shape(); }
    // The kept frames first, then the rest of the source.
    size_t read(float* frames, size_t maxFrames) override;
    int64_t framesRead() const override { return framesRead_; }

    // Frames kept by holdWhile(), and how many of them went to the temporary file.
    int64_t heldFrames() const { return heldFrames_; }
    int64_t spilledFrames() const { return spilledFrames_; }

  private:
    class SpillFile;

    void keep(const float* frames, size_t count);
    void release();

    std::unique_ptr<FrameSource> inner_;
    std::string description_;
    size_t channels_;
    size_t memorySamples_;  // the bound, in samples
    bool innerEnded_ = false;

    // Kept frames: blocks in memory, then (past the bound) the temporary file.
    std::vector<std::vector<float>> blocks_;
    size_t samplesInMemory_ = 0;
    std::unique_ptr<SpillFile> spill_;
    int64_t heldFrames_ = 0;
    int64_t spilledFrames_ = 0;

    // Replay position.
    size_t block_ = 0;
    size_t offsetInBlock_ = 0;  // samples
    int64_t spillFramesReplayed_ = 0;
    int64_t framesRead_ = 0;
};

}  // namespace ve_cli
