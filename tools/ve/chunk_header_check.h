// A look at the chunk list of a WAV (RIFF, RIFX, RF64), AIFF, Wave64 or Core Audio header before
// libsndfile parses it, for sizes that send libsndfile's parser round in circles.
//
// libsndfile walks a container's chunks with 32-bit sizes but skips over them with signed ones:
// a chunk declaring 2 GiB or more is "skipped" backwards, and so is an item of a LIST chunk whose
// size wraps the 32-bit count of the LIST's bytes. The parser then reads bytes it has read before
// and, meeting the same sizes, goes back again, for ever. A file is saved by its length (libsndfile
// stops at a chunk larger than the file) except for the LIST items; a stream has no length, so
// any such size hangs it. No real header has them: a header chunk of 2 GiB does not exist, and the
// audio chunk, the one chunk that may be that large, is skipped by seeking, not by the parser.
// Wave64 and Core Audio have 64-bit sizes but the same kind of skips (see their walks).
//
// The check walks the chunks where libsndfile will walk them: from the first one on, past the
// audio chunk to trailing chunks when the input lets the parser get there, into LIST chunks. It
// stops where the parser stops (four bytes that are no chunk name, the end of what can be read).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ve_cli {

// Up to `count` bytes of the input from `offset`: fewer at its end, none where the header parser
// will not be allowed to go.
using HeaderBytesAt = std::function<std::string(int64_t offset, size_t count)>;

struct ChunkHeaderCheck {
    // What is wrong, as the end of a sentence starting with the input's name ("has a corrupt
    // header: ..."); empty when nothing is.
    std::optional<std::string> problem;
    // For a chunked container: the offset where the walk stopped. On a stream the parser must not
    // read beyond it, so that it sees only checked chunks. -1 when the input is not one of the
    // containers checked here.
    int64_t walkedTo = -1;
};

// `length` is the input's size in bytes, or -1 for a stream (unknown length).
ChunkHeaderCheck checkChunkHeader(const HeaderBytesAt& bytesAt, int64_t length);

}  // namespace ve_cli
