#!/usr/bin/env python3
"""The driver of scripts/soak: the fault schedule, the player's input and the final table.

Runs while the client plays in its game window. Faults go to tools/node-sim and tools/service-sim through
their control FIFOs; the node's record (JSON lines, stamped on the steady clock, which is
time.monotonic here) tells what arrived and when the stream came back.
"""
import argparse
import json
import os
import random
import re
import signal
import statistics
import subprocess
import sys
import time

POLLED_PATHS = [
    "bz6w_nq_cn/wallet/wallet/get",
    "bz6w_nq_cn/gamer/api/listNotifications",
    "nimbra/dataUpload",
]
SERVICE_FAULTS = [
    ("status 503", {"status": 503}),
    ("delay 5 s", {"delay_ms": 5000}),
    ("malformed body", {"body": '{"retcode": 0, "data": [not json'}),
]
CORE_LIBRARIES = ("libcorvell.so", "liblumora.so", "liborvane.so", "libwirefly.so", "librivulet.so",
                  "libcommon.so", "libprismet.so", "libplatform_display.so", "libplatform_gpu.so",
                  "libplatform_audio.so")
KEYS = "abcdefghijklmnopqrstuvwxyz"
HELD_KEY = "shift"  # held across a drop; a modifier, which the X server does not repeat
RECOVERY_BOUND_S = 60.0
NODE_START_TRIES = 5
WARM_UP_S = 15.0
CANCEL_OFFSET = (-104, 48)  # from the game window's middle, at 1280 x 720
TOAST_BAND_BOTTOM = 200  # the in-game toasts' lowest edge and a margin, at 1280 x 720


def now_us():
    return int(time.monotonic() * 1e6)


class Records:
    """The node's record file, read on as it grows; lines cut by a killed node are skipped."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.pending = b""
        self.items = []

    def update(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self.offset)
                data = f.read()
        except FileNotFoundError:
            return self.items
        self.offset += len(data)
        lines = (self.pending + data).split(b"\n")
        self.pending = lines.pop()
        for line in lines:
            try:
                self.items.append(json.loads(line))
            except ValueError:
                pass
        return self.items

    def after(self, t_us, kind, predicate=lambda r: True):
        for record in self.update():
            if record.get("t_us", 0) > t_us and record.get("kind") == kind and predicate(record):
                return record
        return None


def write_line(path, obj):
    """One line into a control FIFO; waits (bounded) while its reader is not there."""
    line = (json.dumps(obj) + "\n").encode()
    for _ in range(100):
        try:
            fd = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
        except OSError:
            time.sleep(0.05)
            continue
        try:
            os.write(fd, line)
        finally:
            os.close(fd)
        return True
    return False


def http_sockets(pid, ports):
    """Inodes of the process's TCP sockets whose far end is one of the ports."""
    found = set()
    for table in ("tcp", "tcp6"):
        try:
            with open(f"/proc/{pid}/net/{table}") as f:
                next(f)
                for line in f:
                    fields = line.split()
                    if int(fields[2].rsplit(":", 1)[1], 16) in ports:
                        found.add(fields[9])
        except (FileNotFoundError, ProcessLookupError, StopIteration):
            pass
    return found


def proc_facts(pid, http_ports=()):
    """Resident memory of the process and of the core's libraries in it (kB), threads, descriptors, and
    of those the HTTP connections to the given ports (the transfer pools keep them, closed by the far
    end or not, up to their own bound)."""
    facts = {"rss_kb": 0, "core_kb": 0, "threads": 0, "fds": 0, "http": 0}
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    facts["rss_kb"] = int(line.split()[1])
                elif line.startswith("Threads:"):
                    facts["threads"] = int(line.split()[1])
        fds = os.listdir(f"/proc/{pid}/fd")
        facts["fds"] = len(fds)
        if http_ports:
            inodes = http_sockets(pid, set(int(p) for p in http_ports))
            for fd in fds:
                try:
                    link = os.readlink(f"/proc/{pid}/fd/{fd}")
                except OSError:
                    continue
                if link.startswith("socket:[") and link[8:-1] in inodes:
                    facts["http"] += 1
        core = 0
        counting = False
        with open(f"/proc/{pid}/smaps") as f:
            for line in f:
                fields = line.split()
                if "-" in fields[0] and len(fields) >= 5 and ":" in fields[3]:
                    counting = len(fields) >= 6 and os.path.basename(fields[5]) in CORE_LIBRARIES
                elif counting and fields[0] == "Rss:":
                    core += int(fields[1])
        facts["core_kb"] = core
    except (FileNotFoundError, ProcessLookupError, PermissionError):
        pass
    return facts


def median_facts(pid, samples=3, http_ports=()):
    taken = []
    for i in range(samples):
        taken.append(proc_facts(pid, http_ports))
        if i + 1 < samples:
            time.sleep(1)
    return {key: int(statistics.median(s[key] for s in taken)) for key in taken[0]}


def alive(pid):
    """True while any thread of the process runs: a killed process's leader shows Z before its other
    threads are gone, and its sockets are closed only with the last of them."""
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except (FileNotFoundError, ProcessLookupError):
        return False
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/stat") as f:
                if f.read().split(") ")[-1][0] not in "ZX":
                    return True
        except (FileNotFoundError, ProcessLookupError):
            pass
    return False


def build_schedule(rng, duration):
    """(time, kind, detail) of every fault, in time order; disruptive faults kept apart."""
    drops, corrupts, stalls = [], [], []
    t = rng.uniform(8, 12)
    while t < duration:
        drops.append(t)
        t += rng.uniform(60, 110)
    t = rng.uniform(40, 50)
    while t < duration:
        stalls.append((t, rng.uniform(3, 10)))
        t += rng.uniform(120, 300)
    t = rng.uniform(3, 5)
    while t < duration:
        corrupts.append(t)
        t += rng.uniform(5, 19)
    restart = rng.uniform(0.45, 0.6) * duration

    disruptive = sorted([(t, "drop", None) for t in drops] + [(restart, "restart", None)] +
                        [(t, "stall", d) for t, d in stalls])
    placed = []
    free_at = 0.0
    quiet_end = duration - 6  # the last seconds are left for the last recovery
    for t, kind, detail in disruptive:
        t = max(t, free_at)
        if t > quiet_end and kind != "restart":
            continue
        placed.append((t, kind, detail))
        free_at = t + (detail if kind == "stall" else 0) + 8
    # Corrupt frames outside the disruptive windows (shifted past them), a second apart at least.
    busy = [(t - 2, t + (d if k == "stall" else 0) + 6) for t, k, d in placed]
    shifted = []
    for t in corrupts:
        for start, end in busy:
            if start <= t < end:
                t = end
        if shifted and t < shifted[-1] + 1:
            t = shifted[-1] + 1
        if t < duration - 2 and not any(start <= t < end for start, end in busy):
            shifted.append(t)
    events = placed + [(t, "corrupt", None) for t in shifted]
    # Service faults: one window of each kind on long runs, one on short ones.
    count = 3 if duration >= 150 else 1
    length = min(60.0, duration / 4)
    slot = duration / count
    first = rng.randrange(len(SERVICE_FAULTS))
    for i in range(count):
        start = i * slot + rng.uniform(0, max(0.0, slot - length - 1))
        events.append((start, "service", (SERVICE_FAULTS[(first + i) % len(SERVICE_FAULTS)], length)))
    return sorted(events, key=lambda e: e[0])


class ClientLog:
    """The client's own log, read on as it grows: the in-game message boxes it shows."""

    def __init__(self, directory):
        self.folder = os.path.join(directory, "home/.local/share/VeyraNimbra/logs")
        self.offsets = {}

    def new_boxes(self):
        found = []
        for name in sorted(os.listdir(self.folder)) if os.path.isdir(self.folder) else []:
            if not name.startswith("VeyraNimbra_"):
                continue
            path = os.path.join(self.folder, name)
            with open(path, "rb") as f:
                f.seek(self.offsets.get(path, 0))
                data = f.read()
            cut = data.rfind(b"\n") + 1
            self.offsets[path] = self.offsets.get(path, 0) + cut
            for line in data[:cut].split(b"\n"):
                if b"In-game message box:" in line:
                    found.append(line.decode(errors="replace"))
        return found


def log_time(line):
    """Epoch seconds of a client log line's stamp."""
    stamp = line[1:24]
    return time.mktime(time.strptime(stamp[:19], "%Y-%m-%d %H:%M:%S")) + float("0" + stamp[19:])


class Driver:
    def __init__(self, args):
        self.args = args
        self.dir = args.dir
        self.rng = random.Random(args.seed)
        self.records = Records(os.path.join(self.dir, "node-records.jsonl"))
        self.node_control = os.path.join(self.dir, "node-control")
        self.service_control = os.path.join(self.dir, "service-control")
        # Key messages the node should see: one down and one up per letter; Shift is sent as two keys,
        # the generic and the left one.
        self.sent = {"keys": 0, "presses": 0, "clicks": 0, "wheel": 0, "motion_dx": 0, "motion_dy": 0, "moves": 0,
                     "clipboard": 0}
        self.faults = {"drop": [], "corrupt": [], "stall": [], "restart": [], "service": []}
        self.moves = []
        self.samples = []  # resident memory once a minute (kB)
        self.sample_at = None
        self.presses = []  # (epoch seconds, "key" | "click" | "wheel")
        self.boxes = []
        self.client_log = ClientLog(self.dir)
        self.input_open = True
        self.pointer = None
        self.window_box = None
        self.clip_at = 0.0
        self.clip_serial = 0
        self.held_key_done = False
        self.base_facts = None
        self.http_ports = (args.service_port, args.node_ports[2])
        self.node_starts = 0

    # --- input at a human rate

    def xdotool(self, *words):
        return subprocess.run(["xdotool", *words], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True).returncode == 0

    def window_geometry(self):
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", self.args.window],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def start_input(self):
        x, y, w, h = self.window_geometry()
        self.window_box = (x, y, w, h)
        self.pointer = [w // 2, h // 2]
        # Into the window, once; every later move is counted from there.
        self.xdotool("windowactivate", "--sync", self.args.window)
        self.xdotool("mousemove", "--window", self.args.window, str(self.pointer[0]), str(self.pointer[1]))
        time.sleep(0.5)

    def input_step(self):
        roll = self.rng.random()
        if roll < 0.3:
            if self.xdotool("key", "--window", self.args.window, self.rng.choice(KEYS)):
                self.sent["keys"] += 1
                self.sent["presses"] += 1
                self.presses.append((time.time(), "key"))
        elif roll < 0.45:
            if self.xdotool("click", self.rng.choice(["1", "3"])):
                self.sent["clicks"] += 1
                self.presses.append((time.time(), "click"))
        elif roll < 0.6:
            if self.xdotool("click", self.rng.choice(["4", "5"])):
                self.sent["wheel"] += 1
                self.presses.append((time.time(), "wheel"))
        else:
            _, _, w, h = self.window_box
            dx = self.rng.randint(-40, 40)
            dy = self.rng.randint(-30, 30)
            # Kept well inside the window, so no move is cut at its edge, and below the band at its top
            # where the in-game toasts show (a click there is the toast's, and takes the focus).
            nx = min(max(self.pointer[0] + dx, 100), w - 100)
            ny = min(max(self.pointer[1] + dy, TOAST_BAND_BOTTOM * h // 720), h - 100)
            dx, dy = nx - self.pointer[0], ny - self.pointer[1]
            # To a position in the window: the pointer lands exactly there (a relative step would pass
            # through the server's pointer acceleration).
            if (dx or dy) and self.xdotool("mousemove", "--window", self.args.window, str(nx), str(ny)):
                self.pointer = [nx, ny]
                self.sent["motion_dx"] += dx
                self.sent["motion_dy"] += dy
                self.sent["moves"] += 1
                self.moves.append([now_us(), dx, dy, time.time(), nx, ny])
        if time.monotonic() >= self.clip_at:
            self.clip_serial += 1
            text = f"soak clipboard {self.clip_serial}"
            # xclip forks and serves the selection until the next owner takes it.
            if subprocess.run(["xclip", "-selection", "clipboard"], input=text.encode(), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=10).returncode == 0:
                self.sent["clipboard"] += 1
            self.clip_at = time.monotonic() + self.rng.uniform(20, 40)

    def focus_elsewhere(self):
        """True when the keyboard focus left the game window: an in-game box took it."""
        out = subprocess.run(["xdotool", "getwindowfocus"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             text=True).stdout.strip()
        return out.isdigit() and int(out) != int(self.args.window, 0)

    def play_until(self, deadline):
        while time.monotonic() < deadline:
            if self.sample_at is not None and time.monotonic() >= self.sample_at:
                self.samples.append(proc_facts(self.args.client)["rss_kb"])
                self.sample_at += 60
            if self.input_open and self.focus_elsewhere():
                self.answer_box()
            if self.input_open:
                self.input_step()
            time.sleep(self.rng.uniform(0.12, 0.35))

    def answer_box(self):
        """An in-game message box: the player reads it and answers "取消" (what went to the box
        meanwhile is not the game's)."""
        # Seen at the first look after it came: input sent before this look went to the game, unless
        # the client's log says the box came earlier.
        shown = time.time()
        time.sleep(1.5)
        n = len(self.boxes) + 1
        subprocess.run(["import", "-window", "root", os.path.join(self.dir, f"box-{n}.png")],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # "取消", the box's left button, below the middle of the game window (1280 x 720 by design).
        x, y, w, h = self.window_geometry()
        self.xdotool("mousemove", str(x + w // 2 + CANCEL_OFFSET[0] * w // 1280),
                     str(y + h // 2 + CANCEL_OFFSET[1] * h // 720), "click", "1")
        for _ in range(50):
            if not self.focus_elsewhere():
                break
            time.sleep(0.1)
        lines = self.client_log.new_boxes()
        if lines:
            shown = log_time(lines[-1])
        self.boxes.append({"shown": shown, "answered": time.time(), "closed": not self.focus_elsewhere(),
                           "line": lines[-1][25:].strip() if lines else "(focus left the game window)"})
        # Moves since the box came went to it: the pointer goes back to where the game saw it last,
        # so that the game's next motion starts from there.
        seen = [m for m in self.moves if m[3] < shown]
        for m in self.moves:
            if m[3] >= shown and not m[6:]:
                self.sent["motion_dx"] -= m[1]
                self.sent["motion_dy"] -= m[2]
                m.append("to the box")
        self.pointer = [seen[-1][4], seen[-1][5]] if seen else [w // 2, h // 2]
        self.xdotool("mousemove", "--window", self.args.window, str(self.pointer[0]), str(self.pointer[1]))
        time.sleep(0.5)

    # --- faults

    def wait_stream_back(self, since_us):
        """The node's next start_media after the time: the stream asked for again."""
        bound = time.monotonic() + RECOVERY_BOUND_S
        while time.monotonic() < bound:
            record = self.records.after(since_us, "connection",
                                        lambda r: r.get("message", {}).get("event") == "start_media")
            if record:
                return record
            time.sleep(0.1)
        return None

    def drop(self, restart=False):
        self.input_open = False
        time.sleep(1.5)  # the last input and the summed motion leave first
        held = not restart and not self.held_key_done
        if held:
            # A key held across the drop, let go once the stream is back.
            self.held_key_done = self.xdotool("keydown", "--window", self.args.window, HELD_KEY)
            time.sleep(0.5)
        t0 = now_us()
        if restart:
            self.restart_node()
        else:
            write_line(self.node_control, {"action": "drop"})
        back = self.wait_stream_back(t0)
        entry = {"t_us": t0, "recovered": back is not None,
                 "ms": (back["t_us"] - t0) / 1000 if back else None}
        if restart:
            entry["node_starts"] = self.node_starts
        self.faults["restart" if restart else "drop"].append(entry)
        time.sleep(1.5)  # the first frames after the reconnect
        if held and self.held_key_done:
            self.xdotool("keyup", "--window", self.args.window, HELD_KEY)
            self.sent["keys"] += 2
            self.sent["presses"] += 1
        self.input_open = True
        if back and self.base_facts is None:
            # The first reconnect leaves the allocator's high-water mark (new threads and their
            # arenas, the burst of frames that follows): growth is measured from after it.
            self.base_facts = self.facts_while_playing()

    def facts_while_playing(self, settle_s=5, samples=10):
        """The median of the client's figures taken once a second while the player goes on playing."""
        self.play_until(time.monotonic() + settle_s)
        taken = []
        for _ in range(samples):
            taken.append(proc_facts(self.args.client, self.http_ports))
            self.play_until(time.monotonic() + 1)
        return {key: int(statistics.median(s[key] for s in taken)) for key in taken[0]}

    def restart_node(self):
        with open(os.path.join(self.dir, "node.pid")) as f:
            pid = int(f.read().strip())
        os.kill(pid, signal.SIGKILL)
        for _ in range(500):
            if not alive(pid):
                break
            time.sleep(0.01)
        port, udp, http = self.args.node_ports
        # Started again until it holds its ports: one that finds a port still taken ends at once.
        for attempt in range(NODE_START_TRIES):
            out_path = os.path.join(self.dir, "node-sim.out")
            with open(out_path, "w") as out, open(os.path.join(self.dir, "node-sim.err"), "a") as err:
                node = subprocess.Popen([os.path.join(self.args.bin, "node-sim"), "--record",
                                         os.path.join(self.dir, "node-records.jsonl"), "--control",
                                         self.node_control, "--port", port, "--udp-port", udp, "--http-port", http],
                                        stdout=out, stderr=err, start_new_session=True)
            with open(os.path.join(self.dir, "node.pid"), "w") as f:
                f.write(f"{node.pid}\n")
            bound = time.monotonic() + 10
            while time.monotonic() < bound and node.poll() is None:
                with open(out_path) as f:
                    if f.read().endswith("\n"):
                        self.node_starts = attempt + 1
                        return True
                time.sleep(0.05)
            if node.poll() is None:
                node.kill()
            node.wait()
            time.sleep(0.2)
        self.node_starts = NODE_START_TRIES
        return False

    def corrupt(self):
        t0 = now_us()
        write_line(self.node_control, {"action": "corrupt_next_frame"})
        self.faults["corrupt"].append({"t_us": t0})

    def stall(self, seconds):
        t0 = now_us()
        write_line(self.node_control, {"action": "pause_video"})
        self.play_until(time.monotonic() + seconds)
        t1 = now_us()
        write_line(self.node_control, {"action": "resume_video"})
        self.faults["stall"].append({"t_us": t0, "resume_us": t1, "seconds": seconds})

    def service(self, fault, length):
        name, step = fault
        t0 = now_us()
        for path in POLLED_PATHS:
            write_line(self.service_control, {"path": path, "step": step})
        self.faults["service"].append({"t_us": t0, "kind": name, "seconds": length,
                                       "wall_start": time.time(), "wall_end": time.time() + length})
        return lambda: [write_line(self.service_control, {"path": p, "step": None}) for p in POLLED_PATHS]

    # --- the run

    def run(self):
        duration = self.args.minutes * 60
        schedule = build_schedule(self.rng, duration)
        with open(os.path.join(self.dir, "schedule.json"), "w") as f:
            json.dump([[round(t, 2), k, d if k != "service" else [d[0][0], d[1]]] for t, k, d in schedule], f)
        self.start_input()
        # Input alone first, so that the first figures are taken from a client already playing.
        warm = time.monotonic()
        self.clip_at = warm + self.rng.uniform(2, 5)
        self.play_until(warm + WARM_UP_S)
        # Resident memory moves by tens of MiB with the frame queues: the median of ten seconds.
        self.start_facts = median_facts(self.args.client, 10, self.http_ports)
        self.start_wall = time.time()
        t_start = time.monotonic()
        self.t_start_us = now_us()
        self.sample_at = t_start + 60
        clears = []  # (monotonic end, clear action)
        for t, kind, detail in schedule:
            self.play_until(t_start + t)
            for end, clear in list(clears):
                if time.monotonic() >= end:
                    clear()
                    clears.remove((end, clear))
            if kind == "drop":
                self.drop()
            elif kind == "restart":
                self.drop(restart=True)
            elif kind == "corrupt":
                self.corrupt()
            elif kind == "stall":
                self.stall(detail)
            elif kind == "service":
                clears.append((time.monotonic() + detail[1], self.service(*detail)))
                clears.sort(key=lambda c: c[0])
        while clears:
            end, clear = clears.pop(0)
            self.play_until(end)
            clear()
        self.play_until(t_start + duration)
        time.sleep(2)  # the last input reaches the node
        self.end_facts = median_facts(self.args.client, 10, self.http_ports)
        self.minutes_played = (time.monotonic() - warm) / 60
        self.t_end_us = now_us()
        state = {"samples": self.samples, "sent": self.sent, "moves": self.moves, "presses": self.presses, "boxes": self.boxes, "faults": self.faults, "start": self.start_facts, "end": self.end_facts,
                 "base": self.base_facts,
                 "minutes": self.minutes_played, "t_start_us": self.t_start_us, "t_end_us": self.t_end_us,
                 "start_wall": self.start_wall}
        with open(os.path.join(self.dir, "driver.json"), "w") as f:
            json.dump(state, f)


def percentile50(values):
    return statistics.median(values) if values else None


def fmt_ms(value):
    return "-" if value is None else f"{value:.0f} ms"


def report(args):
    """The final table from the driver's state, the node's record, the client's end and the folders;
    the exit status."""
    with open(os.path.join(args.dir, "driver.json")) as f:
        state = json.load(f)
    records = Records(os.path.join(args.dir, "node-records.jsonl")).update()
    data = [r for r in records if r.get("kind") == "data"]

    def count(types):
        return sum(1 for r in data if r.get("type") in types)

    motion = [r.get("message", {}).get("mouse", {}) for r in data if r.get("type") == 3]
    received = {
        "key_downs": count({1}), "key_ups": count({2}),
        "click_downs": count({4, 6, 8}), "click_ups": count({5, 7, 9}),
        "wheel": count({10}), "clipboard": count({14}),
        "motion_dx": round(sum(m.get("dx", 0) for m in motion)),
        "motion_dy": round(sum(m.get("dy", 0) for m in motion)),
    }
    sent = dict(state["sent"])
    faults = state["faults"]
    # Presses made while an in-game box was up went to the box, as a player's would.
    boxes = state.get("boxes", [])
    to_boxes = [kind for when, kind in state.get("presses", [])
                if any(b["shown"] <= when <= b["answered"] + 0.5 for b in boxes)]
    sent["keys"] -= to_boxes.count("key")
    sent["presses"] -= to_boxes.count("key")
    sent["clicks"] -= to_boxes.count("click")
    sent["wheel"] -= to_boxes.count("wheel")
    failures = []

    def after(t_us, kind, predicate=lambda r: True, before_us=None):
        for r in records:
            if r.get("kind") == kind and r.get("t_us", 0) > t_us and predicate(r) and \
                    (before_us is None or r["t_us"] < before_us):
                return r
        return None

    # Corrupt frames: the cut frame, then the next key frame that left; the client asked for it or not.
    corrupt_ms, corrupt_ok, corrupt_requested, corrupt_cost = [], 0, 0, []
    for fault in faults["corrupt"]:
        cut = after(fault["t_us"], "sent_frame", lambda r: r["message"].get("corrupt"))
        key = cut and after(cut["t_us"], "sent_frame", lambda r: r["message"].get("key") and r["conn"] == cut["conn"],
                            cut["t_us"] + 10_000_000)
        if cut and key:
            corrupt_ok += 1
            corrupt_ms.append((key["t_us"] - cut["t_us"]) / 1000)
            corrupt_cost.append(key["message"]["frame"] - cut["message"]["frame"])
            if after(cut["t_us"], "keyframe_request", before_us=key["t_us"] + 1):
                corrupt_requested += 1
    # Stalls: the first frame after the resume on the same connection, and no drop meanwhile.
    stall_ms, stall_ok = [], 0
    for fault in faults["stall"]:
        first = after(fault["resume_us"], "sent_frame", lambda r: r["message"].get("resumed"),
                      fault["resume_us"] + 10_000_000)
        closed = after(fault["t_us"], "connection", lambda r: r["message"].get("event") == "closed",
                       fault["resume_us"] + 5_000_000)
        if first and not closed:
            stall_ok += 1
            stall_ms.append((first["t_us"] - fault["resume_us"]) / 1000)
    drops = faults["drop"]
    restarts = faults["restart"]
    reconnect_ms = [f["ms"] for f in drops + restarts if f["recovered"]]
    failed_reconnects = sum(1 for f in drops + restarts if not f["recovered"])

    # The service faults: requests of the polled calls inside each window, and a call after it.
    requests = []
    try:
        with open(os.path.join(args.dir, "service-requests.jsonl")) as f:
            for line in f:
                try:
                    requests.append(json.loads(line))
                except ValueError:
                    pass
    except FileNotFoundError:
        pass
    polled = sum(1 for r in requests if r.get("path", "").lstrip("/") in POLLED_PATHS)

    # In-game boxes and toasts while a service fault lasted (and 10 s after): no storm of them.
    shown = in_game_popups(args.dir)
    popups_in_faults = sum(1 for t, _ in shown
                           if any(f["wall_start"] <= t <= f["wall_end"] + 10 for f in faults["service"]))

    # Crashes and sanitizer reports.
    dumps_dir = os.path.join(args.dir, "home/.local/share/VeyraNimbra/CrashDumps")
    dumps = [n for n in (os.listdir(dumps_dir) if os.path.isdir(dumps_dir) else [])
             if n not in ("starwick.json", "starwick_dumps.txt")]
    sanitizer_dir = os.path.join(args.dir, "sanitizer")
    sanitizer = sorted(os.listdir(sanitizer_dir)) if os.path.isdir(sanitizer_dir) else []
    crashed = args.client_status != 0

    start, end = state["start"], state["end"]
    # Growth counts from after the first reconnect; from the start when there was none.
    base = state.get("base") or start
    rows = [
        ("minutes played", f"{state['minutes']:.2f}"),
        ("frames presented", str(frames_presented(args.dir))),
        ("drops injected / recovered", f"{len(drops)} / {sum(f['recovered'] for f in drops)}"),
        ("node restarts / recovered", f"{len(restarts)} / {sum(f['recovered'] for f in restarts)}"
                                      + "".join(f" (node-sim up on start {f['node_starts']})" for f in restarts
                                                if f.get("node_starts", 1) > 1)),
        ("reconnect time p50 / max", f"{fmt_ms(percentile50(reconnect_ms))} / "
                                     f"{fmt_ms(max(reconnect_ms) if reconnect_ms else None)}"),
        ("reconnects that failed", str(failed_reconnects)),
        ("corrupt frames injected / recovered", f"{len(faults['corrupt'])} / {corrupt_ok}"),
        ("  key frame asked for by the client", str(corrupt_requested)),
        ("  time to the key frame p50 / max", f"{fmt_ms(percentile50(corrupt_ms))} / "
                                              f"{fmt_ms(max(corrupt_ms) if corrupt_ms else None)}"),
        ("  frames until the key frame max", str(max(corrupt_cost)) if corrupt_cost else "-"),
        ("stalls injected / recovered", f"{len(faults['stall'])} / {stall_ok}"),
        ("  stall lengths", ", ".join(f"{f['seconds']:.1f} s" for f in faults["stall"]) or "-"),
        ("  time to the next frame p50 / max", f"{fmt_ms(percentile50(stall_ms))} / "
                                               f"{fmt_ms(max(stall_ms) if stall_ms else None)}"),
        ("service fault windows", ", ".join(f"{f['kind']} {f['seconds']:.0f} s" for f in faults["service"]) or "-"),
        ("  polling requests in the run", str(polled)),
        ("  in-game boxes and toasts in them / in the run", f"{popups_in_faults} / {len(shown)}"),
        ("in-game boxes answered (presses they took)",
         f"{len(boxes)} ({len(to_boxes)})" + "".join(f"; {b['line']}" for b in boxes)),
        ("key presses sent (key messages)", f"{sent['presses']} ({sent['keys']})"),
        ("  key downs, ups received", f"{received['key_downs']}, {received['key_ups']}"),
        ("clicks sent / downs, ups received",
         f"{sent['clicks']} / {received['click_downs']}, {received['click_ups']}"),
        ("wheel steps sent / received", f"{sent['wheel']} / {received['wheel']}"),
        ("mouse motion sent / received", f"({sent['motion_dx']}, {sent['motion_dy']}) in {sent['moves']} moves / "
                                         f"({received['motion_dx']}, {received['motion_dy']})"),
        ("clipboard texts set / received", f"{sent['clipboard']} / {received['clipboard']}"),
        ("client resident memory start / end", f"{start['rss_kb'] / 1024:.1f} / {end['rss_kb'] / 1024:.1f} MiB"),
        ("  after the first reconnect / growth since", f"{base['rss_kb'] / 1024:.1f} MiB / "
                                                       f"{(end['rss_kb'] - base['rss_kb']) * 100 / base['rss_kb']:+.1f} %"),
        ("  client resident memory each minute", " ".join(f"{kb / 1024:.0f}" for kb in state.get("samples", []))
         + " MiB"),
        ("core libraries resident start / end", f"{start['core_kb'] / 1024:.1f} / {end['core_kb'] / 1024:.1f} MiB"),
        ("open descriptors start / after the first reconnect / end", f"{start['fds']} / {base['fds']} / {end['fds']}"),
        ("  of them HTTP connections to the services", f"{start.get('http', 0)} / {base.get('http', 0)} / "
                                                        f"{end.get('http', 0)}"),
        ("threads start / after the first reconnect / end",
         f"{start['threads']} / {base['threads']} / {end['threads']}"),
        ("crashes (exit status, dumps)", f"{args.client_status}, {len(dumps)}"),
        ("sanitizer reports", str(len(sanitizer))),
    ]
    width = max(len(name) for name, _ in rows)
    print("soak: " + "-" * (width + 20))
    for name, value in rows:
        print(f"soak: {name.ljust(width)}  {value}")
    print("soak: " + "-" * (width + 20))

    if crashed or dumps:
        failures.append("the client crashed or did not end cleanly")
    if received["key_downs"] != sent["keys"] or received["key_ups"] != sent["keys"]:
        failures.append("keys sent and received differ")
    if received["click_downs"] != sent["clicks"] or received["click_ups"] != sent["clicks"]:
        failures.append("clicks sent and received differ")
    if (received["motion_dx"], received["motion_dy"]) != (sent["motion_dx"], sent["motion_dy"]):
        failures.append("mouse motion sent and received differ")
    if failed_reconnects or corrupt_ok != len(faults["corrupt"]) or stall_ok != len(faults["stall"]):
        failures.append("a recovery failed")
    if sanitizer:
        failures.append("sanitizer reports in " + sanitizer_dir)
    if popups_in_faults > len(faults["service"]):
        failures.append("a storm of in-game boxes or toasts while the services failed")
    if end["rss_kb"] > base["rss_kb"] * 1.10:
        failures.append("resident memory grew by more than 10 % after the first reconnect")
    if end["threads"] > base["threads"] or \
            end["fds"] - end.get("http", 0) > base["fds"] - base.get("http", 0):
        failures.append("threads or descriptors grew")
    for failure in failures:
        print("soak: FAILED: " + failure)
    if not failures:
        print("soak: passed")
    return 1 if failures else 0


def in_game_popups(directory):
    """(wall time, line) of every in-game message box and toast the client's log names."""
    found = []
    stamp = re.compile(rb"^\[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d+)\].*In-game (message box|toast|message toast):")
    logs = os.path.join(directory, "home/.local/share/VeyraNimbra/logs")
    for folder, _, names in os.walk(logs):
        for name in names:
            with open(os.path.join(folder, name), "rb") as f:
                for line in f:
                    m = stamp.match(line)
                    if m:
                        when = time.mktime(time.strptime(m.group(1)[:19].decode(), "%Y-%m-%d %H:%M:%S"))
                        found.append((when, line.decode(errors="replace").strip()))
    return found


def frames_presented(directory):
    """The presenter's frames per second as its stat lines give them (every 5 s), summed."""
    total = 0
    pattern = re.compile(rb"\[fps:\d+ (\d+),")
    logs = os.path.join(directory, "home/.local/share/VeyraNimbra/logs")
    for folder, _, names in os.walk(logs):
        for name in names:
            with open(os.path.join(folder, name), "rb") as f:
                total += sum(int(m.group(1)) for m in pattern.finditer(f.read()))
    return total


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    play = sub.add_parser("play")
    play.add_argument("--dir", required=True)
    play.add_argument("--bin", required=True)
    play.add_argument("--minutes", type=float, required=True)
    play.add_argument("--seed", type=int, required=True)
    play.add_argument("--client", type=int, required=True)
    play.add_argument("--window", required=True)
    play.add_argument("--node-ports", nargs=3, required=True)
    play.add_argument("--service-port", required=True)
    table = sub.add_parser("report")
    table.add_argument("--dir", required=True)
    table.add_argument("--client-status", type=int, required=True)
    args = parser.parse_args()
    if args.command == "play":
        Driver(args).run()
        return 0
    return report(args)


if __name__ == "__main__":
    sys.exit(main())
