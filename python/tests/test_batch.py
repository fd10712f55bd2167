"""python3 -m ve.batch on real dask clusters: a LocalCluster, and `dask scheduler` with `dask worker`
processes. Every output is compared with what the ve tool writes for the same file."""

import os
import signal
import socket
import subprocess
import sys
import time
from pathlib import Path

import numpy as np
import pytest

distributed = pytest.importorskip("distributed")
psutil = pytest.importorskip("psutil")

from conftest import music, to_int16  # noqa: E402
from ve._wav import write_wav  # noqa: E402

BUILD_PYTHON = str(Path(__import__("ve").__file__).resolve().parents[1])


def environment(tool):
    return {**os.environ, "PYTHONPATH": BUILD_PYTHON, "VE_TOOL": tool}


def batch(tool, *arguments, timeout=180):
    return subprocess.run([sys.executable, "-m", "ve.batch", *arguments], capture_output=True,
                          text=True, timeout=timeout, env=environment(tool))


def make_file(folder: Path, name: str, rate: int, channels: int, encoding: str, seconds=1.5,
              seed=1):
    """A WAV of music-like material; 24-bit and float through sox from a 16-bit original."""
    path = folder / name
    plain = folder / f".plain-{name}"
    write_wav(str(plain), to_int16(music(rate, seconds, channels=channels, seed=seed)), rate)
    if encoding == "s16":
        plain.rename(path)
    else:
        extra = ["-b", "24"] if encoding == "s24" else ["-e", "floating-point", "-b", "32"]
        subprocess.run(["sox", str(plain), *extra, str(path)], check=True)
        plain.unlink()
    return path


def tool_output(tool, command, options, source: Path, folder: Path) -> bytes:
    folder.mkdir(exist_ok=True)
    target = folder / source.name
    subprocess.run([tool, command, *options, "-q", str(source), str(target)], check=True)
    return target.read_bytes()


def without_timestamp(data: bytes) -> bytes:
    """A WAV's bytes with the write time in its PEAK chunk (float files) zeroed: two runs of the
    tool on the same file differ there and nowhere else."""
    if data[:4] != b"RIFF":
        return data
    at = 12
    while at + 8 <= len(data):
        size = int.from_bytes(data[at + 4:at + 8], "little")
        if data[at:at + 4] == b"PEAK":
            data = data[:at + 12] + bytes(4) + data[at + 16:]
        at += 8 + size + (size & 1)
    return data


def leftovers(folder: Path):
    return [p.name for p in folder.iterdir() if ".ve-" in p.name or p.name.startswith(".")]


MIXED = [  # name, rate, channels, encoding
    ("stereo-44k-16.wav", 44100, 2, "s16"),
    ("mono-48k-16.wav", 48000, 1, "s16"),
    ("stereo-96k-24.wav", 96000, 2, "s24"),
    ("mono-44k-24.wav", 44100, 1, "s24"),
    ("stereo-48k-float.wav", 48000, 2, "float"),
    ("mono-96k-float.wav", 96000, 1, "float"),
]


@pytest.fixture(scope="module")
def mixed(tmp_path_factory):
    folder = tmp_path_factory.mktemp("mixed")
    return [make_file(folder, name, rate, channels, encoding, seed=index)
            for index, (name, rate, channels, encoding) in enumerate(MIXED)]


@pytest.mark.parametrize("command, options, shipping", [
    ("enhance", [], []),
    ("enhance", ["--width", "150", "--bass", "120", "--limit"], ["--no-shared-fs"]),
    ("expand", ["--scale", "-1.5,0.5", "--delay", "0,0.5ms", "--type", "flac"], []),
    ("mono2stereo", ["--preset", "PRESET"], ["--no-shared-fs"]),
])
def test_a_local_cluster_writes_what_the_tool_writes(tool, tmp_path, mixed, command, options,
                                                     shipping):
    if "PRESET" in options:
        preset = tmp_path / "voice.json"
        preset.write_text('{"ve_preset": 1, "name": "T", "engine": "mono_to_stereo", '
                          '"settings": {"width": 140, "output_gain": -2}}')
        options = [str(preset) if word == "PRESET" else word for word in options]
    inputs = mixed if command != "expand" else [p for p in mixed if p.name.startswith("stereo")]
    out = tmp_path / "out"
    result = batch(tool, command, *options, *shipping, "--workers", "2", "--output-dir", str(out),
                   *map(str, inputs))
    assert result.returncode == 0, result.stderr
    extension = ".flac" if "flac" in options else ".wav"
    for source in inputs:
        expected = tool_output(tool, command, options, source, tmp_path / "tool")
        written = out / (source.stem + extension)
        assert without_timestamp(written.read_bytes()) == without_timestamp(expected), f"{source.name} differs from ve {command}"
    assert leftovers(out) == []
    assert f"{len(inputs)} of {len(inputs)} files done" in result.stderr


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


@pytest.fixture(scope="module")
def scheduler(tool):
    """`dask scheduler` and two `dask worker` processes (one thread each) on this machine."""
    port = free_port()
    address = f"tcp://127.0.0.1:{port}"
    env = environment(tool)
    started = [subprocess.Popen(["dask", "scheduler", "--host", "127.0.0.1", "--port", str(port),
                                 "--no-dashboard"], env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)]
    try:
        for _ in range(2):
            started.append(subprocess.Popen(
                ["dask", "worker", address, "--nworkers", "1", "--nthreads", "1",
                 "--no-dashboard"], env=env, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL))
        with distributed.Client(address, timeout=30) as client:
            client.wait_for_workers(2, timeout=60)
        yield address, started[1:]
    finally:
        for process in reversed(started):
            process.terminate()
        for process in reversed(started):
            try:
                process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                process.kill()


def rendering_workers(tool, nannies):
    """The worker processes (below our `dask worker` commands) that are running the tool now."""
    found = []
    for nanny in nannies:
        for child in psutil.Process(nanny.pid).children(recursive=True):
            try:
                if child.exe() == os.path.realpath(tool):
                    found.append(child.parent())
            except (psutil.NoSuchProcess, psutil.AccessDenied):
                pass
    return found


@pytest.fixture(scope="module")
def long_files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("long")
    return [make_file(folder, f"take{index}.wav", 44100, 2, "s16", seconds=20, seed=index)
            for index in range(6)]


def test_a_worker_killed_mid_file_costs_no_file(tool, tmp_path, scheduler, long_files):
    address, nannies = scheduler
    out = tmp_path / "out"
    options = ["--normalize", "loudness"]  # two passes: a longer window to kill in
    run = subprocess.Popen([sys.executable, "-m", "ve.batch", "enhance", *options, "--scheduler",
                            address, "--output-dir", str(out), *map(str, long_files)],
                           env=environment(tool), stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True)
    killed = None
    deadline = time.monotonic() + 60
    while killed is None and run.poll() is None and time.monotonic() < deadline:
        workers = rendering_workers(tool, nannies)
        if workers:
            killed = workers[0]
            killed.send_signal(signal.SIGKILL)
        time.sleep(0.005)
    _, stderr = run.communicate(timeout=180)
    assert killed is not None, "no worker was seen rendering"
    assert run.returncode == 0, stderr
    for source in long_files:
        expected = tool_output(tool, "enhance", options, source, tmp_path / "tool")
        assert (out / source.name).read_bytes() == expected, source.name
    assert leftovers(out) == []


def test_a_bad_file_is_named_and_the_others_finish(tool, tmp_path, scheduler, mixed):
    address, _ = scheduler
    junk = tmp_path / "junk.wav"
    junk.write_bytes(b"RIFF" + os.urandom(300))
    truncated = tmp_path / "cut.wav"
    truncated.write_bytes(mixed[0].read_bytes()[:5000])
    missing = tmp_path / "missing.wav"
    out = tmp_path / "out"
    for shipping in ([], ["--no-shared-fs"]):
        result = batch(tool, "enhance", *shipping, "--scheduler", address, "--output-dir",
                       str(out), str(junk), str(mixed[0]), str(truncated), str(missing),
                       str(mixed[1]))
        assert result.returncode == 1
        for bad, reason in [(junk, "not audio"), (truncated, "truncated"),
                            (missing, "o such file")]:
            line = [text for text in result.stderr.splitlines() if f"{bad}: failed" in text]
            assert line and reason in line[0], result.stderr
            assert not (out / bad.name).exists()
        assert f"2 of 5 files done" in result.stderr
        assert f"3 failed: {junk}, {truncated}, {missing}" in result.stderr
        assert sorted(p.name for p in out.iterdir()) == sorted([mixed[0].name, mixed[1].name])


def test_existing_outputs_follow_the_tools_rules(tool, tmp_path, scheduler, mixed):
    address, _ = scheduler
    out = tmp_path / "out"
    out.mkdir()
    guarded = out / mixed[0].name
    guarded.write_bytes(b"keep me")
    guarded.chmod(0o444)
    inputs = [str(mixed[0]), str(mixed[1])]
    expected = tool_output(tool, "enhance", [], mixed[0], tmp_path / "tool")
    cases = [  # flags, status, what the guarded output holds afterwards, message
        ([], 1, b"keep me", "is read-only; add -y"),
        (["-n"], 0, b"keep me", "2 kept as they were (-n)"),
        (["-y"], 0, expected, "2 of 2 files done"),
    ]
    for flags, status, content, message in cases:
        for shipping in ([], ["--no-shared-fs"]):
            result = batch(tool, "enhance", *flags, *shipping, "--scheduler", address,
                           "--output-dir", str(out), *inputs)
            assert result.returncode == status, (flags, result.stderr)
            assert guarded.read_bytes() == content, flags
            assert message in result.stderr, (flags, result.stderr)
            assert leftovers(out) == []
        if flags == ["-y"]:
            assert guarded.stat().st_mode & 0o777 == 0o444  # replaced, its permissions kept


def test_ctrl_c_cancels_and_leaves_nothing_partial(tool, tmp_path, scheduler, long_files):
    address, nannies = scheduler
    out = tmp_path / "out"
    options = ["--normalize", "loudness"]
    run = subprocess.Popen([sys.executable, "-m", "ve.batch", "enhance", *options, "--scheduler",
                            address, "--output-dir", str(out), *map(str, long_files * 1)],
                           env=environment(tool), stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 60
    while not rendering_workers(tool, nannies) and time.monotonic() < deadline:
        time.sleep(0.005)
    run.send_signal(signal.SIGINT)
    _, stderr = run.communicate(timeout=60)
    assert run.returncode == 130, stderr
    assert "cancelled" in stderr
    time.sleep(1)
    assert rendering_workers(tool, nannies) == [], "a render went on after the batch ended"
    assert leftovers(out) == []
    for written in out.iterdir():  # what finished before Ctrl-C is complete
        source = next(p for p in long_files if p.name == written.name)
        assert written.read_bytes() == tool_output(tool, "enhance", options, source,
                                                   tmp_path / "tool")


@pytest.mark.parametrize("address", [f"tcp://127.0.0.1:{free_port()}", "tcp://192.0.2.1:8786"])
def test_an_unreachable_scheduler_is_named_in_bounded_time(tool, tmp_path, mixed, address):
    started = time.monotonic()
    result = batch(tool, "enhance", "--scheduler", address, "--connect-timeout", "3",
                   "--output-dir", str(tmp_path / "out"), str(mixed[0]), timeout=60)
    assert result.returncode == 1
    assert f"cannot reach the dask scheduler at {address} within 3 s" in result.stderr
    assert time.monotonic() - started < 30  # a bound, not a speed check: it must not hang
    assert list((tmp_path / "out").iterdir()) == []


@pytest.mark.parametrize("arguments, message", [
    (["expand", "--width", "500"], "invalid value '500' for --width"),
    (["expand", "--preset", "/nonexistent.json"], "cannot use the preset"),
    (["enhance", "-j", "2"], "--workers N"),
    (["sharpen"], "invalid choice: 'sharpen'"),
])
def test_refused_command_lines_start_nothing(tool, tmp_path, mixed, arguments, message):
    result = batch(tool, *arguments, "--output-dir", str(tmp_path / "out"), str(mixed[0]))
    assert result.returncode == 2
    assert message in result.stderr
    assert not (tmp_path / "out" / mixed[0].name).exists()
