#!/usr/bin/env python3
"""After kel closes, the run command says what its virtual device received,
run by run: which file each run's image is (by SHA-256), whole or cut short,
or that it is none of them. Runs of kel and of kelcli alike.

  run_outcome.py COM [FILE...]

COM is the device's port; the files compared are the FILEs (the sample
image) and the one kel remembers for its next start
(HKCU\\Software\\Local AppWizard-Generated Applications\\kel\\Settings, value
File, stored when a run starts), turned into a Linux path by Wine.
Needs the run environment (tools/wine_env.sh env BUILD run) and its server.
"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_verdict  # noqa: E402
import vdevice  # noqa: E402

SETTINGS_KEY = "HKCU\\Software\\Local AppWizard-Generated Applications\\kel\\Settings"


def wine(*args):
    return subprocess.run([os.environ["WINE"], *args], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          stdin=subprocess.DEVNULL, timeout=60)


def reg_string(text):
    """The value of a REG_SZ line's quoted text in a .reg file."""
    out, i = [], 0
    while i < len(text) and text[i] != '"':
        if text[i] == "\\" and i + 1 < len(text):
            i += 1
        out.append(text[i])
        i += 1
    return "".join(out)


def remembered_file():
    """kel's remembered File (a Windows path), or None. Exported to a .reg
    file (UTF-16) rather than read from reg query's console output, whose
    code page depends on how it is piped."""
    handle, path = tempfile.mkstemp(suffix=".reg", prefix="kel-settings-")
    os.close(handle)
    try:
        if wine("reg", "export", SETTINGS_KEY, "Z:" + path.replace("/", "\\"), "/y").returncode != 0:
            return None
        with open(path, "rb") as exported:
            text = exported.read().decode("utf-16")
    finally:
        os.unlink(path)
    for line in text.splitlines():
        if line.startswith('"File"="'):
            return reg_string(line[len('"File"="'):])
    return None


def linux_path(windows_path):
    result = wine("winepath.exe", "-u", windows_path)
    path = result.stdout.decode("utf-8", "surrogateescape").strip()
    return path if result.returncode == 0 and path else None


def device_state(com):
    """The device's STATE (its runs), or None."""
    try:
        reply = vdevice.request(int(os.environ["KEL_VDEVICE_PORT"]), "STATE " + com)
    except OSError:
        return None
    if not reply or not reply[0].startswith("OK "):
        return None
    return json.loads(reply[0][3:])


def known_files(paths):
    """(label, bytes) of the given files and of kel's remembered one, each
    once; a file that cannot be read is said and left out."""
    files, seen = [], set()
    remembered = remembered_file()
    named = [(path, path) for path in paths]
    if remembered:
        named.append((remembered, linux_path(remembered) or remembered))
    for label, path in named:
        key = os.path.realpath(path)
        if key in seen:
            continue
        seen.add(key)
        try:
            with open(path, "rb") as image:
                files.append((label, image.read()))
        except OSError as error:
            print("run: %s cannot be read here: %s" % (label, error.strerror))
    return files


def main():
    com, paths = sys.argv[1], sys.argv[2:]
    state = device_state(com)
    if state is None:
        print("run: the device on %s cannot be asked what it received (is its server gone?)" % com)
        return
    files = known_files(paths)
    lines = run_verdict.verdict_lines(state, files)
    print("run: what the device on %s received:" % com)
    for line in lines:
        print("run:   " + line)


if __name__ == "__main__":
    main()
