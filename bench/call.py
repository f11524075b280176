#!/usr/bin/env python3
"""One scripted call of the door through a pseudo-terminal.

    bench/call.py [--door PATH] [--preload SO] [--board DIR] SCENARIO

Makes a board (in DIR, or in a temporary directory that is removed again),
starts the door on an 80x25 pseudo-terminal as a board would, answers its
prompts as the scenario says the moment each prompt has arrived, and exits 0
when the door has run to its end with exit code 0. Nothing is printed unless
the call goes wrong, so hyperfine can time it. bench/report.py imports this
file for the figures of each call.

Scenarios:
  plain   a caller who skips everything: N to the message question, a key at
          the pause, N to the news
  writer  a caller who writes a message and reads the news
  typist  the same call with the message typed one key at a time, each key
          sent once the echo of the one before has arrived (writer pastes it)
  sysop   the sysop (security level 255): N to the message question, then D
          (Y), K (Y) and W (five news lines), then reads the news just written
  usage   the door without its argument (usage text only): what starting the
          process costs, driver included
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
DEFAULT_DOOR = os.path.join(REPO, "build-bench", "door", "bravik")
DEFAULT_SPAWN = os.path.join(REPO, "build-bench", "bench", "spawn")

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


def make_gfiles(gfiles):
    """A GFILES directory as the calls find it: an empty sysop log, the message
    file and a news issue."""
    if os.path.isdir(gfiles):
        shutil.rmtree(gfiles)
    os.makedirs(gfiles)
    open(os.path.join(gfiles, "TODAY.LOG"), "wb").close()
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

# Kit output operations, counted by hand from the screens: each Print,
# PrintLn, SetColor, SetForeground, SetColorCode, GotoXY, ClearScreen and
# DrawBox counts one, AskChoice one (the echo of the answer), PauseKey 19
# (GotoXY, SetColorCode, Print of the prompt, SetColorCode, then one Print of
# backspace-blank-backspace for each of the 15 characters of "[Press Any
# Key]"), the line editor one for showing the line it is given and one for
# each echo (typed character, Enter), and the start-up one for its empty line.
# Each is at most one write.
OPS_STARTUP = 1  # the empty line that ends the start-up
OPS_WELCOME = (6  # ClearScreen, DrawBox, SetColor, DrawBox, DrawBox, PrintLn
               + 1 + 6 * 2 + 1  # GotoXY, six colours and texts of the title bar, PrintLn
               + 4 * 5 + 1  # welcome, hello, last call, today: five each; PrintLn
               + 2 + 1 + 1  # SetColor, GotoXY, the one access line of level 10 or 255, PrintLn
               + 5  # GotoXY, SetForeground, Print, SetForeground, PrintLn: the time left
               + 3  # GotoXY, SetColor, PrintLn: the status heading
               + 3 + 3 * 2  # GotoXY, SetForeground, PrintLn, then GotoXY and PrintLn thrice
               + 7)  # the verdict: three SetForeground, GotoXY, three Print
OPS_MESSAGES_SHOWN = 3 + 2 + 2 + 5 * 3  # heading in three parts, five lines
OPS_MESSAGE_QUESTION = 6  # SetColor, GotoXY, Print, SetColor, Print, AskChoice
OPS_MESSAGE_NO = 2  # GotoXY, PrintLn "No Message entered.."
OPS_PAUSE = 4 + 15  # PauseKey, as above
OPS_MESSAGES_END = OPS_PAUSE + 2  # PauseKey, SetColor, PrintLn


def ops_line_input(text):
    """LineInput of text ended with Enter (no wrap): show, echoes, CR LF."""
    return 1 + len(text) + 1


def ops_message_written(text):
    return (3  # PrintLn, SetColor, PrintLn "Enter Message [71 chars]: "
            + ops_line_input(text)
            + 3  # PrintLn, Print "Is this what you want? [Y/N]: ", AskChoice
            + 3)  # PrintLn, PrintLn "Saving...", PrintLn "Saved..."


def ops_news_offered():
    return 1 + 1 + 4  # "[Checking for news]  ", SetColor, question with AskChoice


OPS_NEWS_SKIPPED = 3  # SetColor, PrintLn, SetColor(7, 0)


def ops_news_read(lines_shown):
    # the frame: 2+1+2+2+2+2+1 above the text, SetColor, the lines, 1+2+2
    # below, PauseKey, two empty lines, SetColor(7, 0)
    return 2 + 1 + 2 + 2 + 2 + 2 + 1 + 1 + lines_shown + 1 + 2 + 2 + OPS_PAUSE + 2 + 1


OPS_SYSOP_ENTRY = 2  # PrintLn "Sysop Mode Activated...", SetColor
OPS_SYSOP_PROMPT = 2  # Print "[C,D,K,W,?]: ", AskChoice
OPS_DELETE_YES = 6  # SetColor, PrintLn, Print, SetColor, Print, AskChoice
OPS_KILL_YES = 6 + 5  # the question as for D, then SetColor, 3 PrintLn, SetColor


def ops_write_news(lines):
    # ClearScreen, SetColor, PrintLn, SetColor, 4 PrintLn; the lines; SetColor,
    # PrintLn "Saving..", PrintLn "Saved..."
    return 8 + sum(ops_line_input(s) for s in lines) + 3


def old_news_lines():
    return BOARD_NEWS.index("END")


class Scenario:
    def __init__(self, name, sysop, steps, kit_ops, typed=(), with_board=True):
        self.name = name
        self.sysop = sysop
        self.steps = steps  # (prompt awaited, keys sent, name of a wait measured there)
        self.kit_ops = kit_ops
        self.typed = list(typed)  # lines typed into the line editor, each ended with Enter
        self.with_board = with_board


YN = b"[Y/N]: "
PAUSE = b"[Press Any Key]"
SYSOP_PROMPT = b"[C,D,K,W,?]: "

SCENARIOS = {
    "plain": Scenario(
        "plain", False,
        [(YN, b"N", "question"), (PAUSE, b" ", "pause"), (YN, b"N", None)],
        OPS_STARTUP + OPS_WELCOME + OPS_MESSAGES_SHOWN + OPS_MESSAGE_QUESTION
        + OPS_MESSAGE_NO + OPS_MESSAGES_END + ops_news_offered() + OPS_NEWS_SKIPPED),
    "writer": Scenario(
        "writer", False,
        [(YN, b"Y", None),
         (b"Enter Message [71 chars]: \r\n", MESSAGE.encode() + b"\r", None),
         (YN, b"Y", None),
         (PAUSE, b" ", "pause"),
         (YN, b"Y", None),
         (PAUSE, b" ", None)],
        OPS_STARTUP + OPS_WELCOME + OPS_MESSAGES_SHOWN + OPS_MESSAGE_QUESTION
        + ops_message_written(MESSAGE) + OPS_MESSAGES_END + ops_news_offered()
        + ops_news_read(old_news_lines()),
        typed=[MESSAGE]),
    "typist": Scenario(
        "typist", False,
        [(YN, b"Y", None),
         (b"Enter Message [71 chars]: \r\n", MESSAGE[:1].encode(), None)]
        + [(MESSAGE[i - 1].encode(), MESSAGE[i].encode(), None) for i in range(1, len(MESSAGE))]
        + [(MESSAGE[-1].encode(), b"\r", None),
           (YN, b"Y", None),
           (PAUSE, b" ", None),
           (YN, b"Y", None),
           (PAUSE, b" ", None)],
        OPS_STARTUP + OPS_WELCOME + OPS_MESSAGES_SHOWN + OPS_MESSAGE_QUESTION
        + ops_message_written(MESSAGE) + OPS_MESSAGES_END + ops_news_offered()
        + ops_news_read(old_news_lines()),
        typed=[MESSAGE]),
    "sysop": Scenario(
        "sysop", True,
        [(YN, b"N", None),
         (PAUSE, b" ", "pause"),
         (SYSOP_PROMPT, b"D", None), (YN, b"Y", None),
         (SYSOP_PROMPT, b"K", None), (YN, b"Y", None),
         (SYSOP_PROMPT, b"W", None),
         (b"Enter Text [/s to save]: \r\n\r\n",
          b"".join(s.encode() + b"\r" for s in TYPED_NEWS + ["/s"]), None),
         (YN, b"Y", None),
         (PAUSE, b" ", None)],
        OPS_STARTUP + OPS_WELCOME + OPS_MESSAGES_SHOWN + OPS_MESSAGE_QUESTION
        + OPS_MESSAGE_NO + OPS_MESSAGES_END
        + OPS_SYSOP_ENTRY + OPS_SYSOP_PROMPT + OPS_DELETE_YES + OPS_SYSOP_PROMPT
        + OPS_KILL_YES + OPS_SYSOP_PROMPT + ops_write_news(TYPED_NEWS + ["/s"])
        + ops_news_offered() + ops_news_read(len(TYPED_NEWS)),
        typed=TYPED_NEWS + ["/s"]),
    "usage": Scenario("usage", False, [], 0, with_board=False),
}

# ---- the call ----------------------------------------------------------------

WELCOME_START = b"\x1b[1;1H"  # ClearScreen's first sequence opens the welcome screen


class CallFailed(Exception):
    def __init__(self, message, transcript=b""):
        super().__init__(message)
        self.transcript = transcript


def proc_cpu(pid):
    """CPU used so far by pid: (utime + stime in clock ticks, nanoseconds on a
    CPU by the scheduler, voluntary + involuntary context switches)."""
    with open(f"/proc/{pid}/stat", "rb") as f:
        fields = f.read().rsplit(b")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])  # utime, stime
    try:
        with open(f"/proc/{pid}/schedstat") as f:
            ns = int(f.read().split()[0])
    except OSError:
        ns = None
    switches = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                switches += int(line.split()[1])
    return ticks, ns, switches


def proc_memory(pid):
    """Resident, proportional and private memory of pid in kB."""
    out = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 2 and parts[0].endswith(":"):
                    out[parts[0][:-1]] = int(parts[1])
    except OSError:
        pass
    return out


def run_call(scenario, door=DEFAULT_DOOR, board=None, preload=None, prefix=(),
             hold=0.0, timeout=10.0, spawn=DEFAULT_SPAWN, gfiles=None):
    """Runs one call; returns its figures. gfiles names a GFILES directory
    shared with other nodes (else the board has its own, made afresh). prefix
    goes in front of the door's
    command line (strace, /usr/bin/time); hold > 0 waits that many seconds at
    each prompt the scenario names a wait for and measures the door's CPU
    meanwhile, under that name in "held"."""
    sc = SCENARIOS[scenario]
    own_board = board is None
    if own_board:
        board = tempfile.mkdtemp(prefix="bravik-bench-")
    try:
        if sc.with_board:
            make_board(board, sc.sysop, gfiles)
        if preload:
            preload = os.path.abspath(preload)  # the door runs in the board's directory
        return _drive(sc, os.path.abspath(door), os.path.abspath(board), preload,
                      list(prefix), hold, timeout, os.path.abspath(spawn))
    finally:
        if own_board:
            shutil.rmtree(board, ignore_errors=True)


def _now():
    return time.clock_gettime_ns(time.CLOCK_MONOTONIC)  # the clock spawn reports on


def _drive(sc, door, board, preload, prefix, hold, timeout, spawn):
    env = {"TERM": "ansi", "PATH": "/usr/bin:/bin"}
    if preload:
        if prefix and os.path.basename(prefix[0]) == "strace":
            prefix = prefix[:1] + ["-E", "LD_PRELOAD=" + preload] + prefix[1:]
        else:
            env["LD_PRELOAD"] = preload
    argv = [spawn] + prefix + [door] + ([board] if sc.with_board else [])

    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    report_r, report_w = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(master)
            os.close(report_r)
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            for fd in (0, 1, 2):
                os.dup2(slave, fd)
            os.dup2(report_w, 3)
            os.closerange(4, 1024)
            os.chdir(board)
            os.execve(spawn, argv, env)
        except BaseException:
            pass
        os._exit(127)
    os.close(slave)
    os.close(report_w)
    report = os.fdopen(report_r, "r")

    out = bytearray()
    first_byte = first_welcome = None
    pos = 0
    step = 0
    held = {}
    try:
        started = report.readline().split()
        if len(started) != 3 or started[0] != "pid":
            raise CallFailed(f"{sc.name}: {spawn} did not start the door")
        door_pid, t0 = int(started[1]), int(started[2])
        deadline = time.monotonic() + timeout
        while True:
            if step < len(sc.steps):
                needle, keys, hold_here = sc.steps[step]
                at = out.find(needle, pos)
                if at >= 0:
                    pos = at + len(needle)
                    if hold_here and hold > 0:
                        held[hold_here] = _hold(door_pid, hold)
                    os.write(master, keys)
                    step += 1
                    deadline = time.monotonic() + timeout
                    continue
            left = deadline - time.monotonic()
            if left <= 0:
                raise CallFailed(f"{sc.name}: no {sc.steps[step][0]!r} within {timeout} s"
                                 if step < len(sc.steps) else
                                 f"{sc.name}: the door did not end", bytes(out))
            ready, _, _ = select.select([master], [], [], left)
            if not ready:
                continue
            try:
                data = os.read(master, 65536)
            except OSError as e:
                if e.errno == errno.EIO:  # every holder of the terminal has gone
                    break
                raise
            if not data:
                break
            now = _now()
            if first_byte is None:
                first_byte = now
            out += data
            if first_welcome is None and out.find(WELCOME_START) >= 0:
                first_welcome = now
        ended = report.readline().split()
        _, status = os.waitpid(pid, 0)
        pid = None
    finally:
        if pid is not None:
            os.killpg(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        os.close(master)
        report.close()

    if step < len(sc.steps):
        raise CallFailed(f"{sc.name}: the door ended before {sc.steps[step][0]!r}", bytes(out))
    if len(ended) != 6 or ended[0] != "end":
        raise CallFailed(f"{sc.name}: no report of the door's end", bytes(out))
    t_end, utime_us, stime_us, maxrss, door_status = (int(v) for v in ended[1:])
    code = os.waitstatus_to_exitcode(door_status)
    if code != 0 or os.waitstatus_to_exitcode(status) != 0:
        raise CallFailed(f"{sc.name}: exit code {code}", bytes(out))
    return {
        "wall": (t_end - t0) / 1e9,
        "first_byte": (first_byte - t0) / 1e9 if first_byte else None,
        "first_welcome": (first_welcome - t0) / 1e9 if first_welcome else None,
        "utime": utime_us / 1e6,
        "stime": stime_us / 1e6,
        "maxrss_kb": maxrss,
        "output": bytes(out),
        "held": held,
    }


def _hold(pid, seconds):
    """Waits at a prompt for seconds and measures what the door used meanwhile."""
    time.sleep(0.2)  # let the door reach its wait for the key
    t_a = time.perf_counter()
    ticks_a, ns_a, sw_a = proc_cpu(pid)
    time.sleep(seconds)
    ticks_b, ns_b, sw_b = proc_cpu(pid)
    t_b = time.perf_counter()
    return {
        "seconds": t_b - t_a,
        "ticks": ticks_b - ticks_a,
        "tick_hz": os.sysconf("SC_CLK_TCK"),
        "sched_ns": (ns_b - ns_a) if ns_a is not None and ns_b is not None else None,
        "switches": sw_b - sw_a,
        "memory": proc_memory(pid),
    }


def escaped(data):
    return data.decode("latin-1").encode("unicode_escape").decode("ascii")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("scenario", choices=sorted(SCENARIOS))
    ap.add_argument("--door", default=DEFAULT_DOOR, help="the door's binary")
    ap.add_argument("--preload", help="a shared object to preload into the door")
    ap.add_argument("--board", help="directory to make the board in (kept)")
    ap.add_argument("--spawn", default=DEFAULT_SPAWN, help="the small starter (bench/spawn.c)")
    ap.add_argument("--timeout", type=float, default=10.0, help="seconds per prompt")
    args = ap.parse_args()
    for what, path in (("door", args.door), ("starter", args.spawn)):
        if not os.access(path, os.X_OK):
            sys.exit(f"call.py: no {what} at {path} (bench/run builds it)")
    if args.board:
        os.makedirs(args.board, exist_ok=True)
    try:
        run_call(args.scenario, args.door, args.board, args.preload, timeout=args.timeout,
                 spawn=args.spawn)
    except CallFailed as e:
        sys.stderr.write(f"call.py: {e}\nlast output: {escaped(e.transcript[-400:])}\n")
        sys.exit(1)


if __name__ == "__main__":
    main()
