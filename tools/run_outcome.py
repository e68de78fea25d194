#!/usr/bin/env python3
"""After kel closes, the run command says what its virtual device received:
the last complete image, compared with the file kel sent in its last run.

  run_outcome.py RECEIVED COM

RECEIVED is the device's output file (rewritten by each complete run), COM
the device's port. The file kel sent is the one it remembers for its next
start (HKCU\\Software\\Local AppWizard-Generated Applications\\kel\\Settings,
value File, stored when a run starts), turned into a Linux path by Wine.
Needs the run environment (tools/wine_env.sh env BUILD run) and its server.
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vdevice  # noqa: E402

SETTINGS_KEY = "HKCU\\Software\\Local AppWizard-Generated Applications\\kel\\Settings"
FILL = 0x1A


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


def last_run_phase(com):
    """The phase of the device's latest run (done, cancelled, ...), or None."""
    import json
    try:
        reply = vdevice.request(int(os.environ["KEL_VDEVICE_PORT"]), "STATE " + com)
    except OSError:
        return None
    if not reply or not reply[0].startswith("OK "):
        return None
    return json.loads(reply[0][3:]).get("phase")


def is_image_of(received, image):
    """The receiver's copy is the image filled with 0x1A to whole blocks."""
    return received[:len(image)] == image and set(received[len(image):]) <= {FILL} and \
        len(received) - len(image) < 1024


def main():
    received_path, com = sys.argv[1], sys.argv[2]
    sent = remembered_file()
    phase = last_run_phase(com)
    if sent and phase not in (None, "idle", "done"):
        print("run: kel's last run (%s) did not complete on the device (%s)" % (sent, phase))
    if not os.path.exists(received_path):
        print("run: the device received no complete image")
        return
    with open(received_path, "rb") as got:
        received = got.read()
    if not sent:
        print("run: the device received %d bytes; kel remembers no file to compare them with" % len(received))
        return
    local = linux_path(sent)
    try:
        with open(local or sent, "rb") as image_file:
            image = image_file.read()
    except OSError as error:
        print("run: the device received %d bytes; %s (kel's last file) cannot be read here: %s"
              % (len(received), sent, error.strerror))
        return
    print("run: the device's last complete image (%d bytes) compared with %s: %s"
          % (len(received), sent, "that file, intact" if is_image_of(received, image) else "NOT that file"))


if __name__ == "__main__":
    main()
