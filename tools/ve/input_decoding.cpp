/*
 * Decodes a byte buffer as a file, an audio stream or raw PCM and reads it to the end. It records
 * the rate, channels, frames read and finite peak. Failures come back in the result rather than as
 * exceptions. ve_tool_io_decode is a C entry point that chooses the decoding from the buffer's
 * first byte.
 */
#include "input_decoding.h"

#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "byte_input.h"
#include "errors.h"
#include "raw_stream.h"
#include "sndfile_source.h"

namespace ve_cli {

InputBytesResult decodeInputBytes(const uint8_t* data, size_t size,
                                  const InputBytesOptions& options) {
    InputBytesResult result;
    static const uint8_t kNothing = 0;
    // A null pointer is replaced by a one-byte static so the readers always get a valid address;
    // size still governs what is read.
    if (!data) data = &kNothing;
    std::unique_ptr<FrameSource> source;
    try {
        switch (options.kind) {
            case InputBytesKind::File:
                source = SndfileSource::openMemory(data, size, "input 'fuzz'");
                break;
            case InputBytesKind::Stream:
                source = SndfileSource::openStream(
                    std::make_unique<MemoryByteInput>(data, size, "standard input"));
                break;
            case InputBytesKind::Raw:
                source = std::make_unique<RawSource>(
                    std::make_unique<MemoryByteInput>(data, size, "standard input"),
                    options.rawType, options.rawSampleRate, options.rawChannels);
                break;
        }
        result.sampleRate = source->shape().sampleRate;
        result.channels = source->shape().channels;
        constexpr size_t kBlock = 4096;
        std::vector<float> block(kBlock * static_cast<size_t>(result.channels));
        while (size_t got = source->read(block.data(), kBlock)) {
            // NaN and infinities are left out of the peak.
            for (size_t i = 0; i < got * static_cast<size_t>(result.channels); ++i)
                if (std::isfinite(block[i]))
                    result.peak = std::fmax(result.peak, std::fabs(block[i]));
            result.frames = source->framesRead();
        }
        result.accepted = true;
    } catch (const ToolError& error) {
        result.message = error.what();
        // On a read error, frames keeps the count reached before it.
        if (source) result.frames = source->framesRead();
    } catch (const std::bad_alloc&) {
        result.message = "out of memory";
    }
    return result;
}

}  // namespace ve_cli

extern "C" int ve_tool_io_decode(const uint8_t* data, size_t size) {
    using namespace ve_cli;
    // An empty buffer has no selector byte and returns 0 at once.
    if (size == 0) return 0;
    uint8_t selector = data[0];
    InputBytesOptions options;
    // The first byte chooses everything. With 40, the kind is enum value 1 (40 % 3), the raw type
    // is kTypes[13 % 6] = S8, and the channel count is 1 + 2 % 8 = 3.
    options.kind = static_cast<InputBytesKind>(selector % 3);
    constexpr RawSampleType kTypes[] = {RawSampleType::U8,  RawSampleType::S8,  RawSampleType::S16,
                                        RawSampleType::S24, RawSampleType::S32, RawSampleType::F32};
    options.rawType = kTypes[(selector / 3) % 6];
    options.rawChannels = 1 + (selector / 18) % 8;
    return decodeInputBytes(data + 1, size - 1, options).accepted ? 1 : 0;
}
