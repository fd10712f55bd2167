"""Pictures of the ve engines, written as PNG or SVG according to the output's suffix.

    python3 -m ve.plot response [--rate R] -o FILE
        magnitude and group delay of the expander's difference path (both tables) and of
        mono-to-stereo's two outputs, measured from the engines with an impulse
    python3 -m ve.plot width IN [OUT] -o FILE [--spread DB ...]
        what the engine does to the stereo image: goniometers of input and output, correlation
        and side/mid energy over time, spectra of mid and side before and after. Without OUT,
        IN is processed here: a stereo file by the expander with the given settings, a mono
        file by mono-to-stereo.

matplotlib draws with its Agg back-end: no display is needed.
"""

import argparse
import sys
from typing import List, Optional

import ve

from ._common import PlotError, output_format

__all__ = ["main"]


def _option(name: str) -> str:
    return "--" + name.replace("_", "-")


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="python3 -m ve.plot",
        description="Pictures of the ve engines (PNG or SVG by the output's suffix).")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")

    response = commands.add_parser(
        "response", help="magnitude and group delay of both engines, measured with an impulse")
    response.add_argument("--rate", type=int, default=44100,
                          help=f"sample rate in Hz (default 44100; {ve.rates().text})")
    response.add_argument("-o", "--output", required=True, metavar="FILE",
                          help="the picture: FILE.png or FILE.svg")

    width = commands.add_parser(
        "width", help="stereo image of a file before and after an engine")
    width.add_argument("input", metavar="IN", help="the input WAV file (mono or stereo)")
    width.add_argument("processed", metavar="OUT", nargs="?",
                       help="the engine's output as a WAV file; without it, IN is processed here")
    width.add_argument("-o", "--output", required=True, metavar="FILE",
                       help="the picture: FILE.png or FILE.svg")
    width.add_argument("--backend", default="float", choices=["float", "packed", "auto"],
                       help="back-end used when IN is processed here (default float)")
    width.add_argument("--table", default="poles", choices=["poles", "sections"],
                       help="the expander's shaping filter (default poles)")
    for parameter in ve.parameters().values():
        kind = int if parameter.integer else float
        width.add_argument(
            _option(parameter.name), dest=parameter.name, type=kind, metavar=parameter.unit.upper() or "VALUE",
            # argparse formats help texts with %: the unit "%" must be written "%%".
            help=f"{parameter.help} ({parameter.minimum:g} to {parameter.maximum:g} "
                 f"{parameter.unit}; default {parameter.default:g})".replace("%", "%%"))
    return parser


def main(argv: Optional[List[str]] = None) -> int:
    """Runs the command line; returns the exit status."""
    arguments = _parser().parse_args(argv)
    try:
        output_format(arguments.output)
        if arguments.command == "response":
            from .response import draw_response

            draw_response(arguments.rate, arguments.output)
        else:
            from .width import draw_width

            settings = {name: getattr(arguments, name) for name in ve.parameters()
                        if getattr(arguments, name) is not None}
            draw_width(arguments.input, arguments.processed, arguments.output,
                       backend=arguments.backend, table=arguments.table, settings=settings)
    except (PlotError, ValueError, OSError) as error:
        print(f"ve.plot: {error}", file=sys.stderr)
        return 1
    print(f"ve.plot: wrote {arguments.output}")
    return 0
