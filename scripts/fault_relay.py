#!/usr/bin/env python3
"""A faulty serial line between tavix and promsim, with seeded faults and device restarts.

The relay starts the promsim command given after "--", opens a pseudo-terminal of its own for
the host, places a link to it at --link and prints its path, and carries the bytes between the
two, injecting faults as it goes:

  swap       a 0x00 byte arrives as 0xFF and the other way round (per 0x00 or 0xFF byte)
  garbage    1 to 8 random bytes appear after a byte (per byte)
  duplicate  a byte arrives twice (per byte)
  delay      the line stalls: this byte and the ones after it arrive up to --delay-ms later
             (per byte)
  dropout    the line goes dead for up to --dropout-ms: what is on the way and what is sent
             meanwhile, both ways, is lost (per byte)
  restart    the device goes off for up to --off-ms and comes back with the same chips: promsim
             is ended (it saves the sockets) and started again from the saved contents (per
             byte from the host; needs --save-dir in the promsim command)

A rate applies to both directions, or with "host:" or "device:" before the kind only to the
bytes from that side (restart goes by the host's bytes alone). Each direction draws from a
generator of its own, seeded from --seed, so the faults one way do not depend on the traffic
the other way.
The host's line settings are copied to promsim's terminal, so promsim answers whatever speed
the host chose. SIGTERM or SIGINT ends promsim (which saves its sockets) and then the relay,
which logs what it injected: "injected: swap 2 garbage 0 ...;". The status is 1 when promsim
ended or failed to come back on its own.
"""
import argparse
import ctypes
import errno
import fcntl
import os
import random
import select
import signal
import subprocess
import sys
import termios
import time
import tty
from collections import deque

KINDS = ["swap", "garbage", "duplicate", "delay", "dropout", "restart"]
TIOCGEXCL = 0x80045440  # _IOR('T', 0x40, int); the termios module lacks it
PR_SET_PDEATHSIG = 1
SOCKETS = 6


class Log:
    def __init__(self, path):
        self.f = open(path, "w", buffering=1) if path else sys.stderr

    def line(self, text):
        self.f.write(f"relay: {text}\n")
        self.f.flush()


class Direction:
    """Bytes on their way one way, each with the time it is due at the far end."""

    def __init__(self, name, seed, rates):
        self.name = name
        self.rates = rates
        self.rng = random.Random(f"{seed}:{name}")
        self.queue = deque()
        self.free_at = 0.0  # a stall holds every later byte behind it
        self.bytes = 0

    def chance(self, rate):
        return rate > 0 and self.rng.random() < rate


def option_value(args, name):
    """The value of `name VALUE` or `name=VALUE` in an argument list, or None."""
    for i, a in enumerate(args):
        if a == name and i + 1 < len(args):
            return args[i + 1]
        if a.startswith(name + "="):
            return a[len(name) + 1 :]
    return None


def installed_sockets(args):
    """Sockets the promsim command fills (a socket named "empty" holds none)."""
    named = {}
    i = 0
    while i < len(args):
        a = args[i]
        value = None
        if a == "--socket" and i + 1 < len(args):
            value = args[i + 1]
            i += 1
        elif a.startswith("--socket="):
            value = a[len("--socket=") :]
        if value is not None and "=" in value:
            k, holds = value.split("=", 1)
            named[int(k)] = holds != "empty"
        i += 1
    if not named:
        return [0]  # promsim's default: a blank chip in the master
    return sorted(k for k, filled in named.items() if filled)


def without_sockets(args):
    out = []
    skip = False
    for a in args:
        if skip:
            skip = False
            continue
        if a == "--socket":
            skip = True
            continue
        if a.startswith("--socket="):
            continue
        out.append(a)
    return out


def die_with_parent():
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


class Relay:
    def __init__(self, a, log):
        self.a = a
        self.log = log
        rates = {side: dict.fromkeys(KINDS, 0.0) for side in ("host", "device")}
        for sides, kind, rate in a.fault:
            for side in sides:
                rates[side][kind] = rate
        self.up = Direction("host", a.seed, rates["host"])  # host to device
        self.down = Direction("device", a.seed, rates["device"])
        self.misc = random.Random(f"{a.seed}:times")
        self.injected = dict.fromkeys(KINDS, 0)
        self.dead_until = 0.0
        self.stop = False
        self.failed = False
        self.proc = None
        self.dev = None
        self.restarts = 0
        self.mirrored = None
        self.command = a.promsim
        self.save_dir = option_value(self.command, "--save-dir")
        self.sockets = installed_sockets(self.command)
        self.log_path = option_value(self.command, "--log")
        if self.up.rates["restart"] > 0 and not self.save_dir:
            raise SystemExit("fault_relay: restart needs --save-dir in the promsim command")

    # The device side.

    def start_device(self, command):
        self.proc = subprocess.Popen(command, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                     preexec_fn=die_with_parent)
        ready, _, _ = select.select([self.proc.stdout], [], [], 10)
        path = self.proc.stdout.readline().decode().strip() if ready else ""
        if not path:
            self.log.line("promsim did not start")
            self.failed = True
            return False
        self.dev = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        self.mirrored = None
        self.mirror_line()
        return True

    def end_device(self):
        if self.dev is not None:
            os.close(self.dev)
            self.dev = None
        if self.proc is None:
            return
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
        self.proc = None

    def restart(self):
        off = self.misc.uniform(0, self.a.off_ms / 1000)
        self.restarts += 1
        self.log.line(f"restart {self.restarts}: the device is off for {off * 1000:.0f} ms")
        self.end_device()
        if self.log_path and os.path.exists(self.log_path):
            os.replace(self.log_path, f"{self.log_path}.{self.restarts}")
        time.sleep(off)
        command = without_sockets(self.command)
        for k in self.sockets:
            saved = os.path.join(self.save_dir, f"socket{k}.bin")
            if not os.path.exists(saved):
                self.log.line(f"restart {self.restarts}: promsim saved no {saved}")
                self.failed = True
                return
            command += ["--socket", f"{k}=file:{saved}"]
        if self.start_device(command):
            # What the host sent while the device was off never arrived.
            self.drain_host()

    def mirror_line(self):
        """promsim answers only at the host's settings, which it reads from its own terminal."""
        if self.dev is None:
            return
        try:
            host = termios.tcgetattr(self.slave)
        except termios.error:
            return
        want = (host[2], host[4], host[5])
        if want == self.mirrored:
            return
        dev = termios.tcgetattr(self.dev)
        dev[2] = host[2] | termios.CLOCAL | termios.CREAD
        dev[4], dev[5] = host[4], host[5]
        termios.tcsetattr(self.dev, termios.TCSANOW, dev)
        self.mirrored = want

    # The host side.

    def open_host(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)  # before the host can open it and see its own bytes echoed
        os.set_blocking(self.master, False)
        path = os.ttyname(self.slave)
        tmp = self.a.link + ".relay-new"
        if os.path.lexists(tmp):
            os.unlink(tmp)
        os.symlink(path, tmp)
        os.replace(tmp, self.a.link)
        self.path = path

    def release_abandoned_exclusive(self):
        """A host that ended without undoing its exclusive mode would lock the next one out."""
        buf = bytearray(4)
        try:
            fcntl.ioctl(self.slave, TIOCGEXCL, buf)
        except OSError:
            return
        if int.from_bytes(buf, sys.byteorder) == 0:
            return
        try:
            fcntl.flock(self.slave, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            return  # still in use
        fcntl.ioctl(self.slave, termios.TIOCNXCL)
        fcntl.flock(self.slave, fcntl.LOCK_UN)

    def drain_host(self):
        while True:
            try:
                if not os.read(self.master, 4096):
                    return
            except BlockingIOError:
                return

    # Faults.

    def note(self, kind, d, what=""):
        self.injected[kind] += 1
        self.log.line(f"{kind} on byte {d.bytes} from the {d.name}{what}")

    def take(self, d, data, now):
        """Puts bytes that arrived from one side on their way to the other, with faults."""
        r = d.rates
        for b in data:
            d.bytes += 1
            if now < self.dead_until:
                continue
            if d.chance(r["dropout"]):
                span = d.rng.uniform(0.01, self.a.dropout_ms / 1000)
                self.dead_until = now + span
                self.up.queue.clear()
                self.down.queue.clear()
                self.note("dropout", d, f": {span * 1000:.0f} ms")
                continue
            if d.chance(r["restart"]):
                self.note("restart", d)
                self.up.queue.clear()
                self.down.queue.clear()
                return True
            if b in (0x00, 0xFF) and d.chance(r["swap"]):
                self.note("swap", d, f": 0x{b:02X} -> 0x{b ^ 0xFF:02X}")
                b ^= 0xFF
            if d.chance(r["delay"]):
                pause = d.rng.uniform(0.005, self.a.delay_ms / 1000)
                d.free_at = max(d.free_at, now) + pause
                self.note("delay", d, f": {pause * 1000:.0f} ms")
            due = max(now, d.free_at)
            d.queue.append((due, b))
            if d.chance(r["duplicate"]):
                d.queue.append((due, b))
                self.note("duplicate", d, f": 0x{b:02X}")
            if d.chance(r["garbage"]):
                junk = d.rng.randbytes(d.rng.randint(1, 8))
                d.queue.extend((due, g) for g in junk)
                self.note("garbage", d, ": " + junk.hex(" "))
        return False

    def deliver(self, d, fd, now):
        if fd is None:
            d.queue.clear()
            return
        out = bytearray()
        for due, b in d.queue:
            if due > now:
                break
            out.append(b)
        if not out:
            return
        try:
            n = os.write(fd, out)
        except (BlockingIOError, InterruptedError):
            n = 0
        for _ in range(n):
            d.queue.popleft()

    def read(self, fd):
        try:
            return os.read(fd, 4096)
        except (BlockingIOError, InterruptedError):
            return b""
        except OSError as e:
            if e.errno == errno.EIO:
                return None
            raise

    # The loop.

    def run(self):
        self.open_host()
        if not self.start_device(self.command):
            return 1
        print(self.path, flush=True)
        self.log.line(f"serving {self.path} as {self.a.link} for {' '.join(self.command)}")
        while not self.stop and not self.failed:
            now = time.monotonic()
            self.mirror_line()
            self.release_abandoned_exclusive()
            self.deliver(self.up, self.dev, now)
            self.deliver(self.down, self.master, now)
            wait = 0.05
            for d in (self.up, self.down):
                if d.queue:
                    wait = min(wait, max(0.0, d.queue[0][0] - now))
            fds = [(self.master, select.POLLIN | (select.POLLOUT if self.down.queue else 0))]
            if self.dev is not None:
                fds.append((self.dev, select.POLLIN | (select.POLLOUT if self.up.queue else 0)))
            p = select.poll()
            for fd, ev in fds:
                p.register(fd, ev)
            ready = dict(p.poll(wait * 1000))
            now = time.monotonic()
            if ready.get(self.master, 0) & select.POLLIN:
                data = self.read(self.master)
                if data and self.dev is not None:
                    self.mirror_line()
                    if self.take(self.up, data, now):
                        self.restart()
            if self.dev is not None and ready.get(self.dev, 0) & (select.POLLIN | select.POLLHUP):
                data = self.read(self.dev)
                if data is None or (data == b"" and ready[self.dev] & select.POLLHUP):
                    self.log.line("promsim's terminal hung up")
                    self.failed = True
                elif data:
                    self.take(self.down, data, now)
            if self.proc is not None and self.proc.poll() is not None:
                self.log.line(f"promsim ended by itself (status {self.proc.returncode})")
                self.failed = True
        self.end_device()
        if os.path.islink(self.a.link) and os.readlink(self.a.link) == self.path:
            os.unlink(self.a.link)
        self.log.line(
            f"bytes from the host {self.up.bytes}, from the device {self.down.bytes}; injected: "
            + " ".join(f"{k} {self.injected[k]}" for k in KINDS)
            + f"; restarts {self.restarts}"
        )
        return 1 if self.failed else 0


def fault(text):
    kind, sep, rate = text.partition("=")
    sides = ("host", "device")
    side, colon, rest = kind.partition(":")
    if colon and side in sides:
        kind, sides = rest, (side,)
    try:
        value = float(rate)
    except ValueError:
        value = -1
    if kind not in KINDS or not sep or not 0 <= value <= 1:
        raise argparse.ArgumentTypeError(f"[host:|device:]KIND=RATE with KIND one of "
                                         f"{', '.join(KINDS)} and RATE from 0 to 1")
    if kind == "restart":
        if sides == ("device",):
            raise argparse.ArgumentTypeError("restart goes by the bytes from the host")
        sides = ("host",)
    return sides, kind, value


def main():
    p = argparse.ArgumentParser(
        description=__doc__,
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="Example: fault_relay.py --link /tmp/prog --fault swap=0.0001 -- "
        "promsim --type 27512 --socket 0=chip.bin --save-dir /tmp/chips",
        usage="%(prog)s --link PATH [options] -- PROMSIM [promsim options]",
    )
    p.add_argument("--link", required=True, help="where to place the link to the host's terminal")
    p.add_argument("--seed", type=int, default=1, help="seed of the faults (default 1)")
    p.add_argument("--fault", type=fault, action="append", default=[],
                   metavar="[host:|device:]KIND=RATE",
                   help="inject KIND with probability RATE (0 to 1); repeatable")
    p.add_argument("--delay-ms", type=float, default=400, help="longest stall (default 400)")
    p.add_argument("--dropout-ms", type=float, default=800, help="longest dropout (default 800)")
    p.add_argument("--off-ms", type=float, default=1000,
                   help="longest time the device is off in a restart (default 1000)")
    p.add_argument("--log", help="write the log to this file instead of standard error")
    split = sys.argv.index("--") if "--" in sys.argv else len(sys.argv)
    a = p.parse_args(sys.argv[1:split])  # --help ends here
    a.promsim = sys.argv[split + 1 :]
    if not a.promsim:
        p.error("the promsim command follows --")
    relay = Relay(a, Log(a.log))

    def ask_stop(_sig, _frame):
        relay.stop = True

    signal.signal(signal.SIGTERM, ask_stop)
    signal.signal(signal.SIGINT, ask_stop)
    return relay.run()


if __name__ == "__main__":
    sys.exit(main())
