/*
 * Parses command-line option values into numbers, whole-number counts, pairs of them, and delays
 * in frames or milliseconds. When the text does not fit, it throws UsageError saying what form was
 * expected. Each public parser runs a private check that returns nullopt on failure, then builds
 * the message from the range and unit. Delays take two steps: parseDelayPair keeps milliseconds
 * unconverted, and delayFrames turns them into frames once a sample rate is known, checking the
 * frame limit again.
 */
#include "value_parsing.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <optional>

#include "errors.h"

namespace ve_cli {
namespace {

// std::from_chars accepts no leading '+', but people write "+3" for a gain.
std::string_view withoutPlus(std::string_view text) {
    // "+-3" keeps its plus so that it fails to parse; a lone "+" is kept too and fails.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
    return text;
}

std::optional<float> toFiniteFloat(std::string_view text) {
    text = withoutPlus(text);
    float value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Requiring the parse to reach the end rejects trailing text, such as "3dB" or "1.5 ".
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return {};
    // from_chars accepts "inf" and "nan"; these are rejected here so that range checks always
    // compare real numbers.
    if (!std::isfinite(value)) return {};
    return value;
}

std::optional<long> toLong(std::string_view text) {
    text = withoutPlus(text);
    long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return {};
    return value;
}

std::optional<std::pair<std::string_view, std::string_view>> splitPair(std::string_view text) {
    size_t comma = text.find(',');
    // Exactly one comma is required: "1" and "1,2,3" both fail, while ",2" gets through here and
    // fails later in the number check.
    if (comma == std::string_view::npos || text.find(',', comma + 1) != std::string_view::npos)
        return {};
    return std::pair{text.substr(0, comma), text.substr(comma + 1)};
}

[[noreturn]] void reject(std::string_view option, std::string_view text, std::string_view wanted) {
    throw UsageError(fmt::format("invalid value '{}' for {}: expected {}", text, option, wanted));
}

std::string numberWanted(NumberRange range, std::string_view unit, bool pair) {
    return fmt::format("{} from {} to {} {}{}", pair ? "two numbers" : "a number", range.min,
                       range.max, unit, pair ? ", written LEFT,RIGHT" : "");
}

std::string countWanted(CountRange range, std::string_view unit, bool pair) {
    return fmt::format("{} from {} to {} {}{}", pair ? "two whole numbers" : "a whole number",
                       range.min, range.max, unit, pair ? ", written LEFT,RIGHT" : "");
}

std::optional<float> numberIn(std::string_view text, NumberRange range) {
    auto value = toFiniteFloat(text);
    if (!value || *value < range.min || *value > range.max) return {};
    return value;
}

std::optional<long> countIn(std::string_view text, CountRange range) {
    auto value = toLong(text);
    if (!value || *value < range.min || *value > range.max) return {};
    return value;
}

}  // namespace

float parseNumber(std::string_view option, std::string_view text, NumberRange range,
                  std::string_view unit) {
    auto value = numberIn(text, range);
    if (!value) reject(option, text, numberWanted(range, unit, false));
    return *value;
}

std::pair<float, float> parseNumberPair(std::string_view option, std::string_view text,
                                        NumberRange range, std::string_view unit) {
    auto parts = splitPair(text);
    // If the split fails, both sides stay empty, so one message covers a wrong shape as well as a
    // bad number.
    std::optional<float> left, right;
    if (parts) {
        left = numberIn(parts->first, range);
        right = numberIn(parts->second, range);
    }
    if (!left || !right) reject(option, text, numberWanted(range, unit, true));
    return {*left, *right};
}

long parseCount(std::string_view option, std::string_view text, CountRange range,
                std::string_view unit) {
    auto value = countIn(text, range);
    if (!value) reject(option, text, countWanted(range, unit, false));
    return *value;
}

std::pair<long, long> parseCountPair(std::string_view option, std::string_view text,
                                     CountRange range, std::string_view unit) {
    auto parts = splitPair(text);
    std::optional<long> left, right;
    if (parts) {
        left = countIn(parts->first, range);
        right = countIn(parts->second, range);
    }
    if (!left || !right) reject(option, text, countWanted(range, unit, true));
    return {*left, *right};
}

namespace {

std::string delayWanted(long maxFrames) {
    return fmt::format(
        "two delays written LEFT,RIGHT, each a whole number of frames from 0 to {} or a "
        "number of milliseconds such as 1.5ms",
        maxFrames);
}

std::optional<DelayAmount> delayIn(std::string_view text, long maxFrames) {
    constexpr std::string_view kMilliseconds = "ms";
    // "ms" alone is too short to count as milliseconds, so it falls through to the frame count and
    // fails there.
    if (text.size() > kMilliseconds.size() && text.ends_with(kMilliseconds)) {
        auto value = toFiniteFloat(text.substr(0, text.size() - kMilliseconds.size()));
        // Milliseconds get no upper bound here; the frame limit can only be checked against a
        // sample rate, in delayFrames.
        if (!value || *value < 0) return {};
        return DelayAmount{*value, true};
    }
    auto frames = countIn(text, CountRange{0, maxFrames});
    if (!frames) return {};
    return DelayAmount{static_cast<double>(*frames), false};
}

}  // namespace

std::pair<DelayAmount, DelayAmount> parseDelayPair(std::string_view option, std::string_view text,
                                                   long maxFrames) {
    auto parts = splitPair(text);
    std::optional<DelayAmount> left, right;
    if (parts) {
        left = delayIn(parts->first, maxFrames);
        right = delayIn(parts->second, maxFrames);
    }
    if (!left || !right) reject(option, text, delayWanted(maxFrames));
    return {*left, *right};
}

long delayFrames(std::string_view option, std::string_view text, DelayAmount delay, int sampleRate,
                 long maxFrames) {
    // Frame delays were already kept within 0 to maxFrames in delayIn.
    if (!delay.milliseconds) return static_cast<long>(delay.value);
    // For example, 1.5 ms at 48000 Hz is 1.5 * 48000 / 1000 = 72 frames; 0.01 ms at 44100 Hz
    // rounds to 0.
    double frames = std::round(delay.value * sampleRate / 1000.0);
    // The message also gives the limit in milliseconds: 4800 frames at 48000 Hz is 100.0 ms.
    if (frames > static_cast<double>(maxFrames))
        throw UsageError(fmt::format(
            "invalid value '{}' for {}: {} ms is {:.0f} frames at {} Hz; the most is {} frames "
            "({:.1f} ms)",
            text, option, delay.value, frames, sampleRate, maxFrames,
            1000.0 * static_cast<double>(maxFrames) / sampleRate));
    return static_cast<long>(frames);
}

}  // namespace ve_cli
