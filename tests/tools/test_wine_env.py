"""How tools/wine_env.sh chooses the X display and the device server's port
of an environment: a given one is used as it is, or refused at once with
what holds it; otherwise a free one is picked and kept for the build folder,
and picked again when something else has taken it. Run on the Linux side
only: displays are held by a lock file with a live process in it (as an X
server holds one), ports by a listening socket."""
import os
import socket
import subprocess
import tempfile
import unittest

SOURCE = os.environ.get("KEL_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
WINE_ENV = os.path.join(SOURCE, "tools", "wine_env.sh")


def pick(build, place="test", **given):
    env = {k: v for k, v in os.environ.items()
           if k not in ("KEL_DISPLAY_NUMBER", "KEL_VDEVICE_PORT", "KEL_WINE_ENV")}
    env.update({k: str(v) for k, v in given.items()})
    result = subprocess.run(["bash", WINE_ENV, "pick", build, place], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=env, timeout=60)
    values = {}
    for word in result.stdout.decode().split():
        if "=" in word:
            name, value = word.split("=", 1)
            values[name] = int(value)
    return result.returncode, values, result.stderr.decode()


def free_display():
    """A display number nobody uses, outside the range that is picked from."""
    for n in range(500, 600):
        if not os.path.exists("/tmp/.X%d-lock" % n) and not os.path.exists("/tmp/.X11-unix/X%d" % n):
            return n
    raise unittest.SkipTest("no free display number in 500..599")


class HeldDisplay:
    """Holds display N the way an X server does: /tmp/.XN-lock names a live process."""

    def __init__(self, number):
        self.number = number
        self.lock = "/tmp/.X%d-lock" % number

    def __enter__(self):
        self.holder = subprocess.Popen(["sleep", "120"])
        fd = os.open(self.lock, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o444)
        os.write(fd, b"%10d\n" % self.holder.pid)
        os.close(fd)
        return self

    def __exit__(self, *exc):
        os.unlink(self.lock)
        self.holder.kill()
        self.holder.wait()


class WineEnvChoiceTest(unittest.TestCase):
    def setUp(self):
        self.build = tempfile.mkdtemp(prefix="kel-wine-env-")
        self.addCleanup(subprocess.run, ["rm", "-rf", self.build])

    def kept(self, place, name):
        with open(os.path.join(self.build, place + "-env", name)) as f:
            return int(f.read())

    def test_given_values_in_use_stop_at_once_saying_what_holds_them(self):
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        self.addCleanup(listener.close)
        busy_port = listener.getsockname()[1]
        display = free_display()
        with HeldDisplay(display) as held:
            cases = [
                ("display", {"KEL_DISPLAY_NUMBER": display}, ["display :%d" % display, str(held.holder.pid)]),
                ("port", {"KEL_VDEVICE_PORT": busy_port}, ["port %d" % busy_port]),
            ]
            for what, given, said in cases:
                with self.subTest(what=what):
                    status, values, message = pick(self.build, **given)
                    self.assertNotEqual(status, 0)
                    self.assertEqual(values, {})
                    for words in said:
                        self.assertIn(words, message)

    def test_given_free_values_are_used_as_they_are_and_kept(self):
        display = free_display()
        status, values, message = pick(self.build, KEL_DISPLAY_NUMBER=display, KEL_VDEVICE_PORT=47999)
        self.assertEqual((status, message), (0, ""))
        self.assertEqual(values, {"KEL_DISPLAY_NUMBER": display, "KEL_VDEVICE_PORT": 47999})
        self.assertEqual((self.kept("test", "display"), self.kept("test", "vdevice-port")), (display, 47999))

    def test_picked_values_are_kept_and_picked_again_once_taken(self):
        status, first, _ = pick(self.build, "run")
        self.assertEqual(status, 0)
        self.assertEqual(pick(self.build, "run")[1], first)
        self.assertEqual(self.kept("run", "display"), first["KEL_DISPLAY_NUMBER"])
        with HeldDisplay(first["KEL_DISPLAY_NUMBER"]):
            status, again, message = pick(self.build, "run")
        self.assertEqual((status, message), (0, ""))
        self.assertNotEqual(again["KEL_DISPLAY_NUMBER"], first["KEL_DISPLAY_NUMBER"])
        self.assertEqual(again["KEL_VDEVICE_PORT"], first["KEL_VDEVICE_PORT"])
        self.assertEqual(self.kept("run", "display"), again["KEL_DISPLAY_NUMBER"])


if __name__ == "__main__":
    unittest.main()
