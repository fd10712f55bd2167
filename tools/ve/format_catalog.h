// Containers and encodings, from libsndfile's own format list.
//
// An output's container follows its file name's extension (or --type): every extension that
// libsndfile lists for a format it can write, plus the common other spellings of the same
// formats (.aif, .ogg, .opus, .mp3, ...). Its encoding is the input's when the container holds
// it, so that 24-bit stays 24-bit and float stays float; otherwise a sensible PCM one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ve_cli {

struct OutputType {
    std::string name;  // extension without the dot: "wav", "flac", "opus"
    int major;         // SF_FORMAT_WAV, ...
    int subtype;       // the encoding the name implies (Opus for "opus"), or 0 for any
};

// The output types ve can write, in libsndfile's order with the extra spellings after their
// format; each name once.
const std::vector<OutputType>& outputTypes();
// "wav, aiff, aif, ...", for messages.
std::string outputTypeNames();
// The type named by an extension or a --type value (case-insensitive); nullopt when unknown.
std::optional<OutputType> outputTypeFromName(std::string_view name);
// The extension of a path without the dot, lowercased; empty when there is none.
std::string extensionOf(std::string_view path);

// Short descriptions for messages: "24-bit PCM", "32-bit float", "Vorbis"; "WAV", "FLAC".
std::string describeSubtype(int format);
std::string describeContainer(int format);
// Names of libsndfile's readable formats, each once ("WAV (Microsoft)", "FLAC (...)", ...).
std::vector<std::string> readableFormatNames();

// --output-format values ("s16", "float", "vorbis", ...), their subtypes and the list of names.
std::optional<int> subtypeFromName(std::string_view name);
std::string subtypeNames();

// Encodings by kind.
bool isFloatSubtype(int format);  // 32- and 64-bit float: never clipped
bool isLossySubtype(int format);  // Vorbis, Opus, MPEG layers
// Integer resolution of an encoding in bits (16 for u-law and ADPCM kinds, which take 16-bit
// input); 0 for float and lossy encodings.
int integerBitsOf(int format);

// The full libsndfile format word for an output of `type`. The encoding is the requested one,
// else the input's when the container holds it, else the container's natural one for it: the
// widest PCM up to 24 bits for wide and float inputs, 16-bit PCM for lossy inputs, Vorbis or
// Opus for Ogg, MPEG layer III for MP3. A requested encoding the container cannot hold is a
// UsageError naming what it can.
int chooseOutputFormat(const OutputType& type, std::optional<int> inputFormat,
                       std::optional<int> requestedSubtype, int channels, int sampleRate);

}  // namespace ve_cli
