/*
 * Records frames read ahead from an inner source, then replays them before resuming that source.
 * holdWhile() reads fixed blocks and passes each through keep(), which stores blocks in memory up
 * to the bound and appends the rest to a nameless temporary file. read() serves the memory blocks,
 * then the file, then the inner source, releasing the stored frames once both are exhausted.
 */
#include "replaying_source.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "errors.h"

namespace ve_cli {
namespace {

// Frames asked of the source per read-ahead step; a live stream answers with what has arrived.
constexpr size_t kReadAheadFrames = 4096;

std::string temporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to the C library's P_tmpdir.
    return folder && *folder ? folder : P_tmpdir;
}

std::string amount(size_t bytes) {
    // Below 1 MiB this gives the exact byte count; otherwise whole MiB, so 33554432 bytes reads
    // "32 MiB".
    if (bytes < (size_t{1} << 20)) return fmt::format("{} bytes", bytes);
    return fmt::format("{:.0f} MiB", static_cast<double>(bytes) / (1 << 20));
}

}  // namespace

// Samples appended to a file that has no name: it goes away with its descriptor, also when ve is
// killed.
class ReplayingSource::SpillFile {
  public:
    SpillFile(const std::string& description, size_t memoryBytes)
        : description_(description), folder_(temporaryFolder()) {
        // O_TMPFILE makes an unnamed file in the folder, so closing the descriptor leaves nothing
        // behind.
        fd_ = open(folder_.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
        // These two errors mean O_TMPFILE is unsupported. Any other error goes straight to the
        // message below with its errno.
        if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
            // A file system without nameless files: make a named one and remove the name.
            std::string pattern = folder_ + "/.ve-hold-XXXXXX";
            fd_ = mkostemp(pattern.data(), O_CLOEXEC);
            if (fd_ >= 0) unlink(pattern.c_str());
        }
        if (fd_ < 0)
            throw ToolError(fmt::format(
                "{} is read ahead to choose its processing and kept in a temporary file past {} "
                "in memory, but none can be made in '{}': {}; set TMPDIR to a writable folder",
                description_, amount(memoryBytes), folder_, std::strerror(errno)));
    }
    ~SpillFile() { close(fd_); }
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    void append(const float* samples, size_t count) {
        const auto* bytes = reinterpret_cast<const char*>(samples);
        size_t left = count * sizeof(float);
        while (left > 0) {
            ssize_t written = write(fd_, bytes, left);
            if (written < 0 && errno == EINTR) continue;
            // A write of zero bytes is reported as ENOSPC. size_ counts bytes written and only
            // feeds this message.
            if (written <= 0)
                throw ToolError(fmt::format(
                    "cannot keep {} in a temporary file in '{}' after {}: {}; set TMPDIR to a "
                    "folder with room for the stream",
                    description_, folder_, amount(size_),
                    std::strerror(written < 0 ? errno : ENOSPC)));
            bytes += written;
            left -= static_cast<size_t>(written);
            size_ += static_cast<size_t>(written);
        }
    }

    // Reads `count` samples starting at sample `at`.
    void readAt(size_t at, float* samples, size_t count) {
        auto* bytes = reinterpret_cast<char*>(samples);
        size_t left = count * sizeof(float);
        off_t offset = static_cast<off_t>(at * sizeof(float));
        while (left > 0) {
            // pread leaves the descriptor's offset untouched, so reads at any sample do not move
            // where append() writes.
            ssize_t got = pread(fd_, bytes, left, offset);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0)
                throw ToolError(fmt::format(
                    "cannot read {} back from its temporary file in '{}': {}", description_,
                    folder_, got < 0 ? std::strerror(errno) : "it is shorter"));
            bytes += got;
            offset += got;
            left -= static_cast<size_t>(got);
        }
    }

  private:
    std::string description_;
    std::string folder_;
    int fd_ = -1;
    size_t size_ = 0;  // bytes
};

ReplayingSource::ReplayingSource(std::unique_ptr<FrameSource> inner, std::string description,
                                 size_t memoryBytes)
    : inner_(std::move(inner)),
      description_(std::move(description)),
      channels_(static_cast<size_t>(inner_->shape().channels)),
      memorySamples_(memoryBytes / sizeof(float)) {}

ReplayingSource::~ReplayingSource() = default;

bool ReplayingSource::holdWhile(const FrameTest& accepts) {
    // One block is reused for every read. keep() copies it, so the test sees exactly the frames
    // that will be replayed.
    std::vector<float> block(kReadAheadFrames * channels_);
    for (;;) {
        size_t got = inner_->read(block.data(), kReadAheadFrames);
        if (got == 0) {
            innerEnded_ = true;
            return true;
        }
        // The block is kept before it is tested, so a refused block is replayed too.
        keep(block.data(), got);
        if (!accepts(block.data(), got)) return false;
    }
}

void ReplayingSource::keep(const float* frames, size_t count) {
    const size_t samples = count * channels_;
    // Once the file exists, every later block goes to it even if memory has room, so memory holds
    // the earliest frames and the file the rest, in order. With 32 MiB, 8388608 samples fit: 1024
    // stereo blocks of 4096 frames, and the 1025th opens the file.
    if (!spill_ && samplesInMemory_ + samples <= memorySamples_) {
        blocks_.emplace_back(frames, frames + samples);
        samplesInMemory_ += samples;
    } else {
        if (!spill_)
            spill_ = std::make_unique<SpillFile>(description_, memorySamples_ * sizeof(float));
        spill_->append(frames, samples);
        spilledFrames_ += static_cast<int64_t>(count);
    }
    heldFrames_ += static_cast<int64_t>(count);
}

// Memory and the temporary file go as soon as everything kept has been delivered.
void ReplayingSource::release() {
    blocks_.clear();
    blocks_.shrink_to_fit();
    spill_.reset();
    block_ = 0;
    offsetInBlock_ = 0;
    samplesInMemory_ = 0;
}

size_t ReplayingSource::read(float* frames, size_t maxFrames) {
    if (maxFrames == 0) return 0;
    size_t count = 0;
    // Each call serves from one place only: the current memory block, else the file, else the
    // inner source. A read can therefore return fewer frames than asked at those boundaries.
    if (block_ < blocks_.size()) {
        const std::vector<float>& block = blocks_[block_];
        count = std::min(maxFrames, (block.size() - offsetInBlock_) / channels_);
        std::copy_n(block.data() + offsetInBlock_, count * channels_, frames);
        offsetInBlock_ += count * channels_;
        if (offsetInBlock_ == block.size()) {
            ++block_;
            offsetInBlock_ = 0;
        }
    } else if (spill_ && spillFramesReplayed_ < spilledFrames_) {
        count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(maxFrames),
                                                      spilledFrames_ - spillFramesReplayed_));
        spill_->readAt(static_cast<size_t>(spillFramesReplayed_) * channels_, frames,
                       count * channels_);
        spillFramesReplayed_ += static_cast<int64_t>(count);
    } else {
        // The first call past the kept frames frees memory and the file; the check stops later
        // calls from repeating that.
        if (!blocks_.empty() || spill_) release();
        // A source that has returned zero, here or during holdWhile(), is not read again.
        if (!innerEnded_) {
            count = inner_->read(frames, maxFrames);
            innerEnded_ = count == 0;
        }
    }
    framesRead_ += static_cast<int64_t>(count);
    return count;
}

}  // namespace ve_cli
