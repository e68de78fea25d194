"""kelcli's Korean on a console whose code page is UTF-8 (as Windows
Terminal set to UTF-8, or any Linux terminal under Wine): written through the
console's wide-character interface, it reads right whatever the code page.
The console is a real one: Wine's console on a tmux terminal, read back from
the screen."""
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "transfer"))
from kelcli_support import FILE_NOT_FOUND, kelcli, kelenv  # noqa: E402

# A tmux server of this build's own, beside other engineers' test runs.
SOCKET = "kel-console-%s" % os.environ.get("KEL_DISPLAY_NUMBER", "77")


def tmux(*args):
    return subprocess.run(["tmux", "-L", SOCKET, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=30)


def screen():
    return tmux("capture-pane", "-p").stdout.decode("utf-8", errors="replace")


@unittest.skipUnless(shutil.which("tmux"), "tmux is installed by tools/setup.sh")
class KoreanOnAUtf8Console(unittest.TestCase):
    def tearDown(self):
        tmux("kill-server")

    def test_texts_read_right_with_code_page_65001(self):
        # No spaces, so no quotes: Wine quotes cmd's arguments again.
        missing = kelenv.windows_path("/nonexistent/없는파일.bin")
        # cmd sets the console's code page to UTF-8, then runs kelcli on it;
        # the pane stays open until the screen has been read.
        command = "chcp 65001 & %s COM5 %s & echo kelcli-ended" % (kelenv.windows_path(kelcli()), missing)
        tmux("new-session", "-d", "-x", "160", "-y", "30", "env", "LANG=ko_KR.UTF-8", kelenv.WINE, "cmd", "/c",
             command + " & ping -n 60 127.0.0.1 >NUL")
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and "kelcli-ended" not in screen():
            time.sleep(0.5)
        text = screen()
        self.assertIn("kelcli-ended", text)
        self.assertIn("65001", text, "the console's code page was not set")
        self.assertIn(FILE_NOT_FOUND, text)


if __name__ == "__main__":
    unittest.main()
