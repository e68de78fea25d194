#!/usr/bin/env python3
"""Builds kel's Windows Installer package kel-VERSION-ARCH.msi from
tools/kel.wxs with wixl and msibuild (Debian's msitools): the release's files
(tools/release_files.py, the same bytes as the zip's) installed per machine
into "Program Files\\kel", a Start-menu shortcut, an Apps-and-features entry.

  package_msi.py --bin DIR --out DIR [--source DIR]

The programs are taken as they are in DIR (signed, when the release is
signed; the MSI itself is signed afterwards). Prints the path of the MSI.

The same inputs give the same bytes: the product and package codes are
derived from the version and the contents, every file in the cabinet has one
fixed time, and wixl and msibuild run at that time (faketime), which they
write into the summary.
"""
import argparse
import datetime
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import uuid

import release_files

HERE = os.path.dirname(os.path.abspath(__file__))
WXS = os.path.join(HERE, "kel.wxs")
# kel's own namespace for the codes derived below (a fixed random GUID).
CODE_NAMESPACE = uuid.UUID("0b6f3c2e-5d84-4a1f-9c73-8e2d6a4b1f05")
# What the Start menu calls kel: the name the user guide gives it.
SHORTCUT_NAME = "kel 펌웨어 다운로더"
REFUSE_OLDER = "이미 더 새로운 kel이 설치되어 있습니다. 설치를 멈춥니다."
USB_LOADER = "veltrin_usbloader.dll"
# Windows Installer's own numbers: an upgrade row that keeps the features'
# states (as wixl writes it) and takes its upper version inclusively, a
# RemoveFile row acting on uninstall, MoveFile copying.
UPGRADE_MIGRATE_FEATURES = 0x1
UPGRADE_VERSION_MAX_INCLUSIVE = 0x200
REMOVE_ON_UNINSTALL = 2
MOVEFILE_COPY = 0


def sql(text):
    """A text as an SQL string literal of the MSI database."""
    return "'" + text.replace("'", "''") + "'"


def staged_name(name):
    """The name a release file has in the folder wixl reads: wixl cannot
    take a name outside ASCII, so the guide is staged as guide.txt."""
    return "guide.txt" if name == release_files.GUIDE else name


def stage(files, folder):
    """Writes the release's files for wixl, each with the one fixed time (the
    cabinet keeps the files' times)."""
    fixed = datetime.datetime(*release_files.FILE_TIME, tzinfo=datetime.timezone.utc).timestamp()
    for name, data in files.items():
        path = os.path.join(folder, staged_name(name))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        os.utime(path, (fixed, fixed))


def check_sources(files):
    """The package installs every file of the release and nothing else: a
    picture the user README starts to name has to be added to kel.wxs too."""
    with open(WXS, encoding="utf-8") as wxs:
        sources = set(re.findall(r'Source="\$\(var\.Source\)/([^"]+)"', wxs.read()))
    wanted = {staged_name(name) for name in files}
    if sources != wanted:
        sys.exit("package: tools/kel.wxs installs %s, the release holds %s"
                 % (sorted(sources), sorted(wanted)))


def codes(version, files):
    """The product code, new for every version (a major upgrade replaces the
    product by another code), and the package code, new for every different
    package: both derived, so that a rebuild gives the same package."""
    digest = hashlib.sha256()
    with open(WXS, "rb") as wxs:
        digest.update(wxs.read())
    for name in sorted(files):
        digest.update(name.encode("utf-8") + b"\0" + hashlib.sha256(files[name]).digest())
    product = uuid.uuid5(CODE_NAMESPACE, "product " + version)
    package = uuid.uuid5(CODE_NAMESPACE, "package %s %s" % (version, digest.hexdigest()))
    return str(product).upper(), str(package).upper()


def upgrade_code():
    with open(WXS, encoding="utf-8") as wxs:
        return re.search(r'UpgradeCode="([0-9A-F-]+)"', wxs.read()).group(1)


def finishing_queries(version, upgrade_code, guide_short):
    """What wixl cannot write, as SQL on the database it made."""
    return [
        # The Korean texts, now that the database has the Korean code page.
        "UPDATE `File` SET `FileName` = %s WHERE `File` = 'Guide'"
        % sql("%s|%s" % (guide_short, release_files.GUIDE)),
        "UPDATE `Shortcut` SET `Name` = %s, `Description` = %s WHERE `Shortcut` = 'StartMenuKel'"
        % (sql("KEL.LNK|%s" % SHORTCUT_NAME), sql(SHORTCUT_NAME)),
        "UPDATE `LaunchCondition` SET `Description` = %s WHERE `Condition` = 'NOT WIX_DOWNGRADE_DETECTED'"
        % sql(REFUSE_OLDER),
        # A build of the same three first numbers replaces the installed one
        # instead of going in beside it: Windows Installer cannot tell such
        # builds apart.
        # (The attributes are part of the row's key: the row is written anew.)
        "DELETE FROM `Upgrade` WHERE `ActionProperty` = 'WIX_UPGRADE_DETECTED'",
        "INSERT INTO `Upgrade` (`UpgradeCode`, `VersionMax`, `Attributes`, `ActionProperty`) "
        "VALUES (%s, %s, %d, 'WIX_UPGRADE_DETECTED')"
        % (sql("{%s}" % upgrade_code), sql(version), UPGRADE_MIGRATE_FEATURES | UPGRADE_VERSION_MAX_INCLUSIVE),
        # USBLOADER=PATH copies the loader library into kel's folder, where
        # kel looks for it; a row whose source property is empty is skipped.
        "CREATE TABLE `MoveFile` (`FileKey` CHAR(72) NOT NULL, `Component_` CHAR(72) NOT NULL, "
        "`SourceName` CHAR(255) LOCALIZABLE, `DestName` CHAR(255) LOCALIZABLE, `SourceFolder` CHAR(72), "
        "`DestFolder` CHAR(72) NOT NULL, `Options` INT NOT NULL PRIMARY KEY `FileKey`)",
        "INSERT INTO `MoveFile` (`FileKey`, `Component_`, `DestName`, `SourceFolder`, `DestFolder`, `Options`) "
        "VALUES ('UsbLoader', 'kel.exe', %s, 'USBLOADER', 'INSTALLDIR', %d)"
        % (sql("VELTRI~1.DLL|" + USB_LOADER), MOVEFILE_COPY),
        "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('MoveFiles', 3800)",
        # The copy is no file of the package: it goes when kel goes.
        "INSERT INTO `RemoveFile` (`FileKey`, `Component_`, `FileName`, `DirProperty`, `InstallMode`) "
        "VALUES ('UsbLoader', 'kel.exe', %s, 'INSTALLDIR', %d)"
        % (sql("VELTRI~1.DLL|" + USB_LOADER), REMOVE_ON_UNINSTALL),
        "UPDATE `Property` SET `Value` = 'USBLOADER;WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED' "
        "WHERE `Property` = 'SecureCustomProperties'",
    ]


def run(*args, cwd=None):
    """Runs an msitools program at the one fixed time: wixl and msibuild write
    the time they run into the package's summary. The clock stands still there
    (-f, an absolute time): a clock that ran on from it would write another
    second whenever a step crossed one."""
    fixed = "%04d-%02d-%02d %02d:%02d:%02d" % release_files.FILE_TIME
    env = dict(os.environ, TZ="UTC")
    result = subprocess.run(("faketime", "-f", fixed) + args, cwd=cwd, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if result.returncode != 0:
        sys.exit("package: %s failed (%d):\n%s" % (" ".join(args), result.returncode,
                                                   result.stdout.decode("utf-8", "replace")))


def build(files, version, arch, source, target):
    check_sources(files)
    product, package = codes(version, files)
    with tempfile.TemporaryDirectory(prefix="kel-msi-") as work:
        stage(files, work)
        shutil.copyfile(os.path.join(source, "ui", "kel.ico"), os.path.join(work, "kel.ico"))
        msi = os.path.join(work, "kel.msi")
        # wixl takes the files' paths relative to the folder it runs in.
        run("wixl", "-a", "x86", "-D", "Version=" + version, "-D", "ProductCode=" + product,
            "-D", "PackageCode=" + package, "-D", "Source=.", "-D", "Icon=kel.ico",
            "-o", msi, WXS, cwd=work)
        # The Korean code page first: the database takes no Korean text before.
        codepage = os.path.join(work, "_ForceCodepage.idt")
        with open(codepage, "wb") as idt:
            idt.write(b"\r\n\r\n949\t_ForceCodepage\r\n")
        run("msibuild", msi, "-i", codepage)
        for query in finishing_queries(version, upgrade_code(), "GUIDE.TXT"):
            run("msibuild", msi, "-q", query)
        run("msibuild", msi, "-s", "kel %s" % version, "kel developers", "Intel;1042", "{%s}" % package)
        shutil.copyfile(msi, target)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--bin", required=True, help="folder holding kel.exe and kelcli.exe")
    parser.add_argument("--out", required=True, help="folder that receives the MSI")
    parser.add_argument("--source", default=os.path.join(HERE, ".."))
    args = parser.parse_args()

    version = release_files.version(args.source)
    files, arch = release_files.collect(args.bin, args.source)
    os.makedirs(args.out, exist_ok=True)
    target = os.path.join(args.out, "kel-%s-%s.msi" % (version, arch))
    build(files, version, arch, args.source, target + ".part")
    os.replace(target + ".part", target)
    print(target)


if __name__ == "__main__":
    main()
