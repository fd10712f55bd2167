"""What runs on a dask worker: one whole file through the `ve` tool.

A task carries paths (or, without a shared file system, the file's bytes) and the tool's own
option words, never an engine: pybind11 engines do not pickle, and an engine built here in the
worker is what the tool would build anyway. The file is rendered by the `ve` program itself, so
the output has the tool's bits for every format, encoding, preset and level option it knows, and
the tool's own rules for existing outputs and its hidden temporary name beside the target apply
unchanged. A decoder that crashes on a bad file takes down only its process, not the worker.
"""

import ctypes
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
from pathlib import Path
from typing import Dict, List, Optional

# How often a running render looks whether the client asked to cancel the batch.
_CANCEL_POLL_SECONDS = 0.25
_PR_SET_PDEATHSIG = 1

_CLIPPED = re.compile(
    r"(\d+) samples of output '.*' clipped \(peak ([+-]?(?:[0-9.]+|inf)) dBFS before clipping\)")
_FLOAT_PEAK = re.compile(r"output '.*' peaks at ([+-]?[0-9.]+) dBFS, kept unclipped in float")
_FRAMES = re.compile(r"\((\d+) frames\)")


def find_tool(explicit: Optional[str] = None) -> Optional[str]:
    """The `ve` program this process should run: the one named, $VE_TOOL, the one installed or
    built beside this package (so the module and the tool match), else the first on PATH."""
    if explicit:
        return explicit
    if os.environ.get("VE_TOOL"):
        return os.environ["VE_TOOL"]
    here = Path(__file__).resolve()
    beside = [
        here.parents[3] / "tools" / "ve" / "ve",  # build tree: BUILD/python/ve/batch
        here.parents[4] / "bin" / "ve",  # installed: PREFIX/lib/python3*/dist-packages/ve/batch
    ]
    for candidate in beside:
        if candidate.is_file() and os.access(candidate, os.X_OK):
            return str(candidate)
    return shutil.which("ve")


def _die_with_parent():
    """For the tool's process: SIGTERM when the worker that started it dies (SIGKILL included),
    so that the tool removes its temporary file and stops writing for a task that will be rerun
    elsewhere. SIGTERM is the signal on which the tool cleans up."""
    parent = os.getpid()  # the worker, which the tool will see as its parent
    libc = ctypes.CDLL(None, use_errno=True)

    def setup():
        libc.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)
        if os.getppid() != parent:  # the worker died before the line above took effect
            os._exit(1)

    return setup


def _cancel_requested(event_name: Optional[str]) -> bool:
    if not event_name:
        return False
    try:
        from distributed import Event, get_client

        return Event(event_name, client=get_client()).is_set()
    except Exception:  # outside a worker, or the scheduler went away: keep rendering
        return False


def _tool_messages(stderr: str) -> List[str]:
    """The tool's notes, warnings and errors, without its batch lines ('[1/1] in -> out', the
    summary) and without its 've: ' prefix; our own client names the file."""
    lines = []
    for line in stderr.splitlines():
        line = line.strip()
        if not line or line.startswith("ve: [") or re.match(r"ve: \d+ of \d+ files? done", line):
            continue
        lines.append(line[4:] if line.startswith("ve: ") else line)
    return lines


def _wav_frames(path: str) -> Optional[int]:
    """Frames of a plain RIFF WAV from its header alone (None for anything else)."""
    with open(path, "rb") as file:
        head = file.read(65536)
    if head[:4] != b"RIFF" or head[8:12] != b"WAVE":
        return None
    at, align = 12, None
    while at + 8 <= len(head):
        size = int.from_bytes(head[at + 4:at + 8], "little")
        if head[at:at + 4] == b"fmt ":
            align = int.from_bytes(head[at + 20:at + 22], "little")
        elif head[at:at + 4] == b"data":
            return size // align if align else None
        at += 8 + size + (size & 1)
    return None


def _output_frames(tool: str, path: str) -> Optional[int]:
    # Most outputs are WAV, whose header says it; other containers are asked of the tool.
    frames = _wav_frames(path)
    if frames is not None:
        return frames
    info = subprocess.run([tool, "info", path], capture_output=True, text=True)
    found = _FRAMES.search(info.stdout)
    return int(found.group(1)) if found else None


def _worker_scratch() -> str:
    """A scratch folder in the worker's own space, which dask clears when a worker that died
    is replaced, so input and output copies of a killed task do not pile up."""
    try:
        from distributed import get_worker

        return get_worker().local_directory
    except Exception:
        return tempfile.gettempdir()


def render_file(job: Dict) -> Dict:
    """Renders one input as `ve COMMAND OPTIONS --output-dir DIR INPUT` would, and returns a
    small report: status ('done', 'kept', 'failed' or 'cancelled'), the tool's messages, output
    frames, clipped samples, the peak when it went above full scale, the seconds it took, and
    with `job['ship']` the output's bytes."""
    started = time.monotonic()
    report = {
        "input": job["input"], "output": job["output"], "status": "failed", "messages": [],
        "frames": None, "clipped": 0, "peak_dbfs": None, "seconds": 0.0, "data": None,
    }
    if _cancel_requested(job.get("cancel")):
        report["status"] = "cancelled"
        return report
    tool = find_tool(job.get("tool"))
    if not tool or not os.access(tool, os.X_OK):
        report["messages"] = [
            f"this worker has no ve program ({tool or 'none on PATH'}); install ve there, or "
            "name it with --tool or the VE_TOOL environment variable"]
        return report

    scratch = None
    try:
        options = list(job["options"])
        shipped = job.get("data") is not None
        if shipped or job.get("preset_text") is not None:
            scratch = tempfile.mkdtemp(prefix="ve-batch-", dir=_worker_scratch())
        if job.get("preset_text") is not None:
            preset = os.path.join(scratch, "preset.json")
            with open(preset, "w", encoding="utf-8") as file:
                file.write(job["preset_text"])
            options[options.index("--preset") + 1] = preset
        if shipped:
            # The input keeps its name: the tool reads its format from the extension and names
            # the output after it.
            os.mkdir(os.path.join(scratch, "in"))
            source = os.path.join(scratch, "in", os.path.basename(job["input"]))
            with open(source, "wb") as file:
                file.write(job["data"])
            folder = os.path.join(scratch, "out")
            target = os.path.join(folder, os.path.basename(job["output"]))
        else:
            source, folder, target = job["input"], os.path.dirname(job["output"]), job["output"]
            if job["existing"] == "keep" and os.path.isfile(target):
                report["status"] = "kept"
                return report

        arguments = [tool, job["command"], *options, "--output-dir", folder]
        arguments += {"keep": ["-n"], "replace-always": ["-y"]}.get(job["existing"], [])
        if not job.get("overlap", False):
            # The tool reads and writes a lone file on cores of its own; a job among others
            # (what -j above 1 tells it) leaves those cores to the other workers.
            arguments += ["-j", "2"]
        arguments.append(source)

        process = subprocess.Popen(arguments, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, text=True,
                                   preexec_fn=_die_with_parent())
        stderr_lines: List[str] = []

        # Read standard error on the side so that a chatty tool never blocks on a full pipe
        # while this thread polls for a cancel.
        reader = threading.Thread(target=lambda: stderr_lines.append(process.stderr.read()),
                                  daemon=True)
        reader.start()
        # Another thread watches for a cancel, so that this one wakes the moment the tool ends
        # (a wait with a timeout polls, which costs a file tens of milliseconds).
        finished = threading.Event()
        cancelled = []

        def watch():
            while not finished.wait(_CANCEL_POLL_SECONDS):
                if _cancel_requested(job.get("cancel")):
                    cancelled.append(True)
                    process.terminate()  # the tool removes its temporary file on SIGTERM
                    return

        watcher = threading.Thread(target=watch, daemon=True)
        watcher.start()
        process.wait()
        finished.set()
        watcher.join()
        if cancelled:
            reader.join()
            report["status"] = "cancelled"
            return report
        reader.join()
        stderr = "".join(stderr_lines)
        # The tool names the file by the path it was given; the user knows it by theirs.
        own = f"{os.path.basename(source)}: "
        report["messages"] = [
            (text[len(own):] if text.startswith(own) else text).replace(source, job["input"])
            for text in _tool_messages(stderr)]
        if process.returncode != 0:
            if process.returncode < 0:
                name = signal.Signals(-process.returncode).name
                report["messages"].append(f"the ve program was stopped by {name}")
            elif not report["messages"]:
                report["messages"] = [f"the ve program failed with status {process.returncode}"]
            return report
        if not os.path.isfile(target):
            report["messages"].append(f"the ve program wrote no '{os.path.basename(target)}'")
            return report

        for text in report["messages"]:
            if clipped := _CLIPPED.search(text):
                report["clipped"] = int(clipped.group(1))
                report["peak_dbfs"] = float(clipped.group(2))
            elif peak := _FLOAT_PEAK.search(text):
                report["peak_dbfs"] = float(peak.group(1))
        report["frames"] = _output_frames(tool, target)
        if shipped:
            with open(target, "rb") as file:
                report["data"] = file.read()
        report["status"] = "done"
        return report
    finally:
        report["seconds"] = time.monotonic() - started
        if scratch:
            shutil.rmtree(scratch, ignore_errors=True)
