/*
 * ve32_vectors: runs ve32 over a fixed set of cases and writes every output to one file, so that
 * two builds of the library (Linux and Windows) can be compared sample by sample.
 *
 *   ve32_vectors run OUTPUT           process every case, append the outputs to OUTPUT
 *   ve32_vectors compare EXPECTED ACTUAL
 *       compare two such files: floating-point cases may differ by one step per sample (the
 *       platforms' mathematics libraries may round a coefficient differently), packed cases and
 *       automatic choices must agree bit for bit.
 *
 * The cases cover both engines, every rate, 8 and 16 bits, the expander's two shaping tables and
 * the three back-end requests (floating point, packed, automatic). The inputs are generated here,
 * the same on every platform; the parameters move during a case, and calls of uneven lengths cross
 * the engines' internal block boundaries.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ve32.h"

enum { kFrames = 6000 };

static const int kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
static const unsigned kCalls[] = {1, 1023, 1024, 1025, 17, 640, 2270}; /* sums to kFrames */

typedef struct {
    int expander;   /* 1: ve family, 0: m2s family */
    unsigned flags; /* back-end request and table flag */
    int rate;
    int bits; /* 8 or 16 */
} Case;

static int caseCount(void) {
    return (2 + 1) * 3 * 9 *
           2; /* (two expander tables + mono to stereo) x back-ends x rates x bits */
}

static Case caseAt(int index) {
    static const unsigned backends[] = {VE32_BACKEND_FPU, VE32_BACKEND_MMX, VE32_BACKEND_AUTO};
    Case c;
    const int bits = index % 2;
    const int rate = (index / 2) % 9;
    const int backend = (index / 18) % 3;
    const int family = index / 54; /* 0: pole-pair table, 1: section table, 2: mono to stereo */
    c.expander = family < 2;
    c.flags = backends[backend] | (family == 1 ? VE32_FLAG_SECTION_SHAPING : 0u);
    c.rate = kRates[rate];
    c.bits = bits ? 16 : 8;
    return c;
}

static size_t outputBytes(const Case* c) {
    return (size_t)kFrames * 2u * (size_t)(c->bits / 8);
}

/* A repeatable test signal: two tones a channel apart plus noise from a fixed generator, near full
 * scale so that saturation is exercised too. */
static int16_t sampleAt(unsigned frame, int channel, uint32_t* noise) {
    static const int16_t kSine[16] = {0, 12539,  23170,  30273,  32767,  30273,  23170,  12539,
                                      0, -12539, -23170, -30273, -32767, -30273, -23170, -12539};
    *noise = *noise * 1664525u + 1013904223u;
    int value =
        kSine[(frame * (channel ? 3u : 1u)) % 16u] / 2 + (int)((*noise >> 16) & 0x3FFF) - 0x2000;
    if (frame % 1500u < 40u) value *= 3; /* bursts into saturation */
    if (value > 32767) value = 32767;
    if (value < -32768) value = -32768;
    return (int16_t)value;
}

static void makeInput(const Case* c, void* input) {
    uint32_t noise = 12345u;
    const int channels = c->expander ? 2 : 1;
    for (unsigned frame = 0; frame < kFrames; ++frame) {
        for (int channel = 0; channel < channels; ++channel) {
            const int16_t s = sampleAt(frame, channel, &noise);
            const size_t at = (size_t)frame * (size_t)channels + (size_t)channel;
            if (c->bits == 16)
                ((int16_t*)input)[at] = s;
            else
                ((uint8_t*)input)[at] = (uint8_t)((s >> 8) + 128);
        }
    }
}

static int runCase(const Case* c, FILE* out) {
    static uint8_t input[kFrames * 2 * 2];
    static uint8_t output[kFrames * 2 * 2];
    void* handle = NULL;
    const int result =
        c->expander ? veOpen(&handle, c->rate, c->flags) : m2sOpen(&handle, c->rate, c->flags);
    if (result != VE32_OK || handle == NULL) {
        fprintf(stderr, "ve32_vectors: open at %d Hz with flags 0x%X failed (%d)\n", c->rate,
                c->flags, result);
        return 0;
    }
    makeInput(c, input);
    memset(output, 0, sizeof output);
    const size_t inFrameBytes = (size_t)(c->expander ? 2 : 1) * (size_t)(c->bits / 8);
    const size_t outFrameBytes = 2u * (size_t)(c->bits / 8);
    unsigned done = 0;
    for (size_t call = 0; call < sizeof kCalls / sizeof kCalls[0]; ++call) {
        /* Parameters move between calls, as a user's would. */
        if (c->expander) {
            switch (call) {
                case 1:
                    veSetSpread(handle, 6.0f);
                    veSetCenter(handle, -3.0f);
                    break;
                case 2:
                    veSetInputScale(handle, -2.0f, 1.5f);
                    veSetInputDelay(handle, 3, 11);
                    break;
                case 4:
                    veEnable(handle, 0);
                    break;
                case 5:
                    veEnable(handle, 1);
                    veSetSpread(handle, -4.0f);
                    break;
                default:
                    break;
            }
        } else {
            if (call == 4) m2sEnable(handle, 0);
            if (call == 5) m2sEnable(handle, 1);
        }
        const void* in = input + done * inFrameBytes;
        void* to = output + done * outFrameBytes;
        if (c->expander && c->bits == 16)
            veProcess16(handle, (const int16_t*)in, (int16_t*)to, kCalls[call]);
        else if (c->expander)
            veProcess8(handle, (const uint8_t*)in, (uint8_t*)to, kCalls[call]);
        else if (c->bits == 16)
            m2sProcess16(handle, (const int16_t*)in, (int16_t*)to, kCalls[call]);
        else
            m2sProcess8(handle, (const uint8_t*)in, (uint8_t*)to, kCalls[call]);
        done += kCalls[call];
    }
    if (c->expander)
        veClose(handle);
    else
        m2sClose(handle);
    return fwrite(output, 1, outputBytes(c), out) == outputBytes(c);
}

static int run(const char* path) {
    FILE* out = fopen(path, "wb");
    if (out == NULL) {
        fprintf(stderr, "ve32_vectors: cannot write %s\n", path);
        return 1;
    }
    int ok = 1;
    for (int index = 0; index < caseCount() && ok; ++index) {
        const Case c = caseAt(index);
        ok = runCase(&c, out);
    }
    if (fclose(out) != 0) ok = 0;
    if (!ok) fprintf(stderr, "ve32_vectors: writing %s failed\n", path);
    return ok ? 0 : 1;
}

static uint8_t* readAll(const char* path, size_t* size) {
    FILE* in = fopen(path, "rb");
    if (in == NULL) return NULL;
    size_t capacity = 1u << 20, used = 0;
    uint8_t* data = malloc(capacity);
    size_t got;
    while (data != NULL && (got = fread(data + used, 1, capacity - used, in)) > 0) {
        used += got;
        if (used == capacity) {
            uint8_t* bigger = realloc(data, capacity *= 2);
            if (bigger == NULL) free(data);
            data = bigger;
        }
    }
    fclose(in);
    *size = used;
    return data;
}

static int sampleAtOffset(const Case* c, const uint8_t* data, size_t sample) {
    if (c->bits == 8) return data[sample];
    int16_t value;
    memcpy(&value, data + 2 * sample, sizeof value);
    return value;
}

static const char* backendName(unsigned flags) {
    switch (flags & VE32_BACKEND_MASK) {
        case VE32_BACKEND_FPU:
            return "floating-point";
        case VE32_BACKEND_MMX:
            return "packed";
        default:
            return "automatic";
    }
}

static int compare(const char* expectedPath, const char* actualPath) {
    size_t expectedSize = 0, actualSize = 0, total = 0;
    size_t offsets[3 * 3 * 9 * 2 + 1];
    for (int index = 0; index < caseCount(); ++index) {
        const Case c = caseAt(index);
        offsets[index] = total;
        total += outputBytes(&c);
    }
    uint8_t* expected = readAll(expectedPath, &expectedSize);
    uint8_t* actual = readAll(actualPath, &actualSize);
    if (expected == NULL || actual == NULL || expectedSize != total || actualSize != total) {
        fprintf(stderr, "ve32_vectors: expected two files of %zu bytes (%s: %zu, %s: %zu)\n", total,
                expectedPath, expectedSize, actualPath, actualSize);
        free(expected);
        free(actual);
        return 1;
    }
    int failed = 0, differingCases = 0, floatingDiffers = 0, backendsDiffer = 0,
        maxFloatingStep = 0;
    for (int index = 0; index < caseCount(); ++index) {
        const Case c = caseAt(index);
        const unsigned backend = c.flags & VE32_BACKEND_MASK;
        const int exact = backend != VE32_BACKEND_FPU;
        const size_t samples = outputBytes(&c) / (size_t)(c.bits / 8);
        const uint8_t* want = expected + offsets[index];
        const uint8_t* got = actual + offsets[index];
        int worst = 0;
        size_t worstAt = 0;
        for (size_t s = 0; s < samples; ++s) {
            const int step = abs(sampleAtOffset(&c, want, s) - sampleAtOffset(&c, got, s));
            if (step > worst) worst = step, worstAt = s;
        }
        if (!exact && worst > maxFloatingStep) maxFloatingStep = worst;
        if (!exact && worst > 0) ++floatingDiffers;
        if (worst > (exact ? 0 : 1)) {
            ++differingCases;
            printf("FAIL %s %s %d Hz %d-bit%s: differs by %d at sample %zu\n",
                   c.expander ? "expander" : "mono-to-stereo", backendName(c.flags), c.rate, c.bits,
                   (c.flags & VE32_FLAG_SECTION_SHAPING) ? " section table" : "", worst, worstAt);
        }
        /* The packed case of the same configuration is 18 cases on. The two back-ends must give
         * different outputs somewhere, or an automatic choice that agrees with the packed
         * back-end would not show which one the processor check chose. */
        if (backend == VE32_BACKEND_FPU &&
            memcmp(want, expected + offsets[index + 18], outputBytes(&c)) != 0)
            ++backendsDiffer;
    }
    failed = differingCases;
    if (backendsDiffer == 0) {
        ++failed;
        printf("FAIL the floating-point and packed back-ends give identical outputs everywhere\n");
    }
    printf(
        "%d of %d cases agree; floating-point cases differing at all: %d (largest step %d); "
        "configurations where the two back-ends differ: %d\n",
        caseCount() - differingCases, caseCount(), floatingDiffers, maxFloatingStep,
        backendsDiffer);
    free(expected);
    free(actual);
    return failed == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "run") == 0) return run(argv[2]);
    if (argc == 4 && strcmp(argv[1], "compare") == 0) return compare(argv[2], argv[3]);
    fprintf(stderr, "usage: ve32_vectors run OUTPUT | compare EXPECTED ACTUAL\n");
    return 2;
}
