#pragma once
// Interleaved stereo to and from the planar blocks the engines work on. Plain copies, which the
// compiler runs several frames at a time; the planar side is always the library's own buffer, so
// the two sides never overlap (the caller's in and out may be the same array).

#include <cstddef>

namespace ve {

void splitChannels(const float* __restrict in, float* __restrict left, float* __restrict right,
                   std::size_t frames);
void joinChannels(const float* __restrict left, const float* __restrict right,
                  float* __restrict out, std::size_t frames);

}  // namespace ve
