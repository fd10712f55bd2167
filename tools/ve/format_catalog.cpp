/*
 * Builds the lists of output types and encodings from libsndfile's own format tables, and picks
 * the format word for an output. It queries the format tables through sf_command and probes each
 * container with stereo at 44.1 or 48 kHz. Extra spellings are added after their format, each name
 * is kept once, and the list is built once and cached. acceptable wraps sf_format_check with extra
 * rules for lossy encodings, and chooseOutputFormat tries a requested, implied or ordered list of
 * candidate encodings against it. The describe functions turn format words into short names for
 * messages.
 */
#include "format_catalog.h"

#include <fmt/format.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "errors.h"

namespace ve_cli {
namespace {

// Maps an --output-format name to its subtype; two names may share one subtype, as float and f32
// do.
struct SubtypeName {
    const char* name;
    int subtype;
    const char* description;
};

// --output-format names, and short descriptions of the encodings people meet most.
constexpr std::array<SubtypeName, 13> kSubtypeNames = {{
    {"u8", SF_FORMAT_PCM_U8, "8-bit unsigned PCM"},
    {"s8", SF_FORMAT_PCM_S8, "8-bit signed PCM"},
    {"s16", SF_FORMAT_PCM_16, "16-bit PCM"},
    {"s24", SF_FORMAT_PCM_24, "24-bit PCM"},
    {"s32", SF_FORMAT_PCM_32, "32-bit PCM"},
    {"float", SF_FORMAT_FLOAT, "32-bit float"},
    {"f32", SF_FORMAT_FLOAT, "32-bit float"},
    {"double", SF_FORMAT_DOUBLE, "64-bit float"},
    {"f64", SF_FORMAT_DOUBLE, "64-bit float"},
    {"ulaw", SF_FORMAT_ULAW, "u-law"},
    {"alaw", SF_FORMAT_ALAW, "A-law"},
    {"vorbis", SF_FORMAT_VORBIS, "Vorbis"},
    {"opus", SF_FORMAT_OPUS, "Opus"},
}};

// Other spellings of formats in libsndfile's list, with the encoding a name implies.
struct Alias {
    const char* name;
    int major;
    // 0 lets chooseOutputFormat pick the encoding; a non-zero value fixes it, as Opus does for
    // opus.
    int subtype;
};
// An alias is added only when its major is a writable format in libsndfile's list, right after
// that format's own extension.
constexpr std::array<Alias, 11> kAliases = {{
    {"wave", SF_FORMAT_WAV, 0},
    {"wavex", SF_FORMAT_WAVEX, 0},
    {"aif", SF_FORMAT_AIFF, 0},
    {"aifc", SF_FORMAT_AIFF, 0},
    {"snd", SF_FORMAT_AU, 0},
    {"sph", SF_FORMAT_NIST, 0},
    {"ogg", SF_FORMAT_OGG, 0},
    {"opus", SF_FORMAT_OGG, SF_FORMAT_OPUS},
    {"mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III},
    {"mp2", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_II},
    {"mp1", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_I},
}};

// Where libsndfile lists two formats under one extension, the one people mean by it.
constexpr std::array<std::pair<const char*, int>, 1> kPreferred = {{{"mat", SF_FORMAT_MAT5}}};

// The cast to unsigned char keeps bytes above 127 in the range std::tolower accepts.
std::string lowercase(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// True when libsndfile would take this format word, channel count and rate, after lossy encodings
// have been held to their own containers.
bool acceptable(int format, int channels, int sampleRate) {
    int major = format & SF_FORMAT_TYPEMASK;
    int subtype = format & SF_FORMAT_SUBMASK;
    // libsndfile's check lets MPEG audio into WAV, then fails to write it: lossy encodings only go
    // into their own containers.
    if (subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS) {
        if (major != SF_FORMAT_OGG) return false;
        // Opus runs at 8, 12, 16, 24 and 48 kHz only.
        if (subtype == SF_FORMAT_OPUS && sampleRate != 8000 && sampleRate != 12000 &&
            sampleRate != 16000 && sampleRate != 24000 && sampleRate != 48000)
            return false;
    }
    // MPEG layers are refused outside the MPEG container before sf_format_check gets a chance to
    // let them through.
    if ((subtype == SF_FORMAT_MPEG_LAYER_I || subtype == SF_FORMAT_MPEG_LAYER_II ||
         subtype == SF_FORMAT_MPEG_LAYER_III) &&
        major != SF_FORMAT_MPEG)
        return false;
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    return sf_format_check(&info) != 0;
}

// With a null handle, sf_command answers about the library itself; count stays 0 if the command
// fills nothing.
int countOf(int command) {
    int count = 0;
    sf_command(nullptr, command, &count, sizeof count);
    return count;
}

// The query takes the index in the format field and fills the struct with that entry's format
// word, name and extension.
SF_FORMAT_INFO formatInfo(int command, int index) {
    SF_FORMAT_INFO info{};
    info.format = index;
    sf_command(nullptr, command, &info, sizeof info);
    return info;
}

// Every encoding libsndfile lists, in its order; used both to probe containers and as the last
// output candidates.
std::vector<int> allSubtypes() {
    std::vector<int> subtypes;
    for (int i = 0, n = countOf(SFC_GET_FORMAT_SUBTYPE_COUNT); i < n; ++i)
        subtypes.push_back(formatInfo(SFC_GET_FORMAT_SUBTYPE, i).format);
    return subtypes;
}

// A format can be an output when it takes stereo in some encoding at a common rate.
bool writable(int major) {
    // One encoding that passes at either rate is enough, so only a container that refuses stereo
    // at both rates drops out.
    for (int subtype : allSubtypes())
        if (acceptable(major | subtype, 2, 44100) || acceptable(major | subtype, 2, 48000))
            return true;
    return false;
}

std::vector<OutputType> buildOutputTypes() {
    std::vector<OutputType> types;
    // Keeps the first type with a given name and drops later ones, so an extension listed by two
    // formats appears once.
    auto add = [&types](std::string name, int major, int subtype) {
        for (auto& type : types)
            if (type.name == name) return;
        types.push_back({std::move(name), major, subtype});
    };
    for (int i = 0, n = countOf(SFC_GET_FORMAT_MAJOR_COUNT); i < n; ++i) {
        SF_FORMAT_INFO info = formatInfo(SFC_GET_FORMAT_MAJOR, i);
        // Formats without an extension, or that cannot be written, give no output type.
        if (!info.extension || !writable(info.format)) continue;
        std::string name = lowercase(info.extension);
        int major = info.format;
        // For mat, the major is forced to MAT5 whichever listed format comes first, and the second
        // is then dropped as a duplicate name.
        for (const auto& [preferredName, preferredMajor] : kPreferred)
            if (name == preferredName) major = preferredMajor;
        add(name, major, 0);
        // Aliases are matched against the listed format, not the preferred one.
        for (const auto& alias : kAliases)
            if (alias.major == info.format) add(alias.name, alias.major, alias.subtype);
    }
    return types;
}

// Bit counts for messages and sink resolution; every subtype not named here, u-law, ADPCM and
// float among them, falls to 16.
int describedBits(int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_DPCM_8:
            return 8;
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_DWVW_24:
        case SF_FORMAT_ALAC_24:
            return 24;
        case SF_FORMAT_ALAC_20:
            return 20;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_ALAC_32:
            return 32;
        case SF_FORMAT_DWVW_12:
            return 12;
        default:
            return 16;
    }
}

}  // namespace

const std::vector<OutputType>& outputTypes() {
    // Built on first use; a function-local static is initialized once, even with concurrent
    // callers.
    static const std::vector<OutputType> types = buildOutputTypes();
    return types;
}

std::string outputTypeNames() {
    std::string names;
    for (const auto& type : outputTypes()) names += (names.empty() ? "" : ", ") + type.name;
    return names;
}

// Case and a leading dot are ignored, so .WAV and wav both find the wav type.
std::optional<OutputType> outputTypeFromName(std::string_view name) {
    std::string wanted = lowercase(name);
    if (!wanted.empty() && wanted.front() == '.') wanted.erase(0, 1);
    for (const auto& type : outputTypes())
        if (type.name == wanted) return type;
    return {};
}

// Only the part after the last slash is searched, so a dot in a directory name does not count:
// dir.v2/take gives an empty string. A name that starts with its only dot, as .wav does, also
// gives none.
std::string extensionOf(std::string_view path) {
    size_t slash = path.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return lowercase(name.substr(dot + 1));
}

// Tries ve's own descriptions first, then MP3, then libsndfile's subtype name, and falls back to
// the encoding's number in hex.
std::string describeSubtype(int format) {
    int subtype = format & SF_FORMAT_SUBMASK;
    for (const auto& entry : kSubtypeNames)
        if (entry.subtype == subtype) return entry.description;
    if (subtype == SF_FORMAT_MPEG_LAYER_III) return "MP3";
    for (int i = 0, n = countOf(SFC_GET_FORMAT_SUBTYPE_COUNT); i < n; ++i) {
        SF_FORMAT_INFO info = formatInfo(SFC_GET_FORMAT_SUBTYPE, i);
        if (info.format == subtype && info.name) return info.name;
    }
    return fmt::format("encoding 0x{:04x}", subtype);
}

// Ogg and MPEG get fixed names. For the rest, the text before " (" in libsndfile's name is kept,
// so "WAV (Microsoft)" becomes "WAV".
std::string describeContainer(int format) {
    int major = format & SF_FORMAT_TYPEMASK;
    if (major == SF_FORMAT_OGG) return "Ogg";
    if (major == SF_FORMAT_MPEG) return "MPEG audio";
    for (int i = 0, n = countOf(SFC_GET_FORMAT_MAJOR_COUNT); i < n; ++i) {
        SF_FORMAT_INFO info = formatInfo(SFC_GET_FORMAT_MAJOR, i);
        if (info.format == major && info.name) {
            std::string name = info.name;
            return name.substr(0, name.find(" ("));
        }
    }
    return fmt::format("container 0x{:06x}", major);
}

// Several majors may share a name; each name is kept once, in first-seen order.
std::vector<std::string> readableFormatNames() {
    std::vector<std::string> names;
    for (int i = 0, n = countOf(SFC_GET_FORMAT_MAJOR_COUNT); i < n; ++i) {
        SF_FORMAT_INFO info = formatInfo(SFC_GET_FORMAT_MAJOR, i);
        if (info.name && std::find(names.begin(), names.end(), info.name) == names.end())
            names.push_back(info.name);
    }
    return names;
}

std::optional<int> subtypeFromName(std::string_view name) {
    std::string wanted = lowercase(name);
    for (const auto& entry : kSubtypeNames)
        if (wanted == entry.name) return entry.subtype;
    return {};
}

std::string subtypeNames() {
    std::string names;
    for (const auto& entry : kSubtypeNames)
        names += (names.empty() ? "" : ", ") + std::string(entry.name);
    return names;
}

bool isFloatSubtype(int format) {
    int subtype = format & SF_FORMAT_SUBMASK;
    return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
}

bool isLossySubtype(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_VORBIS:
        case SF_FORMAT_OPUS:
        case SF_FORMAT_MPEG_LAYER_I:
        case SF_FORMAT_MPEG_LAYER_II:
        case SF_FORMAT_MPEG_LAYER_III:
            return true;
        default:
            return false;
    }
}

// Gives 0 for float and lossy encodings, which the sinks take as floats; otherwise describedBits,
// so u-law reports 16.
int integerBitsOf(int format) {
    if (isFloatSubtype(format) || isLossySubtype(format)) return 0;
    return describedBits(format & SF_FORMAT_SUBMASK);
}

// Returns on the first acceptable choice: a requested encoding, else the one the type name
// implies, else the first candidate that fits. Each dead end throws a UsageError instead of
// returning.
int chooseOutputFormat(const OutputType& type, std::optional<int> inputFormat,
                       std::optional<int> requestedSubtype, int channels, int sampleRate) {
    const int major = type.major;
    // endian stays 0, the container's default byte order, unless the input uses the same
    // container; then its endian bits are carried over.
    int endian = 0;
    // Keep the input's byte order only when the container stays the same.
    if (inputFormat && (*inputFormat & SF_FORMAT_TYPEMASK) == major)
        endian = *inputFormat & SF_FORMAT_ENDMASK;
    auto fits = [&](int subtype) { return acceptable(major | subtype, channels, sampleRate); };
    // The input's byte order is kept only when libsndfile accepts it with this encoding; otherwise
    // the word goes out with no endian bits.
    auto withEndian = [&](int subtype) {
        return acceptable(major | subtype | endian, channels, sampleRate) ? major | subtype | endian
                                                                          : major | subtype;
    };
    // Lists ve's encoding names that this container takes at this rate and channel count, for the
    // error message.
    auto holdable = [&]() {
        std::string names;
        for (const auto& entry : kSubtypeNames)
            if (fits(entry.subtype)) names += (names.empty() ? "" : ", ") + std::string(entry.name);
        return names.empty() ? std::string("none of ve's names") : names;
    };

    if (requestedSubtype) {
        if (fits(*requestedSubtype)) return withEndian(*requestedSubtype);
        throw UsageError(fmt::format(
            "{} files cannot hold {} samples at {} Hz; for .{} choose --output-format {}, or "
            "another output extension",
            describeContainer(major), describeSubtype(*requestedSubtype), sampleRate, type.name,
            holdable()));
    }
    if (type.subtype) {
        if (fits(type.subtype)) return major | type.subtype;
        throw UsageError(
            fmt::format("{} cannot hold {}-channel audio at {} Hz; choose another "
                        "output extension such as .wav or .flac",
                        describeSubtype(type.subtype), channels, sampleRate));
    }

    // Candidates go in order of preference: the input's encoding, then its 8-bit twin, 24-bit PCM
    // for wide inputs, the container's lossy default, 16-bit PCM, and finally every listed
    // encoding. Duplicates do no harm, since the first that fits wins.
    std::vector<int> candidates;
    if (inputFormat) {
        int subtype = *inputFormat & SF_FORMAT_SUBMASK;
        candidates.push_back(subtype);
        if (subtype == SF_FORMAT_PCM_U8) candidates.push_back(SF_FORMAT_PCM_S8);
        if (subtype == SF_FORMAT_PCM_S8) candidates.push_back(SF_FORMAT_PCM_U8);
        // Float inputs and integer inputs above 16 bits try 24-bit PCM before 16, so a float input
        // to a container without float keeps 24 bits.
        bool wide =
            isFloatSubtype(subtype) || (!isLossySubtype(subtype) && describedBits(subtype) > 16);
        if (wide) candidates.push_back(SF_FORMAT_PCM_24);
    }
    if (major == SF_FORMAT_OGG) candidates.push_back(SF_FORMAT_VORBIS);
    if (major == SF_FORMAT_MPEG) candidates.push_back(SF_FORMAT_MPEG_LAYER_III);
    candidates.push_back(SF_FORMAT_PCM_16);
    for (int subtype : allSubtypes()) candidates.push_back(subtype);
    for (int subtype : candidates)
        if (fits(subtype)) return withEndian(subtype);
    // Reached only when no listed encoding fits this container at this rate and channel count.
    throw UsageError(
        fmt::format("{} files cannot hold {}-channel audio at {} Hz; choose another "
                    "output extension such as .wav or .flac",
                    describeContainer(major), channels, sampleRate));
}

}  // namespace ve_cli
