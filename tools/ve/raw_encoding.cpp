/*
 * Converts between headerless little-endian PCM bytes and floats or left-justified 32-bit
 * integers. One table drives it, giving each sample type its name, byte width, bit depth and
 * libsndfile subtype, and every lookup scans that table. Decoding places each integer type in the
 * top bits of 32 and divides by 2^31. u8 is shifted from offset binary first, and f32 words are
 * copied bit for bit.
 */
#include "raw_encoding.h"

#include <sndfile.h>

#include <array>
#include <cstring>
#include <stdexcept>

namespace ve_cli {
namespace {

struct RawTypeEntry {
    RawSampleType type;
    const char* name;
    size_t bytes;
    int bits;
    int subtype;
};

// Table order is the order of names in rawSampleTypeNames(). entryOf() throws logic_error for a
// type missing here.
constexpr std::array<RawTypeEntry, 6> kRawTypes = {{
    {RawSampleType::U8, "u8", 1, 8, SF_FORMAT_PCM_U8},
    {RawSampleType::S8, "s8", 1, 8, SF_FORMAT_PCM_S8},
    {RawSampleType::S16, "s16", 2, 16, SF_FORMAT_PCM_16},
    {RawSampleType::S24, "s24", 3, 24, SF_FORMAT_PCM_24},
    {RawSampleType::S32, "s32", 4, 32, SF_FORMAT_PCM_32},
    {RawSampleType::F32, "f32", 4, 0, SF_FORMAT_FLOAT},
}};

const RawTypeEntry& entryOf(RawSampleType type) {
    for (const auto& entry : kRawTypes)
        if (entry.type == type) return entry;
    throw std::logic_error("unknown raw sample type");
}

// Little-endian integer of `bytes` bytes, left-justified in 32 bits.
int32_t readLeftJustified(const uint8_t* p, size_t bytes) {
    uint32_t value = 0;
    for (size_t b = 0; b < bytes; ++b)
        value |= static_cast<uint32_t>(p[b]) << (8 * (4 - bytes + b));
    return static_cast<int32_t>(value);
}

// The inverse of readLeftJustified. It keeps only the top `bytes` bytes of the sample, so lower
// bits are dropped, not rounded.
void writeLeftJustified(int32_t sample, uint8_t* p, size_t bytes) {
    auto value = static_cast<uint32_t>(sample);
    for (size_t b = 0; b < bytes; ++b) p[b] = static_cast<uint8_t>(value >> (8 * (4 - bytes + b)));
}

}  // namespace

std::optional<RawSampleType> rawSampleTypeFromName(std::string_view name) {
    for (const auto& entry : kRawTypes)
        if (name == entry.name) return entry.type;
    return {};
}

const char* rawSampleTypeName(RawSampleType type) {
    return entryOf(type).name;
}

std::string rawSampleTypeNames() {
    std::string names;
    for (size_t i = 0; i < kRawTypes.size(); ++i) {
        // Names after the first get a comma, except the last, which gets "or".
        if (i > 0) names += i + 1 == kRawTypes.size() ? " or " : ", ";
        names += kRawTypes[i].name;
    }
    return names;
}

size_t rawSampleBytes(RawSampleType type) {
    return entryOf(type).bytes;
}

int rawSampleBits(RawSampleType type) {
    return entryOf(type).bits;
}

std::optional<RawSampleType> rawSampleTypeForSubtype(int subtype) {
    // Masking drops the container bits, so a full format value such as SF_FORMAT_WAV |
    // SF_FORMAT_PCM_16 still finds s16.
    subtype &= SF_FORMAT_SUBMASK;
    for (const auto& entry : kRawTypes)
        if (entry.subtype == subtype) return entry.type;
    return {};
}

void decodeRawSamples(RawSampleType type, const uint8_t* bytes, float* samples, size_t count) {
    switch (type) {
        case RawSampleType::U8:
            for (size_t i = 0; i < count; ++i)
                samples[i] = static_cast<float>(static_cast<int>(bytes[i]) - 128) / 128.0f;
            return;
        case RawSampleType::F32:
            static_assert(sizeof(float) == 4);
            for (size_t i = 0; i < count; ++i) {
                // Four bytes are read as one little-endian word, then reinterpreted as float bits
                // without numeric conversion.
                uint32_t word = static_cast<uint32_t>(readLeftJustified(bytes + 4 * i, 4));
                std::memcpy(&samples[i], &word, 4);
            }
            return;
        default: {
            size_t width = rawSampleBytes(type);
            // Exact for up to 24 bits; 32-bit samples keep float's 24 bits of precision.
            for (size_t i = 0; i < count; ++i)
                samples[i] = static_cast<float>(readLeftJustified(bytes + width * i, width)) *
                             (1.0f / 2147483648.0f);
        }
    }
}

void encodeRawSamples(RawSampleType type, const int32_t* samples, uint8_t* bytes, size_t count) {
    if (type == RawSampleType::F32) {
        for (size_t i = 0; i < count; ++i) {
            float value = static_cast<float>(samples[i]) * (1.0f / 2147483648.0f);
            uint32_t word;
            std::memcpy(&word, &value, 4);
            writeLeftJustified(static_cast<int32_t>(word), bytes + 4 * i, 4);
        }
        return;
    }
    size_t width = rawSampleBytes(type);
    for (size_t i = 0; i < count; ++i) writeLeftJustified(samples[i], bytes + width * i, width);
    // The top byte written above is two's complement. Flipping its high bit turns it into offset
    // binary, so 0 becomes 0x80 and -2^31 becomes 0x00.
    if (type == RawSampleType::U8)
        for (size_t i = 0; i < count; ++i) bytes[i] ^= 0x80;
}

void encodeRawSamples(RawSampleType type, const float* samples, uint8_t* bytes, size_t count) {
    // Floats can only be written as f32; integer types go through the int32_t overload.
    if (type != RawSampleType::F32) throw std::logic_error("integer raw output takes integers");
    for (size_t i = 0; i < count; ++i) {
        uint32_t word;
        std::memcpy(&word, &samples[i], 4);
        writeLeftJustified(static_cast<int32_t>(word), bytes + 4 * i, 4);
    }
}

}  // namespace ve_cli
