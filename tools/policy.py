#!/usr/bin/env python3
"""Writes Tolva's Group Policy values into a Wine prefix, as a Group Policy client would on a
managed PC, so the tests (and an administrator without a domain) can try a policy.

    policy.py --prefix PREFIX set [--user] NAME VALUE [--type REG_DWORD|REG_SZ|REG_EXPAND_SZ]
    policy.py --prefix PREFIX clear [--user] NAME
    policy.py --prefix PREFIX clear-all            both the computer's and the user's policy key
    policy.py --prefix PREFIX show                 what is set, computer then user
    policy.py names                                every policy value, its type and what it holds

Computer policy goes to HKLM\\Software\\Policies\\Ondrel\\Tolva (the 64-bit view, which is the
one key 32- and 64-bit programs share), user policy (--user) to the same path under HKCU. NAME is
one of the names below (any case); its registry type is the one the templates declare. --type
writes a value of another type or name on purpose, to see that the programs ignore it.

The values are written with the prefix's own `reg` (wine reg add/delete), which talks to the
prefix's wineserver: when one is running (a test bench), the programs running in it see the change
at their next read; when none is, wine starts one for the call. The prefix's .reg files are never
edited by hand. WINE (default `wine`) names the wine program.
"""
import argparse
import os
import subprocess
import sys

KEY = r"Software\Policies\Ondrel\Tolva"

# name: (registry type, what it holds). The templates declare the same names and types.
POLICIES = {
    "AutoUpdate": ("REG_DWORD", "0 no automatic update, 1 ask before installing, 2 install silently"),
    "UpdateMirrors": ("REG_SZ", "mirrors separated by ';', the form of the UpdateMirrors setting (computer only)"),
    "Language": ("REG_DWORD", "language code 0-6, the default language"),
    "LockLanguage": ("REG_DWORD", "1: users may not change the language"),
    "StartAtSignIn": ("REG_DWORD", "1 the notifier starts at sign-in, 0 it does not"),
    "DisplayDueDate": ("REG_DWORD", "1 popups show the due date, 0 they do not"),
    "ManagedReminderFile": ("REG_EXPAND_SZ", "path of the managed reminder file (.tlm, local or UNC)"),
    "TrustManagedCommands": ("REG_DWORD", "1: the managed file's commands are taken wherever it lies"),
    "AllowOwnReminders": ("REG_DWORD", "0: users may not make reminders of their own"),
    "AllowCommands": ("REG_DWORD", "0: no reminder command is launched"),
}
TYPES = ("REG_DWORD", "REG_SZ", "REG_EXPAND_SZ")


def canonical(name, allow_unknown):
    for known in POLICIES:
        if known.lower() == name.lower():
            return known
    if allow_unknown:
        return name
    sys.exit(f"policy.py: no policy named {name!r} (see `policy.py names`)")


def root_key(user):
    return ("HKCU" if user else "HKLM") + "\\" + KEY


def run_reg(prefix, args, check=True):
    env = dict(os.environ)
    env["WINEPREFIX"] = os.path.abspath(prefix)
    env.setdefault("WINEDEBUG", "-all")
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml=;winemenubuilder.exe=d"
    wine = os.environ.get("WINE", "wine")
    done = subprocess.run([wine, "reg", *args, "/reg:64"], env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, errors="replace")
    if check and done.returncode != 0:
        sys.exit(f"policy.py: wine reg {' '.join(args)} failed ({done.returncode}): "
                 f"{(done.stderr or done.stdout).strip()}")
    return done


def dword_text(value):
    try:
        number = int(value, 0)
    except ValueError:
        sys.exit(f"policy.py: {value!r} is not a number")
    if not 0 <= number <= 0xFFFFFFFF:
        sys.exit(f"policy.py: {value} does not fit a DWORD")
    return str(number)


def cmd_set(args):
    name = canonical(args.name, args.type is not None)
    kind = args.type or POLICIES[name][0]
    data = dword_text(args.value) if kind == "REG_DWORD" else args.value
    # reg reads a trailing backslash before its closing quote as an escape; data never ends in one
    # on purpose, so a path to a folder is written as given.
    run_reg(args.prefix, ["add", root_key(args.user), "/v", name, "/t", kind, "/d", data, "/f"])


def cmd_clear(args):
    name = canonical(args.name, True)
    done = run_reg(args.prefix, ["delete", root_key(args.user), "/v", name, "/f"], check=False)
    # A value that is not there is cleared already.
    if done.returncode != 0 and exists(args.prefix, args.user, name):
        sys.exit(f"policy.py: could not clear {name}: {(done.stderr or done.stdout).strip()}")


def exists(prefix, user, name):
    return run_reg(prefix, ["query", root_key(user), "/v", name], check=False).returncode == 0


def cmd_clear_all(args):
    for user in (False, True):
        run_reg(args.prefix, ["delete", root_key(user), "/f"], check=False)


def cmd_show(args):
    for user in (False, True):
        done = run_reg(args.prefix, ["query", root_key(user)], check=False)
        print(f"{'user' if user else 'computer'} policy:")
        lines = [] if done.returncode != 0 else [
            l.strip() for l in done.stdout.splitlines() if l.strip() and not l.startswith("HKEY")]
        for line in lines:
            print("   ", line)
        if not lines:
            print("    (none)")


def cmd_names(_args):
    for name, (kind, what) in POLICIES.items():
        print(f"{name:22} {kind:14} {what}")


def main(argv=None):
    parser = argparse.ArgumentParser(description="Set Tolva's Group Policy values in a Wine prefix.")
    parser.add_argument("--prefix", help="the Wine prefix (a test bench's is <state>/prefix)")
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("set")
    p.add_argument("--user", action="store_true", help="user policy (HKCU) instead of computer policy")
    p.add_argument("--type", choices=TYPES, help="write this type (and allow any name)")
    p.add_argument("name")
    p.add_argument("value")
    p.set_defaults(run=cmd_set)
    p = sub.add_parser("clear")
    p.add_argument("--user", action="store_true")
    p.add_argument("name")
    p.set_defaults(run=cmd_clear)
    sub.add_parser("clear-all").set_defaults(run=cmd_clear_all)
    sub.add_parser("show").set_defaults(run=cmd_show)
    sub.add_parser("names").set_defaults(run=cmd_names)
    args = parser.parse_args(argv)
    if args.command != "names" and not args.prefix:
        parser.error("--prefix is required")
    if args.prefix and not os.path.isfile(os.path.join(args.prefix, "system.reg")):
        parser.error(f"{args.prefix} is not a Wine prefix (no system.reg)")
    args.run(args)


if __name__ == "__main__":
    main()
