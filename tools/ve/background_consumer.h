// Runs a FrameConsumer on a thread of its own. What the last steps of a run do with the frames
// (rounding them to the output's resolution, encoding, writing) then overlaps the processing of
// the next ones, and on a machine with two cores a long file takes about as long as its slower
// half instead of the sum of both.
//
// The frames are copied into a few chunks that the thread takes in order, so the inner consumer
// sees the same frames in the same order, cut into chunks of its own size: it must not depend on
// how calls cut the stream (the output stage and the rate converter do not). An error the inner
// consumer throws is thrown again from the next consume() or from finish(), as it was thrown.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "frame_stream.h"

namespace ve_cli {

class BackgroundConsumer final : public FrameConsumer {
  public:
    BackgroundConsumer(FrameConsumer& inner, size_t channels, size_t chunkFrames = 8192);
    // Without finish() (the run failed elsewhere), what is still queued is dropped.
    ~BackgroundConsumer() override;
    BackgroundConsumer(const BackgroundConsumer&) = delete;
    BackgroundConsumer& operator=(const BackgroundConsumer&) = delete;

    // Copies the frames and returns; waits only while every chunk is still queued.
    void consume(float* frames, size_t count) override;
    // The same without the copy: room for `count` frames (at most the chunk size) to write
    // directly, then commit() them. Calls may mix with consume().
    float* claim(size_t count);
    void commit(size_t count);
    // Delivers everything, stops the thread, then finishes the inner consumer on this thread.
    void finish() override;

  private:
    static constexpr size_t kChunks = 3;

    void work();
    void handOver();
    void stop();
    void throwIfFailed();

    FrameConsumer& inner_;
    const size_t channels_;
    const size_t chunkFrames_;
    std::vector<float> chunks_[kChunks];
    size_t chunkLength_[kChunks] = {};  // frames in each queued chunk

    // Shared with the thread, under mutex_.
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t first_ = 0;   // the chunk the thread takes next
    size_t queued_ = 0;  // chunks handed over and not yet given back
    bool closing_ = false;
    bool dropping_ = false;
    std::exception_ptr error_;

    size_t filled_ = 0;  // frames in the chunk being filled: chunk (first_ + queued_) % kChunks
    std::thread thread_;
};

}  // namespace ve_cli
