/*
 * Reads ahead into three fixed buffers used as a ring. work() fills chunk (first_ + ready_) %
 * kChunks, and read() or view() take chunk first_ and give it back through release(). A chunk
 * shorter than the chunk size ends reading, and after it the thread queues an empty chunk that
 * carries the end, and any error, to the caller. ready_ is the only handshake: both sides wait on
 * changed_ under mutex_.
 */
#include "background_source.h"

#include <algorithm>
#include <cstring>

namespace ve_cli {

BackgroundSource::BackgroundSource(FrameSource& inner, size_t chunkFrames)
    : inner_(inner),
      shape_(inner.shape()),
      channels_(static_cast<size_t>(inner.shape().channels)),
      chunkFrames_(std::max<size_t>(chunkFrames, 1)) {
    for (auto& chunk : chunks_) chunk.resize(chunkFrames_ * channels_);
    thread_ = std::thread([this] { work(); });
}

BackgroundSource::~BackgroundSource() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void BackgroundSource::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // The thread sees stopping_ only while waiting; a read already in progress finishes before
        // the destructor's join returns.
        changed_.wait(lock, [this] { return ready_ < kChunks || stopping_; });
        if (stopping_) return;
        const size_t chunk = (first_ + ready_) % kChunks;
        lock.unlock();
        // Whole chunks unless the stream ends first.
        size_t filled = 0;
        std::exception_ptr error;
        try {
            // The inner source may return fewer frames than asked, so it is read again until the
            // chunk is full or a read returns 0.
            while (filled < chunkFrames_) {
                size_t got =
                    inner_.read(chunks_[chunk].data() + filled * channels_, chunkFrames_ - filled);
                if (got == 0) break;
                filled += got;
            }
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        if (filled > 0) {
            chunkLength_[chunk] = filled;
            ++ready_;
            changed_.notify_all();
        }
        // The end marker needs a free slot of its own, so the thread may have to wait here before
        // it can publish it.
        if (error || filled < chunkFrames_) {
            // The end, or the error, comes after these frames: an empty chunk says so.
            changed_.wait(lock, [this] { return ready_ < kChunks || stopping_; });
            if (stopping_) return;
            // error_ is set under the lock before ready_ grows, so the caller finds it together
            // with the marker.
            error_ = error;
            chunkLength_[(first_ + ready_) % kChunks] = 0;
            ++ready_;
            changed_.notify_all();
            return;
        }
    }
}

bool BackgroundSource::nextChunk(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [this] { return ready_ > 0; });
    if (chunkLength_[first_] != 0) return true;
    // ended_ makes every later call return at once, so the error is thrown only on this first
    // arrival at the end.
    ended_ = true;
    if (error_) std::rethrow_exception(error_);
    return false;
}

void BackgroundSource::release() {
    first_ = (first_ + 1) % kChunks;
    --ready_;
    changed_.notify_all();
}

const float* BackgroundSource::view(size_t& frames) {
    frames = 0;
    if (ended_) return nullptr;
    std::unique_lock<std::mutex> lock(mutex_);
    // The chunk lent by the previous view() is released only now, when the caller asks for more.
    if (viewed_) {
        viewed_ = false;
        release();
    }
    if (!nextChunk(lock)) return nullptr;
    viewed_ = true;
    frames = chunkLength_[first_] - taken_;
    delivered_ += static_cast<int64_t>(frames);
    const float* data = chunks_[first_].data() + taken_ * channels_;
    taken_ = 0;
    return data;
}

size_t BackgroundSource::read(float* frames, size_t maxFrames) {
    if (ended_ || maxFrames == 0) return 0;
    std::unique_lock<std::mutex> lock(mutex_);
    if (!nextChunk(lock)) return 0;
    const size_t chunk = first_;
    lock.unlock();
    // The thread does not write chunk first_ while it counts as ready, so the copy runs without
    // the lock. With chunks of 16384 frames and reads of 4096, it takes four reads per chunk, and
    // the fourth releases it.
    const size_t take = std::min(maxFrames, chunkLength_[chunk] - taken_);
    std::memcpy(frames, chunks_[chunk].data() + taken_ * channels_,
                take * channels_ * sizeof(float));
    taken_ += take;
    delivered_ += static_cast<int64_t>(take);
    if (taken_ == chunkLength_[chunk]) {
        taken_ = 0;
        lock.lock();
        release();
    }
    return take;
}

}  // namespace ve_cli
