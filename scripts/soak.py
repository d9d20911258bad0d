#!/usr/bin/env python3
"""Fault campaign: seeded batch runs of tavix against promsim over a pseudo-terminal.

For every fault class, each seed runs a 64 KiB read and a 64 KiB program of a 27512 in batch
mode, once as it is and once with the defence against what the line's checksum cannot see (a
second look at the chip: --reads 2 with -r, --verify with the program), then compares the
output file or every socket the simulator saved with the truth. The faults come from promsim
itself, or from scripts/fault_relay.py between the two (swapped 0x00/0xFF bytes, garbage,
duplicates, stalls, dropouts, device restarts). A run counts as recovered (status 0, data
right), clear error (status 1 with a message), undetected (status 0, data wrong), hang (no end
within the limit) or crash (any other end). The campaign fails on hang, crash, on undetected
with the defence, and on undetected without it in a class of promsim's; without the defence the
relay's classes reach what the 8-bit checksum is blind to, so their undetected runs are the
measured blind spot, shown but not a failure.
"""
import argparse
import concurrent.futures
import os
import random
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from typing import NamedTuple

CHIP = "27512"
SIZE = 65536

RELAY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fault_relay.py")


class FaultClass(NamedTuple):
    read: list  # fault options for the read
    program: list  # for the program
    sockets: list = [0, 1]  # sockets holding a chip
    never: list = []  # sockets that never take data
    relay: bool = False  # the options are the relay's; promsim runs without faults


# Rates give one to three faults in a typical run.
CLASSES = {
    "silence": FaultClass(["--fault", "silence=0.008"], ["--fault", "silence=0.002"]),
    "drop": FaultClass(["--fault", "drop=0.00003"], ["--fault", "drop=0.0004"]),
    "corrupt": FaultClass(["--fault", "corrupt=0.00003"], ["--fault", "corrupt=0.0004"]),
    "stale": FaultClass(["--fault", "stale=0.008"], ["--fault", "stale=0.002"]),
    "checksum": FaultClass(["--fault", "checksum=0.008"], ["--fault", "checksum=0.002"]),
    "slow": FaultClass(["--fault", "slow=0.008"], ["--fault", "slow=0.002"]),
    "cut": FaultClass(["--fault", "cut=0.008"], ["--fault", "cut=0.002"]),
    "host-drop": FaultClass(["--fault", "host-drop=0.0015"], ["--fault", "host-drop=0.00003"]),
    "host-corrupt": FaultClass(
        ["--fault", "host-corrupt=0.0015"], ["--fault", "host-corrupt=0.00003"]
    ),
    "never-take-copy": FaultClass([], [], [0, 1, 2], [2]),
    "never-take-two": FaultClass([], [], [0, 1, 2], [1, 2]),
    "never-take-master": FaultClass([], [], [0, 1], [0]),
    # The relay's, both ways per byte (restart per byte from the host). A read carries 64 KiB
    # from the device, a program 64 KiB to it; a swap can only hit a 0x00 or 0xFF byte.
    "swap": FaultClass(["--fault", "swap=0.0001"], ["--fault", "swap=0.0008"], relay=True),
    "garbage": FaultClass(["--fault", "garbage=0.00003"], ["--fault", "garbage=0.00003"],
                          relay=True),
    "duplicate": FaultClass(["--fault", "duplicate=0.00003"], ["--fault", "duplicate=0.00003"],
                            relay=True),
    "delay": FaultClass(["--fault", "delay=0.00003"], ["--fault", "delay=0.00003"], relay=True),
    "dropout": FaultClass(["--fault", "dropout=0.00002"], ["--fault", "dropout=0.00002"],
                          relay=True),
    "restart": FaultClass(["--fault", "restart=0.0006"], ["--fault", "restart=0.000015"],
                          relay=True),
}

# Fault-free runs, each way to the device, that give the clean time of every operation and
# defence: a faulty run's time is shown as its excess over the median of these.
CLEAN = {False: "clean", True: "clean relay"}
BASELINES = {"clean": FaultClass([], []), "clean relay": FaultClass([], [], relay=True)}

GROUPS = {
    "simulator": [c for c, fc in CLASSES.items() if not fc.relay],
    "relay": [c for c, fc in CLASSES.items() if fc.relay],
}

# The second look at the chip, per operation, that finds what the line let through.
DEFENCES = {"read": "then -c", "program": "--verify"}
NO_DEFENCE = "none"

OUTCOMES = ["recovered", "clear error", "undetected", "hang", "crash"]
# Status 1 without a word; and a run the campaign itself could not carry out (the relay or
# promsim failed), which fails the campaign.
EXTRA = ["status 1, no message", "harness error"]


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
    """The number of faults promsim or the relay says it injected, from the summary in its log."""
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


def run_tavix(bindir, work, args, env, limit):
    """(status, output) of one batch run; status None when it did not end within the limit."""
    tavix = subprocess.Popen([os.path.join(bindir, "tavix")] + args, cwd=work,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, env=env)
    try:
        raw, _ = tavix.communicate(timeout=limit)
    except subprocess.TimeoutExpired:
        tavix.kill()
        tavix.communicate()
        return None, ""
    return tavix.returncode, raw.decode("utf-8", "replace")


def crashed(rc, out):
    return rc not in (0, 1) or "Sanitizer" in out or "runtime error:" in out


def one_run(bindir, cls, kind, seed, limit, defence):
    """(outcome, faults injected, seconds, detail) of one run."""
    started = time.monotonic()
    outcome, faults, detail = run_in_folder(bindir, cls, kind, seed, limit, defence)
    return outcome, faults, time.monotonic() - started, detail


def run_in_folder(bindir, cls, kind, seed, limit, defence):
    fc = CLASSES.get(cls) or BASELINES[cls]
    work = tempfile.mkdtemp(prefix=f"tavix_soak_{cls.replace(' ', '_')}_{kind}_{seed}_")
    try:
        truth = chip_bytes(seed, kind)
        link = os.path.join(work, "programmer")
        sim = [os.path.join(bindir, "promsim"), "--type", CHIP, "--seed", str(seed)]
        sim += ["--save-dir", work, "--log", os.path.join(work, "promsim.log")]
        opts = fc.read if kind == "read" else fc.program
        if kind == "read":
            with open(os.path.join(work, "chip.bin"), "wb") as f:
                f.write(truth)
            sim += ["--socket", "0=file:chip.bin"]
            args = ["-r", f"-s:{CHIP}", "out.bin"]
        else:
            with open(os.path.join(work, "image.bin"), "wb") as f:
                f.write(truth)
            for k in fc.sockets:
                sim += ["--socket", f"{k}=blank"]
            for k in fc.never:
                sim += ["--never-take", str(k)]
            args = [f"-s:{CHIP}", "image.bin"]
            if defence == "--verify":
                args = ["--verify"] + args
        if defence == "--reads 2":
            args = ["--reads", "2"] + args
        if fc.relay:
            log = os.path.join(work, "relay.log")
            device = [sys.executable, RELAY, "--link", link, "--seed", str(seed), "--log", log]
            device += opts + ["--"] + sim
        else:
            log = os.path.join(work, "promsim.log")
            device = sim + ["--link", link] + opts
        with open(os.path.join(work, "mivex.cfg"), "w") as f:
            f.write("com1=" + link + "\n")
        env = dict(os.environ, ASAN_OPTIONS="exitcode=86", UBSAN_OPTIONS="exitcode=86")
        devproc = subprocess.Popen(device, cwd=work, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, env=env)
        try:
            if not wait_for(link, 10):
                return "harness error", 0, "the device did not start"
            rc, out = run_tavix(bindir, work, args, env, limit)
            if rc is not None and rc == 0 and not crashed(rc, out) and defence == "then -c":
                rc, more = run_tavix(bindir, work, ["-c", f"-s:{CHIP}", "out.bin"], env, limit)
                out += more
        finally:
            stop(devproc)
        faults = faults_injected(log)
        if devproc.returncode != 0:
            text = (read_or_none(log) or b"").decode("utf-8", "replace")
            return "harness error", faults, f"device status {devproc.returncode}: {text[-300:]}"
        if rc is None:
            return "hang", faults, ""
        if crashed(rc, out):
            return "crash", faults, f"status {rc}: {out[-300:]}"
        if kind == "read":
            right = read_or_none(os.path.join(work, "out.bin")) == truth
        else:
            right = all(read_or_none(os.path.join(work, f"socket{k}.bin")) == truth
                        for k in fc.sockets)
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
    p.add_argument("--runs", type=int, default=100,
                   help="seeds per class, each run without and with the defence (default 100)")
    p.add_argument("--first-seed", type=int, default=1)
    p.add_argument("--jobs", type=int, default=8, help="runs at once (default 8; most of a run is waiting)")
    p.add_argument("--classes", default=",".join(CLASSES),
                   help="comma-separated classes, or the groups simulator and relay")
    p.add_argument("--defence", choices=["both", "off", "on"], default="both",
                   help="runs without the defence, with it, or both (default)")
    p.add_argument("--read-defence", choices=["compare", "reads"], default="reads",
                   help="for a read: reading twice with --reads 2 (default), or -c on the "
                        "file after it")
    p.add_argument("--ops", default="read,program",
                   help="comma-separated operations to run, read and program (default both)")
    p.add_argument("--limit", type=float, default=600,
                   help="seconds before a run counts as hung (default 600; the longest "
                        "reply time-out of the protocol is 158 s)")
    p.add_argument("--allow-undetected", default="",
                   help="classes whose undetected runs are shown but do not fail the campaign")
    p.add_argument("--clean-runs", type=int, default=5,
                   help="fault-free runs per operation and defence, for the clean time that "
                        "each class's slowest run is set against (default 5)")
    p.add_argument("--verbose", action="store_true", help="a line for every run as it ends")
    a = p.parse_args()
    a.bin = os.path.abspath(a.bin)
    classes = []
    for c in a.classes.split(","):
        for name in GROUPS.get(c, [c] if c else []):
            if name not in CLASSES:
                p.error(f"unknown class {name}; known: {', '.join(CLASSES)}")
            if name not in classes:
                classes.append(name)
    allowed = {c for c in a.allow_undetected.split(",") if c}
    defences = dict(DEFENCES)
    if a.read_defence == "reads":
        usage = subprocess.run([os.path.join(a.bin, "tavix"), "--help"], capture_output=True,
                               text=True, errors="replace").stdout
        if "--reads" not in usage:
            p.error("this tavix has no --reads")
        defences["read"] = "--reads 2"

    ops = tuple(o for o in ("read", "program") if o in a.ops.split(","))
    if not ops:
        p.error("--ops names neither read nor program")
    modes = {"both": (False, True), "off": (False,), "on": (True,)}[a.defence]
    keys = [(c, k, defences[k] if on else NO_DEFENCE) for c in classes for k in ops
            for on in modes]
    jobs = [key + (s,) for key in keys for s in range(a.first_seed, a.first_seed + a.runs)]
    clean_keys = list(dict.fromkeys((CLEAN[CLASSES[c].relay], k, d) for c, k, d in keys))
    jobs = [key + (s,) for key in clean_keys
            for s in range(a.first_seed, a.first_seed + a.clean_runs)] + jobs
    cols = ["runs", "faults"] + OUTCOMES + EXTRA + ["slowest s", "over clean s"]
    table = {key: dict.fromkeys(cols, 0) for key in clean_keys + keys}
    times = {key: [] for key in table}
    bad = []
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=a.jobs) as pool:
        futures = {pool.submit(one_run, a.bin, c, k, s, a.limit, d): (c, k, d, s)
                   for c, k, d, s in jobs}
        for f in concurrent.futures.as_completed(futures):
            c, k, d, s = futures[f]
            outcome, faults, seconds, detail = f.result()
            row = table[(c, k, d)]
            row["runs"] += 1
            row["faults"] += faults
            row[outcome] += 1
            times[(c, k, d)].append(seconds)
            if a.verbose:
                print(f"{c} {k} {d} seed {s}: {outcome}, {faults} faults, {seconds:.1f} s",
                      flush=True)
            if outcome in ("undetected", "hang", "crash", "harness error") or (
                    c in BASELINES and outcome != "recovered"):
                bad.append((c, k, d, s, outcome, detail))

    for (c, k, d), row in table.items():
        took = times[(c, k, d)]
        clean = times.get((CLEAN[(CLASSES.get(c) or BASELINES[c]).relay], k, d))
        row["slowest s"] = f"{max(took):.1f}" if took else "-"
        row["over clean s"] = (f"{max(took) - statistics.median(clean):.1f}" if took and clean
                               else "-")
    width = {h: max(len(h), 5) + 2 for h in cols}
    head = f"{'class':<18} {'op':<8} {'defence':<10}" + "".join(f"{h:>{width[h]}}" for h in cols)
    print(head)
    print("-" * len(head))
    for (c, k, d), row in table.items():
        print(f"{c:<18} {k:<8} {d:<10}" + "".join(f"{row[h]:>{width[h]}}" for h in cols))
    print(f"{len(jobs)} runs in {time.monotonic() - started:.0f} s")
    failed = False
    for c, k, d, s, outcome, detail in sorted(bad):
        known = (outcome == "undetected" and d == NO_DEFENCE and c in CLASSES
                 and (CLASSES[c].relay or c in allowed))
        failed = failed or not known
        tail = detail.strip().splitlines()[-1:] if detail.strip() else [""]
        print(f"{'known ' if known else ''}{outcome}: {c} {k} {d} seed {s}: {tail[0][:120]}")
    blind = [(c, k, row) for (c, k, d), row in table.items()
             if d == NO_DEFENCE and c in CLASSES and CLASSES[c].relay and row["runs"]]
    if blind:
        print("undetected without a defence (what the line's checksum let through): " +
              ", ".join(f"{c} {k} {row['undetected']}/{row['runs']}" for c, k, row in blind))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
