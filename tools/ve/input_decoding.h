// ve's whole input path on a buffer of bytes, in-process: the entry for fuzz targets.
//
// The bytes go through exactly the readers `ve` uses on files and pipes (libsndfile with the
// truncation and corruption checks, the forward-only stream reader, the raw PCM decoder) and are
// decoded to the end. Nothing is written anywhere. Bad input must only ever come back as
// accepted = false with ve's one-line message; any crash, hang, sanitizer report or leak is a
// fault in ve or below it.
//
// A fuzz target can be as small as
//   extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
//       ve_tool_io_decode(data, size);
//       return 0;
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "raw_encoding.h"

namespace ve_cli {

enum class InputBytesKind {
    File,    // a seekable audio file (as `ve` reads a regular file)
    Stream,  // an audio file arriving on a pipe (as `ve` reads standard input or a FIFO)
    Raw,     // headerless PCM (as with --raw TYPE --rate R --channels N)
};

struct InputBytesOptions {
    InputBytesKind kind = InputBytesKind::File;
    RawSampleType rawType = RawSampleType::S16;  // for Raw
    int rawSampleRate = 44100;
    int rawChannels = 2;
};

struct InputBytesResult {
    bool accepted = false;  // decoded to the end without a complaint
    std::string message;    // ve's message when not accepted
    int sampleRate = 0;
    int channels = 0;
    int64_t frames = 0;  // frames decoded (also when a problem showed up midway)
    float peak = 0;      // largest finite sample magnitude seen
};

// Never throws for anything in `data`.
InputBytesResult decodeInputBytes(const uint8_t* data, size_t size,
                                  const InputBytesOptions& options);

}  // namespace ve_cli

// The same with the options taken from the first byte, so one fuzz target covers every reader:
// byte % 3 picks the kind (file, stream, raw); for raw, (byte / 3) % 6 the sample type (u8, s8,
// s16, s24, s32, f32) and 1 + (byte / 18) % 8 the channel count. The rest is the input. Returns
// 1 when the input was accepted, 0 when refused (and 0 for an empty buffer).
extern "C" int ve_tool_io_decode(const uint8_t* data, size_t size);
