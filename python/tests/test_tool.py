"""The module gives exactly what the ve tool gives for the same file and settings."""

import subprocess

import numpy as np
import pytest

import ve
from ve._wav import read_wav, write_wav
from conftest import music, run_tool, to_int16


def tool_backends(tool):
    """The back-end names the tool takes: on libve it knows 'float' and 'packed'; before that,
    'fpu' and 'mmx' (the packed arithmetic, which is the same under either name)."""
    help_text = subprocess.run([tool, "expand", "--help"], capture_output=True, text=True).stdout
    on_libve = "float|packed" in help_text
    return {"packed": "packed" if on_libve else "mmx", "float": "float" if on_libve else None}


EXPANDER_CASES = [
    # (rate, table, tool options, module settings)
    (44100, "poles", ["--spread", "3", "--center", "-2", "--delay", "0,12"],
     dict(spread=3.0, center=-2.0, delay_right=12)),
    (48000, "sections", ["--spread", "6", "--scale", "-1.5,0.5", "--delay", "7,0"],
     dict(spread=6.0, input_scale_left=-1.5, input_scale_right=0.5, delay_left=7)),
    (8000, "poles", ["--center", "-12"], dict(center=-12.0)),
    (22050, "sections", [], {}),
]


@pytest.mark.parametrize("backend", ["packed", "float"])
@pytest.mark.parametrize("rate, table, options, settings", EXPANDER_CASES)
def test_expander_on_a_16_bit_file(tool, tmp_path, backend, rate, table, options, settings):
    name = tool_backends(tool)[backend]
    if name is None:
        pytest.skip(f"the tool on this tree has no {backend} back-end on libve yet")
    stereo = to_int16(music(rate, 1.3))
    source, target = tmp_path / "in.wav", tmp_path / "out.wav"
    write_wav(str(source), stereo, rate)
    run_tool(tool, "expand", str(source), str(target), "--table", table, "--backend", name, *options)
    from_tool = read_wav(str(target))
    assert from_tool.rate == rate and from_tool.samples.dtype == np.int16
    ours = ve.expand(stereo, rate, backend=backend, table=table, **settings)
    np.testing.assert_array_equal(from_tool.samples, ours)


@pytest.mark.parametrize("backend", ["packed", "float"])
def test_mono_to_stereo_on_a_16_bit_file(tool, tmp_path, backend):
    name = tool_backends(tool)[backend]
    if name is None:
        pytest.skip(f"the tool on this tree has no {backend} back-end on libve yet")
    mono = to_int16(music(44100, 1.1, channels=1))
    source, target = tmp_path / "mono.wav", tmp_path / "stereo.wav"
    write_wav(str(source), mono, 44100)
    run_tool(tool, "mono2stereo", str(source), str(target), "--backend", name)
    np.testing.assert_array_equal(read_wav(str(target)).samples, ve.mono_to_stereo(mono, 44100, backend=backend))


def test_expander_on_a_float_file_beyond_full_scale(tool, tmp_path):
    if tool_backends(tool)["float"] is None:
        pytest.skip("the tool on this tree does not process float files at float resolution yet")
    stereo = (music(96000 if ve.rate_supported(96000) else 48000, 1.0, peak=1.4)).astype(np.float32)
    rate = 96000 if ve.rate_supported(96000) else 48000
    source, target = tmp_path / "in.wav", tmp_path / "out.wav"
    write_wav(str(source), stereo, rate)
    run_tool(tool, "expand", str(source), str(target), "--spread", "4", "--delay", "0,30")
    from_tool = read_wav(str(target))
    assert from_tool.samples.dtype == np.float32
    np.testing.assert_array_equal(from_tool.samples, ve.expand(stereo, rate, spread=4.0, delay_right=30))
