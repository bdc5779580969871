#!/usr/bin/env python3
"""Builds the same source a second time, in another folder, and compares what the two builds made.

    reproduce.py --build BUILD --work FOLDER

BUILD is a configured and built tree. Its source (the files git knows, as they are now) is copied
to FOLDER/source, built in FOLDER/build with the deliverables only, with the same release key,
signing certificate and source date, a day later by the clock, and every file the setup program installs, the help file, the
language files and the setup program itself are compared byte for byte. The digests of both are
printed; any difference fails.

An auditor checks a published release the same way: build the release's commit with the
publisher's public release key (TOLVA_UPDATE_PUBKEY) and compare the programs with the published
ones after removing their signatures (osslsigncode remove-signature), since only the publisher
holds the signing key; with the publisher's certificate and no time stamp the signed files match
as they are.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import release  # noqa: E402

COMPARED = ["bin/Tolva.exe", "bin/manager.exe", "bin/TolvaUpdater.exe", "bin/reminders.dll", "bin/update.dll",
            "bin/Datemark.exe", "bin/Tolva.chm", "bin/EULA.txt", "bin/lang/*.lng", "setup/Tolva-setup.exe"]


class ReproduceError(Exception):
    pass


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8", errors="replace") as f:
        for line in f:
            m = re.match(r"^%s:[A-Z]+=(.*)$" % re.escape(name), line.rstrip("\n"))
            if m:
                return m.group(1)
    return ""


def sha256(path):
    return release.file_digest(path, "sha256")


def outputs(build):
    found = {}
    for pattern in COMPARED:
        folder, _, name = pattern.rpartition("/")
        full = os.path.join(build, folder)
        names = sorted(os.listdir(full)) if os.path.isdir(full) else []
        regex = re.compile("^" + re.escape(name).replace(r"\*", ".*") + "$")
        matches = [n for n in names if regex.match(n)]
        if not matches:
            raise ReproduceError("%s has no %s" % (build, pattern))
        for n in matches:
            found[folder + "/" + n] = os.path.join(full, n)
    return found


def copy_source(source, target):
    listed = subprocess.run(["git", "-C", source, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                            capture_output=True, check=True).stdout.split(b"\0")
    shutil.rmtree(target, ignore_errors=True)
    for name in filter(None, listed):
        path = name.decode()
        origin = os.path.join(source, path)
        if not os.path.isfile(origin):
            continue  # deleted in the working tree
        os.makedirs(os.path.dirname(os.path.join(target, path)), exist_ok=True)
        shutil.copy2(origin, os.path.join(target, path))


def rebuild(build, work):
    source = cache_value(build, "CMAKE_HOME_DIRECTORY")
    toolchain = cache_value(build, "CMAKE_TOOLCHAIN_FILE")
    if not source or not toolchain:
        raise ReproduceError("%s is not a configured build" % build)
    signing = None
    if os.path.exists(os.path.join(build, "signing.json")):
        with open(os.path.join(build, "signing.json"), encoding="utf-8") as f:
            signing = json.load(f)
    with open(os.path.join(build, "source-date-epoch.txt")) as f:
        epoch = f.read().strip()
    pubkey = cache_value(build, "TOLVA_UPDATE_PUBKEY") or os.path.join(build, "keys", "test-release.pub")
    copy = os.path.join(work, "source")
    again = os.path.join(work, "build")
    copy_source(source, copy)
    shutil.rmtree(again, ignore_errors=True)
    env = dict(os.environ, SOURCE_DATE_EPOCH=epoch)
    configure = ["cmake", "-S", copy, "-B", again, "-G", "Ninja",
                 "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(copy, os.path.relpath(toolchain, source)),
                 "-DTOLVA_TESTS=OFF", "-DTOLVA_UPDATE_PUBKEY=" + pubkey]
    # What else the first build was configured with and the outputs carry: the mirrors built in.
    for name in ("TOLVA_UPDATE_MIRRORS",):
        if cache_value(build, name):
            configure.append("-D%s=%s" % (name, cache_value(build, name)))
    if signing:
        configure += ["-DTOLVA_SIGN_CERT=" + signing["cert"], "-DTOLVA_SIGN_KEY=" + signing.get("key", ""),
                      "-DTOLVA_SIGN_PASSWORD_FILE=" + signing.get("password_file", ""),
                      "-DTOLVA_SIGN_TIMESTAMP_URLS=" + ";".join(signing.get("timestamp_urls") or [])]
    else:
        configure.append("-DTOLVA_SIGN=OFF")
    # A day and an hour later by the clock of every program of the second build, where faketime is
    # there: whatever the build takes from the clock instead of the source shows as a difference.
    later = ["faketime", "-f", "+25h"] if shutil.which("faketime") else []
    for command in (configure, ["ninja", "-C", again]):
        done = subprocess.run(later + command, env=env, capture_output=True, text=True, errors="replace")
        if done.returncode:
            raise ReproduceError("%s failed:\n%s" % (" ".join(command[:2]), (done.stdout + done.stderr)[-4000:]))
    return again


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args(argv)
    try:
        build = os.path.abspath(args.build)
        again = rebuild(build, os.path.abspath(args.work))
        first, second = outputs(build), outputs(again)
        differ = sorted(set(first) ^ set(second))
        for name in sorted(set(first) & set(second)):
            a, b = sha256(first[name]), sha256(second[name])
            print("%s  %s%s" % (a, name, "" if a == b else "   differs: %s" % b))
            if a != b:
                differ.append(name)
    except (ReproduceError, OSError, ValueError, KeyError, subprocess.CalledProcessError) as e:
        print("reproduce.py: %s" % e, file=sys.stderr)
        return 1
    if differ:
        print("not reproduced: %s" % ", ".join(differ), file=sys.stderr)
        return 1
    print("reproduced: %d files identical" % len(first))
    return 0


if __name__ == "__main__":
    sys.exit(main())
