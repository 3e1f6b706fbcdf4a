#!/usr/bin/env python3
"""The utilities' first screen against velm's own start, in a real terminal.

    bench/first_screen_bench.py [--build DIR] [--folder BASE] [--rounds R] [ENTRIES ...]

For each size (default 1000000) a catalogue is made in BASE-ENTRIES (kept
when it is there already, with its indexes), its indexes built and the index
feature turned on. Then, in one tmux server at 80x25, rounds take turns at
starting in one pane:
  - less of a text file, until its first line is on the screen (the anchor of
    a program that shows a file and waits),
  - velm, until its main menu is on the screen,
  - velm-utility, until its first screen shows a state for every index, and
    on until every count is shown.
Each time runs from the command that starts the program to the capture that
shows the screen; captures go through one tmux control client, a fraction
of a millisecond each. Prints the medians and utility/velm. The catalogues
are removed afterwards unless --keep.
"""
import argparse
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Tmux:
    """A tmux server of its own with one 80x25 pane, driven by a control client."""

    def __init__(self, work):
        self.socket = os.path.join(work, "tmux.sock")
        conf = os.path.join(work, "tmux.conf")
        with open(conf, "w") as f:
            f.write("set -g remain-on-exit on\nset -s escape-time 0\nset -g status off\n")
        self.base = ["tmux", "-u", "-S", self.socket, "-f", conf]
        env = dict(os.environ)
        env.pop("TMUX", None)
        subprocess.run(self.base + ["new-session", "-d", "-s", "b", "-x", "80", "-y", "25", "cat"], check=True, env=env)
        self.client = subprocess.Popen(self.base + ["-C", "attach", "-t", "b"], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, env=env)
        self.reply()  # to the attach itself
        self.command("refresh-client -f no-output")

    def command(self, text):
        """Runs one command; the lines of its reply."""
        self.client.stdin.write((text + "\n").encode())
        self.client.stdin.flush()
        return self.reply()

    def reply(self):
        lines, inside = [], False
        while True:
            line = self.client.stdout.readline()
            if not line:
                raise RuntimeError("tmux ended")
            line = line.decode("utf-8", "replace").rstrip("\n")
            if line.startswith("%begin"):
                inside, lines = True, []
            elif inside and (line.startswith("%end") or line.startswith("%error")):
                if line.startswith("%error"):
                    raise RuntimeError("tmux: " + " ".join(lines))
                return lines
            elif inside:
                lines.append(line)

    def start(self, folder, argv):
        cmd = "cd %s && exec env LANG=C.UTF-8 LC_ALL=C.UTF-8 %s" % (shlex.quote(folder), " ".join(map(shlex.quote, argv)))
        self.command("respawn-pane -k -t b:0.0 " + shlex.quote(cmd))

    def screen(self):
        rows = self.command("capture-pane -p -t b:0.0")
        return rows + [""] * (25 - len(rows))

    def idle(self):
        """Ends what runs in the pane and waits until it has gone (the catalogue lock with it)."""
        self.command("respawn-pane -k -t b:0.0 cat")
        time.sleep(0.2)

    def close(self):
        subprocess.run(self.base + ["kill-server"], stderr=subprocess.DEVNULL)
        self.client.wait()


def timed(tmux, folder, argv, *marks, timeout=120.0):
    """Milliseconds from the start of the program until each mark (a test of the screen) holds."""
    t0 = time.perf_counter()
    tmux.start(folder, argv)
    times = []
    for mark in marks:
        while True:
            rows = tmux.screen()
            if mark(rows):
                times.append((time.perf_counter() - t0) * 1000)
                break
            if any("ANOTHER WINDOW" in r for r in rows):
                raise RuntimeError("the catalogue was still open in the pane")
            if time.perf_counter() - t0 > timeout:
                raise RuntimeError("no screen after %.0f s:\n%s" % (timeout, "\n".join(rows)))
    tmux.idle()
    return times


def velm_menu(rows):
    return "FOR MEMORABILIA" in rows[0] and "INDEX [" in rows[24]


def utility_screen(rows):
    return "CATALOG UTILITIES" in rows[0] and all(len(rows[r]) > 36 and rows[r][36] != " " for r in (6, 7, 8))


def utility_counted(rows):
    return all("KEYS" in rows[r] and "COUNTING" not in rows[r] for r in (6, 7, 8))


def prepare(build, folder, entries):
    if not os.path.exists(os.path.join(folder, "VELMXX03.NDX")):
        os.makedirs(folder, exist_ok=True)
        subprocess.run([os.path.join(build, "bench", "make-catalogue"), folder, str(entries)], check=True)
        subprocess.run([os.path.join(build, "velm-utility"), "--rebuild"], cwd=folder, check=True, stdout=subprocess.DEVNULL)
    subprocess.run([os.path.join(build, "velm-utility"), "--index", "on"], cwd=folder, check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(folder, "LESS.TXT"), "w") as f:
        for n in range(1, 200):
            f.write("LINE %d OF A TEXT FILE\n" % n)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("entries", nargs="*", type=int, default=[1000000])
    ap.add_argument("--build", default=os.path.join(ROOT, "build-bench"))
    ap.add_argument("--folder", default=os.path.join(tempfile.gettempdir(), "velm-first-screen"))
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--keep", action="store_true")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    velm, utility = os.path.join(build, "velm"), os.path.join(build, "velm-utility")
    less = shutil.which("less")
    work = tempfile.mkdtemp(prefix="velm-first-screen-tmux.")
    tmux = Tmux(work)
    try:
        print("%10s %9s %9s %12s %8s %12s" % ("entries", "less ms", "velm ms", "utility ms", "/velm", "counted ms"))
        for n in args.entries:
            folder = "%s-%d" % (args.folder, n)
            prepare(build, folder, n)
            got = {"less": [], "velm": [], "utility": [], "counted": []}
            for r in range(args.rounds + 1):  # the first round warms the page cache
                a = timed(tmux, folder, [less, "LESS.TXT"], lambda rows: rows[0].startswith("LINE 1 OF"))[0] if less else 0
                v = timed(tmux, folder, [velm], velm_menu)[0]
                u, c = timed(tmux, folder, [utility], utility_screen, utility_counted)
                if r > 0:
                    for k, x in (("less", a), ("velm", v), ("utility", u), ("counted", c)):
                        got[k].append(x)
            med = {k: statistics.median(v) for k, v in got.items()}
            print("%10d %9.1f %9.1f %12.1f %8.2f %12.1f" % (n, med["less"], med["velm"], med["utility"],
                                                        med["utility"] / med["velm"], med["counted"]))
            sys.stdout.flush()
            if not args.keep:
                shutil.rmtree(folder)
    finally:
        tmux.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
