"""ve.batch: `ve COMMAND --output-dir` over a dask.distributed cluster.

    python3 -m ve.batch enhance --output-dir wide --workers 2 album/*.flac
    python3 -m ve.batch expand --width 150 --scheduler tcp://render1:8786 --output-dir wide *.wav

Each file is one task that carries its path (or, with --no-shared-fs, its bytes) and the settings
as the `ve` tool's option words; the worker renders the whole file with the `ve` program, so the
output has exactly the bits `ve COMMAND` gives, and returns a small report. Workers that die have
their tasks rerun elsewhere by dask; outputs appear under their names only when complete.
"""

from ._outputs import OutputRefused, existing_action, output_path, write_complete
from ._task import find_tool, render_file
from ._run import BatchSettings, run_batch

__all__ = [
    "BatchSettings",
    "OutputRefused",
    "existing_action",
    "find_tool",
    "output_path",
    "render_file",
    "run_batch",
    "write_complete",
]
