#!/usr/bin/env python3
"""Scripted calls of the door, and of the floor, through a pseudo-terminal.

    bench/call.py [--door PATH] [--floor-bin PATH] [--floor] [--board DIR] SCENARIO

Makes a board (in DIR, or in a temporary directory that is removed again),
starts the door on an 80x25 pseudo-terminal as a board would and plays the
caller: each answer is sent only when the program has sent everything it has
to say and sits waiting for the caller in the kernel (read, poll or select
on its standard input, as /proc shows it). Exits 0 when the call went through
with exit code 0. --floor plays the same call against the floor (bench/floor.c),
which replays the bytes the door sent in a first call on the same board.
bench/report.py imports this file for the figures.

Scenarios:
  plain   a plain call: N to the message question, a key at the pause, N to
          the news
  typist  a caller who types a message for the next users key by key, then
          skips the news
  paste   the same message pasted: the line arrives in one piece
  sysop   the sysop: D, K and W (five news lines typed key by key), then reads
          the news just written
  news    a caller who reads the news
"""

import argparse
import errno
import fcntl
import os
import select
import shutil
import signal
import struct
import sys
import tempfile
import termios
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_BUILD = os.path.join(REPO, "build-bench")
DEFAULT_DOOR = os.path.join(DEFAULT_BUILD, "door", "bravik")
DEFAULT_SPAWN = os.path.join(DEFAULT_BUILD, "bench", "spawn")
DEFAULT_FLOOR = os.path.join(DEFAULT_BUILD, "bench", "floor")

# ---- the board ---------------------------------------------------------------


def short_str(text, capacity):
    """A length-prefixed text as the door's records hold it: 1 + capacity bytes."""
    raw = text.encode("cp437")[:capacity]
    return bytes([len(raw)]) + raw + bytes(capacity - len(raw))


def config_bytes(gfiles, data, bbs, sysop_level=255, cosysop_level=254):
    """BRAVIK.QNC, 774 bytes: three paths, a reserved word, the two levels."""
    rec = short_str(gfiles, 255) + short_str(data, 255) + short_str(bbs, 255)
    rec += struct.pack("<Hhh", 0, sysop_level, cosysop_level)
    assert len(rec) == 774
    return rec


def message_bytes(lines):
    """Message.QND, 1282 bytes: the index word and five lines."""
    rec = struct.pack("<H", 1) + b"".join(short_str(s, 255) for s in lines)
    assert len(rec) == 1282
    return rec


def news_bytes(date, lines):
    """NEWS.QND, 3851 bytes: the issue date and fifteen lines."""
    lines = list(lines) + [""] * (15 - len(lines))
    rec = short_str(date, 10) + b"".join(short_str(s, 255) for s in lines)
    assert len(rec) == 3851
    return rec


BOARD_MESSAGES = [
    "Welcome back, everyone!",
    "Anyone up for a game of chess tonight?",
    "The new file area is great.",
    "Who left the modem off the hook?",
    "See you all at the meeting on Friday.",
]
BOARD_NEWS_DATE = "12/01/2026"
BOARD_NEWS = [
    "The board has a new hard disk.",
    "Door games are back on nodes 2 and 3.",
    "Please keep the message base friendly.",
    "Happy holidays from the sysop!",
    "END",
]


# The sysop log as the calls find it: the lines of earlier calls, as the board
# and its doors wrote them (none ends in a Ctrl-Z). A log that is not empty
# is what a door meets, and its check for a DOS end-of-file mark reads it.
EARLIER_LOG = b"".join(line.encode("cp437") + b"\r\n" for line in [
    "",
    "--- Node 1 --- 12/20/2026 --- 21:02:17 ---",
    "Jo Smith (Night Owl) logged on at 38400 baud",
    "[BRAVIK] = Skipped the News..",
    "Posted a message in General: \"Chess tonight?\"",
    "Downloaded DEMOS.ZIP (212,480 bytes)",
    "Jo Smith logged off after 17 minutes",
    "--- Node 2 --- 12/20/2026 --- 22:45:03 ---",
    "Sam Sysop (THE SYSOP) logged on locally",
    "Wrote News..",
    "Sam Sysop logged off after 4 minutes",
])


def make_gfiles(gfiles, others=0):
    """A GFILES directory as the calls find it: the sysop log of earlier
    calls, the message file and a news issue, and as many other (empty)
    files as others says, as a board's GFILES holds its bulletins and the
    files of other programs."""
    if os.path.isdir(gfiles):
        shutil.rmtree(gfiles)
    os.makedirs(gfiles)
    with open(os.path.join(gfiles, "TODAY.LOG"), "wb") as f:
        f.write(EARLIER_LOG)
    for i in range(others):
        open(os.path.join(gfiles, f"BULL{i:05d}.TXT"), "wb").close()
    with open(os.path.join(gfiles, "Message.QND"), "wb") as f:
        f.write(message_bytes(BOARD_MESSAGES))
    with open(os.path.join(gfiles, "NEWS.QND"), "wb") as f:
        f.write(news_bytes(BOARD_NEWS_DATE, BOARD_NEWS))


def make_board(board, sysop, gfiles=None):
    """Writes a whole board into the directory board, replacing what was there:
    the configuration, the caller's drop file, DATA, and GFILES (make_gfiles)
    inside it, or the GFILES directory given, which several nodes share and
    which is left as it is."""
    board = os.path.abspath(board)
    data = os.path.join(board, "data")
    if os.path.isdir(data):
        shutil.rmtree(data)
    os.makedirs(data)
    if gfiles is None:
        gfiles = os.path.join(board, "gfiles")
        make_gfiles(gfiles)
    gfiles = os.path.abspath(gfiles)
    with open(os.path.join(board, "BRAVIK.QNC"), "wb") as f:
        f.write(config_bytes(gfiles, data, board))
    if sysop:
        caller = ("1", "THE SYSOP", "Sam Sysop", "255", "1")
    else:
        caller = ("12", "Night Owl", "Jo Smith", "10", "0")
    number, alias, real, level, is_sysop = caller
    chain = [
        number, alias, real, "", "31", "F", "0.00", "12/20/2026", "80", "25",
        level, "0", is_sysop, "1", "1", "3600.00", gfiles + "/", data + "/",
        "TODAY.LOG", "38400", "1", "Benchmark Board", "Sam Sysop", "57600.00",
        "120.00", "512", "4", "1024", "9",
    ]
    assert len(chain) == 29
    with open(os.path.join(board, "CHAIN.TXT"), "w", encoding="ascii") as f:
        f.write("".join(line + "\n" for line in chain))


# ---- the scenarios -----------------------------------------------------------

MESSAGE = "Hello from the benchmark caller, see you all next time!"
TYPED_NEWS = [
    "The board moves to a bigger disk on Sunday night.",
    "Expect an hour without service after midnight.",
    "New file areas: demos, ANSI art and door games.",
    "Thanks to everyone who helped with the move.",
    "Happy calling!",
]
YN = b"[Y/N]: "
PAUSE = b"[Press Any Key]"
SYSOP_PROMPT = b"[C,D,K,W,?]: "


class Send:
    """One answer of the caller: the bytes sent in one piece once the program
    waits, the prompt the program must have shown by then (or None), and what
    the floor does with the files after taking these bytes."""

    def __init__(self, keys, prompt=None, floor=()):
        self.keys = keys
        self.prompt = prompt
        self.floor = list(floor)


def typed(text, floor_at_enter=()):
    """A line typed key by key and ended with Enter: one send per key."""
    sends = [Send(bytes([b])) for b in text.encode("cp437")]
    return sends + [Send(b"\r", floor=floor_at_enter)]


class Scenario:
    def __init__(self, name, title, sysop, sends, saves):
        self.name = name
        self.title = title
        self.sysop = sysop
        self.sends = sends
        self.saves = saves  # records replaced in the call


# The floor's file actions: "news" reads NEWS.QND, "log" appends the next line
# of the sysop log (the lines the door wrote, in order), "save" saves the
# message typed, "delete", "kill" and "write" replace a record with what the
# door put there.
SCENARIOS = {
    "plain": Scenario("plain", "plain call (two N answers and the pause)", False, [
        Send(b"N", YN),
        Send(b" ", PAUSE, ["news"]),
        Send(b"N", YN, ["log"]),
    ], 0),
    "typist": Scenario("typist", "a caller types a message key by key", False,
        [Send(b"Y", YN, ["log"])] + typed(MESSAGE) + [
        Send(b"Y", YN, ["save"]),
        Send(b" ", PAUSE, ["news"]),
        Send(b"N", YN, ["log"]),
    ], 1),
    "paste": Scenario("paste", "a caller pastes the message in one piece", False, [
        Send(b"Y", YN, ["log"]),
        Send(MESSAGE.encode() + b"\r", b"Enter Message [71 chars]: \r\n"),
        Send(b"Y", YN, ["save"]),
        Send(b" ", PAUSE, ["news"]),
        Send(b"N", YN, ["log"]),
    ], 1),
    "sysop": Scenario("sysop", "the sysop's D, K, W call key by key, reads the news", True, [
        Send(b"N", YN),
        Send(b" ", PAUSE),
        Send(b"D", SYSOP_PROMPT),
        Send(b"Y", YN, ["log", "delete"]),
        Send(b"K", SYSOP_PROMPT, ["log"]),
        Send(b"Y", YN, ["kill"]),
        Send(b"W", SYSOP_PROMPT, ["log"]),
    ] + sum((typed(s) for s in TYPED_NEWS), []) + typed("/s", ["write", "news"]) + [
        Send(b"Y", YN, ["log"]),
        Send(b" ", PAUSE),
    ], 3),
    "news": Scenario("news", "a caller reads the news", False, [
        Send(b"N", YN),
        Send(b" ", PAUSE, ["news"]),
        Send(b"Y", YN, ["log"]),
        Send(b" ", PAUSE),
    ], 0),
}

# ---- a program on a pseudo-terminal --------------------------------------------

# System calls in which a process waits for its caller (x86_64 numbers).
READ, READV = 0, 19
WAIT_CALLS = {7, 23, 232, 270, 271, 281, 441}  # poll, select, epoll_wait, pselect6, ppoll, epoll_pwait(2)


class CallFailed(Exception):
    def __init__(self, message, transcript=b""):
        super().__init__(message)
        self.transcript = transcript


def _read_proc(pid, name):
    try:
        with open(f"/proc/{pid}/{name}", "rb") as f:
            return f.read()
    except OSError:
        return b""


def waiting_for_caller(pid):
    """Whether pid is asleep in a system call that waits for standard input."""
    stat = _read_proc(pid, "stat")
    if not stat or stat.rsplit(b")", 1)[1].split()[0] != b"S":
        return False
    fields = _read_proc(pid, "syscall").split()
    if not fields or not fields[0].isdigit():
        return False
    nr = int(fields[0])
    if nr in (READ, READV):
        return int(fields[1], 16) == 0
    return nr in WAIT_CALLS


def times_run(pid):
    """How often pid has been given a CPU (the scheduler's count)."""
    fields = _read_proc(pid, "schedstat").split()
    return int(fields[2]) if len(fields) >= 3 else 0


def proc_memory(pid):
    """/proc/PID/smaps_rollup in kB: Rss, Pss, Private_Dirty and the rest."""
    out = {}
    for line in _read_proc(pid, "smaps_rollup").decode().splitlines():
        parts = line.split()
        if len(parts) >= 2 and parts[0].endswith(":") and parts[1].isdigit():
            out[parts[0][:-1]] = int(parts[1])
    return out


def _children(pid):
    return [int(c) for c in _read_proc(pid, f"task/{pid}/children").split()]


class Session:
    """A program started on a pseudo-terminal of its own through bench/spawn
    (which reports the program's end and its wait4 figures), with an optional
    prefix such as strace. The driver keeps the terminal's slave side open, so
    that it can stop the line's output as a stalled caller would."""

    def __init__(self, argv, cwd, spawn=DEFAULT_SPAWN, prefix=(), quiet=0.003):
        self.quiet = quiet
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        report_r, report_w = os.pipe()
        env = {"TERM": "ansi", "PATH": "/usr/bin:/bin"}
        full = [spawn] + list(prefix) + list(argv)
        pid = os.fork()
        if pid == 0:
            try:
                os.close(self.master)
                os.close(report_r)
                os.setsid()
                fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(self.slave, fd)
                os.dup2(report_w, 3)
                os.closerange(4, 65536)
                os.chdir(cwd)
                os.execve(spawn, full, env)
            except BaseException:
                pass
            os._exit(127)
        os.close(report_w)
        self.spawn_pid = pid
        self.report = report_r
        self.report_buf = b""
        self.out = bytearray()
        self.ended = None
        self.mark = None
        self.sent_at = 0  # how much output had arrived when the last answer went
        started = self._report_line()
        if not started or started.split()[0] != b"pid":
            self.close()
            raise CallFailed(f"{spawn} did not start {argv[0]}")
        self.top = int(started.split()[1])
        self.started_ns = int(started.split()[2])
        self.pid = self.top if not prefix else None

    def _report_line(self, block=True):
        while b"\n" not in self.report_buf:
            if not block and not select.select([self.report], [], [], 0)[0]:
                return None
            data = os.read(self.report, 4096)
            if not data:
                return None
            self.report_buf += data
        line, self.report_buf = self.report_buf.split(b"\n", 1)
        return line

    def program_pid(self):
        """The program's own pid: below strace when there is one."""
        if self.pid is None:
            pid = self.top
            while True:
                kids = _children(pid)
                if not kids:
                    break
                pid = kids[0]
            try:
                exe = os.path.basename(os.readlink(f"/proc/{pid}/exe")) if pid != self.top else ""
            except OSError:
                return None
            if pid != self.top and exe != "strace":
                self.pid = pid
            else:
                return None
        return self.pid

    def pump(self, timeout):
        """Reads what has arrived within timeout; True when anything did."""
        ready = select.select([self.master, self.report], [], [], timeout)[0]
        got = False
        if self.master in ready:
            try:
                data = os.read(self.master, 65536)
            except OSError as e:
                if e.errno != errno.EIO:
                    raise
                data = b""
            self.out += data
            got = bool(data)
        if self.report in ready and self.ended is None:
            line = self._report_line(block=False)
            if line is not None:
                self.ended = line
        return got

    def wait_for_caller(self, timeout=30.0):
        """Reads until the program waits for the caller with all its output
        sent (True), or has ended (False)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.pump(self.quiet):
                continue
            if self.ended is not None:
                while self.pump(0):
                    pass
                return False
            pid = self.program_pid()
            if pid is None:
                continue
            if self.mark is not None and times_run(pid) == self.mark:
                continue  # it has not yet been woken by the last answer
            if waiting_for_caller(pid) and not self.pump(self.quiet):
                return True
        raise CallFailed("the program neither waited for the caller nor ended", bytes(self.out))

    def send(self, keys):
        pid = self.program_pid()
        self.mark = times_run(pid) if pid else None
        self.sent_at = len(self.out)
        os.write(self.master, keys)

    def stop_output(self, stopped=True):
        """Suspends (or resumes) the line's output: the program's writes to
        the caller block as they do when a stalled caller's buffer is full."""
        termios.tcflow(self.slave, termios.TCOOFF if stopped else termios.TCOON)

    def finish(self, timeout=30.0):
        """Reads to the program's end; returns (wall_s, utime_s, stime_s,
        maxrss_kB, minflt, exit code)."""
        deadline = time.monotonic() + timeout
        while self.ended is None and time.monotonic() < deadline:
            self.pump(0.05)
        while self.pump(0.001):
            pass
        if self.ended is None:
            raise CallFailed("the program did not end", bytes(self.out))
        self.close()
        f = self.ended.split()
        t_end, utime, stime, maxrss, minflt, status = (int(v) for v in f[1:7])
        return ((t_end - self.started_ns) / 1e9, utime / 1e6, stime / 1e6, maxrss, minflt,
                os.waitstatus_to_exitcode(status))

    def close(self):
        for fd in (self.master, self.slave, self.report):
            try:
                os.close(fd)
            except OSError:
                pass
        self.master = self.slave = self.report = -1
        if self.spawn_pid:
            try:
                if self.ended is None:
                    os.killpg(self.spawn_pid, signal.SIGKILL)
            except OSError:
                pass
            os.waitpid(self.spawn_pid, 0)
            self.spawn_pid = None


def play(session, scenario, start=0, stop=None):
    """Plays the scenario's sends from start to stop (all by default), each
    once the program waits; returns the output before each send and the
    length of the output when the last was sent. Fails when a prompt is
    missing."""
    segments = []
    at = session.sent_at
    for i in range(start, len(scenario.sends) if stop is None else stop):
        s = scenario.sends[i]
        if not session.wait_for_caller():
            raise CallFailed(f"{scenario.name}: ended before send {i}", bytes(session.out))
        seg = bytes(session.out[at:])
        if s.prompt is not None and s.prompt not in seg:
            raise CallFailed(f"{scenario.name}: no {s.prompt!r} before send {i}", bytes(session.out))
        segments.append(seg)
        at = len(session.out)
        session.send(s.keys)
    return segments, at


def run_call(scenario, argv, board, spawn=DEFAULT_SPAWN, prefix=()):
    """One whole call; returns a dict with the output segments (the bytes
    before each send and after the last), the whole output and the wait4
    figures of the program."""
    sc = SCENARIOS[scenario]
    session = Session(argv, board, spawn, prefix)
    try:
        segments, at = play(session, sc)
        wall, utime, stime, maxrss, minflt, code = session.finish()
    finally:
        session.close()
    segments.append(bytes(session.out[at:]))
    if code != 0:
        raise CallFailed(f"{scenario}: exit code {code}", bytes(session.out))
    return {"segments": segments, "output": bytes(session.out), "wall": wall,
            "utime": utime, "stime": stime, "maxrss_kb": maxrss, "minflt": minflt}


# ---- the floor's script ---------------------------------------------------------


def escape(data):
    if isinstance(data, str):
        data = data.encode("cp437")
    return "".join(chr(b) if 0x20 <= b < 0x7f and b != 0x5c else f"\\x{b:02x}" for b in data)


def board_paths(board, gfiles=None):
    board = os.path.abspath(board)
    return {"config": os.path.join(board, "BRAVIK.QNC"), "chain": os.path.join(board, "CHAIN.TXT"),
            "gfiles": os.path.abspath(gfiles) if gfiles else os.path.join(board, "gfiles")}


def read_gfiles(gfiles):
    out = {}
    for name in ("Message.QND", "NEWS.QND", "TODAY.LOG"):
        with open(os.path.join(gfiles, name), "rb") as f:
            out[name] = f.read()
    return out


class Capture:
    """What the floor replays for a scenario: the door's output segments, the
    lines it logged and the records it wrote, from one real call of the door
    on a fresh board."""

    def __init__(self, scenario, door, spawn, workdir):
        board = os.path.join(workdir, f"capture-{scenario}")
        os.makedirs(board, exist_ok=True)
        make_board(board, SCENARIOS[scenario].sysop)
        r = run_call(scenario, [door, os.path.abspath(board)], board, spawn)
        self.scenario = scenario
        self.segments = r["segments"]
        files = read_gfiles(board_paths(board)["gfiles"])
        self.files = files
        log = files["TODAY.LOG"]
        if not log.startswith(EARLIER_LOG):
            raise CallFailed(f"{scenario}: the door did not keep the earlier lines of the sysop log")
        self.log_lines = [l.decode("cp437") for l in log[len(EARLIER_LOG):].split(b"\r\n")[:-1]]


def floor_script(capture, board, gfiles=None, message=MESSAGE):
    """The floor's script for one call on board (GFILES shared when given)."""
    sc = SCENARIOS[capture.scenario]
    p = board_paths(board, gfiles)
    ops = [f"c {escape(p['config'])} 774", f"t {escape(p['chain'])}", f"g {escape(p['gfiles'])}",
           "a TODAY.LOG", "r Message.QND 1282"]
    logs = iter(capture.log_lines)
    records = {
        "delete": ("Message.QND", capture.files["Message.QND"]),
        "kill": ("NEWS.QND", news_bytes("KILLED", [])),
        "write": ("NEWS.QND", capture.files["NEWS.QND"]),
    }
    for seg, send in zip(capture.segments, sc.sends):
        if seg:
            ops.append("o " + escape(seg))
        ops.append(f"k {len(send.keys)}")
        for action in send.floor:
            if action == "log":
                line = next(logs, None)
                if line is None:
                    raise CallFailed(f"{capture.scenario}: the door logged fewer lines than the floor knows of")
                ops.append("l " + escape(line))
            elif action == "news":
                ops.append("r NEWS.QND 3851")
            elif action == "save":
                ops.append("m Message.QND " + escape(message))
            else:
                name, rec = records[action]
                ops.append(f"p {name} " + escape(rec))
    if capture.segments[-1]:
        ops.append("o " + escape(capture.segments[-1]))
    if next(logs, None) is not None:
        raise CallFailed(f"{capture.scenario}: the door logged more lines than the floor knows of")
    return "\n".join(ops)


def program_argv(variant, board, door, floor_bin, capture, gfiles=None):
    if variant == "door":
        return [door, os.path.abspath(board)]
    return [floor_bin, floor_script(capture, board, gfiles)]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("scenario", choices=sorted(SCENARIOS))
    ap.add_argument("--door", default=DEFAULT_DOOR, help="the door's binary")
    ap.add_argument("--floor-bin", default=DEFAULT_FLOOR, help="the floor's binary")
    ap.add_argument("--spawn", default=DEFAULT_SPAWN, help="the small starter (bench/spawn.c)")
    ap.add_argument("--floor", action="store_true", help="call the floor instead of the door")
    ap.add_argument("--board", help="directory to make the board in (kept)")
    args = ap.parse_args()
    # The programs run in the board's directory.
    args.door, args.spawn, args.floor_bin = (os.path.abspath(p) for p in
                                             (args.door, args.spawn, args.floor_bin))
    for what, path in (("door", args.door), ("starter", args.spawn), ("floor", args.floor_bin)):
        if not os.access(path, os.X_OK):
            sys.exit(f"call.py: no {what} at {path} (bench/run builds it)")
    work = args.board or tempfile.mkdtemp(prefix="bravik-call-")
    os.makedirs(work, exist_ok=True)
    try:
        capture = Capture(args.scenario, args.door, args.spawn, work) if args.floor else None
        board = os.path.join(work, "board")
        os.makedirs(board, exist_ok=True)
        make_board(board, SCENARIOS[args.scenario].sysop)
        argv = program_argv("floor" if args.floor else "door", board, args.door, args.floor_bin,
                            capture)
        run_call(args.scenario, argv, board, args.spawn)
    except CallFailed as e:
        tail = e.transcript[-400:].decode("latin-1").encode("unicode_escape").decode()
        sys.stderr.write(f"call.py: {e}\nlast output: {tail}\n")
        sys.exit(1)
    finally:
        if not args.board:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
