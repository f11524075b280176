#!/usr/bin/env python3
"""The benchmark's figures: the door beside the floor (bench/floor.c), in
the same run, as ratios, and where each stands against its goal.

    bench/report.py --door PATH --floor PATH --spawn PATH --drive PATH
                    [--runs N] [--nodes 1,8,64] [--waiting 64] [--stall S]
                    [--files N] [--files-nodes N] [--work DIR] [--out FILE]
                    [--smoke]

bench/run builds what this needs and calls it. Every figure is counted or
measured from real runs of both programs: system calls from strace, time,
memory and faults from wait4 and /proc. It prints Markdown; its exit code
says only whether the calls could be run.
"""

import argparse
import collections
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import call  # noqa: E402

SCENARIOS = ("plain", "typist", "paste", "sysop", "news")
# The lines a board hands a caller over on (bench/drive.c -t).
LINES = ("pipe", "socketpair", "tcp", "pty")
LINE_TITLES = {"pipe": "a pipe each way", "socketpair": "a local socket pair",
               "tcp": "a loopback TCP socket",
               "pty": "a pseudo-terminal (the last output kept alive)"}
VARIANTS = ("door", "floor")
# The time left on the welcome screen counts down with the clock: the only
# bytes of a call that may differ from one run to the next.
TIME_LEFT = re.compile(rb"\d\d:\d\d:\d\d")
# The line of docs/benchmarks.md after which the tables go.
DOC_MARK = "<!-- bench/run writes everything from here to the next heading -->"
# How long the stalled node is held right after it has taken its lock.
HOLD = 0.3

# ---- reading strace ----------------------------------------------------------

PATH_CALLS = {
    "open", "openat", "openat2", "creat", "stat", "lstat", "newfstatat", "statx", "access",
    "faccessat", "faccessat2", "readlink", "readlinkat", "rename", "renameat", "renameat2",
    "unlink", "unlinkat", "mkdir", "mkdirat", "rmdir", "chdir", "chmod", "fchmodat", "chown",
    "fchownat", "lchown", "truncate", "utimensat", "link", "linkat", "symlink", "symlinkat",
    "statfs", "getxattr", "lgetxattr", "listxattr", "llistxattr",
}
OUT_CALLS = {"write", "writev", "pwrite64", "pwritev", "pwritev2", "sendto", "sendmsg"}
IN_CALLS = {"read", "readv", "pread64", "preadv", "preadv2", "recvfrom", "recvmsg"}
# A directory read or a word to the system log while a lock is held makes
# every node behind the lock wait for it.
HELD_UP_CALLS = {"getdents", "getdents64", "socket", "connect", "sendto", "sendmsg", "send"}
WAIT_CALLS = {"poll", "ppoll", "select", "pselect6", "epoll_wait", "epoll_pwait", "epoll_pwait2"}
LINE = re.compile(r"^(\d+)\s+(?:(\d+\.\d+)\s+)?(\w+)\((.*)$")
QUOTED = re.compile(r'"((?:[^"\\]|\\.)*)"')
FD = re.compile(r"(?<![\w])(\d+)<([^>]*)>")


def _under(path, root):
    """Whether path is the board's root, inside it, or a directory on the way
    to it (which a lookup walks)."""
    if not path.startswith("/"):
        return True  # relative to the working directory, which is the board
    p = os.path.normpath(path)
    return p == root or p.startswith(root + "/") or root.startswith(p.rstrip("/") + "/")


def classify(trace_path, root):
    """Counts the system calls of a trace (strace -f -y): all of them, the
    writes and reads on the caller's terminal, the waits, the calls on the
    board's files and directories, and those of them that look a name up."""
    root = os.path.normpath(root)
    locked = set()  # descriptors that hold a lock on a board file
    c = {"out_locked": 0, "held_up": collections.Counter(), "all": 0, "out": 0, "out_bytes": 0,
         "in": 0, "in_reads": 0, "file": 0, "lookup": 0, "fsync": 0, "lock": 0,
         "names": collections.Counter(), "lookup_names": collections.Counter()}
    with open(trace_path, encoding="latin-1") as f:
        for line in f:
            m = LINE.match(line)
            if not m:
                continue  # "<... resumed>", signals, exits
            name, args = m.group(3), m.group(4)
            if name == "execve":
                continue
            c["all"] += 1
            if locked and name in HELD_UP_CALLS:
                c["held_up"][name] += 1
            paths = [bytes(q, "latin-1").decode("unicode_escape") for q in QUOTED.findall(args)]
            bare = QUOTED.sub('""', args).replace("AT_FDCWD<", "AT_FDCWD(")
            fds = FD.findall(bare)
            first_fd = fds[0][1] if fds else ""
            on_tty = first_fd.startswith("/dev/pts") or first_fd.startswith("/dev/tty")
            if name in OUT_CALLS and on_tty:
                c["out"] += 1
                c["out_locked"] += 1 if locked else 0
                ret = args.rsplit("= ", 1)[-1].split()[0] if "= " in args else ""
                c["out_bytes"] += int(ret) if ret.isdigit() else 0
                continue
            if name in IN_CALLS and on_tty:
                c["in"] += 1
                c["in_reads"] += 1
                continue
            if name in WAIT_CALLS or (name == "ioctl" and on_tty and ("FIONREAD" in args or "TIOCINQ" in args)):
                c["in"] += 1
                continue
            named = name in PATH_CALLS and paths and paths[0] != ""
            board = False
            if named:
                board = any(_under(p, root) for p in paths[:2] if p)
            if not board:
                board = any(_under(p, root) for _, p in fds if p.startswith("/"))
            if not board:
                continue
            c["file"] += 1
            c["names"][name] += 1
            if named or name == "getdents64":
                c["lookup"] += 1
                c["lookup_names"][name] += 1
            if name in ("fsync", "fdatasync", "sync_file_range"):
                c["fsync"] += 1
            if name == "flock" or (name == "fcntl" and ("F_SETLK" in args or "F_OFD_SETLK" in args)):
                c["lock"] += 1
                fd = args.split("<", 1)[0].split(",", 1)[0]
                if "LOCK_UN" in args or "F_UNLCK" in args:
                    locked.discard(fd)
                elif re.search(r"\)\s*=\s*0", args):
                    locked.add(fd)
            elif name == "close":
                locked.discard(args.split("<", 1)[0].split(")", 1)[0])
    return c


# How a node traces its locks: strace stops it only at these calls. A lock is
# released by an unlock or by the close of the descriptor that holds it (the
# door and the floor close the record's lock file).
LOCK_TRACE = ["strace", "-f", "-qq", "--seccomp-bpf", "-e", "trace=flock,fcntl,close", "-ttt", "-T"]


def lock_waits(trace_path):
    """From strace -ttt -T of LOCK_TRACE's calls: the seconds each exclusive
    lock took to get, and the time (epoch seconds) of the last release."""
    waits, last_unlock, held = [], None, set()
    with open(trace_path, encoding="latin-1") as f:
        for line in f:
            m = LINE.match(line)
            if not m or m.group(3) not in ("flock", "fcntl", "close"):
                continue
            name, at, args = m.group(3), m.group(2), m.group(4)
            fd = args.split(",", 1)[0].split(")", 1)[0].strip()
            if name == "close" or re.search(r"LOCK_UN|F_UNLCK", args):
                if fd in held and at:
                    last_unlock = float(at)
                held.discard(fd)
                continue
            if not re.search(r"LOCK_EX|F_SETLKW|F_OFD_SETLKW", args):
                continue
            t = re.search(r"<(\d+\.\d+)>\s*$", line)
            if t:
                waits.append(float(t.group(1)))
            if re.search(r"\)\s*=\s*0\s", args):
                held.add(fd)
    return waits, last_unlock


# ---- helpers -----------------------------------------------------------------


def median(values):
    return statistics.median(values) if values else float("nan")


def ratio(a, b):
    return a / b if b else float("inf")


def fmt_ratio(r):
    return "—" if r != r else f"{r:.2f}x"


def new_board(work, name, sysop, gfiles=None, depth=0):
    """A fresh board under work; depth > 0 puts it that many directories deep
    from the file system's root."""
    base = os.path.join(work, name)
    if depth:
        have = len([p for p in os.path.abspath(base).split("/") if p])
        for i in range(max(depth - have, 0)):
            base = os.path.join(base, f"l{have + i + 1}")
    # The drop file holds the GFILES path in a field of 80 characters.
    if len(os.path.join(os.path.abspath(gfiles or os.path.join(base, "gfiles")), "")) > 80:
        raise call.CallFailed(f"{base}: the board's GFILES path is longer than the drop file's "
                              "80 characters; set TMPDIR (or --work) to a shorter directory")
    os.makedirs(base, exist_ok=True)
    call.make_board(base, sysop, gfiles)
    return base


class Bench:
    def __init__(self, args):
        self.a = args
        self.work = args.work
        self.captures = {}
        self.seq = 0

    def name(self, what):
        self.seq += 1
        return f"{what}-{self.seq}"

    def capture(self, scenario):
        if scenario not in self.captures:
            self.captures[scenario] = call.Capture(scenario, self.a.door, self.a.spawn,
                                                   os.path.join(self.work, "captures"))
        return self.captures[scenario]

    def argv(self, variant, scenario, board, gfiles=None):
        return call.program_argv(variant, board, self.a.door, self.a.floor, self.capture(scenario),
                                 gfiles)

    # ---- system calls of one call ----

    def traced(self, variant, scenario, depth=0):
        sc = call.SCENARIOS[scenario]
        board = new_board(self.work, self.name(f"{variant}-{scenario}"), sc.sysop, depth=depth)
        trace = os.path.join(self.work, self.name("trace"))
        r = call.run_call(scenario, self.argv(variant, scenario, board), board, self.a.spawn,
                          prefix=["strace", "-f", "-qq", "-y", "-o", trace])
        c = classify(trace, board)
        c["bytes"] = r["output"]
        c["files"] = call.read_gfiles(os.path.join(board, "gfiles"))
        c["waits"] = len(sc.sends)
        return c

    def counts(self):
        out = {}
        for sc in SCENARIOS:
            out[sc] = {v: self.traced(v, sc) for v in VARIANTS}
            d, f = out[sc]["door"], out[sc]["floor"]
            d["same_bytes"] = (len(d["bytes"]) == len(f["bytes"]) and
                               TIME_LEFT.sub(b"T", d["bytes"]) == TIME_LEFT.sub(b"T", f["bytes"]))
            d["same_files"] = d["files"] == f["files"]
            d["traced_bytes"] = d["out_bytes"] == len(d["bytes"])
        return out

    def deep(self):
        out = {v: self.traced(v, "plain", depth=8) for v in VARIANTS}
        d, f = out["door"], out["floor"]
        d["same_bytes"] = (len(d["bytes"]) == len(f["bytes"]) and
                           TIME_LEFT.sub(b"T", d["bytes"]) == TIME_LEFT.sub(b"T", f["bytes"]))
        d["same_files"] = d["files"] == f["files"]
        d["traced_bytes"] = d["out_bytes"] == len(d["bytes"])
        return out

    # ---- time and memory of the plain call ----

    def drive_cmds(self, what, line="pty", scenario="plain"):
        """The driver's command lines of a call of door and floor on a fresh
        board (plain unless said), the caller's line as given."""
        cap = self.capture(scenario)
        board = new_board(self.work, self.name(what), False)
        keys = os.path.join(self.work, self.name("keys"))
        at = 0
        with open(keys, "w") as f:
            for seg, send in zip(cap.segments, call.SCENARIOS[scenario].sends):
                at += len(seg)
                f.write(f"{at} {send.keys.hex()}\n")
        script = os.path.join(self.work, self.name("script"))
        with open(script, "w", encoding="latin-1") as f:
            f.write(call.floor_script(cap, board))
        drive = [self.a.drive, "-k", keys, "-C", board, "-t", line, "--"]
        return {"door": drive + [self.a.door, board],
                "floor": drive[:3] + ["-a", script] + drive[3:] + [self.a.floor]}

    def timed(self):
        cmds = self.drive_cmds("timed")
        # Each program also runs at a fixed address (drive -R, as setarch -R):
        # the peak then no longer moves with where the program was placed.
        for v in VARIANTS:
            cmds[v + " fixed"] = cmds[v][:1] + ["-R"] + cmds[v][1:]
        runs = {v: [] for v in cmds}
        for i in range(self.a.runs + 2):  # the first two warm the caches
            for v in cmds:
                p = subprocess.run(cmds[v], capture_output=True, text=True)
                if p.returncode != 0:
                    raise call.CallFailed(f"timed plain call of the {v} failed: {p.stdout}{p.stderr}")
                # The call's wall time is the caller's: to the last byte, so
                # that the door's last output kept alive on the terminal
                # after it is not counted (the end of a call shows it).
                fields = [int(x) for x in p.stdout.split()]
                _, user, sys_, rss, minflt, _, nbytes = fields[:7]
                wall = fields[9]
                if i >= 2:
                    runs[v].append({"wall": wall, "cpu": user + sys_, "rss": rss,
                                    "minflt": minflt, "bytes": nbytes})
        out = {}
        for v in cmds:
            r = runs[v]
            out[v] = {k: median([x[k] for x in r]) for k in ("wall", "cpu", "rss", "minflt")}
            out[v]["wall_range"] = (min(x["wall"] for x in r), max(x["wall"] for x in r))
            out[v]["rss_range"] = (min(x["rss"] for x in r), max(x["rss"] for x in r))
        out["rss_fixed_ratio"] = ratio(out["door fixed"]["rss"], out["floor fixed"]["rss"])
        pairs = list(zip(runs["door"], runs["floor"]))
        for k in ("wall", "cpu"):
            out[k + "_ratio"] = median([ratio(d[k], f[k]) for d, f in pairs])
        out["rss_ratio"] = ratio(out["door"]["rss"], out["floor"]["rss"])
        out["minflt_ratio"] = ratio(out["door"]["minflt"], out["floor"]["minflt"])
        out["gnu_time"] = self.gnu_time()
        return out

    def spelled(self, others):
        """The door's CPU on a board from DOS, whose record is MESSAGE.QND
        where the door spells Message.QND, in a GFILES of others files,
        against the same call with Message.QND: a plain call and a paste,
        in turn, medians of the ratios of each pair."""
        out = {}
        for sc in ("plain", "paste"):
            cmds = {}
            for spelling in ("Message.QND", "MESSAGE.QND"):
                cmd = self.drive_cmds("spelled", scenario=sc)["door"]
                gfiles = os.path.join(cmd[-1], "gfiles")
                for i in range(others):
                    open(os.path.join(gfiles, f"BULL{i:05d}.TXT"), "wb").close()
                if spelling != "Message.QND":
                    os.rename(os.path.join(gfiles, "Message.QND"), os.path.join(gfiles, spelling))
                cmds[spelling] = cmd
            runs = {k: [] for k in cmds}
            for i in range(min(self.a.runs, 20) + 2):
                for k, cmd in cmds.items():
                    p = subprocess.run(cmd, capture_output=True, text=True)
                    if p.returncode != 0:
                        raise call.CallFailed(f"{sc} call with {k} failed: {p.stdout}{p.stderr}")
                    fields = [int(x) for x in p.stdout.split()]
                    if i >= 2:
                        runs[k].append(fields[1] + fields[2])
            out[sc] = {"same": median(runs["Message.QND"]), "other": median(runs["MESSAGE.QND"]),
                       "ratio": median([ratio(o, s) for s, o in
                                        zip(runs["Message.QND"], runs["MESSAGE.QND"])])}
        out["others"] = others
        return out

    def ending(self):
        """The end of a plain call on each kind of line, the reader keeping
        up: from the last answer to the last byte read, and to the end of
        the output (the program gone)."""
        out = {}
        for line in LINES:
            cmds = self.drive_cmds(f"end-{line}", line)
            runs = {v: [] for v in VARIANTS}
            for i in range(self.a.runs + 2):  # the first two warm the caches
                for v in VARIANTS:
                    p = subprocess.run(cmds[v], capture_output=True, text=True)
                    if p.returncode != 0:
                        raise call.CallFailed(f"plain call of the {v} on a {line} failed: "
                                              f"{p.stdout}{p.stderr}")
                    last_byte, end = (int(x) for x in p.stdout.split()[7:9])
                    if i >= 2:
                        runs[v].append((last_byte, end))
            out[line] = {v: {"last_byte": median([r[0] for r in runs[v]]),
                             "end": median([r[1] for r in runs[v]]),
                             "end_max": max(r[1] for r in runs[v])} for v in VARIANTS}
        return out

    def instructions(self):
        """Instructions of one plain call of each program in user space, as
        valgrind's callgrind counts them (the kernel's work is not among
        them), or None without valgrind."""
        tool = shutil.which("valgrind")
        if not tool:
            return None
        cmds = self.drive_cmds("instructions")
        out = {}
        for v in VARIANTS:
            counts = os.path.join(self.work, self.name("callgrind"))
            cmd = list(cmds[v])
            at = cmd.index("--") + 1
            cmd[at:at] = [tool, "-q", f"--log-file={counts}.log", "--tool=callgrind",
                          f"--callgrind-out-file={counts}"]
            p = subprocess.run(cmd, capture_output=True, text=True)
            total = None
            if p.returncode == 0 and os.path.exists(counts):
                with open(counts, encoding="latin-1") as f:
                    m = re.search(r"^(?:summary|totals): (\d+)", f.read(), re.M)
                total = int(m.group(1)) if m else None
            out[v] = total
        return out if all(out.values()) else None

    def gnu_time(self):
        """Peak RSS and minor faults of one plain call of each as GNU time
        reports them, a check of the wait4 figures."""
        tool = "/usr/bin/time"
        if not os.access(tool, os.X_OK):
            return None
        out = {}
        for v in VARIANTS:
            board = new_board(self.work, self.name("gnutime"), False)
            report = os.path.join(self.work, self.name("time"))
            call.run_call("plain", self.argv(v, "plain", board), board, self.a.spawn,
                          prefix=[tool, "-v", "-o", report])
            with open(report) as f:
                text = f.read()
            rss = re.search(r"Maximum resident set size \(kbytes\): (\d+)", text)
            flt = re.search(r"Minor \(reclaiming a frame\) page faults: (\d+)", text)
            out[v] = (int(rss.group(1)) if rss else None, int(flt.group(1)) if flt else None)
        return out

    # ---- many nodes ----

    def waiting(self):
        """Memory of each of n nodes that all wait at their first prompt."""
        out = {}
        for v in VARIANTS:
            sessions = []
            try:
                for i in range(self.a.waiting):
                    board = new_board(self.work, self.name(f"wait-{v}"), False)
                    s = call.Session(self.argv(v, "plain", board), board, self.a.spawn)
                    sessions.append(s)
                    if not s.wait_for_caller():
                        raise call.CallFailed(f"a waiting {v} ended", bytes(s.out))
                mem = [call.proc_memory(s.program_pid()) for s in sessions]
            finally:
                for s in sessions:
                    s.close()
            out[v] = {k: median([m.get(k, 0) for m in mem])
                      for k in ("Rss", "Pss", "Private_Dirty", "Private_Clean")}
            out[v]["Pss_total"] = sum(m.get("Pss", 0) for m in mem)
        out["ratio"] = ratio(out["door"]["Pss"], out["floor"]["Pss"])
        return out

    def node_message(self, i):
        return f"Node {i:02d} " + call.MESSAGE[8:]

    def ready_writers(self, v, n, gfiles, tag, prefix_of):
        """n paste callers on one GFILES, each waiting at "Is this what you
        want?" with its own message typed."""
        sessions = []
        for i in range(n):
            board = new_board(self.work, self.name(f"{tag}-{v}"), False, gfiles)
            argv = call.program_argv(v, board, self.a.door, self.a.floor, self.capture("paste"),
                                     gfiles)
            if v == "floor":
                argv[1] = call.floor_script(self.capture("paste"), board, gfiles,
                                            self.node_message(i))
            s = call.Session(argv, board, self.a.spawn, prefix_of(i), quiet=0.005)
            sessions.append(s)
            sc = paste_for(self.node_message(i))
            call.play(s, sc, stop=2)
            if not s.wait_for_caller():
                raise call.CallFailed(f"{v}: a node ended before its save", bytes(s.out))
        return sessions

    def saving(self, n, rounds=3, others=0):
        """n nodes confirm their message at the same moment, in a GFILES that
        holds others files besides the board's; rounds times, the door and
        the floor in turn."""
        runs = {v: [] for v in VARIANTS}
        for _ in range(rounds):
            for v in VARIANTS:
                runs[v].append(self.save_round(v, n, others))
        out = {}
        for v in VARIANTS:
            r = runs[v]
            waits = [w for x in r for w in x["waits"]]
            out[v] = {"wait_median": median(waits), "wait_max": max(waits),
                      "all_done": median([x["all_done"] for x in r]),
                      "slowest": median([x["slowest"] for x in r]),
                      "kept": all(x["kept"] for x in r), "logged": min(x["logged"] for x in r)}
        out["nodes"], out["others"] = n, others
        return out

    def save_round(self, v, n, others=0):
        gfiles = os.path.join(self.work, self.name(f"gfiles{n}-{v}"))
        call.make_gfiles(gfiles, others)
        traces = [os.path.join(self.work, self.name("locktrace")) for _ in range(n)]
        prefix = lambda i: LOCK_TRACE + ["-o", traces[i]]
        sessions = self.ready_writers(v, n, gfiles, f"save{n}", prefix)
        sent = []
        try:
            t0 = time.time()
            for s in sessions:
                sent.append(time.time())
                s.send(b"Y")
            for i, s in enumerate(sessions):
                call.play(s, paste_for(self.node_message(i)), start=3)
                if s.finish()[5] != 0:
                    raise call.CallFailed(f"{v}: a node failed", bytes(s.out))
        finally:
            for s in sessions:
                s.close()
        locks = [lock_waits(t) for t in traces]
        done = [u - t0 for _, u in locks if u is not None]
        # A node's save: from its Y to the release of its lock.
        saves = [u - t for (_, u), t in zip(locks, sent) if u is not None]
        files = call.read_gfiles(gfiles)
        if others:
            shutil.rmtree(gfiles, ignore_errors=True)
        kept = {l.decode("cp437") for l in message_lines(files["Message.QND"])}
        expected = {self.node_message(i) for i in range(n)}
        return {"waits": [sum(w) for w, _ in locks],
                "all_done": max(done) if len(done) == n else float("nan"),
                "slowest": max(saves) if len(saves) == n else float("nan"),
                "kept": len(kept & expected) == min(n, 5),
                "logged": files["TODAY.LOG"].count(b" - Changed Next User Message..\r\n")}

    def stall(self):
        """Node A's line stops right after A has taken the lock for its save;
        node B saves meanwhile. How long does B wait for the lock?"""
        out = {}
        for v in VARIANTS:
            gfiles = os.path.join(self.work, self.name(f"gfiles-stall-{v}"))
            call.make_gfiles(gfiles)
            traces = [os.path.join(self.work, self.name("stalltrace")) for _ in range(2)]

            def prefix(i):
                p = LOCK_TRACE + ["-o", traces[i]]
                # A holds its lock a while longer before it goes on, so that
                # its line is surely stopped before it could write under the
                # lock.
                return p + ["-e", f"inject=flock:delay_exit={int(HOLD * 1e6)}"] if i == 0 else p

            a, b = self.ready_writers(v, 2, gfiles, "stall", prefix)
            try:
                a.send(b"Y")
                if not wait_lock_held(gfiles, 5.0):
                    raise call.CallFailed(f"{v}: node A never took the lock", bytes(a.out))
                a.stop_output()
                time.sleep(HOLD + 0.1)  # A goes on and saves, or blocks at a write under the lock
                t0 = time.monotonic()
                b.send(b"Y")
                deadline = t0 + self.a.stall
                b_done = None
                while time.monotonic() < deadline:
                    if b.pump(0.005):
                        continue
                    pid = b.program_pid()
                    if b.mark is not None and call.times_run(pid) != b.mark and call.waiting_for_caller(pid):
                        b_done = time.monotonic() - t0
                        break
                a.stop_output(False)
                for i, s in enumerate((a, b)):
                    call.play(s, paste_for(self.node_message(i)), start=3)
                    if s.finish()[5] != 0:
                        raise call.CallFailed(f"{v}: a node failed", bytes(s.out))
            finally:
                a.close()
                b.close()
            files = call.read_gfiles(gfiles)
            kept = {l.decode("cp437") for l in message_lines(files["Message.QND"])}
            out[v] = {"b_wait": sum(lock_waits(traces[1])[0]), "b_done": b_done,
                      "whole": len(files["Message.QND"]) == 1282
                      and {self.node_message(0), self.node_message(1)} <= kept}
        return out


def paste_for(message):
    """The paste scenario with another message of the same length."""
    sc = call.SCENARIOS["paste"]
    sends = list(sc.sends)
    sends[1] = call.Send(message.encode() + b"\r", sends[1].prompt, sends[1].floor)
    return call.Scenario("paste", sc.title, sc.sysop, sends, sc.saves)


def message_lines(rec):
    lines = []
    for i in range(5):
        field = rec[2 + 256 * i: 2 + 256 * (i + 1)]
        if field:
            lines.append(field[1:1 + field[0]])
    return lines


def wait_lock_held(gfiles, timeout):
    """Waits until some node holds the lock of the message record, as another
    node would find it: a lock in /proc/locks on the record's lock file (the
    door's and the floor's), or on the directory or the record (where an
    older door, given with --door, takes it)."""
    def inodes():
        found = set()
        for name in ("", "Message.QND", ".MESSAGE.QND.lock"):
            try:
                found.add(str(os.stat(os.path.join(gfiles, name)).st_ino))
            except FileNotFoundError:
                pass
        return found
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        held = inodes()
        with open("/proc/locks") as f:
            for line in f:
                dev = [p for p in line.split() if p.count(":") == 2]
                if dev and dev[0].rsplit(":", 1)[1] in held:
                    return True
        time.sleep(0.0005)
    return False


# ---- the tables ----------------------------------------------------------------


def status(ok):
    return "met" if ok else "**not met**"


def by_name(d, f):
    """The board-file system calls in which the door and the floor differ, by
    name: "newfstatat +6, pread64 +4, ..."."""
    names = sorted(set(d) | set(f), key=lambda k: (-(d[k] - f[k]), k))
    return ", ".join(f"{k} {d[k] - f[k]:+d}" for k in names if d[k] != f[k]) or "none"


# Peak RSS of a plain call of the two statically linked example doors of the
# OpenDoors kit, in an independent run on this kind of machine; they are not
# built or run here.
OPENDOORS_PEAK_KB = (916, 976)


def tables(bench, counts, deep, timed, waiting, saving, crowd, stall, ending, smoke, instr=None,
           spelled=None):
    a = bench.a
    L = []
    w = L.append
    door = os.path.relpath(a.door, call.REPO) if a.door.startswith(call.REPO + "/") else a.door
    w(f"Measured {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())} on {platform.machine()}, "
      f"Linux {platform.release()}, {os.cpu_count()} CPUs; door `{door}` "
      f"({linkage(a.door)}), floor static C. {a.runs} timed plain calls of each, in turn."
      + (" **Smoke run: the figures are not meant to be quoted.**" if smoke else ""))
    w("")
    w("### Door against floor")
    w("")
    w("| measure | door | floor | ratio | goal | status |")
    w("|---|---|---|---|---|---|")
    for sc in SCENARIOS:
        d, f = counts[sc]["door"], counts[sc]["floor"]
        bound = d["waits"] + 1
        saves = call.SCENARIOS[sc].saves
        w(f"| write(1), {call.SCENARIOS[sc].title} ({d['waits']} waits) | {d['out']} | {f['out']} "
          f"| {fmt_ratio(ratio(d['out'], f['out']))} | ≤ waits + 1 = {bound}"
          + (f" (+{saves} flush before the lock = {bound + saves})" if saves else "")
          + f" | {status(d['out'] <= bound + saves)} |")
    held = {v: sum((counts[sc][v]["held_up"] for sc in SCENARIOS), collections.Counter())
            for v in VARIANTS}
    n = sum(held["door"].values())
    w(f"| directory reads and system-log calls while a lock is held, all calls | {n}"
      + (f" ({by_name(held['door'], collections.Counter())})" if n else "")
      + f" | {sum(held['floor'].values())} | — | 0 | {status(n == 0)} |")
    under = sum(counts[sc]["door"]["out_locked"] for sc in SCENARIOS)
    w(f"| writes to the caller while a lock is held, all calls | {under} "
      f"| {sum(counts[sc]['floor']['out_locked'] for sc in SCENARIOS)} | — | 0 | {status(under == 0)} |")
    for sc in SCENARIOS:
        d, f = counts[sc]["door"], counts[sc]["floor"]
        r = ratio(d["file"], f["file"])
        w(f"| file syscalls, {sc} | {d['file']} | {f['file']} | {fmt_ratio(r)} | ≤ 1.3x | {status(r <= 1.3)} |")
    if spelled:
        for sc in ("plain", "paste"):
            s = spelled[sc]
            w(f"| CPU of a {sc} call, MESSAGE.QND on disk against Message.QND, GFILES of "
              f"{spelled['others']:,} other files (us; the door both) | {s['other']:.0f} "
              f"| {s['same']:.0f} | {fmt_ratio(s['ratio'])} | ≤ 1.3x | {status(s['ratio'] <= 1.3)} |")
    for sc in SCENARIOS:
        d, f = counts[sc]["door"], counts[sc]["floor"]
        r = ratio(d["lookup"], f["lookup"])
        w(f"| path lookups, {sc} | {d['lookup']} | {f['lookup']} | {fmt_ratio(r)} | ≤ 1.3x | {status(r <= 1.3)} |")
    r = ratio(deep["door"]["lookup"], deep["floor"]["lookup"])
    w(f"| path lookups, plain, board 8 levels deep | {deep['door']['lookup']} | {deep['floor']['lookup']} "
      f"| {fmt_ratio(r)} | ≤ 1.3x | {status(r <= 1.3)} |")
    for sc in ("typist", "paste"):
        d, f = counts[sc]["door"], counts[sc]["floor"]
        sends = d["waits"]
        if sc == "typist":
            goal, ok = f"≤ 2 per key = {2 * sends}", d["in"] <= 2 * sends
        else:
            goal, ok = f"≤ 2 per answer + 4 = {2 * sends + 4}", d["in"] <= 2 * sends + 4
        w(f"| input syscalls, {sc} ({sends} answers) | {d['in']} | {f['in']} "
          f"| {fmt_ratio(ratio(d['in'], f['in']))} | {goal} | {status(ok)} |")
    td, tf = timed["door"], timed["floor"]
    w(f"| whole plain call, wall (us) | {td['wall']:.0f} | {tf['wall']:.0f} | {fmt_ratio(timed['wall_ratio'])} "
      f"| ≤ 1.5x | {status(timed['wall_ratio'] <= 1.5)} |")
    w(f"| whole plain call, CPU (us) | {td['cpu']:.0f} | {tf['cpu']:.0f} | {fmt_ratio(timed['cpu_ratio'])} "
      f"| ≤ 1.5x | {status(timed['cpu_ratio'] <= 1.5)} |")
    if instr:
        r = ratio(instr["door"], instr["floor"])
        w(f"| instructions of a plain call, user space (callgrind) | {instr['door']:,} "
          f"| {instr['floor']:,} | {fmt_ratio(r)} | — | — |")
    below = min(OPENDOORS_PEAK_KB)
    ok = timed["rss_ratio"] <= 1.3 and td["rss"] < below
    w(f"| peak RSS (kB), median; spread {td['rss_range'][0]}–{td['rss_range'][1]} and "
      f"{tf['rss_range'][0]}–{tf['rss_range'][1]} | {td['rss']:.0f} | {tf['rss']:.0f} "
      f"| {fmt_ratio(timed['rss_ratio'])} | ≤ 1.3x and under {below} kB (the static OpenDoors "
      f"examples: {' and '.join(str(k) for k in OPENDOORS_PEAK_KB)} kB) | {status(ok)} |")
    xd, xf = timed["door fixed"], timed["floor fixed"]
    w(f"| peak RSS at a fixed address, no randomisation (kB); spread {xd['rss_range'][0]}–"
      f"{xd['rss_range'][1]} and {xf['rss_range'][0]}–{xf['rss_range'][1]} | {xd['rss']:.0f} "
      f"| {xf['rss']:.0f} | {fmt_ratio(timed['rss_fixed_ratio'])} | ≤ 1.3x "
      f"| {status(timed['rss_fixed_ratio'] <= 1.3)} |")
    w(f"| minor faults | {td['minflt']:.0f} | {tf['minflt']:.0f} | {fmt_ratio(timed['minflt_ratio'])} | — | — |")
    wd, wf = waiting["door"], waiting["floor"]
    w(f"| memory per node, {a.waiting} nodes waiting (PSS, kB) | {wd['Pss']:.0f} | {wf['Pss']:.0f} "
      f"| {fmt_ratio(waiting['ratio'])} | ≤ 1.5x | {status(waiting['ratio'] <= 1.5)} |")
    sd_, sf_ = berkeley_size(a.door), berkeley_size(a.floor)
    if sd_ and sf_:
        r = ratio(sd_[0], sf_[0])
        w(f"| text of the image, as size(1) counts it (kB) | {sd_[0] / 1024:.0f} | {sf_[0] / 1024:.0f} "
          f"| {fmt_ratio(r)} | — | — |")
    cd, cf = crowd["door"], crowd["floor"]
    r = ratio(cd["slowest"], cf["slowest"])
    w(f"| slowest save, {crowd['nodes']} nodes saving at once in a GFILES of {crowd['others']:,} other files "
      f"(ms) | {cd['slowest'] * 1000:.1f} | {cf['slowest'] * 1000:.1f} | {fmt_ratio(r)} | ≤ 1.3x "
      f"| {status(r <= 1.3)} |")
    sd, sf = stall["door"], stall["floor"]
    ok = sd["b_wait"] < 0.05 * a.stall and sd["b_done"] is not None
    w(f"| stalled caller beside a saving node: the other node's lock wait (ms) | {sd['b_wait'] * 1000:.1f} "
      f"| {sf['b_wait'] * 1000:.1f} | — | no delay (under {0.05 * a.stall * 1000:.0f} ms of a {a.stall:g} s stall) "
      f"| {status(ok)} |")
    w("")
    w("### The same calls, further figures")
    w("")
    w("| call | waits | door: all syscalls / fsync / locks | floor: all syscalls / fsync / locks "
      "| output bytes | same bytes | same files | traced bytes = bytes seen |")
    w("|---|---|---|---|---|---|---|---|")
    rows = [(sc, counts[sc]) for sc in SCENARIOS] + [("plain, 8 levels deep", deep)]
    for sc, r in rows:
        d, f = r["door"], r["floor"]
        w(f"| {sc} | {d['waits']} | {d['all']} / {d['fsync']} / {d['lock']} | {f['all']} / {f['fsync']} / {f['lock']} "
          f"| {len(d['bytes'])} | {'yes' if d['same_bytes'] else '**no**'} | {'yes' if d['same_files'] else '**no**'} "
          f"| {'yes' if d['traced_bytes'] else '**no**'} |")
    w("")
    w("Board-file system calls of the door less the floor's, by name (of them, path lookups):")
    w("")
    for sc in SCENARIOS:
        d, f = counts[sc]["door"], counts[sc]["floor"]
        w(f"- {sc}: {by_name(d['names'], f['names'])} "
          f"(lookups: {by_name(d['lookup_names'], f['lookup_names'])})")
    w("")
    w(f"Plain call: wall {td['wall']:.0f} us ({td['wall_range'][0]}–{td['wall_range'][1]}) for the door, "
      f"{tf['wall']:.0f} us ({tf['wall_range'][0]}–{tf['wall_range'][1]}) for the floor; ratios are medians of "
      "the pairs.")
    g = timed.get("gnu_time")
    if g:
        w(f"GNU time, one plain call: door {g['door'][0]} kB peak, {g['door'][1]} minor faults; "
          f"floor {g['floor'][0]} kB, {g['floor'][1]}.")
    w(f"{a.waiting} nodes waiting at their first prompt, per node (medians, kB): door RSS {wd['Rss']:.0f}, "
      f"PSS {wd['Pss']:.0f}, private dirty {wd['Private_Dirty']:.0f}; floor RSS {wf['Rss']:.0f}, "
      f"PSS {wf['Pss']:.0f}, private dirty {wf['Private_Dirty']:.0f}. All {a.waiting} together: door "
      f"{wd['Pss_total'] / 1024:.1f} MB, floor {wf['Pss_total'] / 1024:.1f} MB.")
    w("")
    di, fi = image_parts(a.door), image_parts(a.floor)
    if di and fi:
        w("### The image by part")
        w("")
        w("What each program loads from its file (kB, the zeroed .bss aside), by the file the link "
          "took it from (the link maps beside the programs):")
        w("")
        w("| part | door | floor |")
        w("|---|---|---|")
        names = [n for n, _ in IMAGE_PARTS] + ["relocations of a static-pie program", "other"]
        for n in names:
            if di["parts"][n] or fi["parts"][n]:
                w(f"| {n} | {di['parts'][n] / 1024:.0f} | {fi['parts'][n] / 1024:.0f} |")
        w(f"| all | {sum(di['parts'].values()) / 1024:.0f} | {sum(fi['parts'].values()) / 1024:.0f} |")
        w("")
        w("The door's largest members: " + ", ".join(f"{m} {s / 1024:.0f} kB" for m, s in di["largest"])
          + ".")
        w("")
    w("### Nodes saving at once on one board")
    w("")
    w("| nodes | other files in GFILES | door: lock wait per node, median / longest (ms) | door: slowest save (ms), median of rounds | floor: lock wait, median / longest (ms) | floor: slowest save (ms), median of rounds | slowest save, door / floor | every save kept and logged |")
    w("|---|---|---|---|---|---|---|---|")
    for r in list(saving.values()) + [crowd]:
        d, f, n = r["door"], r["floor"], r["nodes"]
        kept = d["kept"] and f["kept"] and d["logged"] == n and f["logged"] == n
        w(f"| {n} | {r['others']:,} | {d['wait_median'] * 1000:.2f} / {d['wait_max'] * 1000:.2f} "
          f"| {d['slowest'] * 1000:.1f} | {f['wait_median'] * 1000:.2f} / {f['wait_max'] * 1000:.2f} "
          f"| {f['slowest'] * 1000:.1f} | {fmt_ratio(ratio(d['slowest'], f['slowest']))} "
          f"| {'yes' if kept else '**no**'} |")
    w("")
    w("### A stalled caller beside a saving node")
    w("")
    w("| program | the other node's lock wait (ms) | its save done after (ms) | first node's file whole, both messages kept |")
    w("|---|---|---|---|")
    for v in VARIANTS:
        s = stall[v]
        done = f"{s['b_done'] * 1000:.1f}" if s["b_done"] is not None else f"not within {a.stall:g} s"
        w(f"| {v} | {s['b_wait'] * 1000:.1f} | {done} | {'yes' if s['whole'] else '**no**'} |")
    w("")
    w("### The end of a call")
    w("")
    w("A plain call on each kind of line, the driver reading all the time (a reader that keeps "
      "up): from the last answer sent to the last byte read, and to the end of the output, when "
      "the program has gone (medians; the slowest end in brackets). The floor answers each key "
      "with one write and exits.")
    w("")
    w("| line | door: to the last byte (us) | door: to its end (us) | floor: to the last byte (us) "
      "| floor: to its end (us) | end, door / floor | door's end after its last byte (us) |")
    w("|---|---|---|---|---|---|---|")
    for line in LINES:
        d, f = ending[line]["door"], ending[line]["floor"]
        w(f"| {LINE_TITLES[line]} | {d['last_byte']:.0f} | {d['end']:.0f} ({d['end_max']}) "
          f"| {f['last_byte']:.0f} | {f['end']:.0f} ({f['end_max']}) "
          f"| {fmt_ratio(ratio(d['end'], f['end']))} | {d['end'] - d['last_byte']:.0f} |")
    return "\n".join(L) + "\n"


# Where the bytes of an image come from, by the file the link took them from.
IMAGE_PARTS = [
    ("own code", re.compile(r"libbravik_|/main\.cpp\.o|floor\.c\.o")),
    ("C++ library", re.compile(r"libstdc\+\+|libsupc\+\+")),
    ("unwinder, compiler support", re.compile(r"libgcc")),
    ("C library", re.compile(r"libc\.a|libm[-.]|libpthread|libmvec")),
    ("start files", re.compile(r"crt[^/]*\.o")),
]


def image_parts(binary):
    """The bytes of the program's image (all it loads from its file, the
    zeroed .bss aside) by part, from the link map that the build writes
    beside it (BINARY.map), with its largest members; None without a map."""
    try:
        with open(binary + ".map", encoding="latin-1") as f:
            text = f.read()
    except OSError:
        return None
    at = text.find("Linker script and memory map")
    if at < 0:
        return None
    parts = collections.Counter()
    members = collections.Counter()
    out, pending = None, None
    entry = re.compile(r"^ (\S+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
    for line in text[at:].split("\n"):
        if line.startswith(".") or (line and not line.startswith(" ") and not line.startswith("*")):
            out = line.split()[0]
            continue
        m = re.match(r"^ (\.\S+)\s*$", line)
        if m:
            pending = m.group(1)
            continue
        m = entry.match(line)
        if not m or out is None:
            continue
        section = m.group(1) or pending
        pending = None
        if section is None or out.startswith((".bss", ".tbss", ".debug", ".comment", ".stab",
                                                ".gnu.warning", ".note.GNU-stack")):
            continue
        size, src = int(m.group(3), 16), m.group(4).strip()
        if size == 0 or src.startswith("0x"):
            continue
        if out.startswith((".rela", ".relr")):
            name = "relocations of a static-pie program"
        else:
            name = next((n for n, pat in IMAGE_PARTS if pat.search(src)), "other")
        parts[name] += size
        archive = re.search(r"([^/]+\.a)\(([^)]+)\)", src)
        if name.startswith("relocations"):
            members["relocations"] += size
        else:
            members[f"{archive.group(1)}: {archive.group(2)}" if archive else os.path.basename(src)] += size
    return {"parts": parts, "largest": members.most_common(10)}


def berkeley_size(binary):
    """text, data and bss of the program as size(1) counts them, or None."""
    try:
        out = subprocess.run(["size", binary], capture_output=True, text=True).stdout.split("\n")
        return tuple(int(x) for x in out[1].split()[:3])
    except (OSError, IndexError, ValueError):
        return None


def linkage(path):
    """How the binary is linked: "static", or the shared libraries ldd lists."""
    try:
        out = subprocess.run(["ldd", path], capture_output=True, text=True).stdout
    except OSError:
        return "?"
    if "not a dynamic executable" in out or "statically linked" in out:
        return "static"
    libs = [l.split()[0] for l in out.splitlines() if "=>" in l]
    return "dynamic: " + ", ".join(libs)


def cannot_measure():
    """Why this machine cannot run the benchmark (no tracing allowed, no
    /proc/PID/syscall), or None."""
    try:
        with open(f"/proc/{os.getpid()}/syscall") as f:
            f.read()
    except OSError as e:
        return f"/proc/PID/syscall cannot be read ({e.strerror})"
    try:
        p = subprocess.run(["strace", "-qq", "-o", os.devnull, "true"], capture_output=True, text=True)
    except OSError as e:
        return f"strace cannot be run ({e.strerror})"
    if p.returncode != 0:
        return f"strace cannot trace here ({p.stderr.strip()[:200]})"
    return None


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--door", required=True)
    ap.add_argument("--floor", required=True)
    ap.add_argument("--spawn", required=True)
    ap.add_argument("--drive", required=True)
    ap.add_argument("--runs", type=int, default=40, help="timed plain calls of each (default 40)")
    ap.add_argument("--nodes", default="1,8,64", help="node counts that save at once")
    ap.add_argument("--waiting", type=int, default=64, help="nodes waiting for the memory figure")
    ap.add_argument("--files", type=int, default=10000,
                    help="other files in the GFILES of the crowded save (default 10000)")
    ap.add_argument("--files-nodes", type=int, default=64,
                    help="nodes saving at once in that GFILES (default 64)")
    ap.add_argument("--stall", type=float, default=2.0, help="seconds the stalled line stays stopped")
    ap.add_argument("--work", help="directory for the boards (kept); default a new temporary one")
    ap.add_argument("--out", help="also write the tables to this file")
    ap.add_argument("--doc", help="put the tables into this Markdown file, after the line "
                    f"{DOC_MARK!r} and up to the next heading")
    ap.add_argument("--smoke", action="store_true", help="few runs and nodes: only that it all runs")
    args = ap.parse_args()
    if args.smoke:
        args.runs, args.nodes, args.waiting, args.stall = 2, "2", 2, 0.5
        args.files, args.files_nodes = 100, 2
    for p in (args.door, args.floor, args.spawn, args.drive):
        if not os.access(p, os.X_OK):
            sys.exit(f"report.py: no program at {p}")
    args.door, args.floor, args.spawn, args.drive = (
        os.path.abspath(p) for p in (args.door, args.floor, args.spawn, args.drive))
    why = cannot_measure()
    if why:
        print(f"report.py: {why}; nothing measured", file=sys.stderr)
        sys.exit(77)  # the smoke check counts this as skipped
    own = args.work is None
    args.work = os.path.abspath(args.work or tempfile.mkdtemp(prefix="bravik-bench-"))
    os.makedirs(args.work, exist_ok=True)
    b = Bench(args)
    try:
        step = lambda what: print(f"== {what}", file=sys.stderr, flush=True)
        step("system calls of each scripted call, door and floor, under strace")
        counts = b.counts()
        deep = b.deep()
        step("timed plain calls, door and floor in turn")
        timed = b.timed()
        instr = None if args.smoke else b.instructions()
        step(f"{args.waiting} nodes waiting")
        waiting = b.waiting()
        saving = {}
        for n in (int(x) for x in args.nodes.split(",")):
            step(f"{n} nodes saving at once")
            saving[n] = b.saving(n, 1 if args.smoke else 3)
        step(f"{args.files_nodes} nodes saving at once in a GFILES of {args.files} other files")
        crowd = b.saving(args.files_nodes, 1 if args.smoke else 3, args.files)
        step("a stalled caller beside a saving node")
        stall = b.stall()
        step("the end of a call on each kind of line")
        ending = b.ending()
        step(f"a record spelled MESSAGE.QND in a GFILES of {args.files} other files")
        spelled = b.spelled(args.files)
        text = tables(b, counts, deep, timed, waiting, saving, crowd, stall, ending, args.smoke,
                      instr, spelled)
    except call.CallFailed as e:
        tail = e.transcript[-300:].decode("latin-1").encode("unicode_escape").decode()
        sys.exit(f"report.py: {e}\nlast output: {tail}")
    finally:
        if own:
            shutil.rmtree(args.work, ignore_errors=True)
    sys.stdout.write(text)
    if args.out:
        with open(args.out, "w") as f:
            f.write(text)
    if args.doc:
        put_into_doc(args.doc, text)


def put_into_doc(path, text):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    if DOC_MARK not in lines:
        sys.exit(f"report.py: {path} has no line {DOC_MARK!r}")
    start = lines.index(DOC_MARK) + 1
    end = next((i for i in range(start, len(lines)) if lines[i].startswith("## ")), len(lines))
    lines[start:end] = [""] + text.rstrip("\n").split("\n") + [""]
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
