"""The engines through the module: what comes out is what the library's documented behaviour says,
in every dtype and layout, and however a stream is cut."""

import bisect
import threading
import time

import numpy as np
import pytest

import ve
from conftest import music, to_int16

RATE = 44100


def quiet_expander_oracle(stereo, rate, table, scale_db=(0.0, 0.0), delay=(0, 0)):
    """What the expander gives with the difference path at its lowest spread (-80 dB, so 1e-4 of
    the signal): each input scaled, delayed by its own delay plus the direct-path latency."""
    latency = ve.latency("expander", rate, table=table)
    expected = np.zeros_like(stereo)
    for channel in range(2):
        shift = latency + delay[channel]
        gain = 10.0 ** (scale_db[channel] / 20.0)
        expected[shift:, channel] = gain * stereo[: len(stereo) - shift, channel]
    return expected


@pytest.mark.parametrize("rate", [8000, 44100, 48000, 88200, 96000])
@pytest.mark.parametrize("table", ["poles", "sections"])
def test_channels_gains_delays_and_latency_land_where_the_library_says(rate, table):
    if not ve.rate_supported(rate):
        pytest.skip(f"this libve does not take {rate} Hz")
    stereo = music(rate, 0.25)
    # The engine's own levels: level match would bring the scaled inputs back to the input's.
    settings = dict(spread=-80.0, input_scale_left=-6.0, input_scale_right=2.0, delay_left=3,
                    delay_right=17, level_match=0)
    out = ve.expand(stereo.astype(np.float32), rate, table=table, **settings)
    expected = quiet_expander_oracle(stereo, rate, table, (-6.0, 2.0), (3, 17))
    np.testing.assert_allclose(out, expected, atol=1e-3)


def test_wide_setting_widens_mastered_music():
    stereo = music(RATE, 1.0)
    out = ve.expand(stereo.astype(np.float32), RATE, spread=6.0)

    def side_over_mid(x):
        mid, side = (x[:, 0] + x[:, 1]) / 2, (x[:, 0] - x[:, 1]) / 2
        return np.sum(side**2) / np.sum(mid**2)

    assert side_over_mid(out) > 2.0 * side_over_mid(stereo)
    # Nothing clips inside: mastered material near full scale comes out beyond it.
    assert np.max(np.abs(out)) > 1.0


def reference(stereo32, **settings):
    """One call on C-ordered (frames, 2) float32: the layout the others are compared with."""
    return ve.Expander(RATE, **settings).process(np.ascontiguousarray(stereo32))


def misaligned(array):
    """The same values in memory that starts one byte off the type's alignment."""
    raw = np.zeros(array.nbytes + 1, dtype=np.uint8)
    view = np.frombuffer(raw.data, dtype=array.dtype, offset=1, count=array.size).reshape(array.shape)
    view[...] = array
    return view


LAYOUTS = {
    "frames-first C": lambda x: np.ascontiguousarray(x),
    "frames-first Fortran": lambda x: np.asfortranarray(x),
    "channels-first C": lambda x: np.ascontiguousarray(x.T),
    "channels-first Fortran": lambda x: np.asfortranarray(x.T),
    "every other frame": lambda x: np.repeat(x, 2, axis=0)[::2],
    "reversed channels view": lambda x: np.ascontiguousarray(x[:, ::-1])[:, ::-1],
    "misaligned": lambda x: misaligned(np.ascontiguousarray(x)),
}


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("dtype", [np.float32, np.float64, np.int16])
def test_every_layout_gives_the_same_samples_in_the_same_layout(layout, dtype):
    stereo = music(RATE, 0.2)
    stereo32 = stereo.astype(np.float32) if dtype != np.int16 else to_int16(stereo)
    expected = reference(stereo32, spread=4.0, center=-3.0, delay_right=9)
    arranged = LAYOUTS[layout](stereo.astype(dtype) if dtype != np.int16 else to_int16(stereo))
    out = ve.Expander(RATE, spread=4.0, center=-3.0, delay_right=9).process(arranged)
    assert out.dtype == dtype and out.shape == arranged.shape
    channels_first = arranged.shape[0] == 2 and arranged.shape[1] != 2
    frames_first_out = out.T if channels_first else out
    if dtype == np.float64:
        # float64 is processed as float32: the result is the float32 result, widened.
        np.testing.assert_array_equal(frames_first_out, expected.astype(np.float64))
    else:
        np.testing.assert_array_equal(frames_first_out, expected)


def test_float32_in_an_entry_points_layout_keeps_that_layout():
    stereo = music(RATE, 0.05).astype(np.float32)
    assert ve.expand(np.asfortranarray(stereo), RATE).flags.f_contiguous
    assert ve.expand(np.ascontiguousarray(stereo), RATE).flags.c_contiguous
    assert ve.expand(np.ascontiguousarray(stereo.T), RATE).flags.c_contiguous


@pytest.mark.parametrize("backend", ["float", "packed"])
def test_int16_goes_through_the_16_bit_edge(backend):
    """x / 32768 in; the float result rounded to nearest and saturated out. Mastered material
    near full scale with a wide setting saturates some samples."""
    stereo = to_int16(music(RATE, 0.5))
    # The engine's own (louder) level, so that some samples do saturate.
    out16 = ve.expand(stereo, RATE, backend=backend, spread=6.0, level_match=0)
    out32 = ve.expand(stereo.astype(np.float32) / np.float32(32768.0), RATE, backend=backend, spread=6.0,
                      level_match=0)
    expected = np.clip(np.rint(out32.astype(np.float64) * 32768.0), -32768, 32767).astype(np.int16)
    np.testing.assert_array_equal(out16, expected)
    assert np.any(out16 == 32767) or np.any(out16 == -32768)


@pytest.mark.parametrize("dtype", [np.float32, np.float64, np.int16])
@pytest.mark.parametrize("channels_first", [False, True])
def test_a_stream_in_odd_chunks_equals_one_call(dtype, channels_first):
    stereo = music(RATE, 0.6)
    data = stereo.astype(dtype) if dtype != np.int16 else to_int16(stereo)
    whole = ve.expand(data, RATE, spread=3.0, delay_left=5)
    engine = ve.Expander(RATE, spread=3.0, delay_left=5)
    pieces, start = [], 0
    for size in [1, 1, 7, 1023, 1024, 1025, 0, 4096, 17, 10**9]:
        chunk = data[start : start + size]
        pieces.append(engine.process(chunk.T if channels_first else chunk))
        start += len(chunk)
    joined = np.concatenate([p.T if channels_first else p for p in pieces])
    np.testing.assert_array_equal(joined, whole)


def test_mono_to_stereo_streams_and_layouts():
    mono = music(RATE, 0.5, channels=1)
    whole = ve.mono_to_stereo(mono.astype(np.float32), RATE)
    assert whole.shape == (len(mono), 2)
    np.testing.assert_array_equal(ve.mono_to_stereo(mono.astype(np.float32), RATE, channels_first=True), whole.T)
    np.testing.assert_array_equal(ve.mono_to_stereo(mono, RATE), whole.astype(np.float64))
    np.testing.assert_array_equal(ve.mono_to_stereo(np.repeat(mono.astype(np.float32), 3)[::3], RATE), whole)
    engine = ve.MonoToStereo(RATE)
    sizes = [1, 7, 1023, 4096, 10**9]
    pieces, start = [], 0
    for size in sizes:
        pieces.append(engine.process(mono.astype(np.float32)[start : start + size]))
        start += size
    np.testing.assert_array_equal(np.concatenate(pieces), whole)
    mono16 = to_int16(mono)
    out16 = ve.mono_to_stereo(mono16, RATE)
    expected = np.clip(np.rint(ve.mono_to_stereo(mono16.astype(np.float32) / np.float32(32768), RATE) * 32768.0), -32768, 32767)
    np.testing.assert_array_equal(out16, expected.astype(np.int16))
    np.testing.assert_array_equal(ve.mono_to_stereo(mono16[::-1].copy()[::-1], RATE, channels_first=True), out16.T)


@pytest.mark.parametrize("rate", [8000, 44100, 48000, 96000])
def test_mono_to_stereo_right_output_is_the_delayed_input(rate):
    """Without level match (the legacy form) the right output is the input delayed by the engine's
    latency (times a fixed gain)."""
    if not ve.rate_supported(rate):
        pytest.skip(f"this libve does not take {rate} Hz")
    mono = music(rate, 0.2, channels=1)
    out = ve.mono_to_stereo(mono, rate, level_match=0)
    delay = ve.latency("mono_to_stereo", rate)
    assert ve.MonoToStereo(rate).latency == delay
    delayed = mono[: len(mono) - delay]
    right = out[delay:, 1]
    gain = np.dot(right, delayed) / np.dot(delayed, delayed)
    np.testing.assert_allclose(right, gain * delayed, atol=1e-6)
    assert np.all(out[:delay, 1] == 0.0)


def test_values_beyond_full_scale_and_non_finite_samples():
    stereo = (music(RATE, 0.2) * 3.0).astype(np.float32)  # peaks near +-3
    out = ve.expand(stereo, RATE, spread=-80.0, level_match=0)
    np.testing.assert_allclose(out, quiet_expander_oracle(stereo.astype(np.float64), RATE, "poles"), atol=3e-3)
    broken = stereo.copy()
    broken[100, 0], broken[200, 1], broken[300, 0] = np.nan, np.inf, -np.inf
    silenced = stereo.copy()
    silenced[100, 0] = silenced[200, 1] = silenced[300, 0] = 0.0
    np.testing.assert_array_equal(ve.expand(broken, RATE, spread=2.0), ve.expand(silenced, RATE, spread=2.0))


def test_a_moved_setting_glides_over_the_smoothing_time():
    ms = 10.0
    engine = ve.Expander(RATE, smoothing=ms, spread=-80.0)
    dc = np.full((RATE // 10, 2), 0.5, dtype=np.float32)
    engine.process(dc)
    engine.input_scale_left = -80.0
    left = engine.process(dc)[:, 0]
    ramp = int(RATE * ms / 1000.0)
    assert engine.input_scale_left == -80.0
    assert left[0] > 0.45 and left[-1] < 1e-3
    assert 0.05 < left[ramp // 2] < 0.45  # half way there, not a step
    assert np.all(np.diff(left[: ramp + 5]) <= 1e-7)  # and on its way down all along
    stepped = ve.Expander(RATE, smoothing=0, spread=-80.0)
    stepped.process(dc)
    stepped.input_scale_left = -80.0
    assert stepped.process(dc)[8, 0] < 1e-3


def test_bypass_and_reset():
    stereo = music(RATE, 0.1).astype(np.float32)
    engine = ve.Expander(RATE, spread=5.0)
    first = engine.process(stereo)
    engine.enabled = False
    np.testing.assert_array_equal(engine.process(stereo), stereo)
    engine.enabled = True
    np.testing.assert_array_equal(engine.process(stereo), first)  # bypass cleared the state
    engine.process(stereo)
    engine.reset()
    np.testing.assert_array_equal(engine.process(stereo), first)
    mono = stereo[:, 0].copy()
    m2s = ve.MonoToStereo(RATE)
    m2s.enabled = False
    np.testing.assert_array_equal(m2s.process(mono), np.stack([mono, mono], axis=1))


def test_empty_and_one_frame_inputs():
    for shape in [(0, 2), (2, 0), (1, 2), (2, 1)]:
        for dtype in (np.float32, np.float64, np.int16):
            out = ve.expand(np.ones(shape, dtype=dtype), RATE)
            assert out.shape == shape and out.dtype == dtype
    assert ve.mono_to_stereo(np.zeros(0, dtype=np.int16), RATE).shape == (0, 2)


def test_processing_lets_other_threads_run():
    """The GIL is released while the engine runs: another thread keeps going meanwhile, and can
    read the engine's settings without waiting for the call to end."""
    stereo = np.tile(music(RATE, 1.0).astype(np.float32), (60, 1))  # 60 s of audio per call
    engine = ve.Expander(RATE, spread=3.0)
    finished = threading.Event()
    spans = []

    def work():
        # However fast the machine, keep calling until there is enough time to look inside.
        started = time.perf_counter()
        while time.perf_counter() - started < 0.3:
            begin = time.perf_counter()
            engine.process(stereo)
            spans.append((begin, time.perf_counter()))
        finished.set()

    worker = threading.Thread(target=work)
    worker.start()
    ticks = []
    while not finished.is_set():
        assert engine.spread == 3.0 and engine.enabled
        ticks.append(time.perf_counter())
    worker.join()
    # With the GIL held through each call this thread could not run at all in their middles.
    inside = sum(bisect.bisect_left(ticks, e - 0.2 * (e - b)) -
                 bisect.bisect_right(ticks, b + 0.2 * (e - b)) for b, e in spans)
    assert inside > 10


def test_calls_on_one_engine_from_two_threads_take_turns():
    blocks = [music(RATE, 0.5, seed=s).astype(np.float32) for s in (1, 2)]
    results = {}
    engine = ve.Expander(RATE, spread=3.0)
    threads = [threading.Thread(target=lambda i=i: results.__setitem__(i, engine.process(blocks[i]))) for i in (0, 1)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    orders = []
    for first, second in ((0, 1), (1, 0)):
        serial = ve.Expander(RATE, spread=3.0)
        orders.append((first, serial.process(blocks[first]), second, serial.process(blocks[second])))
    assert any(
        np.array_equal(results[a], out_a) and np.array_equal(results[b], out_b)
        for a, out_a, b, out_b in orders
    )


def test_the_librarys_newer_settings_reach_both_engines():
    """Settings the library added later arrive as keywords and properties of both engines."""
    mono = music(RATE, 2.0, channels=1).astype(np.float32)
    centred = ve.mono_to_stereo(mono, RATE, level_match=1)
    rms = np.sqrt(np.mean(centred[RATE // 2 :].astype(np.float64) ** 2, axis=0))
    assert abs(20 * np.log10(rms[0] / rms[1])) < 0.5
    dry = ve.mono_to_stereo(mono, RATE, width=0.0)
    delay = ve.latency("mono_to_stereo", RATE)
    np.testing.assert_array_equal(dry[delay:, 0], mono[: len(mono) - delay])
    np.testing.assert_array_equal(dry[:, 0], dry[:, 1])
    engine = ve.Expander(RATE, mix=0.0)
    stereo = music(RATE, 0.2).astype(np.float32)
    np.testing.assert_array_equal(engine.process(stereo)[ve.latency("expander", RATE):],
                                  stereo[: len(stereo) - ve.latency("expander", RATE)])
    engine.bass = 150.0
    assert engine.bass == 150.0


def test_engines_start_where_every_front_end_starts():
    """Level match is on unless told otherwise, as in the ve tool and the plugins."""
    params = ve.parameters()
    assert params["level_match"].default == 1
    assert ve.Expander(RATE).level_match == 1 and ve.MonoToStereo(RATE).level_match == 1
    stereo = music(RATE, 4.0).astype(np.float32)
    loud = ve.expand(stereo, RATE, level_match=0)
    kept = ve.expand(stereo, RATE)

    def rms_db(x):
        return 10 * np.log10(np.mean(x[RATE:].astype(np.float64) ** 2))

    assert rms_db(loud) - rms_db(stereo) > 2.0
    assert abs(rms_db(kept) - rms_db(stereo)) < 1.5  # loudness is K-weighted, RMS is not
