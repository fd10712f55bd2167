"""Output names and the rules for existing outputs, as `ve --output-dir` applies them.

The client applies them before it sends a file out (so a kept or refused output costs no work on
the cluster) and when it writes bytes shipped back from a worker; with a shared file system the
tool on the worker applies them once more as it writes.
"""

import os
import stat
import tempfile
from typing import Optional


class OutputRefused(Exception):
    """An output the rules do not let us write; the message is the tool's."""


def output_path(input_path: str, folder: str, forced_type: Optional[str]) -> str:
    """The input's file name in `folder`, with the extension of --type when one is forced."""
    name = os.path.basename(input_path)
    if forced_type:
        stem, extension = os.path.splitext(name)
        name = (stem if extension else name) + "." + forced_type
    return os.path.join(folder, name)


def existing_action(target: str, existing: str) -> str:
    """'write' or 'keep' (-n found a file there); raises OutputRefused for a directory, or for a
    read-only file without -y. `existing` is 'replace', 'replace-always' (-y) or 'keep' (-n)."""
    try:
        status = os.stat(target)
    except FileNotFoundError:
        return "write"
    description = f"output '{target}'"
    if stat.S_ISDIR(status.st_mode):
        raise OutputRefused(f"{description} is a directory; expected a file name to write")
    if not stat.S_ISREG(status.st_mode):
        return "write"
    if existing == "keep":
        return "keep"
    # Permission bits, not access(): the super-user may write anything, yet a read-only file
    # says its owner wants it kept.
    if status.st_mode & 0o222 == 0 and existing != "replace-always":
        raise OutputRefused(
            f"{description} is read-only; add -y to replace it anyway, or choose another name")
    return "write"


def _umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask


def write_complete(target: str, data: bytes, existing: str) -> str:
    """Writes `data` to `target` through a hidden temporary file beside it that is renamed into
    place once complete (the tool's `.NAME.ve-XXXXXX`). Returns 'done' or 'kept'."""
    if existing_action(target, existing) == "keep":
        return "kept"
    final = target
    mode = 0o666 & ~_umask()
    if os.path.exists(target):
        if not os.path.isfile(target):  # a device or FIFO cannot be renamed over: write to it
            with open(target, "wb") as file:
                file.write(data)
            return "done"
        final = os.path.realpath(target)  # replace what a symbolic link points to
        mode = stat.S_IMODE(os.stat(final).st_mode)
    folder, name = os.path.split(final)
    handle, temporary = tempfile.mkstemp(prefix=f".{name}.ve-", dir=folder or ".")
    try:
        with os.fdopen(handle, "wb") as file:
            file.write(data)
        os.chmod(temporary, mode)
        os.replace(temporary, final)
    except BaseException:
        # Ctrl-C or a full disk while writing: no temporary file stays behind.
        try:
            os.unlink(temporary)
        except FileNotFoundError:
            pass
        raise
    return "done"
