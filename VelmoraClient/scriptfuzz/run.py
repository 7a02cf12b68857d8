#!/usr/bin/env python3
"""Runs session scripts in the client against the test server, with watchdogs.

    run.py BIN generate --seconds S [--seed N] [--findings DIR] [--declarations FILE]
    run.py BIN replay CORPUS_DIR
    run.py BIN one SCRIPT

BIN is the build's bin folder (velmora-client, velmora-testserver, velmora-scriptapi-dump).
Each script is the package of a test server on 127.0.0.1; the client runs it offscreen with its
timed close after a few seconds. A run is a finding when the client crashes, aborts or prints a
sanitizer report, when its resident memory passes the scripts' 512 MiB budget and its margin,
when it has not ended 2 s after the timed close (the picture it writes marks the close), or when
its window's thread stalls over 2 s outside the script's own calls (the client's stall watch,
VELMORA_WATCH_UI_STALLS, says so in its log).
`generate` runs seeds from --seed on for S seconds and keeps each finding, minimized, in
--findings; `replay` runs every *.as of a folder and fails on any finding.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import generate  # noqa: E402

BUDGET_MIB = 512
# The margin: the program itself (some 110 MiB resident under the sanitizers) and the address
# sanitizer's shadow of the budget (an eighth of it).
MARGIN_MIB = 256
CLOSE_AFTER_S = 3
CLOSE_GRACE_S = 2.0
STALL_MARK = "UI thread stall:"
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer", "ThreadSanitizer",
                   "AddressSanitizer:DEADLYSIGNAL")
STRINGS_XML = '<?xml version="1.0" encoding="UTF-8"?>\n<strings code="en" name="English"></strings>\n'


def rss_mib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) // 1024
    except OSError:
        pass
    return 0


def start_server(bin_dir, package):
    server = subprocess.Popen([os.path.join(bin_dir, "velmora-testserver"), "--bind", "127.0.0.1", "--port", "0",
                               "--exit-after-seconds", "120", "--video", "none", "--audio", "none",
                               "--script-folder", package], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True)
    deadline = time.time() + 30
    while time.time() < deadline:
        line = server.stdout.readline()
        if not line:
            break
        if line.startswith("PORT "):
            return server, int(line.split()[1])
    server.kill()
    server.wait()
    raise RuntimeError("the test server did not start")


def start_client(bin_dir, port, env, log_path):
    # A program being linked anew (a long run beside a build) is missing for a moment.
    for attempt in range(60):
        try:
            with open(log_path, "w") as log:
                return subprocess.Popen([os.path.join(bin_dir, "velmora-client"), "kyrn://127.0.0.1:%d" % port],
                                        stdout=log, stderr=subprocess.STDOUT, env=env, start_new_session=True)
        except OSError:
            if attempt == 59:
                raise
            time.sleep(1)


def run_script(bin_dir, code):
    """Runs `code` once; returns (finding or None, details)."""
    work = tempfile.mkdtemp(prefix="scriptfuzz-")
    try:
        package = os.path.join(work, "package")
        os.makedirs(os.path.join(package, "test.velscriptresources"))
        with open(os.path.join(package, "test.velscript"), "w", encoding="utf-8") as f:
            f.write(code)
        with open(os.path.join(package, "test.velscriptresources", "strings.xml"), "w") as f:
            f.write(STRINGS_XML)
        server, port = start_server(bin_dir, package)
        picture = os.path.join(work, "close.png")
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", VELMORA_UNATTENDED="1",
                   XDG_DATA_HOME=os.path.join(work, "data"), VELMORA_EXIT_AFTER_SECONDS=str(CLOSE_AFTER_S),
                   VELMORA_SCREENSHOT=picture, QT_LOGGING_RULES="kyrn.script.debug=true",
                   VELMORA_CONTENT_SITE="127.0.0.1:1", VELMORA_WATCH_UI_STALLS="1")
        # Freed blocks wait in the address sanitizer's quarantine (256 MiB by default), which
        # the resident memory would count as the script's.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0:quarantine_size_mb=32"
        log_path = os.path.join(work, "client.log")
        client = start_client(bin_dir, port, env, log_path)
        finding, peak, closed_at, started = None, 0, None, time.time()
        while client.poll() is None:
            peak = max(peak, rss_mib(client.pid))
            if peak > BUDGET_MIB + MARGIN_MIB:
                finding = "memory: resident %d MiB" % peak
                break
            if closed_at is None and os.path.exists(picture):
                closed_at = time.time()
            if closed_at is not None and time.time() - closed_at > CLOSE_GRACE_S:
                # How long it takes after all (killed at 20 s).
                while client.poll() is None and time.time() - closed_at < 20:
                    time.sleep(0.05)
                finding = "close: not taken %.1f s after the timed close (%s)" % (
                    CLOSE_GRACE_S, "ended after %.1f s" % (time.time() - closed_at) if client.poll() is not None
                    else "still running at 20 s")
                break
            if time.time() - started > 60:
                finding = "hang: no timed close within 60 s"
                break
            time.sleep(0.05)
        if client.poll() is None:
            os.killpg(client.pid, signal.SIGKILL)
            client.wait()
        server.kill()
        server.wait()
        with open(log_path, errors="replace") as f:
            log_text = f.read()
        if finding is None:
            if client.returncode < 0:
                finding = "crash: signal %d" % -client.returncode
            elif any(mark in log_text for mark in SANITIZER_MARKS):
                finding = "sanitizer report"
            elif "error while loading shared libraries" in log_text:
                raise RuntimeError("the client did not start: " + log_text[-500:])
            elif client.returncode != 0:
                finding = "exit code %d" % client.returncode
        # A late close or a hang that a stall outside the script's calls explains is that stall.
        if (finding is None or kind(finding) in ("close", "hang")) and STALL_MARK in log_text:
            stalls = [line for line in log_text.splitlines() if STALL_MARK in line]
            finding = "stall: " + stalls[-1].split(STALL_MARK, 1)[1].strip()
        built = "Script loaded and built successfully." in log_text
        return finding, {"log": log_text, "peak": peak, "built": built}
    finally:
        shutil.rmtree(work, ignore_errors=True)


def kind(finding):
    return finding.split(":")[0] if finding else None


def minimize(bin_dir, code, finding, budget):
    """Drops lines (statements of main and of the handlers) while the run still gives the same kind
    of finding; at most `budget` runs."""
    lines = code.split("\n")
    removable = [i for i, line in enumerate(lines) if line.startswith("  try {") or line.strip() == "Throw();"]
    runs, chunk = 0, max(1, len(removable) // 2)
    while chunk >= 1 and runs < budget:
        changed, start = False, 0
        while start < len(removable) and runs < budget:
            drop = set(removable[start:start + chunk])
            candidate = "\n".join(l for i, l in enumerate(lines) if i not in drop)
            runs += 1
            got, _ = run_script(bin_dir, candidate)
            if kind(got) == kind(finding):
                lines = [l for i, l in enumerate(lines) if i not in drop]
                code = "\n".join(lines)
                removable = [i for i, line in enumerate(lines) if line.startswith("  try {") or line.strip() == "Throw();"]
                changed = True
            else:
                start += chunk
        if not changed:
            chunk //= 2
    return code


def declarations(bin_dir, path):
    if path and os.path.exists(path):
        return path
    path = path or os.path.join(tempfile.gettempdir(), "scriptapi-%d.txt" % os.getpid())
    subprocess.run([os.path.join(bin_dir, "velmora-scriptapi-dump"), path], check=True,
                   env=dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"),
                   stdout=subprocess.DEVNULL)
    return path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin")
    parser.add_argument("mode", choices=["generate", "replay", "one"])
    parser.add_argument("path", nargs="?")
    parser.add_argument("--seconds", type=float, default=120)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--findings", default="scriptfuzz-findings")
    parser.add_argument("--declarations")
    parser.add_argument("--minimize-runs", type=int, default=40)
    args = parser.parse_args()

    if args.mode in ("replay", "one"):
        paths = [args.path] if args.mode == "one" else sorted(
            os.path.join(args.path, n) for n in os.listdir(args.path) if n.endswith(".as"))
        failed = 0
        for path in paths:
            with open(path, encoding="utf-8") as f:
                finding, details = run_script(args.bin, f.read())
            print("%s: %s (peak %d MiB%s)" % (os.path.basename(path), finding or "ok", details["peak"],
                                               "" if details["built"] else ", did not build"), flush=True)
            if finding or args.mode == "one":
                failed += bool(finding)
                print(details["log"][-4000:])
        sys.exit(1 if failed else 0)

    api = generate.Api(open(declarations(args.bin, args.declarations), encoding="utf-8").readlines())
    os.makedirs(args.findings, exist_ok=True)
    end, seed, runs, built, found = time.time() + args.seconds, args.seed, 0, 0, 0
    while time.time() < end:
        code = generate.Generator(api, seed).script(generate.random.Random(seed).randint(8, 40))
        finding, details = run_script(args.bin, code)
        runs += 1
        built += details["built"]
        print("seed %d: %s (peak %d MiB%s)" % (seed, finding or "ok", details["peak"],
                                                "" if details["built"] else ", did not build"), flush=True)
        if finding:
            found += 1
            name = os.path.join(args.findings, "seed-%d" % seed)
            with open(name + ".log", "w") as f:
                f.write(finding + "\n" + details["log"])
            with open(name + ".as", "w") as f:
                f.write(minimize(args.bin, code, finding, args.minimize_runs))
        seed += 1
    print("%d scripts (%d built), %d findings" % (runs, built, found))
    sys.exit(1 if found else 0)


if __name__ == "__main__":
    main()
