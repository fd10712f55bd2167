"""The WAV reader the pictures and tests use, against Python's own wave module and hand-made
files."""

import struct
import wave

import numpy as np
import pytest

from ve._wav import WavError, read_wav, to_float, write_wav


def test_16_bit_files_read_as_wave_writes_them(tmp_path):
    samples = (np.arange(-9000, 9000, 7, dtype=np.int16)[:2000]).reshape(1000, 2)
    path = tmp_path / "pcm16.wav"
    with wave.open(str(path), "wb") as file:
        file.setnchannels(2)
        file.setsampwidth(2)
        file.setframerate(22050)
        file.writeframes(samples.astype("<i2").tobytes())
    wav = read_wav(str(path))
    assert wav.rate == 22050
    np.testing.assert_array_equal(wav.samples, samples)
    written = tmp_path / "again.wav"
    write_wav(str(written), samples, 22050)
    with wave.open(str(written), "rb") as file:
        assert (file.getnchannels(), file.getsampwidth(), file.getframerate()) == (2, 2, 22050)
        np.testing.assert_array_equal(np.frombuffer(file.readframes(1000), "<i2").reshape(1000, 2), samples)


def test_float_round_trip_keeps_values_beyond_full_scale(tmp_path):
    samples = np.array([[0.5, -1.5], [2.25, 0.0], [-0.125, 1.0]], dtype=np.float32)
    path = tmp_path / "float.wav"
    write_wav(str(path), samples, 96000)
    wav = read_wav(str(path))
    assert wav.rate == 96000 and wav.samples.dtype == np.float32
    np.testing.assert_array_equal(wav.samples, samples)


def riff(fmt: bytes, data: bytes) -> bytes:
    chunks = b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks


def test_24_bit_and_extensible_and_8_bit(tmp_path):
    # 24-bit mono: -1 (ff ff ff), full-scale positive (ff ff 7f), 1 (01 00 00).
    path = tmp_path / "pcm24.wav"
    path.write_bytes(riff(struct.pack("<HHIIHH", 1, 1, 8000, 24000, 3, 24),
                          bytes([0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x00])))
    np.testing.assert_allclose(to_float(read_wav(str(path)).samples)[:, 0],
                               [-1 / 2**23, (2**23 - 1) / 2**23, 1 / 2**23])
    # Extensible float: the sub-format's first two bytes say IEEE float.
    extensible = struct.pack("<HHIIHHHHI", 0xFFFE, 1, 8000, 32000, 4, 32, 22, 32, 4) + struct.pack("<H", 3) + bytes(14)
    path = tmp_path / "extensible.wav"
    path.write_bytes(riff(extensible, struct.pack("<2f", 0.25, -3.0)))
    np.testing.assert_array_equal(read_wav(str(path)).samples[:, 0], [0.25, -3.0])
    path = tmp_path / "pcm8.wav"
    path.write_bytes(riff(struct.pack("<HHIIHH", 1, 1, 8000, 8000, 1, 8), bytes([0, 128, 255])))
    np.testing.assert_allclose(to_float(read_wav(str(path)).samples)[:, 0], [-1.0, 0.0, 127 / 128])


@pytest.mark.parametrize("content, words", [
    (b"", "not a RIFF WAVE file"),
    (b"RIFF\x04\x00\x00\x00AVI ", "not a RIFF WAVE file"),
    (riff(struct.pack("<HHIIHH", 1, 2, 8000, 32000, 4, 16), b"")[:-8], "no data chunk"),
    (riff(struct.pack("<HHIIHH", 85, 2, 8000, 32000, 4, 16), b"\0" * 8), "unsupported encoding"),
    (riff(struct.pack("<HHIIHH", 1, 2, 8000, 32000, 3, 16), b"\0" * 8), "inconsistent format"),
    (b"RIFF\x10\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00", "cut short"),
])
def test_files_that_cannot_be_read_say_why(tmp_path, content, words):
    path = tmp_path / "bad.wav"
    path.write_bytes(content)
    with pytest.raises(WavError, match=words):
        read_wav(str(path))
