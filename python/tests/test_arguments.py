"""Bad arguments raise a Python exception that says what is wrong, and the facts come from the
library."""

import numpy as np
import pytest

import ve

RATE = 44100
STEREO = np.zeros((64, 2), dtype=np.float32)
MONO = np.zeros(64, dtype=np.float32)
LOWEST, HIGHEST = ve.rates().lowest, ve.rates().highest

BAD_CALLS = [
    # (what, call, exception, words the message must contain)
    ("rate zero", lambda: ve.Expander(0), ValueError, ["unsupported sample rate 0 Hz", str(LOWEST)]),
    ("rate negative", lambda: ve.Expander(-44100), ValueError, ["unsupported sample rate"]),
    ("rate above range", lambda: ve.Expander(HIGHEST + 1), ValueError, [str(HIGHEST + 1), str(HIGHEST)]),
    ("rate huge", lambda: ve.MonoToStereo(2**40), ValueError, ["unsupported sample rate"]),
    ("rate fraction", lambda: ve.Expander(44100.5), ValueError, ["whole number", "44100.5"]),
    ("rate text", lambda: ve.expand(STEREO, "44100"), TypeError, ["whole number", "'44100'"]),
    ("rate None", lambda: ve.Expander(None), TypeError, ["whole number"]),
    ("rate bool", lambda: ve.Expander(True), TypeError, ["whole number"]),
    ("backend", lambda: ve.Expander(RATE, backend="mmx"), ValueError, ["'mmx'", "'float'", "'packed'"]),
    ("backend type", lambda: ve.Expander(RATE, backend=1), TypeError, ["backend must be text"]),
    ("table", lambda: ve.expand(STEREO, RATE, table="zeros"), ValueError, ["'zeros'", "'poles'", "'sections'"]),
    ("unknown setting", lambda: ve.Expander(RATE, sprad=3), TypeError, ["no setting 'sprad'", "spread"]),
    ("expander setting on mono", lambda: ve.MonoToStereo(RATE, spread=3), TypeError, ["no setting 'spread'"]),
    ("above range", lambda: ve.Expander(RATE, spread=30), ValueError, ["spread", "-80", "24", "dB", "30"]),
    ("below range", lambda: ve.expand(STEREO, RATE, center=-81), ValueError, ["center", "-81"]),
    ("nan", lambda: ve.Expander(RATE, spread=float("nan")), ValueError, ["finite", "nan"]),
    ("infinity", lambda: ve.Expander(RATE, input_scale_left=float("-inf")), ValueError, ["finite"]),
    ("setting text", lambda: ve.Expander(RATE, spread="3"), TypeError, ["spread must be a number"]),
    ("fractional delay", lambda: ve.Expander(RATE, delay_left=1.5), ValueError, ["whole number", "frames"]),
    ("negative delay", lambda: ve.Expander(RATE, delay_right=-1), ValueError, ["delay_right", "0"]),
    ("delay past max_delay", lambda: ve.Expander(RATE, max_delay=100, delay_left=101), ValueError, ["max_delay of 100"]),
    ("max_delay too large", lambda: ve.Expander(RATE, max_delay=10**7), ValueError, ["max_delay must be from 0 to"]),
    ("max_delay negative", lambda: ve.Expander(RATE, max_delay=-1), ValueError, ["max_delay"]),
    ("smoothing negative", lambda: ve.Expander(RATE, smoothing=-1), ValueError, ["smoothing", "negative"]),
    ("smoothing huge", lambda: ve.Expander(RATE, smoothing=1e6), ValueError, ["smoothing", "1000000"]),
    ("smoothing nan", lambda: ve.MonoToStereo(RATE, smoothing=float("nan")), ValueError, ["smoothing", "finite"]),
    ("list", lambda: ve.expand([[0.0, 0.0]], RATE), TypeError, ["numpy array", "list"]),
    ("int32", lambda: ve.expand(STEREO.astype(np.int32), RATE), TypeError, ["int32", "float32, float64 or int16"]),
    ("float16", lambda: ve.expand(STEREO.astype(np.float16), RATE), TypeError, ["float16"]),
    ("complex", lambda: ve.expand(STEREO.astype(np.complex64), RATE), TypeError, ["complex64"]),
    ("big-endian", lambda: ve.expand(STEREO.astype(">f4"), RATE), TypeError, ["byte order"]),
    ("mono into expander", lambda: ve.expand(MONO, RATE), ValueError, ["(64,)", "MonoToStereo"]),
    ("three channels", lambda: ve.expand(np.zeros((64, 3), np.float32), RATE), ValueError, ["(64, 3)"]),
    ("three dimensions", lambda: ve.expand(np.zeros((2, 64, 2), np.float32), RATE), ValueError, ["(2, 64, 2)"]),
    ("scalar", lambda: ve.expand(np.float32(1.0), RATE), TypeError, ["numpy array"]),
    ("zero-dimensional", lambda: ve.expand(np.array(1.0, np.float32), RATE), ValueError, ["shape ()"]),
    ("stereo into mono-to-stereo", lambda: ve.mono_to_stereo(STEREO, RATE), ValueError, ["(64, 2)", "Expander"]),
    ("latency engine", lambda: ve.latency("reverb", RATE), ValueError, ["'reverb'", "'expander'"]),
    ("latency rate", lambda: ve.latency("expander", 7), ValueError, ["unsupported sample rate 7 Hz"]),
]


@pytest.mark.parametrize("what, call, error, words", BAD_CALLS, ids=[c[0] for c in BAD_CALLS])
def test_bad_arguments_raise_with_a_clear_message(what, call, error, words):
    with pytest.raises(error) as raised:
        call()
    for word in words:
        assert word in str(raised.value), f"{word!r} missing from: {raised.value}"


def test_packed_outside_the_tabulated_rates_is_refused_by_name():
    untabulated = [r for r in (11000, 44000, 96000) if ve.rate_supported(r) and r not in ve.rates().tabulated]
    if not untabulated:
        pytest.skip("this libve takes only its tabulated rates")
    with pytest.raises(ValueError, match="packed back-end cannot run at"):
        ve.Expander(untabulated[0], backend="packed")
    ve.Expander(untabulated[0], backend="float")


def test_a_refused_property_value_keeps_the_last_good_one():
    engine = ve.Expander(RATE, spread=3.0, max_delay=50)
    for name, value, error in [("spread", 100.0, ValueError), ("spread", None, TypeError),
                               ("delay_left", 51, ValueError), ("delay_left", 2.5, ValueError)]:
        with pytest.raises(error):
            setattr(engine, name, value)
    assert engine.spread == 3.0 and engine.delay_left == 0
    engine.delay_left = 50.0  # a whole float is a whole number
    assert engine.delay_left == 50 and isinstance(engine.delay_left, int)
    with pytest.raises(AttributeError):
        engine.latency = 3


def test_properties_are_the_librarys_parameters():
    params = ve.parameters()
    expander = ve.Expander(RATE)
    mono = ve.MonoToStereo(RATE)
    for name, info in params.items():
        assert hasattr(expander, name) == ("expander" in info.engines)
        assert hasattr(mono, name) == ("mono_to_stereo" in info.engines)
        if "expander" in info.engines:
            assert getattr(expander, name) == info.default
            setattr(expander, name, info.maximum)
            setattr(expander, name, info.minimum)
            assert getattr(expander, name) == info.minimum
            assert info.unit in type(expander).__dict__[name].__doc__
    assert params["spread"].unit == "dB" and params["delay_left"].integer


def test_rates_and_latency_facts():
    rates = ve.rates()
    assert rates.lowest in rates.tabulated and rates.highest >= max(rates.tabulated)
    for rate in rates.tabulated + (rates.lowest, rates.highest):
        assert ve.rate_supported(rate)
    assert not ve.rate_supported(rates.lowest - 1)
    assert not ve.rate_supported(rates.highest + 1)
    assert not ve.rate_supported(0)
    assert str(rates.lowest) in rates.text and str(rates.highest) in rates.text
    assert ve.latency("expander", RATE, table="sections") == 0
    assert ve.Expander(RATE, table="sections").latency == 0
    assert ve.Expander(RATE).latency == ve.latency("expander", RATE) > 0


def test_repr_names_the_configuration():
    text = repr(ve.Expander(48000, backend="packed", table="sections", spread=3.5, delay_right=7))
    for word in ["ve.Expander(48000", "backend='packed'", "table='sections'", "spread=3.5", "delay_right=7"]:
        assert word in text
    assert repr(ve.MonoToStereo(8000)).startswith("ve.MonoToStereo(8000")
