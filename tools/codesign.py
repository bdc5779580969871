#!/usr/bin/env python3
"""Tolva's Authenticode signing: every program, library and setup program of a build carries the
publisher's signature, so that Windows names the publisher in its prompts and the updater can tell
a release of ours from anything else.

    codesign.py make-test-cert DIR          a throwaway code-signing certificate and key in DIR
                                            (test-codesign.crt, test-codesign.key) unless there
    codesign.py sign --config FILE TARGET   sign TARGET in place with what FILE names
    codesign.py verify --cert CERT TARGET   check TARGET's signature and that CERT made it

The configuration (JSON, written by the build) names the certificate ("cert": PEM with its chain,
or a PKCS#12 file), the private key ("key", PEM; none with PKCS#12), "password_file" (or the
environment variable TOLVA_SIGN_PASSWORD), "timestamp_urls" (RFC 3161 servers, tried in turn),
"time" (the signing time, seconds since 1970, so that a build without a time stamp signs the same
bytes every time), "description" and "url". It never holds a password. Needs osslsigncode and,
for make-test-cert, openssl.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

PASSWORD_VARIABLE = "TOLVA_SIGN_PASSWORD"


class SignError(Exception):
    pass


def run(command, what):
    try:
        done = subprocess.run(command, capture_output=True, text=True, errors="replace")
    except FileNotFoundError:
        raise SignError("%s is missing (Debian package %s)" % (command[0], command[0]))
    if done.returncode:
        raise SignError("%s failed:\n%s" % (what, (done.stdout + done.stderr).strip()))
    return done.stdout


def make_test_cert(folder):
    cert = os.path.join(folder, "test-codesign.crt")
    key = os.path.join(folder, "test-codesign.key")
    if os.path.exists(cert) and os.path.exists(key):
        return
    os.makedirs(folder, exist_ok=True)
    old = os.umask(0o077)
    try:
        run(["openssl", "req", "-x509", "-newkey", "rsa:3072", "-nodes", "-sha256", "-days", "3650",
             "-subj", "/CN=Tolva test signing (not for release)/O=Tolva builds",
             "-addext", "keyUsage=critical,digitalSignature",
             "-addext", "extendedKeyUsage=codeSigning",
             "-addext", "basicConstraints=critical,CA:FALSE",
             "-keyout", key + ".part", "-out", cert + ".part"], "making the test certificate")
    finally:
        os.umask(old)
    os.replace(key + ".part", key)
    os.replace(cert + ".part", cert)


def password_arguments(config, scratch):
    """osslsigncode reads a password only from its command line or a file; the variable's value
    goes into a private file of the scratch folder, never onto a command line others can read."""
    if config.get("password_file"):
        return ["-readpass", config["password_file"]]
    if os.environ.get(PASSWORD_VARIABLE):
        path = os.path.join(scratch, "pass")
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, "w") as f:
            f.write(os.environ[PASSWORD_VARIABLE])
        return ["-readpass", path]
    return []


def is_signed(target):
    done = subprocess.run(["osslsigncode", "extract-signature", "-in", target, "-out", os.devnull],
                          capture_output=True)
    return done.returncode == 0


def sign(config_path, target):
    with open(config_path, encoding="utf-8") as f:
        config = json.load(f)
    cert = config.get("cert")
    if not cert or not os.path.exists(cert):
        raise SignError("no certificate at %r" % cert)
    with tempfile.TemporaryDirectory(prefix="codesign-", dir=os.path.dirname(os.path.abspath(target))) as scratch:
        source = target
        if is_signed(target):
            # Signed already (a step run twice): the new signature replaces the old one.
            source = os.path.join(scratch, "unsigned")
            run(["osslsigncode", "remove-signature", "-in", target, "-out", source], "removing the old signature")
        command = ["osslsigncode", "sign"]
        if cert.lower().endswith((".p12", ".pfx")):
            command += ["-pkcs12", cert]
        else:
            command += ["-certs", cert, "-key", config["key"]]
        command += password_arguments(config, scratch)
        command += ["-h", "sha256", "-n", config.get("description", "Tolva"), "-i", config.get("url", "")]
        if config.get("time") is not None:
            command += ["-time", str(int(config["time"]))]
        for url in config.get("timestamp_urls") or []:
            command += ["-ts", url]
        signed = os.path.join(scratch, "signed")
        run(command + ["-in", source, "-out", signed], "signing %s" % os.path.basename(target))
        shutil.copymode(target, signed)
        os.replace(signed, target)


def verify(cert, target):
    """The signature is whole, matches the file, and chains to `cert` (the publisher's certificate
    or the root it was issued under)."""
    out = run(["osslsigncode", "verify", "-CAfile", cert, "-in", target], "verifying %s" % target)
    if "Signature verification: ok" not in out:
        raise SignError("%s: no valid signature\n%s" % (target, out))
    return out


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("make-test-cert")
    p.add_argument("folder")
    p = sub.add_parser("sign")
    p.add_argument("--config", required=True)
    p.add_argument("target")
    p = sub.add_parser("verify")
    p.add_argument("--cert", required=True)
    p.add_argument("target", nargs="+")
    args = parser.parse_args(argv)
    try:
        if args.command == "make-test-cert":
            make_test_cert(args.folder)
        elif args.command == "sign":
            sign(args.config, args.target)
        else:
            for target in args.target:
                verify(args.cert, target)
                print("%s: signed by %s" % (target, os.path.basename(args.cert)))
    except (SignError, OSError, ValueError, KeyError) as e:
        print("codesign.py: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
