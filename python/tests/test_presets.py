"""Presets through the module: the same files as the ve tool and the plugins, read and written by
the same code; a preset written here sounds the same in the tool."""

import json
import os

import numpy as np
import pytest

import ve
from conftest import music, run_tool
from ve._wav import read_wav, write_wav

RATE = 48000
FACTORY = os.path.join(os.path.dirname(__file__), "..", "..", "presets", "factory")


def test_factory_presets_read_into_engines():
    voice = ve.read_preset(os.path.join(FACTORY, "voice.json"))
    assert voice.engine == "mono_to_stereo" and voice.name == "Voice"
    engine = ve.MonoToStereo(RATE, **voice.settings)
    assert engine.width == voice.settings["width"] and engine.bass_mono == 1
    wide = ve.read_preset(os.path.join(FACTORY, "wide.json"))
    assert ve.Expander(RATE, **wide.settings).width == 160


def test_written_presets_read_back_and_refuse_nonsense(tmp_path):
    path = tmp_path / "mine.json"
    settings = {"width": 130.5, "bass": 90, "bass_mono": 1, "mono_guard_threshold": -0.3}
    ve.write_preset(path, "expander", settings, name="Mine", description="test")
    preset = ve.read_preset(path)
    assert preset == ve.Preset("Mine", "test", "expander", settings)
    assert json.loads(path.read_text())["settings"]["mono_guard_threshold"] == -0.3
    for engine, bad, message in [
        ("expander", {"width": 300}, "outside 0 to 200"),
        ("mono_to_stereo", {"spread": 1}, "not a setting of mono_to_stereo"),
        ("expander", {"widht": 1}, "unknown setting"),
        ("reverb", {}, "engine"),
    ]:
        with pytest.raises(ValueError, match=message):
            ve.write_preset(tmp_path / "bad.json", engine, bad)
        assert not (tmp_path / "bad.json").exists()
    (tmp_path / "broken.json").write_text('{"ve_preset": 1, "engine": "expander", "settings": {"mix": "x"}}')
    with pytest.raises(ValueError, match="'mix' needs a number"):
        ve.read_preset(tmp_path / "broken.json")


def test_a_preset_written_here_sounds_the_same_in_the_tool(tmp_path, tool):
    stereo = music(RATE, 1.0).astype(np.float32)
    settings = {"width": 150, "mix": 90, "bass": 110, "bass_mono": 1, "mono_guard": 1}
    ve.write_preset(tmp_path / "p.json", "expander", settings)
    write_wav(str(tmp_path / "in.wav"), stereo, RATE)
    run_tool(tool, "expand", str(tmp_path / "in.wav"), str(tmp_path / "out.wav"), "--preset",
             str(tmp_path / "p.json"))
    out = read_wav(str(tmp_path / "out.wav"))
    assert out.rate == RATE
    np.testing.assert_array_equal(out.samples, ve.expand(stereo, RATE, **settings))
