"""The pictures: their measurements against independent ones, and the command line."""

import os
import subprocess
import sys

import numpy as np
import pytest

pytest.importorskip("matplotlib")

import ve  # noqa: E402
from ve._wav import write_wav  # noqa: E402
from ve.plot import response, width  # noqa: E402
from conftest import music, to_int16  # noqa: E402


@pytest.mark.parametrize("rate", [8000, 48000])
def test_measurement_of_filters_with_known_responses(rate):
    delay = np.zeros(4096)
    delay[22] = 1.0
    curve = response.measure(delay, rate, 4096, "delay")
    np.testing.assert_allclose(curve.magnitude_db, 0.0, atol=1e-9)
    np.testing.assert_allclose(curve.group_delay_ms, 22 * 1000.0 / rate, atol=1e-9)
    average = np.zeros(4096)
    average[:2] = 0.5  # |H| = cos(pi f / rate), half a frame of delay
    curve = response.measure(average, rate, 4096, "average")
    shown = curve.frequencies < 0.4 * rate
    expected = 20 * np.log10(np.cos(np.pi * curve.frequencies[shown] / rate))
    np.testing.assert_allclose(curve.magnitude_db[shown], expected, atol=1e-3)
    np.testing.assert_allclose(curve.group_delay_ms[shown], 0.5 * 1000.0 / rate, atol=1e-6)


@pytest.mark.parametrize("table", ["poles", "sections"])
def test_difference_path_magnitude_matches_a_steady_sine(table):
    """A sine into the left input alone comes out of the right output at the level the impulse
    measurement shows."""
    rate = 44100
    curve = response.expander_curves(rate)[table]["float"]
    t = np.arange(rate) / rate
    for frequency in (150.0, 1000.0, 4000.0):
        stereo = np.zeros((rate, 2), dtype=np.float32)
        stereo[:, 0] = 0.5 * np.sin(2 * np.pi * frequency * t)
        right = ve.expand(stereo, rate, table=table, level_match=0)[rate // 2 :, 1].astype(np.float64)
        phase = t[rate // 2 :] * 2 * np.pi * frequency
        amplitude = np.hypot(2 * np.mean(right * np.sin(phase)), 2 * np.mean(right * np.cos(phase)))
        measured = np.interp(frequency, curve.frequencies, curve.magnitude_db)
        assert abs(20 * np.log10(amplitude / 0.5) - measured) < 0.05, frequency


def test_width_measures_on_signals_with_known_answers():
    rng = np.random.default_rng(3)
    a, b = rng.standard_normal(200000), rng.standard_normal(200000)
    cases = [  # (left, right, correlation, side/mid dB)
        (a, a, 1.0, float("-inf")),
        (a, -a, -1.0, float("inf")),
        (a, 0.5 * a, 1.0, 20 * np.log10(0.25 / 0.75)),
        (a, b, 0.0, 0.0),
    ]
    for left, right, correlation, ratio in cases:
        stereo = np.stack([left, right], axis=1)
        mid, side = width.mid_side(stereo)
        assert width.correlation(left, right) == pytest.approx(correlation, abs=0.01)
        assert width.side_mid_db(mid, side) == pytest.approx(ratio, abs=0.05)
    assert np.isnan(width.correlation(np.zeros(10), np.zeros(10)))


def test_spectrum_reads_a_full_scale_sine_at_0_db():
    """0 dB for a sine centred on a bin; between bins the Hann window reads at most 1.42 dB
    low."""
    rate = 48000
    frequencies, _ = width.spectrum(np.zeros(rate), rate)
    on_bin = frequencies[85]
    for frequency, tolerance in ((on_bin, 0.05), (on_bin + 0.5 * frequencies[1], 1.45)):
        sine = np.sin(2 * np.pi * frequency * np.arange(rate) / rate)
        frequencies, level = width.spectrum(sine, rate)
        peak = np.argmax(level)
        assert abs(frequencies[peak] - frequency) <= frequencies[1]
        assert -tolerance <= level[peak] <= 0.05


def run_plot(*arguments):
    """`python3 -m ve.plot ARGUMENTS` as a program, the way people run it."""
    return subprocess.run([sys.executable, "-m", "ve.plot", *arguments], capture_output=True,
                          text=True, timeout=300)


class Done:
    def __init__(self, returncode, stdout, stderr):
        self.returncode, self.stdout, self.stderr = returncode, stdout, stderr


@pytest.fixture
def plot(capsys):
    """The same command line run in this process: quicker than starting Python each time."""
    from ve.plot import main

    def run(*arguments):
        try:
            code = main(list(arguments))
        except SystemExit as exit:
            code = exit.code
        captured = capsys.readouterr()
        return Done(code, captured.out, captured.err)

    return run


def test_response_writes_png_and_svg(tmp_path, plot):
    png, svg = tmp_path / "r.png", tmp_path / "r.svg"
    assert plot("response", "--rate", "8000", "-o", str(png)).returncode == 0
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n" and png.stat().st_size > 20000
    done = run_plot("response", "-o", str(svg))
    assert done.returncode == 0 and str(svg) in done.stdout
    text = svg.read_text()
    for words in ["<svg", "group delay (ms)", "frequency (Hz)", "magnitude (dB re input)",
                  "44100 Hz", "spread 0 dB", "poles table, float", "sections table, float",
                  "left output, float", "right output, float"]:
        assert words in text, words


@pytest.fixture
def stereo_files(tmp_path):
    rate = 44100
    stereo = music(rate, 1.0)
    source = tmp_path / "song.wav"
    processed = tmp_path / "song-wide.wav"
    write_wav(str(source), to_int16(stereo), rate)
    write_wav(str(processed), ve.expand(stereo.astype(np.float32), rate, spread=6.0), rate)
    return source, processed


def test_width_of_a_file_pair_and_of_a_file_processed_here(tmp_path, stereo_files, plot):
    source, processed = stereo_files
    pair = tmp_path / "pair.svg"
    assert plot("width", str(source), str(processed), "-o", str(pair)).returncode == 0
    text = pair.read_text()
    for words in ["song.wav → song-wide.wav", "side (L−R)/2 (full scale = 1)", "correlation",
                  "time (s)", "level (dB FS, Hann window)", "Spectrum of the side signal"]:
        assert words in text, words
    here = tmp_path / "here.svg"
    assert plot("width", str(source), "--spread", "6", "--delay-right", "12", "--table",
                    "sections", "-o", str(here)).returncode == 0
    text = here.read_text()
    for words in ["song.wav through the expander", "spread 6 dB", "delay right 12 frames",
                  "sections table"]:
        assert words in text, words
    mono = tmp_path / "mono.wav"
    write_wav(str(mono), to_int16(music(16000, 0.5, channels=1)), 16000)
    picture = tmp_path / "mono.png"
    assert plot("width", str(mono), "-o", str(picture)).returncode == 0
    assert picture.stat().st_size > 20000


def test_bad_command_lines_say_what_is_wrong(tmp_path, stereo_files, plot):
    source, processed = stereo_files
    six = tmp_path / "six.wav"
    write_wav(str(six), np.zeros((100, 6), dtype=np.int16), 44100)
    slow = tmp_path / "slow.wav"
    write_wav(str(slow), np.zeros((100, 2), dtype=np.int16), 22050)
    cases = [
        (["response", "-o", str(tmp_path / "r.jpg")], ".png or .svg"),
        (["response", "--rate", "7", "-o", str(tmp_path / "r.png")], "unsupported sample rate 7 Hz"),
        (["response", "-o", str(tmp_path / "missing" / "r.png")], "cannot write"),
        (["width", str(tmp_path / "none.wav"), "-o", str(tmp_path / "w.png")], "none.wav"),
        (["width", str(six), "-o", str(tmp_path / "w.png")], "6 channels"),
        (["width", str(source), str(slow), "-o", str(tmp_path / "w.png")], "22050 Hz"),
        (["width", str(source), str(processed), "--spread", "3", "-o", str(tmp_path / "w.png")],
         "only when OUT is not given"),
        (["width", str(source), "--spread", "99", "-o", str(tmp_path / "w.png")], "spread must be from"),
    ]
    for arguments, words in cases:
        done = plot(*arguments)
        assert done.returncode == 1, arguments
        assert words in done.stderr and done.stderr.startswith("ve.plot: "), done.stderr
        assert not os.path.exists(tmp_path / "w.png")
    assert plot("width", "-o", "x.png").returncode == 2  # argparse: IN is missing
    done = run_plot("width", str(source), "-o", str(tmp_path / "w.bmp"))
    assert done.returncode == 1 and "ve.plot: " in done.stderr


@pytest.mark.parametrize("command", [[], ["response"], ["width"]])
def test_every_help_works(plot, command):
    done = plot(*command, "--help")
    assert done.returncode == 0, done.stderr
    assert "usage:" in done.stdout
    if command == ["width"]:
        # The settings' units, "%" among them, as the library names them.
        assert "--width %" in done.stdout and "200 %; default 100" in done.stdout
