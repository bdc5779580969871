#!/usr/bin/env python3
"""Signed programs for the updater's publisher check, made from one small program of the build:

    make_signed.py --program PROBE.exe --config BUILD/signing.json --out DIR
DIR/unsigned.exe   as built
DIR/same.exe       signed with the build's certificate, as the suite's programs are
DIR/other.exe      signed with another throwaway certificate (DIR/other-cert)
DIR/tampered.exe   same.exe with one byte of its code changed after signing
"""
import argparse
import json
import os
import shutil
import subprocess
import sys

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")


def sign(config, target):
    subprocess.run([sys.executable, os.path.join(TOOLS, "codesign.py"), "sign", "--config", config, target], check=True)


def main():
    parser = argparse.ArgumentParser()
    for option in ("--program", "--config", "--out"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    unsigned = os.path.join(args.out, "unsigned.exe")
    shutil.copyfile(args.program, unsigned)
    same = os.path.join(args.out, "same.exe")
    shutil.copyfile(args.program, same)
    sign(args.config, same)

    other_cert = os.path.join(args.out, "other-cert")
    subprocess.run([sys.executable, os.path.join(TOOLS, "codesign.py"), "make-test-cert", other_cert], check=True)
    with open(args.config, encoding="utf-8") as f:
        config = json.load(f)
    config.update(cert=os.path.join(other_cert, "test-codesign.crt"), key=os.path.join(other_cert, "test-codesign.key"),
                  password_file="")
    other_config = os.path.join(args.out, "other-signing.json")
    with open(other_config, "w", encoding="utf-8") as f:
        json.dump(config, f)
    other = os.path.join(args.out, "other.exe")
    shutil.copyfile(args.program, other)
    sign(other_config, other)

    tampered = os.path.join(args.out, "tampered.exe")
    data = bytearray(open(same, "rb").read())
    data[0x400 + 16] ^= 0xFF  # inside the first section, which the signature's digest covers
    open(tampered, "wb").write(bytes(data))
    return 0


if __name__ == "__main__":
    sys.exit(main())
