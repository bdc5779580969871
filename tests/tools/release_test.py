#!/usr/bin/env python3
"""The release tool: what it publishes is what the updater accepts, and what it refuses leaves the
mirror as it was."""
import base64
import hashlib
import os
import re
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import release  # noqa: E402

DATABASE = "Guard,AV,MSoftware\\Guard,Version,1,Guard.exe,/update\n"
NEWS = "Tolva 1.2 is out.\n"


def fake_setup(machine=0x8664):
    """The head of a Windows program: enough for the release tool to read its machine."""
    head = bytearray(1024)
    head[:2] = b"MZ"
    head[0x3C:0x40] = (0x80).to_bytes(4, "little")
    head[0x80:0x84] = b"PE\0\0"
    head[0x84:0x86] = machine.to_bytes(2, "little")
    return bytes(head) + b"setup program body"


class Tree(unittest.TestCase):
    """A build's output folder and the server's signed files, and a mirror to publish to."""

    @classmethod
    def setUpClass(cls):
        cls.keys = tempfile.mkdtemp()
        cls.key = os.path.join(cls.keys, "test.key")
        cls.pub = os.path.join(cls.keys, "test.pub")
        release.keygen(cls.key, cls.pub)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.keys)

    def setUp(self):
        self.top = tempfile.mkdtemp()
        self.build = os.path.join(self.top, "bin")
        self.server = os.path.join(self.top, "server")
        self.out = os.path.join(self.top, "www")
        files = {"Tolva.exe": b"notifier", "manager.exe": b"manager", "TolvaUpdater.exe": b"updater",
                 "reminders.dll": b"store", "update.dll": b"network", "lang/English.lng": b"texts",
                 "lang/German.lng": b"Texte", "EULA.txt": b"licence",
                 # Build leftovers that no installation holds.
                 "updater_tests.exe": b"test", "lang/notes.txt": b"x"}
        for name, data in files.items():
            self.write(os.path.join(self.build, name), data)
        self.write(os.path.join(self.server, "development", "database"), DATABASE.encode())
        self.write(os.path.join(self.server, "program", "news.txt"), NEWS.encode())

    def tearDown(self):
        shutil.rmtree(self.top)

    @staticmethod
    def write(path, data):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    def publish(self, *extra):
        return release.main(["publish", "--build", self.build, "--version", "1.2.0", "--key", self.key,
                             "--out", self.out, "--server", self.server, *extra])

    def definition_lines(self, name="update.def"):
        data = release.read_bytes(os.path.join(self.out, "program", name))
        self.assertTrue(data.endswith(b"\r\n"))
        return data.decode("ascii").split("\r\n")[:-1]


class Publish(Tree):
    def test_a_release_lists_every_file_with_its_digest_and_verifies(self):
        setup = os.path.join(self.top, "Tolva-setup.exe")
        self.write(setup, fake_setup())
        self.assertEqual(0, self.publish("--min", "1.0", "--remove", "/old.dll", "--folder", "/docs",
                                         "--setup", setup))
        # Format 1 for the updaters already installed, exactly as before; format 2 adds the sizes.
        for name, fmt in (("update.def", 1), ("update2.def", 2)):
            with self.subTest(name=name):
                lines = self.definition_lines(name)
                self.assertEqual("TOLVADEF %d min=1.0" % fmt, lines[0])
                self.assertEqual("1.2.0", lines[2])
                for line in lines:
                    self.assertLessEqual(len(line) + 2, release.MAX_LINE)
                entries = lines[3:]
                self.assertEqual(["+d/docs", "+d/lang"], [e for e in entries if e.startswith("+d")])
                files = {e[2:].split(":")[0]: e.split(":")[1:] for e in entries if e.startswith("+f")}
                self.assertEqual({"/EULA.txt", "/Tolva.exe", "/TolvaUpdater.exe", "/lang/English.lng",
                                  "/lang/German.lng", "/manager.exe", "/reminders.dll", "/update.dll"}, set(files))
                for path, fields in files.items():
                    source = os.path.join(self.build, path.lstrip("/"))
                    published = os.path.join(self.out, path.lstrip("/"))
                    self.assertEqual(release.md5_of(source), fields[0])
                    self.assertEqual(fields[0], release.md5_of(published), path)
                    self.assertEqual([str(os.path.getsize(published))] if fmt == 2 else [], fields[1:], path)
                self.assertIn("-f/old.dll", entries)
                self.assertIn("+s/Tolva-setup.exe:" + release.md5_of(setup) + (":%d" % len(fake_setup()) if fmt == 2 else ""), entries)
                self.assertEqual(fmt, release.verify(os.path.join(self.out, "program", name), self.pub))
        self.assertEqual(self.definition_lines("update.def")[2:],
                         [re.sub(r"^(\+[fs][^:]*:[0-9a-f]{32}):[0-9]+$", r"\1", line)
                          for line in self.definition_lines("update2.def")[2:]],
                         "both formats list the same release")
        self.assertEqual(fake_setup(), release.read_bytes(os.path.join(self.out, "Tolva-setup.exe")))
        # The suite reads its texts as UTF-16LE with a byte-order mark and CR LF.
        news = release.read_bytes(os.path.join(self.out, "program", "news.txt"))
        self.assertEqual(b"\xff\xfe" + NEWS.replace("\n", "\r\n").encode("utf-16-le"), news)

    def test_sizes_are_written_one_way_and_checked_on_verify(self):
        digest = "0" * 32
        path = os.path.join(self.top, "update2.def")
        cases = [("0", True), ("1", True), ("4294967295", True), ("4294967296", False), ("01", False),
                 ("", False), ("-1", False), ("+1", False), ("1 ", False), ("12345678901", False), ("0x1", False)]
        for size, good in cases:
            with self.subTest(size=size):
                entry = "+f/Tolva.exe:%s:%s" % (digest, size)
                self.write(path, release.definition_bytes("0", "1.0", [entry], self.key, 2))
                if good:
                    self.assertEqual(2, release.verify(path, self.pub))
                else:
                    with self.assertRaises(release.ReleaseError):
                        release.verify(path, self.pub)
        # Each format with the other's entries: signed, and still refused.
        for fmt, entry in ((1, "+f/Tolva.exe:%s:1" % digest), (2, "+f/Tolva.exe:" + digest)):
            with self.subTest(fmt=fmt):
                self.write(path, release.definition_bytes("0", "1.0", [entry], self.key, fmt))
                with self.assertRaises(release.ReleaseError):
                    release.verify(path, self.pub)

    def test_a_file_too_large_for_a_definition_is_refused_before_it_is_read(self):
        huge = os.path.join(self.build, "Tolva.chm")
        with open(huge, "wb") as f:
            f.truncate(release.MAX_FILE_SIZE + 1)  # sparse: costs no disk, and is never read
        self.assertEqual(1, self.publish())
        self.assertFalse(os.path.exists(self.out))

    def test_news_in_other_languages_are_published_signed_for_their_own_place(self):
        self.write(os.path.join(self.server, "program", "news.German.txt"), "Neuigkeiten für alle\n".encode())
        self.write(os.path.join(self.server, "program", "news.BrazilianPortuguese.txt"), "Novidades\n".encode())
        self.assertEqual(0, self.publish())
        german = os.path.join(self.out, "program", "news.German.txt")
        self.assertEqual(b"\xff\xfe" + "Neuigkeiten für alle\r\n".encode("utf-16-le"), release.read_bytes(german))
        self.assertEqual("/program/news.German.txt", release.verify_detached(german, self.pub))
        self.assertTrue(os.path.exists(os.path.join(self.out, "program", "news.BrazilianPortuguese.txt.sig2")))
        # The German news cannot be served as the English one.
        english = os.path.join(self.out, "program", "news.txt")
        self.assertEqual(1, release.main(["verify", german, self.pub, "--path", "/program/news.txt"]))
        self.assertEqual("/program/news.txt", release.verify_detached(english, self.pub))

    def test_news_named_for_no_language_fail_the_release_before_any_mirror_is_written(self):
        for name in ("news.Deutsch.txt", "news.german.txt", "news..txt", "news.English.txt"):
            with self.subTest(name):
                path = os.path.join(self.server, "program", name)
                self.write(path, b"x\n")
                self.assertEqual(1, self.publish())
                self.assertFalse(os.path.exists(self.out))
                os.unlink(path)

    def test_the_database_and_the_news_carry_signatures_of_their_published_bytes(self):
        self.assertEqual(0, self.publish())
        for path in release.SIGNED_FILES:
            published = os.path.join(self.out, path)
            # The older kind for older installations, and the one bound to the file's place.
            self.assertRegex(release.read_bytes(published + ".sig"), rb"^SIG [A-Za-z0-9+/]{86}==\r\n$")
            self.assertRegex(release.read_bytes(published + ".sig2"),
                             rb"^SIG2 /" + path.encode() + rb" [A-Za-z0-9+/]{86}==\r\n$")
            self.assertEqual(0, release.main(["verify", published, self.pub]))
            self.assertEqual(0, release.main(["verify", published, self.pub, "--path", "/" + path]))
            self.assertEqual("/" + path, release.verify_detached(published, self.pub))
            with open(published, "ab") as f:
                f.write(b"\0\0")
            with self.assertRaises(release.ReleaseError):
                release.verify_detached(published, self.pub)
        # The sign command writes the same kinds of file for any other one.
        other = os.path.join(self.top, "notes.txt")
        self.write(other, b"anything")
        self.assertEqual(0, release.main(["sign", other, "--key", self.key]))
        self.assertFalse(os.path.exists(other + ".sig2"))
        release.verify_detached(other, self.pub)
        self.assertEqual(0, release.main(["sign", other, "--key", self.key, "--path", "/program/notes.txt"]))
        self.assertEqual("/program/notes.txt", release.verify_detached(other, self.pub, "/program/notes.txt"))
        for bad in ("program/notes.txt", "/program/../notes.txt", "/program/my notes.txt", "/"):
            with self.subTest(path=bad):
                self.assertEqual(1, release.main(["sign", other, "--key", self.key, "--path", bad]))

    def test_a_signature_for_another_place_does_not_verify(self):
        self.assertEqual(0, self.publish())
        database = os.path.join(self.out, "development", "database")
        news = os.path.join(self.out, "program", "news.txt")
        # Asked for one place, signed for another.
        self.assertEqual(1, release.main(["verify", news, self.pub, "--path", "/development/database"]))
        # The news with its own signatures served as the database: the old kind cannot tell, the new one can.
        for suffix in ("", ".sig", ".sig2"):
            shutil.copyfile(news + suffix, database + suffix)
        release.verify_bytes(release.read_bytes(database), release.read_bytes(database + ".sig")[4:-2], self.pub)
        with self.assertRaises(release.ReleaseError):
            release.verify_detached(database, self.pub, "/development/database")
        # A .sig2 whose line names another path than the one it signed.
        text = release.read_bytes(news + ".sig2").replace(b"/program/news.txt", b"/program/other.txt")
        self.write(news + ".sig2", text)
        os.unlink(news + ".sig")
        with self.assertRaises(release.ReleaseError):
            release.verify_detached(news, self.pub)

    def test_any_change_after_signing_fails_verification(self):
        self.assertEqual(0, self.publish())
        for name in ("update.def", "update2.def"):
            path = os.path.join(self.out, "program", name)
            good = release.read_bytes(path)
            for forged in (good.replace(b"\r\n1.2.0\r\n", b"\r\n1.2.1\r\n"),
                           good.replace(b"+f/Tolva.exe:", b"+f/Tolvb.exe:"), good + b"-f/Tolva.exe\r\n",
                           good.replace(b"TOLVADEF 1", b"TOLVADEF 2") if name == "update.def" else
                           good.replace(b"TOLVADEF 2", b"TOLVADEF 1"),
                           # A size changed, or one added to a format-1 entry.
                           re.sub(rb"(\+f/Tolva\.exe:[0-9a-f]{32})(:[0-9]+)?\r", rb"\1:9\r", good)):
                with self.subTest(name=name, forged=forged[:40]):
                    self.assertNotEqual(good, forged)
                    with open(path, "wb") as f:
                        f.write(forged)
                    with self.assertRaises(release.ReleaseError):
                        release.verify(path, self.pub)

    def test_what_the_updater_would_refuse_is_never_published(self):
        cases = [
            (["--version", "1.x"], None),
            (["--min", "1..0"], None),
            (["--remove", "/../Windows/x.dll"], None),
            (["--remove", "/lang/a/b.lng"], None),
            (["--folder", "/docs/.."], None),
            (["--remove", "/CON.txt"], None),
            (["--remove", "/" + "n" * 90 + ".dll"], None),  # a definition line past 96 bytes
            ([], ("development/database", b"Guard,AV,MSoftware\\Guard\n")),  # too few fields
            ([], ("development/database", b"Guard,XX,MSoftware\\Guard,Version,1,Guard.exe,/u\n")),
            ([], ("development/database", b"Guard,AV,HSoftware\\Guard,Version,1,Guard.exe,/u\n")),
            ([], ("development/database", b"Guard,AV,M,Software\\Guard,Version,..\\..\\cmd.exe,/c\n")),
            ([], ("development/database", b"Guard,AV,M,Software\\Guard,Version,C:\\x.exe,/c\n")),
            ([], ("development/database", b"Guard,AV,M,Software\\Guard,Version,x.exe\tx,/c\n")),
        ]
        for extra, server_file in cases:
            with self.subTest(extra=extra, server_file=server_file):
                shutil.rmtree(self.out, ignore_errors=True)
                self.write(os.path.join(self.server, "development", "database"), DATABASE.encode())
                if server_file:
                    self.write(os.path.join(self.server, server_file[0]), server_file[1])
                argv = ["publish", "--build", self.build, "--key", self.key, "--out", self.out,
                        "--server", self.server] + (extra if "--version" in extra else ["--version", "1.2.0"] + extra)
                self.assertEqual(1, release.main(argv))
                self.assertFalse(os.path.exists(self.out), "nothing written to the mirror")

    def test_a_mirror_keeps_its_release_when_publishing_fails(self):
        self.assertEqual(0, self.publish())
        before = {name: release.read_bytes(os.path.join(self.out, "program", name)) for name in ("update.def", "update2.def")}
        self.write(os.path.join(self.server, "development", "database"), b"broken\n")
        self.assertEqual(1, self.publish())
        for name, data in before.items():
            self.assertEqual(data, release.read_bytes(os.path.join(self.out, "program", name)))
        self.assertEqual([], [n for n in os.listdir(os.path.join(self.out, "program")) if n.startswith(".part-")])


# The rules of the package manager's manifest schema (1.12.0) for the fields a release writes:
# required fields of each file, patterns, lengths and the allowed values; no other field may appear.
ID = r"^[^\.\s\\/:\*\?\"<>\|\x01-\x1f]{1,32}(\.[^\.\s\\/:\*\?\"<>\|\x01-\x1f]{1,32}){1,7}$"
VERSION_TEXT = r"^[^\\/:\*\?\"<>\|\x01-\x1f]+$"
LOCALE = r"^([a-zA-Z]{2,3}|[iI]-[a-zA-Z]+|[xX]-[a-zA-Z]{1,8})(-[a-zA-Z]{1,8})*$"
COMMON = {"PackageIdentifier": (ID, 128), "PackageVersion": (VERSION_TEXT, 128), "ManifestVersion": (r"^(0|[1-9][0-9]{0,3})(\.(0|[1-9][0-9]{0,3})){2}$", None)}
SCHEMA = {
    "version": {"required": ["PackageIdentifier", "PackageVersion", "DefaultLocale", "ManifestType", "ManifestVersion"],
                "fields": {"DefaultLocale": (LOCALE, 20)}},
    "installer": {"required": ["PackageIdentifier", "PackageVersion", "Installers", "ManifestType", "ManifestVersion"],
                  "fields": {"InstallerType": {"msix", "msi", "appx", "exe", "zip", "inno", "nullsoft", "wix", "burn", "pwa", "portable", "font"},
                             "Scope": {"user", "machine"},
                             "UpgradeBehavior": {"install", "uninstallPrevious", "deny"},
                             "ElevationRequirement": {"elevationRequired", "elevationProhibited", "elevatesSelf"},
                             "ProductCode": (r"^.+$", 255),
                             "InstallModes": ["interactive", "silent", "silentWithProgress"],
                             "InstallerSwitches": {"Silent": 512, "SilentWithProgress": 512, "InstallLocation": 2048}}},
    "defaultLocale": {"required": ["PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher", "PackageName",
                                   "License", "ShortDescription", "ManifestType", "ManifestVersion"],
                      "fields": {"PackageLocale": (LOCALE, 20), "Publisher": (r"^.{2,}$", 256), "PackageName": (r"^.{2,}$", 256),
                                 "License": (r"^.{3,}$", 512), "Copyright": (r"^.{3,}$", 512), "ShortDescription": (r"^.{3,}$", 256),
                                 "Moniker": (r"^\S+$", 40), "Tags": "tags"}},
}
INSTALLER_ENTRY = {"Architecture": {"x86", "x64", "arm", "arm64", "neutral"},
                   "InstallerUrl": (r"^([Hh][Tt][Tt][Pp][Ss]?)://.+$", 2048), "InstallerSha256": (r"^[A-Fa-f0-9]{64}$", None)}


def schema_problems(document):
    kind = document.get("ManifestType")
    if kind not in SCHEMA:
        return ["unknown ManifestType %r" % kind]
    rules = dict(COMMON, **SCHEMA[kind]["fields"])
    problems = ["%s: missing" % name for name in SCHEMA[kind]["required"] if name not in document]
    def check(name, value, rule):
        if isinstance(rule, tuple):
            pattern, limit = rule
            if not isinstance(value, str) or not re.match(pattern, value) or (limit and len(value) > limit):
                problems.append("%s: %r breaks %s" % (name, value, pattern))
        elif isinstance(rule, set):
            if value not in rule:
                problems.append("%s: %r is none of %s" % (name, value, sorted(rule)))
        elif isinstance(rule, list):
            if not isinstance(value, list) or not value or len(set(value)) != len(value) or not set(value) <= set(rule):
                problems.append("%s: %r" % (name, value))
        elif rule == "tags":
            if not isinstance(value, list) or len(value) > 16 or any(not re.match(r"^\S{1,40}$", t) for t in value):
                problems.append("Tags: %r" % value)
        elif isinstance(rule, dict):
            if not isinstance(value, dict) or set(value) - set(rule):
                problems.append("%s: %r" % (name, value))
            else:
                for key, limit in rule.items():
                    if key in value and (not isinstance(value[key], str) or not value[key] or len(value[key]) > limit):
                        problems.append("%s.%s: %r" % (name, key, value[key]))
    for name, value in document.items():
        if name == "ManifestType":
            continue
        if name == "Installers" and kind == "installer":
            if not isinstance(value, list) or not value:
                problems.append("Installers: empty")
                continue
            for entry in value:
                problems += ["Installers.%s: missing" % k for k in INSTALLER_ENTRY if k not in entry]
                problems += ["Installers.%s: not allowed" % k for k in entry if k not in INSTALLER_ENTRY]
                for k, rule in INSTALLER_ENTRY.items():
                    if k in entry:
                        check("Installers." + k, entry[k], rule)
            continue
        if name not in rules:
            problems.append("%s: not allowed in a %s manifest" % (name, kind))
            continue
        check(name, value, rules[name])
    return problems


class PackageManifest(Tree):
    def publish_setup(self, *extra):
        setup = os.path.join(self.top, "Tolva-setup.exe")
        self.write(setup, fake_setup())
        return setup, self.publish("--setup", setup, "--package-manifest", os.path.join(self.top, "pkg"), *extra)

    def test_a_release_with_a_setup_program_has_a_manifest_the_schema_accepts(self):
        import yaml
        setup, code = self.publish_setup("--mirror-url", "https://mirror.example:8443/tolva/")
        self.assertEqual(0, code)
        folder = os.path.join(self.top, "pkg")
        names = sorted(os.listdir(folder))
        self.assertEqual(["Ondrel.Tolva.installer.yaml", "Ondrel.Tolva.locale.en-US.yaml", "Ondrel.Tolva.yaml"], names)
        documents = {}
        for name in names:
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                text = f.read()
            self.assertIn("$schema=https://aka.ms/winget-manifest.", text.splitlines()[0])
            document = yaml.safe_load(text)
            self.assertEqual([], schema_problems(document), name)
            documents[document["ManifestType"]] = document
        for document in documents.values():
            self.assertEqual(("Ondrel.Tolva", "1.2.0", "1.12.0"),
                             (document["PackageIdentifier"], document["PackageVersion"], document["ManifestVersion"]))
        self.assertEqual(documents["version"]["DefaultLocale"], documents["defaultLocale"]["PackageLocale"])
        installer = documents["installer"]
        entry = installer["Installers"][0]
        self.assertEqual("x64", entry["Architecture"])
        self.assertEqual(("machine", "nullsoft", "install"), (installer["Scope"], installer["InstallerType"], installer["UpgradeBehavior"]))
        self.assertEqual("/S", installer["InstallerSwitches"]["Silent"])
        # The address names this release's own copy on the first mirror, which holds exactly those bytes.
        self.assertEqual("https://mirror.example:8443/tolva/setup/Tolva-setup-1.2.0.exe", entry["InstallerUrl"])
        published = release.read_bytes(os.path.join(self.out, "setup", "Tolva-setup-1.2.0.exe"))
        self.assertEqual(hashlib.sha256(published).hexdigest().upper(), entry["InstallerSha256"])
        self.assertEqual(release.read_bytes(setup), published)
        self.assertEqual(published, release.read_bytes(os.path.join(self.out, "Tolva-setup.exe")))

    def test_the_checker_catches_what_the_schema_refuses(self):
        good = {"PackageIdentifier": "Ondrel.Tolva", "PackageVersion": "1.2.0", "DefaultLocale": "en-US",
                "ManifestType": "version", "ManifestVersion": "1.12.0"}
        self.assertEqual([], schema_problems(good))
        for change in ({"PackageIdentifier": "Tolva"}, {"PackageIdentifier": "Ondrel.To lva"},
                       {"PackageVersion": "1.2/0"}, {"DefaultLocale": "english"}, {"Unknown": "x"},
                       {"ManifestVersion": "1.12"}):
            self.assertNotEqual([], schema_problems(dict(good, **change)), change)
        self.assertNotEqual([], schema_problems({k: v for k, v in good.items() if k != "DefaultLocale"}))

    def test_what_the_package_manager_could_not_use_is_refused(self):
        self.assertEqual(1, self.publish_setup("--mirror-url", "http://mirror.example")[1])  # only https
        self.assertEqual(1, self.publish_setup("--mirror-url", "https://mirror.example/a b")[1])
        setup = os.path.join(self.top, "Tolva-setup.exe")
        self.write(setup, b"MZ not a program")
        self.assertEqual(1, self.publish("--setup", setup, "--package-manifest", os.path.join(self.top, "pkg2")))
        self.assertFalse(os.path.exists(os.path.join(self.top, "pkg2")))


class Signatures(unittest.TestCase):
    def test_short_integers_survive_the_der_round_trip(self):
        # About one signature in 128 has an r or s below 2^248, which DER writes in fewer bytes.
        for raw in (bytes(32) + b"\x01" * 32, b"\x00\x7f" + b"\x11" * 30 + b"\x80" + b"\x22" * 31,
                    b"\xff" * 64, b"\x00" * 31 + b"\x05" + b"\x00" * 20 + b"\x09" * 12):
            self.assertEqual(raw, release.der_to_raw(release.raw_to_der(raw)))

    def test_the_public_key_header_holds_the_64_point_bytes(self):
        with tempfile.TemporaryDirectory() as scratch:
            key, pub, inc = (os.path.join(scratch, n) for n in ("k.key", "k.pub", "key.inc"))
            release.keygen(key, pub)
            release.pubkey_inc(pub, inc)
            text = release.read_text(inc)
            self.assertEqual(64, text.count("0x"))
            self.assertEqual(0o600, os.stat(key).st_mode & 0o777, "the private key is the owner's alone")


if __name__ == "__main__":
    unittest.main()
