#!/usr/bin/env python3
"""Fault campaign: seeded batch runs of tavix against promsim over a pseudo-terminal.

For every fault class, each seed runs a 64 KiB read and a 64 KiB program of a 27512 in batch
mode, then compares the output file or every socket the simulator saved with the truth. A run
counts as recovered (status 0, data right), clear error (status 1 with a message), undetected
(status 0, data wrong), hang (no end within the limit) or crash (any other end). The campaign
fails on undetected, hang or crash.
"""
import argparse
import concurrent.futures
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

CHIP = "27512"
SIZE = 65536

# name: (promsim options for the read, for the program, sockets holding a chip, sockets that
# never take data). Rates give one to three faults in a typical run.
CLASSES = {
    "silence": (["--fault", "silence=0.008"], ["--fault", "silence=0.002"], [0, 1], []),
    "drop": (["--fault", "drop=0.00003"], ["--fault", "drop=0.0004"], [0, 1], []),
    "corrupt": (["--fault", "corrupt=0.00003"], ["--fault", "corrupt=0.0004"], [0, 1], []),
    "stale": (["--fault", "stale=0.008"], ["--fault", "stale=0.002"], [0, 1], []),
    "checksum": (["--fault", "checksum=0.008"], ["--fault", "checksum=0.002"], [0, 1], []),
    "slow": (["--fault", "slow=0.008"], ["--fault", "slow=0.002"], [0, 1], []),
    "host-drop": (["--fault", "host-drop=0.0015"], ["--fault", "host-drop=0.00003"], [0, 1], []),
    "host-corrupt": (
        ["--fault", "host-corrupt=0.0015"],
        ["--fault", "host-corrupt=0.00003"],
        [0, 1],
        [],
    ),
    "never-take-copy": ([], [], [0, 1, 2], [2]),
    "never-take-two": ([], [], [0, 1, 2], [1, 2]),
    "never-take-master": ([], [], [0, 1], [0]),
}

OUTCOMES = ["recovered", "clear error", "undetected", "hang", "crash"]
# Status 1 although the data came out right: a false alarm, shown but not a failure.
EXTRA = ["status 1, no message"]


def chip_bytes(seed, kind):
    """Seeded contents: random data with runs of blank 64-byte chunks and some 0x03 bytes."""
    rng = random.Random(seed * 2 + (0 if kind == "read" else 1))
    data = bytearray(rng.randbytes(SIZE))
    for chunk in range(0, SIZE, 64):
        if rng.random() < 0.25:
            data[chunk : chunk + 64] = b"\xff" * 64
    for _ in range(64):
        data[rng.randrange(SIZE)] = 0x03
    return bytes(data)


def read_or_none(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def has_message(out):
    """A line that tells the user what went wrong, beyond the operation's title."""
    for line in out.splitlines():
        line = line.strip("\r")
        if line.startswith("TAVIX : ") and not line.startswith(
            ("TAVIX :        Чтение PROM", "TAVIX :    Программирование PROM")
        ):
            return True
        if line.startswith("socket ") and ": ok" not in line:
            return True
    return False


def faults_injected(log_path):
    """The number of faults promsim says it injected, from the summary in its log."""
    text = read_or_none(log_path) or b""
    m = re.search(rb"injected:([^;]*);", text)
    return sum(int(n) for n in re.findall(rb"\d+", m.group(1))) if m else 0


def wait_for(path, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if os.path.exists(path):
            return True
        time.sleep(0.01)
    return False


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def one_run(bindir, cls, kind, seed, limit):
    """(outcome, faults injected, seconds, detail) of one run."""
    started = time.monotonic()
    outcome, faults, detail = run_in_folder(bindir, cls, kind, seed, limit)
    return outcome, faults, time.monotonic() - started, detail


def run_in_folder(bindir, cls, kind, seed, limit):
    read_opts, program_opts, sockets, never = CLASSES[cls]
    work = tempfile.mkdtemp(prefix=f"tavix_soak_{cls}_{kind}_{seed}_")
    try:
        truth = chip_bytes(seed, kind)
        sim = [os.path.join(bindir, "promsim"), "--type", CHIP, "--seed", str(seed)]
        sim += ["--link", os.path.join(work, "programmer"), "--save-dir", work]
        sim += ["--log", os.path.join(work, "promsim.log")]
        if kind == "read":
            with open(os.path.join(work, "chip.bin"), "wb") as f:
                f.write(truth)
            sim += ["--socket", "0=file:chip.bin"] + read_opts
            args = ["-r", f"-s:{CHIP}", "out.bin"]
        else:
            with open(os.path.join(work, "image.bin"), "wb") as f:
                f.write(truth)
            for k in sockets:
                sim += ["--socket", f"{k}=blank"]
            for k in never:
                sim += ["--never-take", str(k)]
            sim += program_opts
            args = [f"-s:{CHIP}", "image.bin"]
        with open(os.path.join(work, "mivex.cfg"), "w") as f:
            f.write("com1=" + os.path.join(work, "programmer") + "\n")
        env = dict(os.environ, ASAN_OPTIONS="exitcode=86", UBSAN_OPTIONS="exitcode=86")
        simproc = subprocess.Popen(sim, cwd=work, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, env=env)
        try:
            if not wait_for(os.path.join(work, "programmer"), 10):
                return "crash", 0, "promsim did not start"
            tavix = subprocess.Popen([os.path.join(bindir, "tavix")] + args, cwd=work,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, env=env)
            try:
                raw, _ = tavix.communicate(timeout=limit)
            except subprocess.TimeoutExpired:
                tavix.kill()
                tavix.communicate()
                stop(simproc)
                return "hang", faults_injected(os.path.join(work, "promsim.log")), ""
        finally:
            stop(simproc)
        faults = faults_injected(os.path.join(work, "promsim.log"))
        out = raw.decode("utf-8", "replace")
        rc = tavix.returncode
        if rc not in (0, 1) or "Sanitizer" in out or "runtime error:" in out:
            return "crash", faults, f"status {rc}: {out[-300:]}"
        if kind == "read":
            right = read_or_none(os.path.join(work, "out.bin")) == truth
        else:
            right = all(read_or_none(os.path.join(work, f"socket{k}.bin")) == truth
                        for k in sockets)
        if rc == 0:
            return ("recovered" if right else "undetected"), faults, out[-300:]
        if has_message(out):
            return "clear error", faults, out[-300:]
        return "status 1, no message", faults, out[-300:]
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--bin", required=True, help="folder holding tavix and promsim")
    p.add_argument("--runs", type=int, default=100, help="seeds per class (default 100)")
    p.add_argument("--first-seed", type=int, default=1)
    p.add_argument("--jobs", type=int, default=8, help="runs at once (default 8; most of a run is waiting)")
    p.add_argument("--classes", default=",".join(CLASSES), help="comma-separated classes")
    p.add_argument("--limit", type=float, default=600,
                   help="seconds before a run counts as hung (default 600; the longest "
                        "reply time-out of the protocol is 158 s)")
    p.add_argument("--allow-undetected", default="",
                   help="classes whose undetected runs are shown but do not fail the campaign")
    p.add_argument("--verbose", action="store_true", help="a line for every run as it ends")
    a = p.parse_args()
    a.bin = os.path.abspath(a.bin)
    classes = [c for c in a.classes.split(",") if c]
    for c in classes:
        if c not in CLASSES:
            p.error(f"unknown class {c}; known: {', '.join(CLASSES)}")
    allowed = {c for c in a.allow_undetected.split(",") if c}

    jobs = [(c, k, s) for c in classes for k in ("read", "program")
            for s in range(a.first_seed, a.first_seed + a.runs)]
    table = {(c, k): dict.fromkeys(["runs", "faults"] + OUTCOMES + EXTRA + ["slowest s"], 0)
             for c in classes for k in ("read", "program")}
    bad = []
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=a.jobs) as pool:
        futures = {pool.submit(one_run, a.bin, c, k, s, a.limit): (c, k, s)
                   for c, k, s in jobs}
        for f in concurrent.futures.as_completed(futures):
            c, k, s = futures[f]
            outcome, faults, seconds, detail = f.result()
            row = table[(c, k)]
            row["runs"] += 1
            row["faults"] += faults
            row[outcome] += 1
            row["slowest s"] = max(row["slowest s"], round(seconds))
            if a.verbose:
                print(f"{c} {k} seed {s}: {outcome}, {faults} faults, {seconds:.1f} s", flush=True)
            if outcome in ("undetected", "hang", "crash"):
                bad.append((c, k, s, outcome, detail))

    cols = ["runs", "faults"] + OUTCOMES + EXTRA + ["slowest s"]
    width = {h: max(len(h), 5) + 2 for h in cols}
    head = f"{'class':<18} {'op':<8}" + "".join(f"{h:>{width[h]}}" for h in cols)
    print(head)
    print("-" * len(head))
    for (c, k), row in table.items():
        print(f"{c:<18} {k:<8}" + "".join(f"{row[h]:>{width[h]}}" for h in cols))
    print(f"{len(jobs)} runs in {time.monotonic() - started:.0f} s")
    failed = False
    for c, k, s, outcome, detail in sorted(bad):
        known = outcome == "undetected" and c in allowed
        failed = failed or not known
        tail = detail.strip().splitlines()[-1:] if detail.strip() else [""]
        print(f"{'known ' if known else ''}{outcome}: {c} {k} seed {s}: {tail[0][:120]}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
