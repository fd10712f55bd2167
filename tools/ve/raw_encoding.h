// Headerless PCM: the sample encodings ve reads and writes on raw streams, all little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ve_cli {

enum class RawSampleType { U8, S8, S16, S24, S32, F32 };

// "u8", "s8", "s16", "s24", "s32", "f32"; nullopt for anything else.
std::optional<RawSampleType> rawSampleTypeFromName(std::string_view name);
const char* rawSampleTypeName(RawSampleType type);
// "u8, s8, s16, s24, s32 or f32", for messages.
std::string rawSampleTypeNames();
size_t rawSampleBytes(RawSampleType type);
// Integer resolution in bits; 0 for f32.
int rawSampleBits(RawSampleType type);
// The raw type that carries a libsndfile subtype without loss, if any (SF_FORMAT_PCM_24 -> s24).
std::optional<RawSampleType> rawSampleTypeForSubtype(int subtype);

// Decoding to floats with full scale at 1.0 (an integer v of b bits becomes v / 2^(b-1)).
void decodeRawSamples(RawSampleType type, const uint8_t* bytes, float* samples, size_t count);
// Encoding of left-justified 32-bit integers (see frame_stream.h) and of floats.
void encodeRawSamples(RawSampleType type, const int32_t* samples, uint8_t* bytes, size_t count);
void encodeRawSamples(RawSampleType type, const float* samples, uint8_t* bytes, size_t count);

}  // namespace ve_cli
