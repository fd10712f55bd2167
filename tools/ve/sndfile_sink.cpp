/*
 * Writes frames to an output descriptor through libsndfile: directly when the descriptor is
 * seekable or the container is AU or headerless, otherwise through a StreamWriter that only
 * appends. Float frames go straight to libsndfile; left-justified 32-bit frames go as ints, or as
 * shorts for 16-bit files. Each write, and finish, turns a short count, a libsndfile error or a
 * writer error into an exception, with EPIPE becoming OutputClosed. finish ends the writing; the
 * destructor only closes a file that finish did not.
 */
#include "sndfile_sink.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "errors.h"
#include "format_catalog.h"
#include "sample_conversion.h"
#include "sndfile_error_text.h"
#include "sndfile_metadata.h"

namespace ve_cli {

bool sndfileCanStream(int format) {
    // Only the container bits of the format word decide; the subtype is ignored.
    switch (format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_AU:
        case SF_FORMAT_RAW:
        case SF_FORMAT_FLAC:
        case SF_FORMAT_OGG:
        case SF_FORMAT_MPEG:
            return true;
        default:
            return false;
    }
}

SndfileSink::SndfileSink(int fd, bool seekable, std::string description, int format, int sampleRate,
                         int channels, SNDFILE* metadataFrom, std::optional<double> compression)
    : description_(std::move(description)) {
    resolution_.integerBits = integerBitsOf(format);
    resolution_.clipsAtFullScale = isLossySubtype(format);
    // Selects the short path in the integer write.
    sixteenBits_ = (format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
    channels_ = channels;
    SF_INFO info{};
    info.format = format;
    info.samplerate = sampleRate;
    info.channels = channels;
    const int major = format & SF_FORMAT_TYPEMASK;
    // AU and headerless output stream natively; the others through a writer that only appends.
    if (seekable || major == SF_FORMAT_AU || major == SF_FORMAT_RAW) {
        // SF_FALSE leaves fd open after sf_close, since the caller owns it.
        file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    } else {
        streamWriter_ = std::make_unique<StreamWriter>(fd, description_);
        file_ = sf_open_virtual(streamWriter_->io(), SFM_WRITE, &info, streamWriter_->user());
    }
    if (!file_)
        throw ToolError(fmt::format("cannot write {} as {} {}: {}", description_,
                                    describeContainer(format), describeSubtype(format),
                                    sndfileErrorText(nullptr)));
    if (compression) {
        double level = *compression;
        sf_command(file_, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    }
    copyMetadata(metadataFrom, file_);
}

SndfileSink::~SndfileSink() {
    // Runs in the body, before streamWriter_ is destroyed, so a virtual writer is still there
    // while libsndfile closes.
    if (file_) sf_close(file_);
}

void SndfileSink::fail(int error) {
    // An error recorded by the stream writer replaces the errno captured around the libsndfile
    // call.
    if (streamWriter_ && streamWriter_->writeError()) error = streamWriter_->writeError();
    if (error == EPIPE) throw OutputClosed(fmt::format("the reader of {} has gone", description_));
    // The system's text is used only when the writer failed; otherwise libsndfile's own text for
    // file_.
    throw ToolError(fmt::format("cannot write {}: {}", description_,
                                streamWriter_ && streamWriter_->writeError()
                                    ? std::strerror(error)
                                    : sndfileErrorText(file_)));
}

void SndfileSink::write(const float* frames, size_t count) {
    if (count == 0) return;
    // Cleared so that the errno read right after the call belongs to this write and not to an
    // earlier one.
    errno = 0;
    sf_count_t written = sf_writef_float(file_, frames, static_cast<sf_count_t>(count));
    int error = errno;
    // A writer failure need not show as a short count, so its error is checked as well.
    if (written != static_cast<sf_count_t>(count) || sf_error(file_) != SF_ERR_NO_ERROR ||
        (streamWriter_ && streamWriter_->writeError()))
        fail(error);
}

void SndfileSink::write(const int32_t* frames, size_t count) {
    if (count == 0) return;
    errno = 0;
    sf_count_t written = 0;
    if (sixteenBits_) {
        // 16-bit files take their samples as they are stored.
        size_t samples = count * static_cast<size_t>(channels_);
        if (shorts_.size() < samples) shorts_.resize(samples);
        topHalves(frames, shorts_.data(), samples);
        written = sf_writef_short(file_, shorts_.data(), static_cast<sf_count_t>(count));
    } else {
        written = sf_writef_int(file_, frames, static_cast<sf_count_t>(count));
    }
    int error = errno;
    if (written != static_cast<sf_count_t>(count) || sf_error(file_) != SF_ERR_NO_ERROR ||
        (streamWriter_ && streamWriter_->writeError()))
        fail(error);
}

void SndfileSink::finish() {
    // Closing writes the final header and flushes encoders; its error is the last chance to
    // notice a full disk.
    SNDFILE* file = file_;
    // Cleared before closing so the destructor never closes this file a second time, even when
    // finish throws.
    file_ = nullptr;
    errno = 0;
    int result = sf_close(file);
    int error = errno;
    // The writer's error takes precedence over sf_close's result.
    if (streamWriter_ && streamWriter_->writeError()) {
        if (streamWriter_->writeError() == EPIPE)
            throw OutputClosed(fmt::format("the reader of {} has gone", description_));
        throw ToolError(fmt::format("cannot write {}: {}", description_,
                                    std::strerror(streamWriter_->writeError())));
    }
    if (result != SF_ERR_NO_ERROR) {
        if (error == EPIPE)
            throw OutputClosed(fmt::format("the reader of {} has gone", description_));
        throw ToolError(fmt::format("cannot write {}: {}", description_, sf_error_number(result)));
    }
}

}  // namespace ve_cli
