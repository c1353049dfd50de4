"""The command duvaline as the tests run it: the reference the module's
per-character conversions are held against."""

import os
import subprocess

COMMAND = os.environ.get("DUVALINE_COMMAND")


def command_line(direction, *, utf8):
    """The command's per-character conversion in `direction` ('traditional'
    or 'simplified'): the byte form (GB2312 to Big5 and back), or with `utf8`
    UTF-8 in and out."""
    verb = "gb2big" if direction == "traditional" else "big2gb"
    # UTF-8 output keeps a character without counterpart, as the module does.
    return [COMMAND, verb, "--by-character"] + (["--utf8", "--missing=keep"] if utf8 else [])


def run_command(direction, data, *, utf8):
    """What the command writes for `data` on its standard input."""
    done = subprocess.run(command_line(direction, utf8=utf8), input=data, capture_output=True, check=True)
    return done.stdout
