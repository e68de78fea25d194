"""What a virtual device in the "xmodem" role with `repeat` saw, run by run,
in words: for each run, the image it matched by SHA-256 among the files the
caller knows of, whole or cut short, or that it matched none.

  runs_of(state)               the runs in a device's STATE, oldest first
  verdict_lines(state, files)  one line per run; files: [(label, bytes)]

Used by the run command's closing words (run_outcome.py) and by the devices
of a station (vdevice.py devices).
"""
import hashlib

FILL = 0x1A
BLOCK = 1024


def runs_of(state):
    """The finished runs and the latest one, if it has begun (a frame came)."""
    runs = list(state.get("runs", []))
    latest = {key: value for key, value in state.items() if key != "runs"}
    if latest.get("frame") or latest.get("phase", "idle") != "idle":
        runs.append(latest)
    return runs


def filled(image):
    """An image as the receiver keeps it: its blocks, the last filled with 0x1A."""
    return image + bytes([FILL]) * (-len(image) % BLOCK)


def unfilled_digest(run):
    return run.get("unfilled_sha256") or run.get("sha256", "")


def _matches(run, files):
    """(label, size, whole) of each file the run's data is, whole or the
    start of it."""
    received, digest = run.get("received", 0), run.get("sha256")
    found = []
    for label, image in files:
        blocks = filled(image)
        if received > len(blocks):
            continue
        if hashlib.sha256(blocks[:received]).hexdigest() == digest:
            found.append((label, len(image), received == len(blocks)))
    return found


def run_line(run, files):
    phase = run.get("phase", "idle")
    received = run.get("received", 0)
    if phase == "idle":
        return "the download-mode frame, then no transfer"
    if received == 0:
        return "no block arrived (%s)" % phase
    matches = _matches(run, files)
    whole = [(label, size) for label, size, is_whole in matches if is_whole]
    if phase == "done" and whole:
        return "the whole image of %s (%d bytes)" % (" = ".join(label for label, _ in whole), whole[0][1])
    if phase == "done":
        return "a whole image of %d blocks that is none of the known files (SHA-256 without the fill: %s)" % (
            received // BLOCK, unfilled_digest(run))
    if matches:
        return "cut short (%s) after %d bytes of %s" % (
            phase, received, " = ".join("%s (%d bytes)" % (label, size) for label, size, _ in matches))
    return "cut short (%s) after %d bytes that begin none of the known files" % (phase, received)


def verdict_lines(state, files):
    """One line per run the device saw, numbered; one line when it saw none."""
    runs = runs_of(state)
    if not runs:
        return ["no run"]
    return ["run %d: %s" % (number, run_line(run, files)) for number, run in enumerate(runs, 1)]
