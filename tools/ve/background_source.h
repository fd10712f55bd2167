// Reads a FrameSource ahead on a thread of its own: decoding the next chunk of a file overlaps
// the processing of this one. Only for sources whose reads always return (regular files): a
// thread waiting on a pipe could not be stopped when the run fails elsewhere.
//
// The frames come out as the inner source gives them, in chunks of its own size. An error the
// inner source throws is thrown again from read() once the frames before it have been delivered.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "frame_stream.h"

namespace ve_cli {

class BackgroundSource final : public FrameSource {
  public:
    BackgroundSource(FrameSource& inner, size_t chunkFrames = 16384);
    // Stops reading ahead; what was read and not delivered is dropped.
    ~BackgroundSource() override;
    BackgroundSource(const BackgroundSource&) = delete;
    BackgroundSource& operator=(const BackgroundSource&) = delete;

    const StreamShape& shape() const override { return shape_; }
    size_t read(float* frames, size_t maxFrames) override;
    // The same without the copy: the rest of the next chunk, in place, valid until the next call;
    // null at the end. Every chunk but the last holds the chunk size given at construction, so
    // blocks that divide it stay whole. Not to be mixed with read().
    const float* view(size_t& frames);
    // Frames delivered to the caller so far (not those read ahead).
    int64_t framesRead() const override { return delivered_; }

  private:
    static constexpr size_t kChunks = 3;

    void work();
    // Under the lock: waits for the next chunk; false at the end (after throwing the inner
    // source's error, if there was one).
    bool nextChunk(std::unique_lock<std::mutex>& lock);
    // Under the lock: gives chunk first_ back to the thread.
    void release();

    FrameSource& inner_;
    const StreamShape shape_;
    const size_t channels_;
    const size_t chunkFrames_;
    std::vector<float> chunks_[kChunks];
    size_t chunkLength_[kChunks] = {};  // frames; 0 marks the end (or the error)

    // Shared with the thread, under mutex_.
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t first_ = 0;  // the chunk the caller takes next
    size_t ready_ = 0;  // chunks read and not yet given back
    bool stopping_ = false;
    std::exception_ptr error_;  // thrown at the end of the frames before it

    size_t taken_ = 0;     // frames of chunk first_ already delivered
    bool viewed_ = false;  // chunk first_ is lent out by view() until the next call
    bool ended_ = false;
    int64_t delivered_ = 0;
    std::thread thread_;
};

}  // namespace ve_cli
