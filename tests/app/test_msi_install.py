"""The MSI as installed, under Wine in a fresh prefix of its own: msiexec /i
/qn puts the zip's files into a kel folder under Program Files with a
Start-menu shortcut and copies the loader library given by USBLOADER; the
installed kelcli runs; a newer build replaces the installed one (also one
that differs only in the fourth number), leaving one copy; an older one is
refused; msiexec /x leaves no file, folder, shortcut or registry key of kel's.

The product is 32-bit; where this machine cannot run wine32, the package is
made the same way of the 64-bit build of the same sources (the test tree's
bin/), as the zip's test does. The newer versions are packages of the same
programs made from a copy of the sources with another version in
app/version.h."""
import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
sys.path.insert(0, os.path.dirname(__file__))
import kelenv  # noqa: E402
from test_package import BUILD_ROOT, packages, read, source_version  # noqa: E402
from test_release_signing import unzipped  # noqa: E402

SHORTCUT = "kel 펌웨어 다운로더.lnk"
UPGRADE_CODE = "6D2F4E8B-1C3A-4B59-9E07-5A8C3F1D2B64"
LOADER = "veltrin_usbloader.dll"


def packed(guid):
    """A GUID as Windows Installer writes it in its registry keys."""
    digits = guid.strip("{}").replace("-", "").upper()
    swapped = "".join(digits[i + 1] + digits[i] for i in range(16, 32, 2))
    return digits[7::-1] + digits[11:7:-1] + digits[15:11:-1] + swapped


def msi_codes(msi):
    """The product code and the component codes of an MSI."""
    def table(name):
        out = subprocess.run(["msiinfo", "export", msi, name], stdout=subprocess.PIPE, check=True)
        return [line.split("\t") for line in out.stdout.decode("utf-8").splitlines()[3:]]
    product = [row[1] for row in table("Property") if row[0] == "ProductCode"][0]
    return product, [row[1] for row in table("Component")]


def versioned_source(folder, version):
    """A copy of what packing reads, with another version in app/version.h."""
    for part in ("CHANGES.md", "docs", "ui/kel.ico", "app/version.h"):
        source, target = os.path.join(kelenv.SOURCE, part), os.path.join(folder, part)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        (shutil.copytree if os.path.isdir(source) else shutil.copyfile)(source, target)
    header = os.path.join(folder, "app", "version.h")
    with open(header, encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r'KEL_VERSION_TEXT\s+"[^"]+"', 'KEL_VERSION_TEXT "%s"' % version, text)
    with open(header, "w", encoding="utf-8") as f:
        f.write(text)
    return folder


class Prefix:
    """A fresh Wine prefix of the test's own, with its own wineserver."""

    def __init__(self, path):
        self.path = path
        self.env = dict(os.environ, WINEPREFIX=path, DISPLAY="", WINEDEBUG="-all")

    def wine(self, *args, timeout=600):
        result = subprocess.run([kelenv.WINE, *args], env=self.env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=timeout)
        self.settle()
        return result

    def settle(self):
        """Waits for the prefix's wineserver to end: it writes the registry to
        its files when it does."""
        subprocess.run([os.environ.get("WINESERVER", "wineserver"), "-w"], env=self.env, timeout=600)

    def drive_c(self, *parts):
        return os.path.join(self.path, "drive_c", *parts)

    def files(self):
        found = set()
        for top, dirs, names in os.walk(self.drive_c()):
            found.update(os.path.relpath(os.path.join(top, name), self.drive_c()) for name in dirs + names)
        return found

    def registry(self):
        text = ""
        for name in ("system.reg", "user.reg", "userdef.reg"):
            path = os.path.join(self.path, name)
            if os.path.exists(path):
                with open(path, encoding="utf-8", errors="replace") as f:
                    text += f.read()
        return text

    def install_folder(self):
        """Program Files of 32-bit programs: the folder itself on a 32-bit
        prefix, "Program Files (x86)" on a 64-bit one."""
        x86 = self.drive_c("Program Files (x86)")
        return os.path.join(x86 if os.path.isdir(x86) else self.drive_c("Program Files"), "kel")


def uninstall_entries(registry):
    """(DisplayName, DisplayVersion, Publisher, whether it has an icon) of
    every Apps-and-features entry whose name begins with kel (a 32-bit
    package's are under Wow6432Node on a 64-bit Windows)."""
    entries = []
    for section in re.split(r"\n(?=\[)", registry):
        if re.match(r"\[Software\\\\(Wow6432Node\\\\)?Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\",
                    section):
            values = dict(re.findall(r'^"(\w+)"="([^"]*)"', section, re.M))
            if values.get("DisplayName", "").startswith("kel "):
                entries.append((values["DisplayName"], values.get("DisplayVersion"), values.get("Publisher")))
    return entries


def profile_command(registry):
    """The command a double-click on NAME.kelstation runs, when .kelstation
    is kel's; else None."""
    sections = {section.split("]")[0][1:]: section for section in re.split(r"\n(?=\[)", registry)}
    extension = sections.get("Software\\\\Classes\\\\.kelstation", "")
    if '@="kel.station"' not in extension:
        return None
    command = sections.get("Software\\\\Classes\\\\kel.station\\\\shell\\\\open\\\\command", "")
    found = re.search(r'^@="(.*)"$', command, re.M)
    return found.group(1).replace('\\"', '"').replace("\\\\", "\\") if found else None


def product_icon(registry, product):
    """The icon Apps and features shows for a product: Windows Installer
    keeps it in its own folder and names it in the product's key."""
    for section in re.split(r"\n(?=\[)", registry):
        if section.startswith("[Software\\\\Classes\\\\Installer\\\\Products\\\\%s]" % packed(product)):
            icon = re.search(r'^"ProductIcon"="([^"]*)"', section, re.M)
            return icon.group(1).replace("\\\\", "\\") if icon else None
    return None


class MsiInstallTest(unittest.TestCase):
    def setUp(self):
        self.scratch = kelenv.TempDir()
        self.addCleanup(self.scratch.__exit__)
        self.version = source_version()

    def path(self, *parts):
        return os.path.join(self.scratch.path, *parts)

    def check_installed(self, prefix, version, product, zip_files, loader=None):
        folder = prefix.install_folder()
        expected = {name: data for name, data in zip_files.items() if name != "SHA256SUMS"}
        if loader:
            expected[LOADER] = loader
        installed = {}
        for top, _, names in os.walk(folder):
            for name in names:
                path = os.path.join(top, name)
                installed[os.path.relpath(path, folder).replace(os.sep, "/")] = read(path)
        self.assertEqual(sorted(installed), sorted(expected))
        for name in expected:
            self.assertEqual(installed[name], expected[name], name)
        # The Start menu's programs: on Windows, a per-machine install's
        # are all users' (ProgramData); Wine's msi puts them in the
        # installing user's (AppData\Roaming) whatever ALLUSERS says.
        shortcuts = [name for name in prefix.files() if os.path.basename(name) == SHORTCUT]
        self.assertEqual(len(shortcuts), 1, shortcuts)
        self.assertTrue(shortcuts[0].replace(os.sep, "/").endswith("Microsoft/Windows/Start Menu/Programs/" + SHORTCUT),
                        shortcuts[0])
        link = read(prefix.drive_c(shortcuts[0]))
        self.assertTrue(b"kel.exe" in link or "kel.exe".encode("utf-16-le") in link, "the shortcut is not kel's")
        # One copy: one kel.exe in the whole prefix, one entry in Apps and features.
        copies = [name for name in prefix.files() if os.path.basename(name) == "kel.exe"]
        self.assertEqual(len(copies), 1, copies)
        registry = prefix.registry()
        self.assertEqual(uninstall_entries(registry), [("kel " + version, version, "kel developers")])
        icon = product_icon(registry, product)
        self.assertTrue(icon and icon.lower().startswith("c:\\"), icon)
        self.assertEqual(read(prefix.drive_c(*icon[3:].split("\\"))), read(os.path.join(kelenv.SOURCE, "ui", "kel.ico")))

    def test_install_upgrade_refuse_older_uninstall(self):
        bin_dir = os.path.join(BUILD_ROOT, "bin") if os.environ.get("KEL_TEST_ARCH", "win32") == "win32" \
            else kelenv.BIN
        first = packages(self.path("dist"), bin_dir)
        zip_files = unzipped(first[".zip"], None)
        build, patch = self.version.rsplit(".", 1)[0], int(self.version.rsplit(".", 1)[1])
        major, minor, third = (int(n) for n in build.split("."))
        # A build of the same first three numbers, then a newer release.
        same_three = "%d.%d.%d.%d" % (major, minor, third, patch + 1)
        newer = "%d.%d.%d.%d" % (major, minor, third + 1, 0)
        later = {}
        for version in (same_three, newer):
            source = versioned_source(self.path("source-" + version), version)
            made = subprocess.run([sys.executable, os.path.join(kelenv.SOURCE, "tools", "package_msi.py"),
                                   "--bin", bin_dir, "--out", self.path("dist-" + version), "--source", source],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            self.assertEqual(made.returncode, 0, made.stdout)
            later[version] = made.stdout.decode("utf-8").strip()
        loader_path = os.path.join(kelenv.BIN, "..", "usbloader", "full", LOADER)
        loader = read(loader_path)

        prefix = Prefix(self.path("prefix"))
        self.addCleanup(subprocess.run, [os.environ.get("WINESERVER", "wineserver"), "-k"], env=prefix.env)
        booted = prefix.wine("wineboot.exe", "-i")
        self.assertEqual(booted.returncode, 0, booted.stdout)
        before = prefix.files()
        before_registry = prefix.registry()
        codes = [msi_codes(msi) for msi in (first[".msi"], later[same_three], later[newer])]
        keys = {packed(UPGRADE_CODE)}
        for product, components in codes:
            keys.update([product.strip("{}"), packed(product)] + [packed(c) for c in components])
        self.assertEqual([key for key in keys if key in before_registry], [])

        # Installed, with the loader library copied in from USBLOADER.
        result = prefix.wine("msiexec", "/i", kelenv.windows_path(first[".msi"]), "/qn",
                             "USBLOADER=" + kelenv.windows_path(loader_path))
        self.assertEqual(result.returncode, 0, result.stdout)
        self.check_installed(prefix, self.version, codes[0][0], zip_files, loader)
        self.assertIn(packed(codes[0][0]), prefix.registry())
        # A station profile opens kel.exe's station window.
        self.assertEqual(profile_command(prefix.registry()), '"%s" "%%1"' % ("C:\\" + os.path.relpath(
            os.path.join(prefix.install_folder(), "kel.exe"), prefix.drive_c()).replace("/", "\\")))
        kelcli = os.path.join(prefix.install_folder(), "kelcli.exe")
        said = prefix.wine(kelcli, "--version")
        self.assertEqual((said.returncode, kelenv.cp949(said.stdout).strip()), (0, "kelcli " + self.version))

        # The installed kelcli downloads into the virtual device (the device
        # server links its ports into the tests' own prefix).
        image = bytes((i * 13 + (i >> 9)) & 0xFF for i in range(3000))
        image_path = self.scratch.file("image.bin", image)
        with kelenv.Device({"role": "xmodem"}) as device:
            run = kelenv.run(kelcli, "--speed", "38400", device.com, kelenv.windows_path(image_path), timeout=180)
            state = device.state()
        self.assertEqual(run.returncode, 0, kelenv.cp949(run.stdout + run.stderr))
        self.assertEqual(state["phase"], "done")

        # A build that differs in the fourth number only replaces it; the
        # loader library went with the old one (no USBLOADER this time).
        result = prefix.wine("msiexec", "/i", kelenv.windows_path(later[same_three]), "/qn")
        self.assertEqual(result.returncode, 0, result.stdout)
        self.check_installed(prefix, same_three, codes[1][0], zip_files)
        # A newer release replaces it, with the loader given again.
        result = prefix.wine("msiexec", "/i", kelenv.windows_path(later[newer]), "/qn",
                             "USBLOADER=" + kelenv.windows_path(loader_path))
        self.assertEqual(result.returncode, 0, result.stdout)
        self.check_installed(prefix, newer, codes[2][0], zip_files, loader)
        # An older one is refused, and the newer stays as it was.
        result = prefix.wine("msiexec", "/i", kelenv.windows_path(first[".msi"]), "/qn")
        self.assertNotEqual(result.returncode, 0, "an older kel installed over a newer one")
        self.check_installed(prefix, newer, codes[2][0], zip_files, loader)

        # Uninstalled: nothing of kel's is left.
        result = prefix.wine("msiexec", "/x", kelenv.windows_path(later[newer]), "/qn")
        self.assertEqual(result.returncode, 0, result.stdout)
        left = sorted(name for name in prefix.files() - before
                      if "kel" in name.lower() or name.lower().endswith((".msi", ".lnk", ".dll", ".exe")))
        self.assertEqual(left, [])
        self.assertFalse(os.path.exists(prefix.install_folder()))
        registry = prefix.registry()
        self.assertEqual(sorted(key for key in keys if key in registry), [])
        self.assertEqual(uninstall_entries(registry), [])
        self.assertIsNone(profile_command(registry))


if __name__ == "__main__":
    unittest.main()
