"""SIGTERM at random moments of the first seconds, over many starts; prints each exit status and the count
of clean ones. Not a ctest case (it takes minutes): run it by hand against a build, e.g.
ZX_DESKTOP_PROGRAM=... ZX_CLI_PROGRAM=... python3 sigterm_loop.py 30 10"""

import os
import random
import signal
import sys
import time

import zx_e2e as e2e


def wait_exec(process, timeout_s=10.0):
    # Until the dynamic loader has mapped the program's libraries (WebKit's take a while), no code of the
    # program has run and a signal ends it by default, as it would any program: the moments counted start
    # once the program catches SIGTERM.
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        try:
            with open("/proc/%d/status" % process.pid, encoding="ascii") as status:
                for line in status:
                    if line.startswith("SigCgt:") and int(line.split()[1], 16) & (1 << (signal.SIGTERM - 1)):
                        return
        except OSError:
            return
        time.sleep(0.001)


def main():
    starts = int(sys.argv[1]) if len(sys.argv) > 1 else 30
    window_s = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    clean = 0
    for run in range(starts):
        desktop = e2e.Desktop(e2e.receiver_library([e2e.button("btn-a", "a", action=e2e.shortcut("a"))]),
                              helper=False)
        desktop.start()
        try:
            wait_exec(desktop.process)
            delay_s = random.uniform(0, window_s)
            time.sleep(delay_s)
            status = desktop.terminate(signal.SIGTERM)
            calls = desktop.hidutil_calls()
            applied = e2e.key_blocking_applied(calls)
            lifted = not applied or e2e.key_blocking_removed(calls)
            ok = status == 0 and lifted
            clean += ok
            print("run %2d: SIGTERM after %5.2f s: status %d%s" %
                  (run + 1, delay_s, status, "" if lifted else ", key blocking left applied"), flush=True)
            if not ok:
                print(desktop.output()[-2000:], flush=True)
        finally:
            desktop.close()
    print("%d of %d starts ended cleanly" % (clean, starts))
    return 0 if clean == starts else 1


if __name__ == "__main__":
    sys.exit(main())
