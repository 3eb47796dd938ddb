#!/usr/bin/env python3
"""Sends fatal signals to a running KAZUV2 from outside and checks what the crash handler leaves.

Each run starts the program in a fresh application folder, waits until its event loop runs, waits a
random moment more and sends a fatal signal: to the process (the kernel picks the thread) on odd
runs, to one of its other threads that does not block it (a worker, the X reader, a GL driver
thread) on even runs. The
signals take turns by pairs of runs (SIGSEGV, then SIGABRT, by default). The program must end within
15 s with "dump.log" (holding the signal's report) and the recovery copy "_backup_.kzm" in its
application folder; after SIGABRT it ends as an abort, its report process beside it.
After the last run the program starts once more in that folder: it must offer the recovery copy,
and accepting the offer (Return on the question) opens it; the copy stays until the document is
closed in order, here by File > Quit answering Discard, which removes it.

Needs an X server (run it under xvfb-run) and a build with the test hooks (a Debug build):
    xvfb-run -a -s "-screen 0 1920x1080x24" scripts/crash-signals.py build/dev/kazuv [runs] [SEGV,ABRT,...]
"""

import ctypes
import os
import random
import signal
import subprocess
import sys
import tempfile
import threading
import time

SYS_TGKILL = 234  # x86-64
LIBC = ctypes.CDLL(None, use_errno=True)


def start(program, home, extra):
    env = dict(os.environ, KAZUV_HOME=home, KZ_TEST_ANNOUNCE="1", **extra)
    process = subprocess.Popen([program], env=env, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL)
    running = threading.Event()
    lines = []

    def drain():
        for raw in process.stderr:
            line = raw.decode(errors="replace")
            lines.append(line)
            if "kz-test: event loop running" in line:
                running.set()

    threading.Thread(target=drain, daemon=True).start()
    return process, running, lines


def blocks(pid, tid, signo):
    """Whether the thread blocks the signal: one sent to it would wait for ever (the GL driver's
    threads block SIGABRT, say; an abort() of their own unblocks it first)."""
    try:
        with open(f"/proc/{pid}/task/{tid}/status") as f:
            for line in f:
                if line.startswith("SigBlk:"):
                    return bool(int(line.split()[1], 16) >> (signo - 1) & 1)
    except OSError:
        pass
    return False


def other_threads(pid, signo):
    try:
        return [int(t) for t in os.listdir(f"/proc/{pid}/task") if int(t) != pid and not blocks(pid, int(t), signo)]
    except FileNotFoundError:
        return []


def thread_name(pid, tid):
    try:
        with open(f"/proc/{pid}/task/{tid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def one_run(program, home, run, signo):
    for name in ("dump.log", "_backup_.kzm"):
        if os.path.exists(os.path.join(home, name)):
            os.remove(os.path.join(home, name))
    process, running, lines = start(program, home, {"KZ_TEST_CLOSE_DIALOGS": "1"})
    if not running.wait(120):
        process.kill()
        return f"run {run}: the event loop did not start"
    time.sleep(random.uniform(0.1, 2.0))
    threads = other_threads(process.pid, signo)
    name = signal.Signals(signo).name
    if run % 2 == 0 and threads:
        tid = random.choice(threads)
        target = f"thread {tid} ({thread_name(process.pid, tid)})"
        if LIBC.syscall(SYS_TGKILL, process.pid, tid, signo) != 0:
            target += " (gone; sent to the process)"
            os.kill(process.pid, signo)
    else:
        target = "the process"
        os.kill(process.pid, signo)
    sent = time.monotonic()
    try:
        process.wait(15)
    except subprocess.TimeoutExpired:
        process.kill()
        return f"run {run}: still running 15 s after {name} to {target}"
    took = time.monotonic() - sent
    # After an abort the report process runs beside the ended one: it must have read "dump.log"
    # before the next run removes it.
    deadline = time.monotonic() + 15
    while signo == signal.SIGABRT and time.monotonic() < deadline and not any("fatal error occurred." in line for line in lines):
        time.sleep(0.1)
    missing = [n for n in ("dump.log", "_backup_.kzm") if not os.path.exists(os.path.join(home, n))]
    dump = open(os.path.join(home, "dump.log"), errors="replace").read() if "dump.log" not in missing else ""
    report = f"code:{signo:x} "
    print(f"run {run}: {name} to {target}; ended after {took:.1f} s with exit code {process.returncode}; "
          f"missing: {missing or 'nothing'}; report: {report in dump}")
    if missing or report not in dump or "The recovery file was not written" in dump:
        return f"run {run}: left {missing or 'no report'}"
    if not any("fatal error occurred." in line for line in lines):
        return f"run {run}: no report window"
    # A fault ends with the report process in its place (exit code 0); an abort ends as one.
    expected = -signal.SIGABRT if signo == signal.SIGABRT else 0
    if process.returncode != expected:
        return f"run {run}: exit code {process.returncode} after {name}, not {expected}"
    return None


def window(name, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                               capture_output=True, text=True).stdout.split()
        if found:
            return found[-1]
        time.sleep(0.2)
    return None


def press_return(name):
    box = window(name)
    if not box:
        return False
    subprocess.run(["xdotool", "windowactivate", "--sync", box], capture_output=True)
    subprocess.run(["xdotool", "windowfocus", "--sync", box], capture_output=True)
    subprocess.run(["xdotool", "key", "--clearmodifiers", "Return"], capture_output=True)
    return True


def recovery_opens(program, home):
    recovery = os.path.join(home, "_backup_.kzm")
    # The offer comes before the event loop runs; once the window runs with the copy opened it
    # quits, answering Discard when asked to save the recovered document.
    process, running, lines = start(program, home, {"KZ_TEST_QUIT_DISCARDING_AFTER_MS": "1500"})
    offered = press_return("^KAZUV2$")
    try:
        process.wait(60)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    quit = any("kz-test: quit" in line for line in lines)
    # A copy the offer did not open would be kept for a later start.
    removed = not os.path.exists(recovery)
    print(f"next start: offer shown {offered}, quit discarding {quit}, exit code {process.returncode}, "
          f"copy removed at the close {removed}")
    if not (offered and quit and process.returncode == 0 and removed):
        return "the recovery copy was not offered, opened and removed at a close in order"
    return None


def main():
    program = sys.argv[1] if len(sys.argv) > 1 else "build/dev/kazuv"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    names = sys.argv[3].split(",") if len(sys.argv) > 3 else ["SEGV", "ABRT"]
    signals = [signal.Signals["SIG" + name.upper().removeprefix("SIG")] for name in names]
    failures = []
    with tempfile.TemporaryDirectory() as home:
        for run in range(1, runs + 1):
            failure = one_run(program, home, run, signals[(run - 1) // 2 % len(signals)])
            if failure:
                failures.append(failure)
        if os.path.exists(os.path.join(home, "_backup_.kzm")):
            failure = recovery_opens(program, home)
            if failure:
                failures.append(failure)
    for failure in failures:
        print("FAILED:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
