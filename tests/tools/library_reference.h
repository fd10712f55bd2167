// What the libraries themselves give for a whole signal, called directly through their public
// APIs: the references that ve's file and stream processing must match.
//  - libve (ve.h), float and 16-bit interfaces, for the float and packed back-ends;
//  - ve32 (ve32.h), the legacy library, whose 16-bit output the packed back-end must reproduce.
// `block` is the number of frames per call (the whole signal in one call by default).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ve.h"

namespace ve_test {

struct ExpanderParameters {
    float spreadDb = 0, centerDb = 0, scaleLeftDb = 0, scaleRightDb = 0;
    unsigned delayLeft = 0, delayRight = 0;
    bool sectionTable = false;
};

inline constexpr size_t kWholeSignal = 0;

// libve, interleaved float in and out, with the library's later settings where ve starts them
// (level match on). Settings apply from the first frame.
std::vector<float> libveExpand(const std::vector<float>& stereo, int sampleRate, ve_backend backend,
                               const ExpanderParameters& parameters = {},
                               size_t block = kWholeSignal);
std::vector<float> libveMonoToStereo(const std::vector<float>& mono, int sampleRate,
                                     ve_backend backend, size_t block = kWholeSignal);
// libve's 16-bit interface.
std::vector<int16_t> libveExpand16(const std::vector<int16_t>& stereo, int sampleRate,
                                   ve_backend backend, const ExpanderParameters& parameters = {},
                                   size_t block = kWholeSignal);
std::vector<int16_t> libveMonoToStereo16(const std::vector<int16_t>& mono, int sampleRate,
                                         ve_backend backend, size_t block = kWholeSignal);

// ve32's veProcess16 / m2sProcess16 with the packed back-end (the library splits a call into
// blocks of 1024 frames itself).
std::vector<int16_t> ve32Expand16(const std::vector<int16_t>& stereo, int sampleRate,
                                  const ExpanderParameters& parameters = {},
                                  size_t block = kWholeSignal);
std::vector<int16_t> ve32MonoToStereo16(const std::vector<int16_t>& mono, int sampleRate,
                                        size_t block = kWholeSignal);

// Conversions written out here, independently of ve: an integer of `bits` bits from a float
// (x * 2^(bits-1) rounded to nearest, ties to even, saturated), and back.
std::vector<int32_t> quantize(const std::vector<float>& samples, int bits);
std::vector<float> toFloat(const std::vector<int16_t>& samples);

}  // namespace ve_test
