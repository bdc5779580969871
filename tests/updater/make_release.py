#!/usr/bin/env python3
"""Makes the updater's end-to-end trees from the build's own programs: an installation of release
1.0.0, and release 1.1.0 published with tools/release.py into the loopback server's tree.

    make_release.py --bin BUILD/bin --out DIR --www WWW --key TEST.key
DIR/install       what the test copies into an installation folder
WWW/release       release 1.1.0: manager.exe, reminders.dll and English.lng changed, legacy.txt removed
WWW/selfupdate    release 1.1.0 of the updater and the update library (DIR/build-self)
WWW/release-tampered, WWW/release-forged   release with one file changed on the mirror after
                  publishing, and with its definition changed after signing
WWW/langonly      release 1.1.0 of English.lng alone (DIR/build-lang)
WWW/setup         release 2.0.0 for installations of 1.1.0 or later, with a stand-in setup program
WWW/setup-real    the same with the build's own Tolva-setup.exe (when the build has one)
WWW/setup-tampered   the same with the setup program changed on the mirror
WWW/old           release 1.0.0 itself, genuinely signed: what an attacker would serve to go back
WWW/crash         release 1.1.0 with many files and a large one, so that an update takes long enough to
                  be stopped anywhere (DIR/build-crash)
WWW/selfcrash     the same with the updater and its library changed too: the three-process hand-over
                  (DIR/build-selfcrash)
With --sign-config (the build signs its programs), every changed program is signed again as a new
release would be, the stand-in setup program is signed too, and two more trees have a program of
another publisher, with digests that match:
WWW/selfupdate-othersigned   release 1.1.0 whose updater another certificate signed
WWW/setup-othersigned        release 2.0.0 whose setup program another certificate signed
"""
import argparse
import json
import os
import random
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import release  # noqa: E402

FILES = ["Tolva.exe", "manager.exe", "TolvaUpdater.exe", "reminders.dll", "update.dll", "EULA.txt",
         "lang/English.lng"]
CHANGED = {"manager.exe": b"\0manager 1.1.0", "reminders.dll": b"\0reminders 1.1.0",
           "lang/English.lng": "fff0=1.1.0\r\n".encode("utf-16-le")}


TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
PROGRAMS = (".exe", ".dll")


def codesign(*args):
    subprocess.run([sys.executable, os.path.join(TOOLS, "codesign.py")] + list(args), check=True)


def append(path, tail, sign_config):
    """Bytes after the end of a program change its digest and nothing else: it still loads. A signed
    one loses its signature first and is signed again after, as a new release of it would be."""
    if sign_config and path.endswith(PROGRAMS):
        unsigned = path + ".unsigned"
        subprocess.run(["osslsigncode", "remove-signature", "-in", path, "-out", unsigned], check=True,
                       capture_output=True)
        os.replace(unsigned, path)
    with open(path, "ab") as f:
        f.write(tail)
    if sign_config and path.endswith(PROGRAMS):
        codesign("sign", "--config", sign_config, path)


def other_publisher(out, sign_config):
    """A signing configuration like the build's with another throwaway certificate."""
    folder = os.path.join(out, "other-publisher")
    codesign("make-test-cert", folder)
    with open(sign_config, encoding="utf-8") as f:
        config = json.load(f)
    config.update(cert=os.path.join(folder, "test-codesign.crt"), key=os.path.join(folder, "test-codesign.key"),
                  password_file="")
    path = os.path.join(folder, "signing.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(config, f)
    return path


def copy(bin_dir, folder):
    shutil.rmtree(folder, ignore_errors=True)
    for name in FILES:
        target = os.path.join(folder, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join(bin_dir, name), target)


def main():
    parser = argparse.ArgumentParser()
    for option in ("--bin", "--out", "--www", "--key"):
        parser.add_argument(option, required=True)
    parser.add_argument("--sign-config")
    args = parser.parse_args()
    sign = args.sign_config
    install = os.path.join(args.out, "install")
    copy(args.bin, install)
    with open(os.path.join(install, "legacy.txt"), "wb") as f:
        f.write(b"left over from 1.0\n")
    build = os.path.join(args.out, "build-1.1")
    copy(args.bin, build)
    # Bytes after the end of a program or library change its digest and nothing else: it still loads.
    for name, tail in CHANGED.items():
        append(os.path.join(build, name), tail, sign)
    self_build = os.path.join(args.out, "build-self")
    copy(args.bin, self_build)
    for name, tail in {"TolvaUpdater.exe": b"\0updater 1.1.0", "update.dll": b"\0update 1.1.0"}.items():
        append(os.path.join(self_build, name), tail, sign)
    # Only a language file: nothing the manager holds, so it can start this update and watch it.
    lang_build = os.path.join(args.out, "build-lang")
    copy(args.bin, lang_build)
    with open(os.path.join(lang_build, "lang", "English.lng"), "ab") as f:
        f.write(CHANGED["lang/English.lng"])
    # Forty new files and a large one beside the changes of 1.1.0: an update with many steps.
    crash_build = os.path.join(args.out, "build-crash")
    shutil.rmtree(crash_build, ignore_errors=True)
    shutil.copytree(build, crash_build)
    noise = random.Random(1859)
    for n in range(40):
        with open(os.path.join(crash_build, "extra-%02d.dat" % n), "wb") as f:
            f.write(noise.randbytes(16384 + 997 * n))
    with open(os.path.join(crash_build, "big.dat"), "wb") as f:
        f.write(noise.randbytes(16 << 20))
    selfcrash_build = os.path.join(args.out, "build-selfcrash")
    shutil.rmtree(selfcrash_build, ignore_errors=True)
    shutil.copytree(crash_build, selfcrash_build)
    for name, tail in {"TolvaUpdater.exe": b"\0updater 1.1.0", "update.dll": b"\0update 1.1.0"}.items():
        append(os.path.join(selfcrash_build, name), tail, sign)
    fake_setup = os.path.join(args.out, "fake_setup.exe")
    shutil.copyfile(os.path.join(args.bin, "fake_setup.exe"), fake_setup)
    if sign:
        codesign("sign", "--config", sign, fake_setup)
    setup = ["--min", "1.1.0", "--setup", fake_setup]
    others = []
    if sign:
        other = other_publisher(args.out, sign)
        other_self = os.path.join(args.out, "build-self-othersigned")
        shutil.rmtree(other_self, ignore_errors=True)
        shutil.copytree(self_build, other_self)
        codesign("sign", "--config", other, os.path.join(other_self, "TolvaUpdater.exe"))
        other_setup = os.path.join(args.out, "fake_setup-othersigned.exe")
        shutil.copyfile(os.path.join(args.bin, "fake_setup.exe"), other_setup)
        codesign("sign", "--config", other, other_setup)
        others = [("selfupdate-othersigned", other_self, "1.1.0", []),
                  ("setup-othersigned", build, "2.0.0", ["--min", "1.1.0", "--setup", other_setup])]
    for name, folder, version, extra in (("release", build, "1.1.0", ["--remove", "/legacy.txt", "--folder", "/docs"]),
                                         ("selfupdate", self_build, "1.1.0", []),
                                         ("langonly", lang_build, "1.1.0", []),
                                         ("setup", build, "2.0.0", setup),
                                         ("old", install, "1.0.0", []),
                                         ("crash", crash_build, "1.1.0", ["--remove", "/legacy.txt", "--folder", "/docs",
                                                                          "--include", "*.dat"]),
                                         ("selfcrash", selfcrash_build, "1.1.0", ["--remove", "/legacy.txt",
                                                                                  "--include", "*.dat"])) + tuple(others):
        www = os.path.join(args.www, name)
        shutil.rmtree(www, ignore_errors=True)
        if release.main(["publish", "--build", folder, "--version", version, "--key", args.key, "--out", www,
                         "--include", "*.exe", "--include", "*.dll", "--include", "EULA.txt",
                         "--include", "lang/*.lng"] + extra):
            return 1
    # The real setup program of this build, when the build has one: a re-install from the mirror.
    real_setup = os.path.join(args.bin, "..", "setup", "Tolva-setup.exe")
    if os.path.isfile(real_setup):
        www = os.path.join(args.www, "setup-real")
        shutil.rmtree(www, ignore_errors=True)
        if release.main(["publish", "--build", build, "--version", "2.0.0", "--key", args.key, "--out", www,
                         "--include", "*.exe", "--include", "*.dll", "--include", "lang/*.lng",
                         "--min", "1.1.0", "--setup", real_setup]):
            return 1
    published = os.path.join(args.www, "release")
    for name, source in (("release-tampered", published), ("release-forged", published),
                         ("setup-tampered", os.path.join(args.www, "setup"))):
        shutil.rmtree(os.path.join(args.www, name), ignore_errors=True)
        shutil.copytree(source, os.path.join(args.www, name))
    # Same size, other bytes: only the digest can tell.
    for tampered in ("release-tampered/manager.exe", "setup-tampered/Tolva-setup.exe"):
        path = os.path.join(args.www, tampered)
        data = bytearray(open(path, "rb").read())
        data[len(data) // 2] ^= 0xFF
        open(path, "wb").write(bytes(data))
    definition = os.path.join(args.www, "release-forged", "program", "update2.def")
    text = open(definition, "rb").read()
    open(definition, "wb").write(text.replace(b"\r\n+f/manager.exe:", b"\r\n+f/Manager.exe:", 1))
    return 0

if __name__ == "__main__":
    sys.exit(main())
