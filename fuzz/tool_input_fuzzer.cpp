// Fuzz target for the command-line tool's input path: the same readers `ve` uses on files, on
// audio files arriving through a pipe, and on headerless PCM, run in-process on the fuzz bytes.
// The first byte chooses the reader (and for raw PCM the sample type and channel count), as the
// tool's own fuzz entry does; the rest is the input.
//
// Checked: no sanitizer finding, leak or hang (libFuzzer's timeout); the result is either a clean
// refusal with a one-line message or a valid stream (a positive rate, at least one channel); raw
// PCM decodes to exactly as many whole frames as the bytes hold, and integer samples stay within
// full scale.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "input_decoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace ve_cli;
    if (size == 0) return 0;
    const uint8_t selector = data[0];
    constexpr RawSampleType kTypes[] = {RawSampleType::U8,  RawSampleType::S8,  RawSampleType::S16,
                                        RawSampleType::S24, RawSampleType::S32, RawSampleType::F32};
    constexpr std::size_t kBytes[] = {1, 1, 2, 3, 4, 4};
    InputBytesOptions options;
    options.kind = static_cast<InputBytesKind>(selector % 3);
    options.rawType = kTypes[(selector / 3) % 6];
    options.rawChannels = 1 + (selector / 18) % 8;
    const InputBytesResult result = decodeInputBytes(data + 1, size - 1, options);

    VE_FUZZ_CHECK(result.frames >= 0);
    VE_FUZZ_CHECK(std::isfinite(result.peak) && result.peak >= 0.0f);
    if (result.accepted) {
        VE_FUZZ_CHECK(result.message.empty());
        VE_FUZZ_CHECK(result.sampleRate > 0 && result.channels > 0);
    } else {
        VE_FUZZ_CHECK(!result.message.empty());
        VE_FUZZ_CHECK(result.message.find('\n') == std::string::npos);
    }
    if (options.kind == InputBytesKind::Raw) {
        const std::size_t frameBytes =
            kBytes[(selector / 3) % 6] * std::size_t(options.rawChannels);
        VE_FUZZ_CHECK(result.frames == int64_t((size - 1) / frameBytes));
        if (options.rawType != RawSampleType::F32) VE_FUZZ_CHECK(result.peak <= 1.0f);
    }
    return 0;
}
