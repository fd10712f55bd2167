/*
 * Writes a WAV stream to a file descriptor that is never seeked: the constructor builds the whole
 * header and writes it at once, and each later write call encodes interleaved frames into the
 * reused bytes_ buffer and writes them out in full. The subtype is masked to SF_FORMAT_SUBMASK on
 * entry. bitsOf throws std::logic_error for encodings outside the supported list, so callers check
 * wavStreamCanHold before constructing. finish does nothing because the lengths in the header are
 * never patched.
 */
#include "wav_stream_sink.h"

#include <sndfile.h>

#include <cstring>
#include <stdexcept>

#include "raw_encoding.h"
#include "raw_stream.h"

namespace ve_cli {
namespace {

constexpr uint32_t kUnknownSize = 0xFFFFFFFFu;
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;

// Little-endian, as RIFF requires: low byte first, so 0x1234 is stored as 0x34, 0x12.
void put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void putTag(std::vector<uint8_t>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

// Called first in the constructor, so an unsupported subtype throws before any header byte reaches
// the descriptor.
int bitsOf(int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_U8:
            return 8;
        case SF_FORMAT_PCM_16:
            return 16;
        case SF_FORMAT_PCM_24:
            return 24;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 32;
        case SF_FORMAT_DOUBLE:
            return 64;
        default:
            throw std::logic_error("no streaming WAV for this encoding");
    }
}

// Maps the PCM subtypes to the raw encoder's types; every other subtype falls through to F32.
RawSampleType rawTypeOf(int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_U8:
            return RawSampleType::U8;
        case SF_FORMAT_PCM_16:
            return RawSampleType::S16;
        case SF_FORMAT_PCM_24:
            return RawSampleType::S24;
        case SF_FORMAT_PCM_32:
            return RawSampleType::S32;
        default:
            return RawSampleType::F32;
    }
}

// WAVE_FORMAT_EXTENSIBLE's sub-format GUIDs: the format tag followed by a fixed tail.
void putSubFormat(std::vector<uint8_t>& out, uint16_t tag) {
    static const uint8_t kTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                      0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    put16(out, tag);
    out.insert(out.end(), kTail, kTail + 14);
}

}  // namespace

bool wavStreamCanHold(int subtype) {
    switch (subtype & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
            return true;
        default:
            return false;
    }
}

WavStreamSink::WavStreamSink(int fd, std::string description, int subtype, int sampleRate,
                             int channels)
    : fd_(fd),
      description_(std::move(description)),
      subtype_(subtype & SF_FORMAT_SUBMASK),
      channels_(channels) {
    // Worked example for 24-bit stereo at 48000 Hz: blockAlign = 2*24/8 = 6 and the byte rate is
    // 48000*6 = 288000; extensible is chosen because the integer depth exceeds 16 bits.
    const int bits = bitsOf(subtype_);
    const bool isFloat = subtype_ == SF_FORMAT_FLOAT || subtype_ == SF_FORMAT_DOUBLE;
    const uint16_t tag = isFloat ? kFormatFloat : kFormatPcm;
    // The extensible form for what the plain one leaves ambiguous: more than two channels or
    // more than 16 bits.
    const bool extensible = channels > 2 || (!isFloat && bits > 16);
    const uint16_t blockAlign = static_cast<uint16_t>(channels * bits / 8);

    std::vector<uint8_t> header;
    putTag(header, "RIFF");
    put32(header, kUnknownSize);
    putTag(header, "WAVE");
    putTag(header, "fmt ");
    // The fmt chunk size is 16 for plain PCM, 18 for float (16 plus a 2-byte extension size of 0),
    // and 40 for extensible (16 + 2 + 22 bytes of extension).
    put32(header, extensible ? 40 : (isFloat ? 18 : 16));
    put16(header, extensible ? kFormatExtensible : tag);
    put16(header, static_cast<uint16_t>(channels));
    put32(header, static_cast<uint32_t>(sampleRate));
    put32(header, static_cast<uint32_t>(sampleRate) * blockAlign);
    put16(header, blockAlign);
    put16(header, static_cast<uint16_t>(bits));
    if (extensible) {
        // The 22 extension bytes are 2 for valid bits, 4 for the channel mask and 16 for the
        // sub-format (2-byte tag plus the 14-byte tail).
        put16(header, 22);
        put16(header, static_cast<uint16_t>(bits));
        put32(header, 0);  // no speaker positions claimed
        putSubFormat(header, tag);
    } else if (isFloat) {
        put16(header, 0);
    }
    putTag(header, "data");
    put32(header, kUnknownSize);
    // Any failure from writeFully propagates out of the constructor.
    writeFully(fd_, header.data(), header.size(), description_);
}

SinkResolution WavStreamSink::resolution() const {
    bool isFloat = subtype_ == SF_FORMAT_FLOAT || subtype_ == SF_FORMAT_DOUBLE;
    // Float subtypes report 0; PCM subtypes report their bit depth.
    return {isFloat ? 0 : bitsOf(subtype_), false};
}

void WavStreamSink::write(const float* frames, size_t count) {
    // count is in frames, so for example 512 stereo frames make 1024 samples.
    size_t samples = count * static_cast<size_t>(channels_);
    // Each float is widened to double and its bit pattern is stored low byte first, 8 bytes per
    // sample.
    if (subtype_ == SF_FORMAT_DOUBLE) {
        bytes_.resize(samples * 8);
        for (size_t i = 0; i < samples; ++i) {
            double value = frames[i];
            uint64_t word;
            std::memcpy(&word, &value, 8);
            for (int b = 0; b < 8; ++b) bytes_[8 * i + b] = static_cast<uint8_t>(word >> (8 * b));
        }
    } else {
        // Every other subtype on the float path is FLOAT, so samples are written as 4-byte floats.
        bytes_.resize(samples * 4);
        encodeRawSamples(RawSampleType::F32, frames, bytes_.data(), samples);
    }
    writeFully(fd_, bytes_.data(), bytes_.size(), description_);
}

void WavStreamSink::write(const int32_t* frames, size_t count) {
    size_t samples = count * static_cast<size_t>(channels_);
    RawSampleType type = rawTypeOf(subtype_);
    // The buffer is sized to exactly this call's samples, so the write below sends only this
    // call's samples.
    bytes_.resize(samples * rawSampleBytes(type));
    encodeRawSamples(type, frames, bytes_.data(), samples);
    writeFully(fd_, bytes_.data(), bytes_.size(), description_);
}

}  // namespace ve_cli
