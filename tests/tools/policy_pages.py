#!/usr/bin/env python3
"""Each policy the manager's pages show, and start at sign-in, set and cleared with tools/policy.py as
a Group Policy client would, and read back by the manager's and the notifier's tests.

    policy_pages.py --bench STATE --manager-test manager_tests.exe --notifier-test notifier_tests.exe
"""
import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
POLICY = os.path.join(TOP, "tools", "policy.py")
BENCH = os.path.join(TOP, "tools", "winebench.sh")

MANAGER = "PolicyPages.ShowWhatThePolicyHolds"
NOTIFIER = "SignIn.FollowsThePolicyAClientLeaves"
# case: the test that reads it back, and the values the script sets ((--user,) name, value), as the
# test's table expects them.
CASES = {
    "StartAtSignIn": ("manager", MANAGER, [("StartAtSignIn", "1")]),
    "DisplayDueDate": ("manager", MANAGER, [("--user", "DisplayDueDate", "0")]),
    "LockLanguage": ("manager", MANAGER, [("Language", "0"), ("LockLanguage", "1")]),
    "AutoUpdate": ("manager", MANAGER, [("AutoUpdate", "2")]),
    "AllowOwnReminders": ("manager", MANAGER, [("--user", "AllowOwnReminders", "0")]),
    "StartAtSignInOff": ("notifier", NOTIFIER, [("StartAtSignIn", "0")]),
}


def policy(prefix, *args):
    subprocess.run([sys.executable, POLICY, "--prefix", prefix, *args], check=True)


def look(bench, test, name, case, held):
    env = dict(os.environ, TOLVA_POLICY_CASE=case, TOLVA_POLICY_HELD="1" if held else "0")
    done = subprocess.run([BENCH, bench, "run", test, "--gtest_filter=" + name],
                          env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True, errors="replace")
    # A skipped test passes too: only the run that looked counts.
    ok = done.returncode == 0 and "[  PASSED  ] 1 test" in done.stdout and "SKIPPED" not in done.stdout
    print("%-18s %-7s %s" % (case, "held" if held else "cleared", "ok" if ok else "FAILED"), flush=True)
    if not ok:
        sys.stdout.write(done.stdout[-4000:])
    return ok


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--bench", required=True, help="the test bench's state folder")
    parser.add_argument("--manager-test", required=True, help="manager_tests.exe")
    parser.add_argument("--notifier-test", required=True, help="notifier_tests.exe")
    args = parser.parse_args()
    prefix = os.path.join(args.bench, "prefix")
    good = True
    try:
        policy(prefix, "clear-all")
        tests = {"manager": args.manager_test, "notifier": args.notifier_test}
        for case, (program, name, values) in CASES.items():
            for value in values:
                policy(prefix, "set", *value)
            good &= look(args.bench, tests[program], name, case, True)
            for value in values:
                policy(prefix, "clear", *value[:-1])
            good &= look(args.bench, tests[program], name, case, False)
    finally:
        policy(prefix, "clear-all")
    return 0 if good else 1


if __name__ == "__main__":
    sys.exit(main())
