// libsndfile on inputs and outputs that are not seekable files, through its virtual I/O.
//
// libsndfile refuses FLAC and MP3 on a pipe and cannot write most containers to one, although
// the formats themselves stream well: their readers only look back within the first bytes while
// parsing the header, and their writers only look back to improve a header at the end.
//   - ForwardOnlyReader keeps every byte read until the header is parsed, so a parser may seek
//     anywhere within them, and lets it skip ahead a bounded amount; then it forgets, and memory
//     stays constant however long the stream runs. A skip it refuses leaves the parser at the end
//     of its header: reads find nothing until it seeks back, so it never takes the audio for
//     more header. The header may also be closed at a given offset (where a check of it stopped).
//   - StreamWriter appends at the end. A seek back to patch a header fails, and what is written
//     until the next seek to the end is dropped, so the stream stays intact and simply keeps the
//     header it started with (for FLAC: a length of "unknown").
//   - MemoryReader is a seekable file in a caller's buffer (the fuzz entry's file mode).
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "byte_input.h"

namespace ve_cli {

class ForwardOnlyReader {
  public:
    explicit ForwardOnlyReader(ByteInput& input);
    SF_VIRTUAL_IO* io() { return &io_; }
    void* user() { return this; }
    // Called once libsndfile has opened the stream: from now on only forward reads are served.
    void forgetHistory();
    // Up to `count` bytes from the start of the stream, while the history is kept.
    std::string leadingBytes(size_t count) const;
    // Up to `count` bytes from `offset`, read in if a header parser could skip there now; none
    // where it could not. While the history is kept.
    std::string headerBytesAt(int64_t offset, size_t count);
    // Until the history is forgotten, the parser reads nothing at or beyond `offset`.
    void endHeaderAt(int64_t offset) { headerEnd_ = offset; }
    // Reads after the header that found the input at its end (short or empty), so far.
    int64_t readsPastTheEnd() const { return readsPastTheEnd_; }

  private:
    static sf_count_t length(void* user);
    static sf_count_t seek(sf_count_t offset, int whence, void* user);
    static sf_count_t read(void* dest, sf_count_t count, void* user);
    static sf_count_t write(const void* data, sf_count_t count, void* user);
    static sf_count_t tell(void* user);
    // Buffers input until `end` (a stream offset) or the input's end; false if it ended first.
    bool fillTo(int64_t end);
    void dropConsumed();
    // How far the parser may skip beyond what has arrived, by the stream's first bytes.
    int64_t skipLimit();
    // Whether a header parser may go to `target` now.
    bool headerMayReach(int64_t target);

    ByteInput& input_;
    SF_VIRTUAL_IO io_;
    std::vector<uint8_t> buffer_;  // stream bytes from bufferStart_ on
    int64_t bufferStart_ = 0;
    int64_t position_ = 0;
    bool ended_ = false;
    bool keepHistory_ = true;
    int64_t headerEnd_ = std::numeric_limits<int64_t>::max();
    bool skipRefused_ = false;  // reads find nothing until the next successful seek
    int64_t readsPastTheEnd_ = 0;
};

class StreamWriter {
  public:
    // Writes to fd (owned by the caller). description names it in messages.
    StreamWriter(int fd, std::string description);
    SF_VIRTUAL_IO* io() { return &io_; }
    void* user() { return this; }
    // The errno of the first failed write, 0 if none.
    int writeError() const { return writeError_; }

  private:
    static sf_count_t length(void* user);
    static sf_count_t seek(sf_count_t offset, int whence, void* user);
    static sf_count_t read(void* dest, sf_count_t count, void* user);
    static sf_count_t write(const void* data, sf_count_t count, void* user);
    static sf_count_t tell(void* user);

    int fd_;
    std::string description_;
    SF_VIRTUAL_IO io_;
    int64_t written_ = 0;
    bool discarding_ = false;  // a seek back failed; drop writes until a seek to the end
    int writeError_ = 0;
};

class MemoryReader {
  public:
    MemoryReader(const uint8_t* data, size_t size);
    SF_VIRTUAL_IO* io() { return &io_; }
    void* user() { return this; }

  private:
    static sf_count_t length(void* user);
    static sf_count_t seek(sf_count_t offset, int whence, void* user);
    static sf_count_t read(void* dest, sf_count_t count, void* user);
    static sf_count_t write(const void* data, sf_count_t count, void* user);
    static sf_count_t tell(void* user);

    const uint8_t* data_;
    int64_t size_;
    int64_t position_ = 0;
    SF_VIRTUAL_IO io_;
};

}  // namespace ve_cli
