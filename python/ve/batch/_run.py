"""The client side of a batch: checks, the cluster, submission, progress and the summary."""

import logging
import os
import shutil
import subprocess
import sys
import tempfile
import time
import uuid
import wave
from dataclasses import dataclass, field
from typing import Dict, List, Optional, TextIO

from ._outputs import OutputRefused, existing_action, output_path, write_complete
from ._task import find_tool, render_file

EXIT_FAILED = 1
EXIT_USAGE = 2
EXIT_INTERRUPTED = 130

# Without a shared file system every file in flight is held in memory twice (its input and its
# output); this many per worker thread keeps the workers fed without holding the whole batch.
_SHIPPED_IN_FLIGHT_PER_THREAD = 2
# How long a cancelled batch waits for running renders to stop and remove their temporary files.
_CANCEL_GRACE_SECONDS = 15


class UsageError(Exception):
    """A command line we refuse before any work starts (exit status 2)."""


class BatchError(Exception):
    """A batch that cannot start: an output folder or a scheduler we cannot use (status 1)."""


@dataclass
class BatchSettings:
    command: str  # enhance, expand or mono2stereo
    inputs: List[str]
    output_dir: str
    options: List[str] = field(default_factory=list)  # the ve tool's option words
    existing: str = "replace"  # replace, replace-always (-y) or keep (-n)
    forced_type: Optional[str] = None  # --type, which changes the outputs' extension
    scheduler: Optional[str] = None
    workers: Optional[int] = None
    shared_fs: bool = True
    tool: Optional[str] = None  # the ve program on the workers
    connect_timeout: float = 10.0
    dashboard: bool = False
    quiet: bool = False


def _tiny_wav(path: str) -> None:
    with wave.open(path, "wb") as file:
        file.setnchannels(2)
        file.setsampwidth(2)
        file.setframerate(44100)
        file.writeframes(bytes(4 * 64))


def check_options(command: str, options: List[str], tool: Optional[str]) -> None:
    """Lets the local ve program judge the settings on a few frames of silence, so that a typo
    is one message here rather than a failure per file on the cluster. Raises UsageError with
    the tool's own message. Without a local ve the workers judge them."""
    tool = find_tool(tool)
    if not tool or not os.access(tool, os.X_OK):
        return
    with tempfile.TemporaryDirectory(prefix="ve-batch-check-") as folder:
        source, target = os.path.join(folder, "in.wav"), os.path.join(folder, "out.wav")
        _tiny_wav(source)
        result = subprocess.run([tool, command, *options, "-q", source, target],
                                stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if result.returncode == EXIT_USAGE:
        message = result.stderr.strip().splitlines()
        text = message[-1] if message else "the ve program refused the settings"
        raise UsageError(text[4:] if text.startswith("ve: ") else text)


class _Console:
    """Per-file lines, or one redrawn bar on a terminal; nothing but failures with --quiet."""

    def __init__(self, total: int, quiet: bool, stream: TextIO = sys.stderr):
        self.total, self.quiet, self.stream = total, quiet, stream
        self.bar = not quiet and stream.isatty()
        self.finished = self.failed = 0
        self.started = time.monotonic()

    def _write(self, text: str) -> None:
        try:
            self.stream.write(text)
            self.stream.flush()
        except OSError:  # a standard error that cannot be written never stops the batch
            pass

    def line(self, text: str, always: bool = False) -> None:
        if self.quiet and not always:
            return
        self._write(("\r\033[K" if self.bar else "") + f"ve.batch: {text}\n")
        self.draw()

    def draw(self) -> None:
        if not self.bar:
            return
        width = 30
        filled = width * self.finished // max(self.total, 1)
        failed = f", {self.failed} failed" if self.failed else ""
        elapsed = time.monotonic() - self.started
        self._write(f"\r\033[K[{'#' * filled}{'.' * (width - filled)}] "
                    f"{self.finished}/{self.total} files{failed}  {elapsed:.0f} s")

    def file_finished(self, report: Dict) -> None:
        self.finished += 1
        name = report["input"]
        if report["status"] == "failed":
            self.failed += 1
            self.line(f"{name}: failed: {'; '.join(report['messages']) or 'no reason given'}",
                      always=True)
            return
        for message in report.get("messages", []):
            self.line(f"{name}: {message}", always=message.startswith("warning"))
        if report["status"] == "done" and not self.bar:
            self.line(f"[{self.finished}/{self.total}] {name} -> {report['output']}")
        elif report["status"] == "kept":
            self.line(f"output '{report['output']}' exists; kept as it is (-n)")
        else:
            self.draw()

    def close(self) -> None:
        if self.bar:
            self._write("\r\033[K")


def _plan(settings: BatchSettings) -> List[Dict]:
    """One job per input, in order, with the checks `ve --output-dir` makes first."""
    folder = os.path.abspath(settings.output_dir)
    try:
        os.makedirs(folder, exist_ok=True)
    except OSError as error:
        raise BatchError(f"cannot use '{settings.output_dir}' as the output folder: "
                         f"{error.strerror or error}") from None
    jobs, outputs = [], set()
    for name in settings.inputs:
        if name == "-":
            raise UsageError("with --output-dir every input is a file; standard input (-) has "
                             "no name to give its output")
        target = output_path(name, folder, settings.forced_type)
        if target in outputs:
            raise UsageError(f"two inputs would both be written to '{target}'; rename one or "
                             "process them into different folders")
        outputs.add(target)
        jobs.append({"input": name, "output": target})
    return jobs


def _preset_text(options: List[str]) -> Optional[str]:
    """The preset file's text, read here where the user named it, to go with every task: a
    worker may not see the client's files."""
    if "--preset" not in options:
        return None
    path = options[options.index("--preset") + 1]
    try:
        with open(path, encoding="utf-8") as file:
            return file.read()
    except OSError as error:
        raise UsageError(f"cannot use the preset: cannot read {path}: {error.strerror}") from None


def _start_cluster(settings: BatchSettings, console: _Console):
    """The client, and the LocalCluster we started (None with --scheduler)."""
    import dask
    from distributed import Client, LocalCluster

    # dask's own log lines (a restarted worker, a closing comm) are for its operators; a batch
    # reports what happened to the files.
    for name in ("distributed", "tornado"):
        logging.getLogger(name).setLevel(logging.CRITICAL)
    dask.config.set({"distributed.comm.timeouts.connect": f"{settings.connect_timeout}s"})
    if settings.scheduler:
        try:
            return Client(settings.scheduler, timeout=settings.connect_timeout), None
        except (OSError, TimeoutError, ValueError) as error:
            raise BatchError(
                f"cannot reach the dask scheduler at {settings.scheduler} within "
                f"{settings.connect_timeout:g} s ({error}); check the address (tcp://HOST:PORT) "
                "and that 'dask scheduler' runs there, or leave out --scheduler to run on this "
                "machine") from None
    dashboard = None
    if settings.dashboard:
        try:
            import bokeh  # noqa: F401  (dask's dashboard is drawn with it)

            dashboard = "127.0.0.1:0"
        except ImportError:
            console.line("the dashboard needs bokeh (Debian's python3-bokeh); running without it",
                         always=True)
    workers = settings.workers or os.cpu_count() or 1
    cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                           dashboard_address=dashboard, silence_logs=logging.CRITICAL)
    return Client(cluster), cluster


def _failed(job: Dict, message: str) -> Dict:
    return {"input": job["input"], "output": job["output"], "status": "failed",
            "messages": [message], "frames": None, "clipped": 0, "peak_dbfs": None,
            "seconds": 0.0, "data": None}


def run_batch(settings: BatchSettings) -> int:
    """Runs the batch and returns the exit status: 0 when every file was rendered or kept, 1
    when any failed, 130 when interrupted. Raises UsageError or BatchError before any work."""
    preset_text = _preset_text(settings.options)
    check_options(settings.command, settings.options, settings.tool)
    jobs = _plan(settings)
    console = _Console(len(jobs), settings.quiet)
    reports: List[Optional[Dict]] = [None] * len(jobs)

    waiting = []  # (index, job) to submit
    for index, job in enumerate(jobs):
        try:
            action = existing_action(job["output"], settings.existing)
        except OutputRefused as refusal:
            reports[index] = _failed(job, str(refusal))
            console.file_finished(reports[index])
            continue
        if action == "keep":
            reports[index] = {**_failed(job, ""), "status": "kept", "messages": []}
            console.file_finished(reports[index])
            continue
        waiting.append((index, job))

    started = time.monotonic()
    client, cluster = _start_cluster(settings, console)
    cancel = f"ve-batch-cancel-{uuid.uuid4().hex}"
    futures = {}
    interrupted = False
    try:
        from distributed import Event, as_completed, wait

        threads = sum(client.nthreads().values())
        if settings.dashboard and client.dashboard_link:
            console.line(f"dashboard: {client.dashboard_link}", always=True)
        base = {
            "command": settings.command, "options": settings.options,
            "existing": settings.existing, "tool": settings.tool, "cancel": cancel,
            "preset_text": preset_text, "ship": not settings.shared_fs,
            # One file at a time in the whole cluster: the tool may use more cores for it, as
            # `ve -j 1` does.
            "overlap": threads == 1,
        }

        def submit(index: int, job: Dict):
            task = {**base, **job}
            if settings.shared_fs:
                task["input"] = os.path.abspath(job["input"])
            else:
                try:
                    with open(job["input"], "rb") as file:
                        task["data"] = file.read()
                except OSError as error:
                    reports[index] = _failed(job, f"cannot read input '{job['input']}': "
                                                  f"{error.strerror}")
                    console.file_finished(reports[index])
                    return None
            future = client.submit(render_file, task, pure=False,
                                   key=f"ve-render-{os.path.basename(job['input'])}-"
                                       f"{uuid.uuid4().hex[:12]}")
            futures[future] = (index, job)
            return future

        limit = len(waiting) if settings.shared_fs else \
            max(2, _SHIPPED_IN_FLIGHT_PER_THREAD * max(threads, 1))
        queue = list(waiting)
        completed = as_completed()
        while queue and len(futures) < limit:
            future = submit(*queue.pop(0))
            if future is not None:
                completed.add(future)
        console.draw()
        try:
            for future in completed:
                index, job = futures.pop(future)
                if future.status == "finished":
                    report = future.result()
                    if report["status"] == "done" and report.get("data") is not None:
                        try:
                            report["status"] = write_complete(job["output"], report["data"],
                                                              settings.existing)
                        except (OSError, OutputRefused) as error:
                            report = _failed(job, f"cannot write output '{job['output']}': "
                                                  f"{getattr(error, 'strerror', None) or error}")
                    report["data"] = None
                    report["input"] = job["input"]
                else:
                    error = future.exception()
                    reason = str(error) or type(error).__name__
                    if type(error).__name__ == "KilledWorker":
                        reason = ("the workers that ran it died each time (dask gives a task up "
                                  "after distributed.scheduler.allowed-failures deaths)")
                    report = _failed(job, reason)
                reports[index] = report
                console.file_finished(report)
                while queue and len(futures) < limit:
                    future = submit(*queue.pop(0))
                    if future is not None:
                        completed.add(future)
        except KeyboardInterrupt:
            interrupted = True
            # Running renders see the event, stop the tool (which removes its temporary file)
            # and return; those not started return at once. Only then are they cancelled.
            Event(cancel, client=client).set()
            wait(list(futures), timeout=_CANCEL_GRACE_SECONDS)
            client.cancel(list(futures))
    finally:
        console.close()
        client.close()
        if cluster is not None:
            cluster.close()

    done = [r for r in reports if r and r["status"] == "done"]
    kept = [r for r in reports if r and r["status"] == "kept"]
    failed = [r for r in reports if r and r["status"] == "failed"]
    elapsed = time.monotonic() - started
    summary = f"{len(done)} of {len(jobs)} files done in {elapsed:.1f} s"
    if kept:
        summary += f", {len(kept)} kept as they were (-n)"
    if interrupted:
        summary += f", {len(jobs) - len(done) - len(kept) - len(failed)} cancelled"
    clipped = [r for r in done if r["clipped"]]
    if clipped:
        summary += f", {len(clipped)} with clipped samples"
    if failed:
        summary += f", {len(failed)} failed: " + ", ".join(r["input"] for r in failed)
    console.line(summary, always=bool(failed) or interrupted)
    if interrupted:
        return EXIT_INTERRUPTED
    return EXIT_FAILED if failed else 0
