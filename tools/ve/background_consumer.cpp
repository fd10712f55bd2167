/*
 * Passes frames from the caller's thread to a worker thread through three fixed buffers used as a
 * ring. The caller fills chunk (first_ + queued_) % kChunks and handOver() queues it. work()
 * delivers chunk first_ to the inner consumer and frees it, and the caller blocks only while all
 * three are queued. An inner error is kept in error_, later chunks are freed without delivery, and
 * the error is rethrown on the caller's side.
 */
#include "background_consumer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace ve_cli {

BackgroundConsumer::BackgroundConsumer(FrameConsumer& inner, size_t channels, size_t chunkFrames)
    : inner_(inner), channels_(channels), chunkFrames_(std::max<size_t>(chunkFrames, 1)) {
    for (auto& chunk : chunks_) chunk.resize(chunkFrames_ * channels_);
    thread_ = std::thread([this] { work(); });
}

BackgroundConsumer::~BackgroundConsumer() {
    stop();
}

void BackgroundConsumer::stop() {
    // Once finish() has joined the thread, this returns at once.
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
        dropping_ = true;  // nothing queued is wanted any more
    }
    changed_.notify_all();
    thread_.join();
}

void BackgroundConsumer::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return queued_ > 0 || closing_; });
        if (queued_ == 0) return;  // closing, and everything delivered
        const size_t chunk = first_;
        // After an error or a stop, chunks are still freed unseen, so a caller waiting in
        // handOver() is woken instead of left blocked.
        const bool skip = error_ != nullptr || dropping_;
        lock.unlock();
        std::exception_ptr error;
        if (!skip) {
            try {
                inner_.consume(chunks_[chunk].data(), chunkLength_[chunk]);
            } catch (...) {
                error = std::current_exception();
            }
        }
        lock.lock();
        // Only the first error is kept.
        if (error && !error_) error_ = error;
        first_ = (first_ + 1) % kChunks;
        --queued_;
        changed_.notify_all();
    }
}

void BackgroundConsumer::throwIfFailed() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (error_) std::rethrow_exception(error_);
}

void BackgroundConsumer::handOver() {
    std::unique_lock<std::mutex> lock(mutex_);
    chunkLength_[(first_ + queued_) % kChunks] = filled_;
    ++queued_;
    filled_ = 0;
    changed_.notify_all();
    // The next chunk to fill must be free again.
    changed_.wait(lock, [this] { return queued_ < kChunks; });
    if (error_) std::rethrow_exception(error_);
}

void BackgroundConsumer::consume(float* frames, size_t count) {
    while (count > 0) {
        // What still fits in the chunk being filled; a full chunk has been handed over.
        const size_t take = std::min(count, chunkFrames_ - filled_);
        // Say 8000 of 8192 frames are filled and 500 arrive. 192 complete the chunk, and its
        // commit hands it over. The remaining 308 start the next chunk.
        std::memcpy(claim(take), frames, take * channels_ * sizeof(float));
        commit(take);
        frames += take * channels_;
        count -= take;
    }
}

float* BackgroundConsumer::claim(size_t count) {
    throwIfFailed();
    if (count > chunkFrames_) throw std::logic_error("claim beyond a chunk");
    // A request that does not fit hands over the current chunk short, so its recorded length is
    // below the chunk size.
    if (filled_ + count > chunkFrames_) handOver();
    // first_ is moved by the thread, so the slot is computed under the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    return chunks_[(first_ + queued_) % kChunks].data() + filled_ * channels_;
}

void BackgroundConsumer::commit(size_t count) {
    filled_ += count;
    if (filled_ == chunkFrames_) handOver();
}

void BackgroundConsumer::finish() {
    if (filled_ > 0) handOver();
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return queued_ == 0; });
        closing_ = true;
    }
    changed_.notify_all();
    thread_.join();
    if (error_) std::rethrow_exception(error_);
    // The inner consumer is finished only after every chunk reached it and no error came back.
    inner_.finish();
}

}  // namespace ve_cli
