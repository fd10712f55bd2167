"""python3 -m ve.batch COMMAND [settings] --output-dir DIR FILE...: the command line."""

import argparse
import sys
from typing import List, Optional

from ._run import EXIT_FAILED, EXIT_USAGE, BatchError, BatchSettings, UsageError, run_batch

COMMANDS = {
    "enhance": "stereo through the expander, mono or dual mono through mono-to-stereo",
    "expand": "widen stereo files",
    "mono2stereo": "turn mono files into stereo",
}

# The ve tool's processing options, passed to it as written. The tool checks their values (this
# program asks it to on a few frames before the batch starts), so names, units, ranges and
# presets are the tool's own.
VALUE_OPTIONS = [
    ("--spread", "DB", "expander: level of the difference signal"),
    ("--center", "DB", "expander: each channel's own signal taken out of its difference signal"),
    ("--scale", "LEFT,RIGHT", "expander: input scale of each channel in dB"),
    ("--delay", "LEFT,RIGHT", "expander: input delays in frames or milliseconds (0,1.5ms)"),
    ("--table", "poles|sections", "expander: shaping filter"),
    ("--width", "PCT", "how much of the widening, 0 to 200 %%"),
    ("--mix", "PCT", "share of the processed signal against the dry input, 0 to 100 %%"),
    ("--output-gain", "DB", "the engine's output gain, the one presets keep"),
    ("--bass", "HZ", "the bass corner, 40 to 300 Hz (--bass-mono for mono bass below it)"),
    ("--mono-guard-attack", "MS", "how fast the mono guard narrows"),
    ("--mono-guard-release", "MS", "how fast the mono guard lets go"),
    ("--preset", "FILE", "settings from a preset file (read here and sent with each file)"),
    ("--backend", "float|packed|auto", "the engines' arithmetic"),
    ("--raw", "TYPE", "the inputs are headerless PCM (needs --rate and --channels)"),
    ("--rate", "HZ", "sample rate of raw inputs"),
    ("--channels", "N|L,R", "channel count of raw inputs, or the pair of a multichannel file"),
    ("--type", "TYPE", "output format, which also sets the outputs' extension (-t)"),
    ("--output-format", "ENCODING", "output encoding: s16, s24, float, ..."),
    ("--compression", "LEVEL", "FLAC, Ogg and MP3 compression, 0 to 1"),
    ("--gain", "DB", "output gain"),
    ("--normalize", "peak|loudness", "match the input's peak or loudness"),
    ("--ceiling", "DB", "the limiter's ceiling in dBFS"),
    ("--block", "FRAMES", "frames per engine call"),
]
FLAG_OPTIONS = [
    ("--no-level-match", "the engine's own level"),
    ("--bass-mono", "mono bass below the bass corner"),
    ("--no-bass-mono", "keep the side signal below the bass corner"),
    ("--no-mono-guard", "no mono guard"),
    ("--resample", "convert rates the engines do not take, and back"),
    ("--headroom", "the same as --normalize peak"),
    ("--limit", "a look-ahead limiter instead of clipping"),
]


class _Forward(argparse.Action):
    """Keeps each tool option, in the order given, as the words the tool will receive."""

    def __call__(self, parser, namespace, values, option_string=None):
        words = [self.dest_option]
        if values is not None and values != []:
            words.append(values)
        namespace.tool_options = [*getattr(namespace, "tool_options", []), *words]


def _forward(parser, group, name, nargs, metavar=None, help=None):
    action = group.add_argument(name, action=_Forward, nargs=nargs, metavar=metavar, help=help,
                                dest="tool_options_" + name.strip("-").replace("-", "_"))
    action.dest_option = name
    return action


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="python3 -m ve.batch",
        description="Render many files as 've COMMAND --output-dir' does, on a dask.distributed "
                    "cluster: a LocalCluster of worker processes here, or a running scheduler.",
        epilog="Examples:\n"
               "  python3 -m ve.batch enhance --output-dir wide --workers 2 album/*.flac\n"
               "  python3 -m ve.batch expand --width 150 --bass 120 --scheduler "
               "tcp://render1:8786 --output-dir /shared/wide /shared/in/*.wav\n"
               "Exit status: 0 when every file was rendered (or kept with -n), 1 when any "
               "failed, 2 for a command line refused, 130 when interrupted.",
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=sorted(COMMANDS), metavar="COMMAND",
                        help="; ".join(f"{name}: {text}" for name, text in COMMANDS.items()))
    parser.add_argument("files", nargs="+", metavar="FILE", help="the inputs")
    parser.add_argument("-o", "--output-dir", required=True, metavar="DIR",
                        help="every FILE goes into this folder under its own name (created if "
                             "needed)")
    existing = parser.add_mutually_exclusive_group()
    existing.add_argument("-n", "--no-clobber", action="store_true",
                          help="leave existing outputs as they are, and skip their inputs")
    existing.add_argument("-y", "--overwrite", action="store_true",
                          help="replace existing outputs, read-only ones too")

    cluster = parser.add_argument_group("the cluster")
    where = cluster.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="a running dask scheduler (tcp://HOST:PORT) whose workers render")
    where.add_argument("--workers", type=_positive, metavar="N",
                       help="worker processes of a LocalCluster on this machine (default: one "
                            "per core)")
    cluster.add_argument("--no-shared-fs", action="store_true",
                         help="send each file's bytes to the worker and the output's back, for "
                              "workers that cannot see this machine's files")
    cluster.add_argument("--tool", metavar="PATH",
                         help="the ve program on the workers (default: $VE_TOOL, the one "
                              "installed beside the module, else ve on PATH)")
    cluster.add_argument("--connect-timeout", type=_positive_seconds, default=10.0,
                         metavar="SECONDS", help="give up on a scheduler that does not answer "
                                                 "within this time (default 10)")
    cluster.add_argument("--dashboard", action="store_true",
                         help="print the address of dask's dashboard")
    parser.add_argument("-q", "--quiet", action="store_true",
                        help="no progress and no notes (failures and warnings still show)")

    settings = parser.add_argument_group("settings, as the ve tool takes them (see 've COMMAND "
                                         "--help')")
    for name, metavar, text in VALUE_OPTIONS:
        _forward(parser, settings, name, None, metavar, text)
    _forward(parser, settings, "--mono-guard", "?", "THRESHOLD",
             "narrow the output while its correlation is below THRESHOLD (default 0)")
    for name, text in FLAG_OPTIONS:
        _forward(parser, settings, name, 0, None, text)
    return parser


def _positive(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value < 1:
        raise argparse.ArgumentTypeError(f"'{text}' is not a count of workers; expected 1 or more")
    return value


def _positive_seconds(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        value = 0.0
    if not value > 0 or value == float("inf"):
        raise argparse.ArgumentTypeError(f"'{text}' is not a time; expected seconds above 0")
    return value


def _joined(arguments: List[str]) -> List[str]:
    """'--scale -1.5,0.5' as '--scale=-1.5,0.5', so that values which begin with a minus sign are
    read as values, as the tool reads them; '-t' is spelled out for the same reason."""
    takes_value = {name for name, _, _ in VALUE_OPTIONS}
    result, index = [], 0
    while index < len(arguments):
        word = "--type" if arguments[index] == "-t" else arguments[index]
        if word in takes_value and index + 1 < len(arguments):
            result.append(f"{word}={arguments[index + 1]}")
            index += 2
        else:
            result.append(word)
            index += 1
    return result


def main(arguments: Optional[List[str]] = None) -> int:
    parser = build_parser()
    if arguments is None:
        arguments = sys.argv[1:]
    if "-j" in arguments or "--jobs" in arguments or any(a.startswith("--jobs=") for a in arguments):
        parser.error("-j/--jobs is the ve tool's; here --workers N (or the scheduler's workers) "
                     "set how many files run at once")
    namespace = parser.parse_args(_joined(arguments))
    options = getattr(namespace, "tool_options", [])
    forced_type = options[options.index("--type") + 1] if "--type" in options else None
    settings = BatchSettings(
        command=namespace.command, inputs=namespace.files, output_dir=namespace.output_dir,
        options=options,
        existing="keep" if namespace.no_clobber else
        "replace-always" if namespace.overwrite else "replace",
        forced_type=forced_type, scheduler=namespace.scheduler, workers=namespace.workers,
        shared_fs=not namespace.no_shared_fs, tool=namespace.tool,
        connect_timeout=namespace.connect_timeout, dashboard=namespace.dashboard,
        quiet=namespace.quiet)
    try:
        return run_batch(settings)
    except UsageError as error:
        print(f"ve.batch: {error}", file=sys.stderr)
        return EXIT_USAGE
    except BatchError as error:
        print(f"ve.batch: {error}", file=sys.stderr)
        return EXIT_FAILED
    except KeyboardInterrupt:
        print("ve.batch: interrupted before the batch started", file=sys.stderr)
        return 130


if __name__ == "__main__":
    sys.exit(main())
