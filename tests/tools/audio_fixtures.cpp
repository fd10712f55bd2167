/*
 * Builds material for the tool's tests: a repeatable multi-tone signal from a seed, libsndfile
 * writers and readers, conversions between sample vectors and raw little-endian bytes, plain file
 * access, and a temporary folder. Writers open files through openForWrite and readers through
 * openForRead. Both throw std::runtime_error with libsndfile's message when the open fails, and
 * each call closes its file before returning. Readers pull whole streams through readAll. Float
 * and integer helpers share one scale, where a b-bit integer v stands for v / 2^(b-1).
 */
#include "audio_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <stdexcept>

namespace ve_test {
namespace {

// sf_strerror(nullptr) reports the error of the last failed sf_open, since there is no handle to
// ask.
SNDFILE* openForWrite(const std::string& path, int format, int sampleRate, int channels) {
    SF_INFO info{};
    info.format = format;
    info.samplerate = sampleRate;
    info.channels = channels;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    return file;
}

}  // namespace

// Same output for the same seed. Channel c has tones at 220*(c+1) + 17*seed Hz and 1870 + 310*c
// Hz, so seed 1 gives 237 and 1870 Hz on channel 0 and 457 and 2180 Hz on channel 1.
std::vector<int16_t> testSignal(size_t frames, int channels, int sampleRate, uint32_t seed) {
    std::vector<int16_t> samples(frames * static_cast<size_t>(channels));
    // The +1 makes seed 0 start from 1, because an xorshift state of zero would stay zero.
    uint32_t noise = seed * 2654435761u + 1;
    for (size_t i = 0; i < frames; ++i) {
        double t = static_cast<double>(i) / sampleRate;
        for (int c = 0; c < channels; ++c) {
            double f1 = 220.0 * (c + 1) + 17.0 * seed;
            double f2 = 1870.0 + 310.0 * c;
            double value = 0.3 * std::sin(2 * std::numbers::pi * f1 * t) +
                           0.15 * std::sin(2 * std::numbers::pi * f2 * t + c);
            // One xorshift32 step per sample, in interleaved order, so the channels of one frame
            // get different noise.
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            // The state divided by 2^32 lies in [0, 1), so the noise stays within ±0.015. Added to
            // tones of 0.3 and 0.15, the peak is at most 0.465, about 15237 after scaling, which
            // fits in int16.
            value += 0.03 * (static_cast<double>(noise) / 4294967296.0 - 0.5);
            samples[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                static_cast<int16_t>(std::lround(value * 32767.0));
        }
    }
    return samples;
}

std::vector<uint8_t> testSignal8(size_t frames, int channels, int sampleRate, uint32_t seed) {
    std::vector<int16_t> wide = testSignal(frames, channels, sampleRate, seed);
    std::vector<uint8_t> narrow(wide.size());
    // Keeps the high byte and shifts it into unsigned range: 16384 becomes 64 + 128 = 192, and
    // -16384 becomes 64.
    for (size_t i = 0; i < wide.size(); ++i) narrow[i] = static_cast<uint8_t>((wide[i] >> 8) + 128);
    return narrow;
}

void writeAudio(const std::string& path, int format, int sampleRate, int channels,
                const std::vector<int16_t>& samples) {
    SNDFILE* file = openForWrite(path, format, sampleRate, channels);
    // Frames are the sample count divided by channels, so a trailing partial frame is not written.
    sf_writef_short(file, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
    sf_close(file);
}

void writeAudio8(const std::string& path, int format, int sampleRate, int channels,
                 const std::vector<uint8_t>& samples) {
    std::vector<int16_t> wide(samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        wide[i] = static_cast<int16_t>((samples[i] - 128) * 256);
    writeAudio(path, format, sampleRate, channels, wide);
}

namespace {

// Reads to the end in pieces: a WAV written to a pipe states no length in its header.
template <typename Sample, typename Read>
std::vector<Sample> readAll(SNDFILE* file, int channels, Read read) {
    std::vector<Sample> samples;
    std::vector<Sample> piece(4096 * static_cast<size_t>(channels));
    // Each read gives whole frames. got * channels samples are appended, and a return of 0 ends
    // the loop.
    while (sf_count_t got = read(file, piece.data(), 4096))
        samples.insert(samples.end(), piece.begin(), piece.begin() + got * channels);
    return samples;
}

SNDFILE* openForRead(const std::string& path, SF_INFO& info) {
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) throw std::runtime_error("cannot read " + path + ": " + sf_strerror(nullptr));
    return file;
}

}  // namespace

AudioFile readAudio(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = openForRead(path, info);
    AudioFile audio;
    audio.sampleRate = info.samplerate;
    audio.channels = info.channels;
    audio.format = info.format;
    audio.samples = readAll<int16_t>(file, info.channels, sf_readf_short);
    // Counted from the samples actually read, not taken from info.frames.
    audio.frames = static_cast<int64_t>(audio.samples.size()) / info.channels;
    sf_close(file);
    return audio;
}

void writeAudioFloat(const std::string& path, int format, int sampleRate, int channels,
                     const std::vector<float>& samples) {
    SNDFILE* file = openForWrite(path, format, sampleRate, channels);
    sf_count_t frames = static_cast<sf_count_t>(samples.size() / channels);
    // Float and double encodings take the floats directly. Every other subtype is written as
    // full-scale 32-bit integers, which libsndfile narrows to the file's width.
    int subtype = format & SF_FORMAT_SUBMASK;
    if (subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE) {
        sf_writef_float(file, samples.data(), frames);
    } else {
        std::vector<int32_t> wide(samples.size());
        for (size_t i = 0; i < samples.size(); ++i)
            wide[i] = static_cast<int32_t>(std::clamp(
                static_cast<double>(samples[i]) * 2147483648.0, -2147483648.0, 2147483647.0));
        sf_writef_int(file, wide.data(), frames);
    }
    sf_close(file);
}

std::vector<float> readAudioFloat(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = openForRead(path, info);
    auto samples = readAll<float>(file, info.channels, sf_readf_float);
    sf_close(file);
    return samples;
}

std::vector<int32_t> readAudioInt(const std::string& path, int bits) {
    // An arithmetic shift of the left-justified values brings them to the requested width: with
    // bits 16, 1073741824 >> 16 is 16384.
    std::vector<int32_t> samples = readAudio32(path);
    for (auto& sample : samples) sample >>= (32 - bits);
    return samples;
}

std::string rawBytes(const std::vector<float>& samples, const std::string& type) {
    std::string bytes;
    for (float sample : samples) {
        if (type == "f32") {
            uint32_t word;
            // The bit pattern is emitted low byte first, which gives little-endian bytes on any
            // host.
            std::memcpy(&word, &sample, 4);
            for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>(word >> (8 * b)));
            continue;
        }
        // Any type other than u8 and s16 takes the 24-bit path.
        int bits = type == "u8" ? 8 : type == "s16" ? 16 : 24;
        // ldexp scales by 2^(bits-1): 0.5 as s16 becomes 16384, written as 0x00, 0x40; as u8 it
        // becomes 64, stored as 192.
        auto value = static_cast<int32_t>(std::lround(std::ldexp(sample, bits - 1)));
        if (type == "u8") {
            bytes.push_back(static_cast<char>(value + 128));
            continue;
        }
        for (int b = 0; b < bits / 8; ++b)
            bytes.push_back(static_cast<char>(static_cast<uint32_t>(value) >> (8 * b)));
    }
    return bytes;
}

std::vector<float> floatsFromRaw(const std::string& bytes, const std::string& type) {
    std::vector<float> samples;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t width = type == "u8" ? 1 : type == "s16" ? 2 : type == "s24" ? 3 : 4;
    // Bytes left over that cannot fill a whole sample are ignored.
    for (size_t at = 0; at + width <= bytes.size(); at += width) {
        if (type == "u8") {
            samples.push_back(static_cast<float>(data[at] - 128) / 128.0f);
        } else if (type == "f32") {
            uint32_t word = 0;
            for (int b = 0; b < 4; ++b) word |= static_cast<uint32_t>(data[at + b]) << (8 * b);
            float value;
            std::memcpy(&value, &word, 4);
            samples.push_back(value);
        } else {
            uint32_t word = 0;
            for (size_t b = 0; b < width; ++b)
                word |= static_cast<uint32_t>(data[at + b]) << (8 * (4 - width + b));
            samples.push_back(static_cast<float>(static_cast<int32_t>(word)) / 2147483648.0f);
        }
    }
    return samples;
}

std::vector<int32_t> readAudio32(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = openForRead(path, info);
    auto samples = readAll<int32_t>(file, info.channels, sf_readf_int);
    sf_close(file);
    return samples;
}

std::string rawBytes(const std::vector<int16_t>& samples) {
    std::string bytes(samples.size() * 2, '\0');
    for (size_t i = 0; i < samples.size(); ++i) {
        // -2 becomes 0xFFFE, stored as 0xFE, 0xFF.
        auto value = static_cast<uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<char>(value & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(value >> 8);
    }
    return bytes;
}

std::string rawBytes(const std::vector<uint8_t>& samples) {
    return std::string(samples.begin(), samples.end());
}

std::vector<int16_t> samplesFromRaw16(const std::string& bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    // Each byte passes through uint8_t so that a value above 0x7F is not sign-extended; the
    // int16_t cast then restores the sign.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                          (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    return samples;
}

std::vector<uint8_t> samplesFromRaw8(const std::string& bytes) {
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::string readFileBytes(const std::string& path) {
    // A path that cannot be opened gives an empty string, and no error is reported.
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

void writeFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << bytes;
}

bool fileExists(const std::string& path) {
    std::error_code error;
    // symlink_status does not follow links, so a dangling link counts as present. With the
    // error_code overload, a failed status reports "not present" and does not throw.
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

ScratchFolder::ScratchFolder() {
    // mkdtemp rewrites the XXXXXX in place, so the buffer must be writable, and it creates the
    // folder for its owner only.
    std::string pattern = (std::filesystem::temp_directory_path() / "ve-tool-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code error;
    // Owner rights are restored first, because tests narrow them and remove_all could not clear
    // the folder otherwise. The error_code overloads keep the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, error);
    std::filesystem::remove_all(path_, error);
}

std::vector<std::string> ScratchFolder::entries() const {
    std::vector<std::string> names;
    // Lists direct entries only, in the iterator's order; it throws if the folder cannot be
    // listed.
    for (const auto& entry : std::filesystem::directory_iterator(path_))
        names.push_back(entry.path().filename().string());
    return names;
}

}  // namespace ve_test
