"""The signed release (tools/package.sh with KEL_SIGN_PFX and
KEL_SIGN_PASSWORD_FILE): every program in the zip and the MSI carries an
Authenticode signature that osslsigncode verifies against the signer's CA,
SHA256SUMS lists the signed programs, the MSI installs the signed programs,
and signing adds a signature and nothing else. The key is a throwaway one,
made here with openssl under a throwaway CA."""
import hashlib
import os
import subprocess
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "support"))
sys.path.insert(0, os.path.dirname(__file__))
import kelenv  # noqa: E402
from test_package import BUILD_ROOT, packages, read, source_version  # noqa: E402

PASSWORD = "kel-test-pass-7Q2x"
PROGRAMS = ("kel.exe", "kelcli.exe")


def openssl(*args, cwd):
    subprocess.run(("openssl",) + args, cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_signer(folder):
    """A CA, a code-signing certificate it issued and their PKCS#12 file with
    PASSWORD; returns the paths of the PKCS#12 file, the password file and
    the CA's certificate."""
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
            "-days", "7", "-subj", "/CN=kel test CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "signer.key", "-out", "signer.csr",
            "-subj", "/CN=kel test signer", cwd=folder)
    with open(os.path.join(folder, "signer.ext"), "w") as ext:
        ext.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                  "extendedKeyUsage=codeSigning\n")
    openssl("x509", "-req", "-in", "signer.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", "signer.pem", "-days", "7", "-extfile", "signer.ext", cwd=folder)
    password = os.path.join(folder, "password")
    with open(password, "w") as f:
        f.write(PASSWORD + "\n")
    openssl("pkcs12", "-export", "-inkey", "signer.key", "-in", "signer.pem", "-certfile", "ca.pem",
            "-out", "signer.pfx", "-passout", "file:password", cwd=folder)
    return os.path.join(folder, "signer.pfx"), password, os.path.join(folder, "ca.pem")


def osslsigncode(*args):
    return subprocess.run(("osslsigncode",) + args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)


def verified(path, ca):
    result = osslsigncode("verify", "-CAfile", ca, "-in", path)
    return result.returncode == 0, result.stdout.decode("utf-8", "replace")


def unzipped(zip_path, folder):
    """The release's files in the zip, by name inside its folder."""
    with zipfile.ZipFile(zip_path) as archive:
        return {name.split("/", 1)[1]: archive.read(name) for name in archive.namelist()}


def pe_checksum_field(program):
    pe = int.from_bytes(program[0x3C:0x40], "little")
    return pe + 24 + 64     # the optional header's CheckSum


def without_checksum(program):
    field = pe_checksum_field(program)
    return program[:field] + b"\0\0\0\0" + program[field + 4:]


class ReleaseSigningTest(unittest.TestCase):
    def setUp(self):
        self.scratch = kelenv.TempDir()
        self.addCleanup(self.scratch.__exit__)
        keys = os.path.join(self.scratch.path, "keys")
        os.makedirs(keys)
        self.pfx, self.password, self.ca = make_signer(keys)
        self.version = source_version()

    def path(self, *parts):
        return os.path.join(self.scratch.path, *parts)

    def test_a_signed_release_verifies_and_strips_to_the_unsigned_one(self):
        bin_dir = os.path.join(BUILD_ROOT, "bin")
        signed = packages(self.path("signed"), bin_dir,
                          env={"KEL_SIGN_PFX": self.pfx, "KEL_SIGN_PASSWORD_FILE": self.password})
        plain = packages(self.path("plain"), bin_dir)
        self.assertNotIn(PASSWORD, signed["output"])
        self.assertNotIn("not signed", signed["output"])
        self.assertIn("package: signed without a time stamp (KEL_SIGN_TIMESTAMP_URL is not set)",
                      signed["output"].splitlines())

        signed_files = unzipped(signed[".zip"], self.path("signed"))
        plain_files = unzipped(plain[".zip"], self.path("plain"))
        for name in PROGRAMS:
            path = self.path("signed", name)
            with open(path, "wb") as f:
                f.write(signed_files[name])
            ok, said = verified(path, self.ca)
            self.assertTrue(ok, "%s: %s" % (name, said))
            self.assertEqual(plain_files[name], read(os.path.join(bin_dir, name)), name)
            # Stripping the signature gives back the linked program: the same
            # bytes, apart from the PE checksum, which Authenticode leaves out
            # of its digest and osslsigncode fills in, and the zeros that
            # align the end of the file to 8 bytes for the certificate table.
            stripped_path = self.path("signed", name + ".stripped")
            result = osslsigncode("remove-signature", "-in", path, "-out", stripped_path)
            self.assertEqual(result.returncode, 0, result.stdout)
            stripped, unsigned = read(stripped_path), plain_files[name]
            self.assertEqual(len(stripped), (len(unsigned) + 7) // 8 * 8, name)
            self.assertEqual(without_checksum(stripped[:len(unsigned)]), without_checksum(unsigned), name)
            self.assertEqual(stripped[len(unsigned):], b"\0" * (len(stripped) - len(unsigned)), name)
        # Every other file is as unsigned, and the sums are of the signed programs.
        for name in plain_files:
            if name not in PROGRAMS + ("SHA256SUMS",):
                self.assertEqual(signed_files[name], plain_files[name], name)
        sums = signed_files["SHA256SUMS"].decode("utf-8").splitlines()
        for name in PROGRAMS:
            self.assertIn("%s *%s" % (hashlib.sha256(signed_files[name]).hexdigest(), name), sums)

        # The MSI: signed itself, and installing the signed programs.
        ok, said = verified(signed[".msi"], self.ca)
        self.assertTrue(ok, said)
        self.assertFalse(verified(plain[".msi"], self.ca)[0], "the unsigned MSI verifies")
        extracted = self.path("msi")
        result = subprocess.run(["msiextract", "-C", extracted, signed[".msi"]], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT)
        self.assertEqual(result.returncode, 0, result.stdout)
        for name in PROGRAMS:
            self.assertEqual(read(os.path.join(extracted, "Program Files", "kel", name)), signed_files[name], name)
        # osslsigncode writes the MSI's compound file anew when it removes the
        # signature, so the bytes are laid out afresh; what Authenticode
        # digests, every stream of the package, is the unsigned MSI's
        # (osslsigncode's extract-data: the data a signature would sign).
        stripped_msi = self.path("stripped.msi")
        result = osslsigncode("remove-signature", "-in", signed[".msi"], "-out", stripped_msi)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertFalse(verified(stripped_msi, self.ca)[0], "the stripped MSI still verifies")
        # The same package of the signed programs, never signed itself.
        made = subprocess.run([sys.executable, os.path.join(kelenv.SOURCE, "tools", "package_msi.py"),
                               "--bin", self.path("signed"), "--out", self.path("unsigned-msi")],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.assertEqual(made.returncode, 0, made.stdout)
        digests = []
        for msi in (made.stdout.decode("utf-8").strip(), stripped_msi):
            data = msi + ".data"
            result = osslsigncode("extract-data", "-in", msi, "-out", data)
            self.assertEqual(result.returncode, 0, result.stdout)
            digests.append(read(data))
        self.assertEqual(digests[1], digests[0], "the stripped MSI is not the unsigned one")

    def test_signing_that_cannot_be_done_leaves_the_file_unsigned(self):
        wrong = self.path("wrong")
        with open(wrong, "w") as f:
            f.write("not-the-password-5Kp\n")
        cases = [
            ("a wrong password", {"KEL_SIGN_PASSWORD_FILE": wrong}, "signing"),
            ("no password file", {"KEL_SIGN_PASSWORD_FILE": self.path("missing")}, "cannot read the password file"),
            ("no key", {"KEL_SIGN_PFX": self.path("missing.pfx")}, "cannot read the key"),
            # Nothing listens on the discard port: the time stamp cannot be had.
            ("an unreachable time-stamp server", {"KEL_SIGN_TIMESTAMP_URL": "http://127.0.0.1:9/"}, "signing"),
        ]
        program = read(os.path.join(BUILD_ROOT, "bin", "kelcli.exe"))
        for what, change, words in cases:
            with self.subTest(what):
                target = self.path("kelcli.exe")
                with open(target, "wb") as f:
                    f.write(program)
                env = {name: value for name, value in os.environ.items() if not name.startswith("KEL_SIGN_")}
                env.update({"KEL_SIGN_PFX": self.pfx, "KEL_SIGN_PASSWORD_FILE": self.password})
                env.update(change)
                result = subprocess.run(["bash", os.path.join(kelenv.SOURCE, "tools", "sign.sh"), target],
                                        env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
                said = result.stdout.decode("utf-8", "replace")
                self.assertEqual(result.returncode, 2, said)
                self.assertIn("sign: " + words, said)
                self.assertNotIn(PASSWORD, said)
                self.assertNotIn("not-the-password-5Kp", said)
                self.assertEqual(read(target), program, "the file was changed")
                self.assertEqual(os.listdir(self.scratch.path).count("kelcli.exe.signed"), 0)

    def test_a_wrong_password_stops_the_release_without_printing_it(self):
        wrong = self.path("wrong")
        with open(wrong, "w") as f:
            f.write("not-the-password-5Kp\n")
        out = self.path("wrong-out")
        with self.assertRaises(AssertionError) as failed:
            packages(out, os.path.join(BUILD_ROOT, "bin"),
                     env={"KEL_SIGN_PFX": self.pfx, "KEL_SIGN_PASSWORD_FILE": wrong})
        said = str(failed.exception)
        self.assertIn("sign: signing", said)
        self.assertNotIn("not-the-password-5Kp", said)
        self.assertNotIn(PASSWORD, said)
        written = os.listdir(out) if os.path.exists(out) else []
        self.assertEqual(written, [], "a release was written")


if __name__ == "__main__":
    unittest.main()
