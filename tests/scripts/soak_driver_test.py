#!/usr/bin/env python3
"""The soak driver's own faults: the node restarted on ports still held, a killed process taken for gone
while a thread of it holds its sockets, and the memory check's starting point.

    soak_driver_test.py --node-sim PATH [unittest options]
"""
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import types
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import soak_driver  # noqa: E402

NODE_SIM = None


def free_port(kind):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(predicate, seconds=10):
    bound = time.monotonic() + seconds
    while time.monotonic() < bound:
        if predicate():
            return True
        time.sleep(0.02)
    return False


class ProcessGoneTest(unittest.TestCase):
    # The main thread ends first, as a killed process's may: the leader shows Z while a thread still runs.
    LEADER_GONE_FIRST = (
        "import ctypes, socket, sys, threading, time\n"
        "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(('127.0.0.1', 0))\n"
        "print(s.getsockname()[1], flush=True)\n"
        "threading.Thread(target=time.sleep, args=(60,)).start()\n"
        "ctypes.CDLL(None).pthread_exit(None)\n")

    def test_a_process_whose_leader_ended_is_alive_while_a_thread_holds_its_port(self):
        child = subprocess.Popen([sys.executable, "-c", self.LEADER_GONE_FIRST], stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (child.kill(), child.wait(), child.stdout.close()))
        port = int(child.stdout.readline())

        def leader_state():
            with open(f"/proc/{child.pid}/stat") as f:
                return f.read().split(") ")[-1][0]

        self.assertTrue(wait_until(lambda: leader_state() == "Z"))
        self.assertTrue(soak_driver.alive(child.pid))
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            self.assertRaises(OSError, s.bind, ("127.0.0.1", port))
        child.kill()
        self.assertTrue(wait_until(lambda: not soak_driver.alive(child.pid)))
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind(("127.0.0.1", port))


class NodeRestartTest(unittest.TestCase):
    def prepare(self):
        """A run's folder whose node is any process of the test's own; the driver's state for it."""
        folder = tempfile.mkdtemp(prefix="soak-driver-test-")
        ports = [str(free_port(socket.SOCK_STREAM)), str(free_port(socket.SOCK_DGRAM)),
                 str(free_port(socket.SOCK_STREAM))]
        old = subprocess.Popen(["sleep", "60"])
        self.addCleanup(lambda: (old.kill(), old.wait()))
        with open(os.path.join(folder, "node.pid"), "w") as f:
            f.write(f"{old.pid}\n")
        os.mkfifo(os.path.join(folder, "node-control"))
        return types.SimpleNamespace(dir=folder, node_control=os.path.join(folder, "node-control"), node_starts=0,
                                     args=types.SimpleNamespace(bin=os.path.dirname(NODE_SIM), node_ports=ports))

    def end_node(self, driver):
        with open(os.path.join(driver.dir, "node.pid")) as f:
            pid = int(f.read())
        try:
            os.kill(pid, 9)
            os.waitpid(pid, 0)
        except (OSError, ChildProcessError):
            pass

    def test_the_node_comes_up_on_its_ports_once_another_holder_lets_go(self):
        # (seconds the UDP port stays taken, None for the whole time; comes up; least starts it took)
        cases = [(0.0, True, 1), (0.5, True, 2), (None, False, soak_driver.NODE_START_TRIES)]
        for held_s, comes_up, starts in cases:
            with self.subTest(held_s=held_s):
                driver = self.prepare()
                self.addCleanup(self.end_node, driver)
                holder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                self.addCleanup(holder.close)
                if held_s != 0.0:
                    holder.bind(("127.0.0.1", int(driver.args.node_ports[1])))
                if held_s:
                    threading.Timer(held_s, holder.close).start()
                self.assertEqual(soak_driver.Driver.restart_node(driver), comes_up)
                self.assertGreaterEqual(driver.node_starts, starts)
                with open(os.path.join(driver.dir, "node.pid")) as f:
                    self.assertEqual(soak_driver.alive(int(f.read())), comes_up)
                if comes_up:
                    with socket.create_connection(("127.0.0.1", int(driver.args.node_ports[0])), timeout=5):
                        pass


class MemoryCheckTest(unittest.TestCase):
    def report(self, start_mib, base_mib, end_mib, base_threads=25, end_threads=25, base_fds=(35, 2),
               end_fds=(35, 2)):
        folder = tempfile.mkdtemp(prefix="soak-report-test-")

        def facts(mib, threads, fds=(38, 2)):
            return {"rss_kb": int(mib * 1024), "core_kb": 2048, "threads": threads, "fds": fds[0], "http": fds[1]}

        state = {"samples": [], "moves": [], "presses": [], "boxes": [], "minutes": 1.0, "t_start_us": 0,
                 "t_end_us": 1, "start_wall": 0,
                 "sent": {"keys": 0, "presses": 0, "clicks": 0, "wheel": 0, "motion_dx": 0, "motion_dy": 0,
                          "moves": 0, "clipboard": 0},
                 "faults": {"drop": [], "corrupt": [], "stall": [], "restart": [], "service": []},
                 "start": facts(start_mib, 31), "end": facts(end_mib, end_threads, end_fds),
                 "base": facts(base_mib, base_threads, base_fds) if base_mib else None}
        with open(os.path.join(folder, "driver.json"), "w") as f:
            json.dump(state, f)
        with open(os.devnull, "w") as quiet:
            saved, sys.stdout = sys.stdout, quiet
            try:
                return soak_driver.report(types.SimpleNamespace(dir=folder, client_status=0))
            finally:
                sys.stdout = saved

    def test_growth_counts_from_after_the_first_reconnect(self):
        # (start, after the first reconnect, end in MiB, threads after it and at the end, exit status)
        cases = [
            (187, 218, 220, 25, 25, 0),   # the first reconnect's high-water mark only
            (187, 218, 245, 25, 25, 1),   # growth after it
            (187, None, 220, 25, 25, 1),  # no reconnect: from the start
            (187, None, 200, 25, 25, 0),
            (187, 218, 218, 25, 26, 1),   # a thread more than after the reconnect
        ]
        for start, base, end, base_threads, end_threads, status in cases:
            with self.subTest(start=start, base=base, end=end, end_threads=end_threads):
                self.assertEqual(self.report(start, base, end, base_threads, end_threads), status)

    def test_descriptors_grow_only_by_what_is_not_a_pooled_http_connection(self):
        # (descriptors after the first reconnect, then at the end, each with its HTTP connections; status)
        cases = [((31, 0), (32, 1), 0), ((35, 2), (33, 0), 0), ((31, 0), (32, 0), 1), ((35, 2), (36, 1), 1)]
        for base_fds, end_fds, status in cases:
            with self.subTest(base_fds=base_fds, end_fds=end_fds):
                self.assertEqual(self.report(187, 218, 218, base_fds=base_fds, end_fds=end_fds), status)


class ProcFactsTest(unittest.TestCase):
    HOLDER = (
        "import socket, sys, time\n"
        "held = [socket.create_connection(('127.0.0.1', int(p))) for p in sys.argv[1:]]\n"
        "print('ready', flush=True)\n"
        "time.sleep(60)\n")

    def test_http_connections_are_those_to_the_named_ports(self):
        listeners = []
        for _ in range(2):
            listener = socket.socket()
            listener.bind(("127.0.0.1", 0))
            listener.listen(8)
            self.addCleanup(listener.close)
            listeners.append(listener.getsockname()[1])
        ports = [listeners[0], listeners[0], listeners[1]]
        child = subprocess.Popen([sys.executable, "-c", self.HOLDER, *map(str, ports)], stdout=subprocess.PIPE,
                                 text=True)
        self.addCleanup(lambda: (child.kill(), child.wait(), child.stdout.close()))
        self.assertEqual(child.stdout.readline().strip(), "ready")
        # (ports named, HTTP connections counted)
        for named, count in [((), 0), ((listeners[0],), 2), ((listeners[0], listeners[1]), 3)]:
            with self.subTest(named=named):
                facts = soak_driver.proc_facts(child.pid, named)
                self.assertEqual(facts["http"], count)
                self.assertGreaterEqual(facts["fds"], 3 + 3)


if __name__ == "__main__":
    if "--node-sim" in sys.argv:
        at = sys.argv.index("--node-sim")
        NODE_SIM = sys.argv[at + 1]
        del sys.argv[at:at + 2]
    if not NODE_SIM or not os.access(NODE_SIM, os.X_OK):
        sys.exit("soak_driver_test.py: --node-sim names the node-sim program")
    unittest.main()
