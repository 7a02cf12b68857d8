#!/usr/bin/env python3
"""Runs session scripts in the client against the test server, with watchdogs.

    run.py BIN generate --seconds S [--seed N] [--findings DIR] [--declarations FILE]
           [--close-after LIST] [--server LIST] [--input-share F] [--stall-limit S] [--known TEXT]
    run.py BIN replay CORPUS_DIR
    run.py BIN one SCRIPT

BIN is the build's bin folder (velmora-client, velmora-testserver, velmora-scriptapi-dump).
Each script is the package of a test server on 127.0.0.1; the client runs it offscreen with its
timed close after a number of seconds, chosen for each seed from --close-after. While it runs,
the server pushes data at it as --server chooses for the seed (plain: its data messages every
500 ms; data: every 50 ms; chaos: a hostile data channel that ends the session at a random moment;
flood: a flood of data updates), and for a share of the seeds a synthetic user clicks, drags,
turns the wheel and types into its windows (VELMORA_SYNTHETIC_INPUT). A script's first line
may name its conditions ("// scriptfuzz: close-after=N server=KIND:SEED input=SEED"): replay
and one run it in them, and generate writes them into each finding it keeps.

A run is a finding when the client crashes, aborts or prints a sanitizer report, when the script
engine reports an object whose references it cannot account for, when its
resident memory passes the scripts' 512 MiB budget and its margin, when it has not ended 2 s
after the timed close (the picture it writes marks the close), or when its window's thread
stalls: over 2 s outside its script calls, or for more of its processor time than --stall-limit
whatever ran (one script call may run for its 10 s limit; calls of many events without a turn
of the event loop between them have no limit of their own). The client's stall watch,
VELMORA_WATCH_UI_STALLS, logs every stall.
`generate` runs seeds from --seed on for S seconds, keeps each finding, minimized, in --findings
(one whose log holds a text given with --known is a known fault's: counted apart, not kept),
and ends with the reach of the scripts that built: the registered methods, types and handler
types they call, of how many; `replay` runs every *.as of a folder and fails on any finding.
"""

import argparse
import mmap
import os
import random
import re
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
# The address sanitizer's quarantine of freed blocks (256 MiB by default, kept so that a use of
# an object freed long before is seen), which the resident memory counts as well.
QUARANTINE_MIB = 256
CLOSE_GRACE_S = 2.0
STALL_OUTSIDE_CALLS_MS = 2000
STALL_MARK = "UI thread stall:"
STALL_LINE = re.compile(r"UI thread stall: .* (\d+) ms \((\d+) ms of its processor time, (-?\d+) ms outside script calls\)")
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer", "ThreadSanitizer",
                   "AddressSanitizer:DEADLYSIGNAL")
# The script engine's report of an object whose references it cannot account for (a count gone
# wrong, or held where the collector cannot see it).
ENGINE_MARKS = ("GC cannot destroy an object",)
STRINGS_XML = '<?xml version="1.0" encoding="UTF-8"?>\n<strings code="en" name="English"></strings>\n'
CONDITIONS_MARK = "// scriptfuzz:"
SERVER_KINDS = ("plain", "data", "chaos", "flood")


class Conditions:
    """What surrounds a script's run: the time before the timed close, what the server pushes
    (KIND:SEED), the synthetic input's seed (0: none)."""

    def __init__(self, close_after=5, server="plain:0", input_seed=0):
        self.close_after, self.server, self.input_seed = close_after, server, input_seed

    @staticmethod
    def of_seed(seed, args):
        r = random.Random(seed * 7919 + 17)
        close_after = r.choice([int(s) for s in args.close_after.split(",")])
        server = "%s:%d" % (r.choice(args.server.split(",")), r.randint(1, 2 ** 31 - 1))
        input_seed = r.randint(1, 2 ** 31 - 1) if r.random() < args.input_share else 0
        return Conditions(close_after, server, input_seed)

    @staticmethod
    def of_script(code):
        first = code.split("\n", 1)[0]
        conditions = Conditions()
        if first.startswith(CONDITIONS_MARK):
            for word in first[len(CONDITIONS_MARK):].split():
                name, _, value = word.partition("=")
                if name == "close-after":
                    conditions.close_after = int(value)
                elif name == "server":
                    conditions.server = value
                elif name == "input":
                    conditions.input_seed = int(value)
        return conditions

    def line(self):
        return "%s close-after=%d server=%s input=%d" % (CONDITIONS_MARK, self.close_after, self.server,
                                                          self.input_seed)

    def server_options(self):
        kind, _, seed = self.server.partition(":")
        if kind not in SERVER_KINDS:
            raise ValueError("unknown server kind: " + kind)
        if kind == "plain":
            return []
        if kind == "data":
            return ["--data-interval-ms", "50"]
        if kind == "chaos":
            interval = [5, 20, 100][int(seed) % 3]
            return ["--chaos", seed, "--data-interval-ms", str(interval)]
        return ["--data-flood", str([1000, 100000][int(seed) % 2]), "--data-flood-code", str(int(seed) % 256)]


def rss_mib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) // 1024
    except OSError:
        pass
    return 0


def sanitized(bin_dir):
    with open(os.path.join(bin_dir, "velmora-client"), "rb") as f, \
            mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as data:
        return data.find(b"__asan_init") >= 0


def start_server(bin_dir, package, options):
    server = subprocess.Popen([os.path.join(bin_dir, "velmora-testserver"), "--bind", "127.0.0.1", "--port", "0",
                               "--exit-after-seconds", "180", "--video", "none", "--audio", "none",
                               "--script-folder", package] + options, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True)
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
                return subprocess.Popen([os.path.join(os.path.abspath(bin_dir), "velmora-client"),
                                         "kyrn://127.0.0.1:%d" % port],
                                        stdout=log, stderr=subprocess.STDOUT, env=env, start_new_session=True,
                                        cwd=os.path.dirname(log_path))
        except OSError:
            if attempt == 59:
                raise
            time.sleep(1)


def stall_finding(log_text, stall_limit_ms):
    """The worst stall of the window's thread that counts as a finding, or None."""
    worst = None
    for line in log_text.splitlines():
        m = STALL_LINE.search(line)
        if not m:
            continue
        length, processor, outside = (int(g) for g in m.groups())
        if outside > STALL_OUTSIDE_CALLS_MS or processor > stall_limit_ms:
            if worst is None or length > worst[0]:
                worst = (length, "stall: %d ms (%d ms of processor time, %d ms outside script calls)" % (
                    length, processor, outside))
    return worst[1] if worst else None


def run_script(bin_dir, code, conditions, memory_limit_mib, stall_limit_ms=12000):
    """Runs `code` once; returns (finding or None, details)."""
    work = tempfile.mkdtemp(prefix="scriptfuzz-")
    try:
        package = os.path.join(work, "package")
        os.makedirs(os.path.join(package, "test.velscriptresources"))
        with open(os.path.join(package, "test.velscript"), "w", encoding="utf-8") as f:
            f.write(code)
        with open(os.path.join(package, "test.velscriptresources", "strings.xml"), "w") as f:
            f.write(STRINGS_XML)
        server, port = start_server(bin_dir, package, conditions.server_options())
        picture = os.path.join(work, "close.png")
        # The client's working folder and home are the run's own: the file dialogs a script opens
        # start there, and the synthetic user keeps them there (SyntheticInput.h).
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", VELMORA_UNATTENDED="1",
                   XDG_DATA_HOME=os.path.join(work, "data"), HOME=work,
                   VELMORA_EXIT_AFTER_SECONDS=str(conditions.close_after),
                   VELMORA_SCREENSHOT=picture, QT_LOGGING_RULES="kyrn.script.debug=true",
                   VELMORA_CONTENT_SITE="127.0.0.1:1", VELMORA_WATCH_UI_STALLS="1")
        if conditions.input_seed:
            env["VELMORA_SYNTHETIC_INPUT"] = str(conditions.input_seed)
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        log_path = os.path.join(work, "client.log")
        client = start_client(bin_dir, port, env, log_path)
        finding, peak, closed_at, started = None, 0, None, time.time()
        while client.poll() is None:
            peak = max(peak, rss_mib(client.pid))
            if peak > memory_limit_mib:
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
            if time.time() - started > 60 + conditions.close_after:
                finding = "hang: no timed close within %d s" % (60 + conditions.close_after)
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
            elif any(mark in log_text for mark in ENGINE_MARKS):
                finding = "engine: " + next(line for line in log_text.splitlines()
                                            if any(mark in line for mark in ENGINE_MARKS)).strip()
        # A late close or a hang that a stall explains is that stall.
        if finding is None or kind(finding) in ("close", "hang"):
            finding = stall_finding(log_text, stall_limit_ms) or finding
        built = "Script loaded and built successfully." in log_text
        return finding, {"log": log_text, "peak": peak, "built": built}
    finally:
        shutil.rmtree(work, ignore_errors=True)


def kind(finding):
    return finding.split(":")[0] if finding else None


def minimize(run, code, finding, budget):
    """Drops lines (statements of main, of the handlers, of the class) while the run still gives
    the same kind of finding; at most `budget` runs."""
    lines = code.split("\n")

    def removable_lines():
        return [i for i, line in enumerate(lines) if line.lstrip().startswith("try {") or line.strip() == "Throw();"]

    removable = removable_lines()
    runs, chunk = 0, max(1, len(removable) // 2)
    while chunk >= 1 and runs < budget:
        changed, start = False, 0
        while start < len(removable) and runs < budget:
            drop = set(removable[start:start + chunk])
            candidate = "\n".join(l for i, l in enumerate(lines) if i not in drop)
            runs += 1
            got, _ = run(candidate)
            if kind(got) == kind(finding):
                lines = [l for i, l in enumerate(lines) if i not in drop]
                code = "\n".join(lines)
                removable = removable_lines()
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
    parser.add_argument("--close-after", default="5,5,15",
                        help="seconds before the timed close, one chosen for each seed")
    parser.add_argument("--server", default=",".join(SERVER_KINDS),
                        help="what the server pushes, one chosen for each seed: " + ", ".join(SERVER_KINDS))
    parser.add_argument("--input-share", type=float, default=0.67,
                        help="the share of the seeds run with a synthetic user")
    parser.add_argument("--known", action="append", default=[],
                        help="a text of the log of a known fault: its findings are counted apart, not kept")
    parser.add_argument("--stall-limit", type=float, default=12,
                        help="seconds of the window thread's processor time in one stall, whatever ran")
    args = parser.parse_args()

    memory_limit = BUDGET_MIB + MARGIN_MIB + (QUARANTINE_MIB if sanitized(args.bin) else 0)

    def run(code, conditions):
        return run_script(args.bin, code, conditions, memory_limit, int(args.stall_limit * 1000))

    if args.mode in ("replay", "one"):
        paths = [args.path] if args.mode == "one" else sorted(
            os.path.join(args.path, n) for n in os.listdir(args.path) if n.endswith(".as"))
        failed = 0
        for path in paths:
            with open(path, encoding="utf-8") as f:
                code = f.read()
            finding, details = run(code, Conditions.of_script(code))
            print("%s: %s (peak %d MiB%s)" % (os.path.basename(path), finding or "ok", details["peak"],
                                               "" if details["built"] else ", did not build"), flush=True)
            if finding or args.mode == "one":
                failed += bool(finding)
                print(details["log"][-4000:])
        sys.exit(1 if failed else 0)

    api = generate.Api(open(declarations(args.bin, args.declarations), encoding="utf-8").readlines())
    os.makedirs(args.findings, exist_ok=True)
    began = time.time()
    end, seed, runs, built, found, known = began + args.seconds, args.seed, 0, 0, 0, 0
    reach = generate.Reach()
    while time.time() < end:
        script, script_reach = generate.generate(api, seed)
        conditions = Conditions.of_seed(seed, args)
        code = conditions.line() + "\n" + script
        finding, details = run(code, conditions)
        runs += 1
        built += details["built"]
        if details["built"]:
            reach.update(script_reach)
        print("seed %d: %s (peak %d MiB%s; %s)" % (seed, finding or "ok", details["peak"],
                                                    "" if details["built"] else ", did not build",
                                                    conditions.line()[len(CONDITIONS_MARK) + 1:]), flush=True)
        if finding and any(mark in finding or mark in details["log"] for mark in args.known):
            known += 1
        elif finding:
            found += 1
            name = os.path.join(args.findings, "seed-%d" % seed)
            with open(name + ".log", "w") as f:
                f.write(finding + "\n" + details["log"])
            with open(name + ".as", "w") as f:
                f.write(minimize(lambda candidate: run(candidate, conditions), code, finding, args.minimize_runs))
        seed += 1
    print("%d scripts (%d built), %d findings, %d of known faults, %.1f runner-minutes" % (
        runs, built, found, known, (time.time() - began) / 60))
    print(reach.report(api))
    for what, names in reach.missing(api).items():
        print("never %s: %s" % (what, " ".join(names)))
    sys.exit(1 if found else 0)


if __name__ == "__main__":
    main()
