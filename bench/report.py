#!/usr/bin/env python3
"""The benchmark's figures: runs the scripted calls of bench/call.py against
the door and against the byte-per-write baseline (the same binary with
bench/bytewise.c preloaded) and prints the tables as Markdown.

    bench/report.py [--door PATH] [--shim SO] [--spawn PATH] [--runs N]
                    [--hold SECONDS] [--out FILE]

bench/run builds what this needs and calls it. It measures and prints; it
checks nothing and its exit code says only whether the calls could be run.
"""

import argparse
import multiprocessing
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

SCENARIOS = ("plain", "writer", "typist", "sysop")
NODE_ROUNDS = 5  # batches of calls at once, for the medians
BOARD = None  # where the calls make their board; None: a new temporary directory each
TITLES = {
    "plain": "plain caller, skips everything",
    "writer": "caller writes a message, reads the news",
    "typist": "the same, the message typed key by key",
    "sysop": "sysop: D, K, W, reads the news",
    "usage": "no argument: usage text only",
}
# The time left on the welcome screen counts down with the clock; it is the
# only part of a call's bytes that may differ from one run to the next.
TIME_LEFT = re.compile(rb"\d\d:\d\d:\d\d")


def median(values):
    return statistics.median(values)


def timed_runs(scenario, door, spawn, preload, runs):
    results = [call.run_call(scenario, door, BOARD, preload=preload, spawn=spawn) for _ in range(runs)]
    out = {
        "wall": median(r["wall"] for r in results),
        "wall_min": min(r["wall"] for r in results),
        "wall_max": max(r["wall"] for r in results),
        "cpu": median(r["utime"] + r["stime"] for r in results),
        "cpu_max": max(r["utime"] + r["stime"] for r in results),
        "maxrss_kb": max(r["maxrss_kb"] for r in results),
        "byte_counts": sorted({len(r["output"]) for r in results}),
        "output": results[0]["output"],
    }
    welcome = [r["first_welcome"] for r in results if r["first_welcome"] is not None]
    first = [r["first_byte"] for r in results if r["first_byte"] is not None]
    out["first_welcome"] = median(welcome) if welcome else None
    out["first_byte"] = median(first) if first else None
    return out


STRACE_LINE = re.compile(r"^\d+\s+(\w+)\((\d*)")
CONSOLE_POLL = re.compile(r"^\d+\s+p?poll\(\[\{fd=0,")


def strace_run(scenario, door, spawn, preload):
    """One call under strace: the door's system calls, its writes to the
    caller and their bytes, its other writes and its flushes to disk."""
    with tempfile.TemporaryDirectory(prefix="bravik-strace-") as tmp:
        log = os.path.join(tmp, "trace")
        result = call.run_call(scenario, door, BOARD, preload=preload, spawn=spawn,
                               prefix=["strace", "-f", "-qq", "-o", log], timeout=30)
        counts = {"syscalls": 0, "writes": 0, "write_bytes": 0, "other_writes": 0,
                  "fsyncs": 0, "reads": 0, "console_polls": 0}
        with open(log, encoding="latin-1") as f:
            for line in f:
                m = STRACE_LINE.match(line)
                if not m:
                    continue
                name, fd = m.group(1), m.group(2)
                counts["syscalls"] += 1
                if name == "write":
                    if fd == "1":
                        counts["writes"] += 1
                        ret = line.rsplit("= ", 1)[-1].split()[0]
                        counts["write_bytes"] += int(ret) if ret.lstrip("-").isdigit() else 0
                    else:
                        counts["other_writes"] += 1
                elif name in ("fsync", "fdatasync"):
                    counts["fsyncs"] += 1
                elif name == "read" and fd == "0":
                    counts["reads"] += 1
                elif CONSOLE_POLL.match(line):
                    counts["console_polls"] += 1
        counts["bytes_seen"] = len(result["output"])
        return counts


def hold_run(scenario, door, spawn, preload, seconds):
    return call.run_call(scenario, door, BOARD, preload=preload, spawn=spawn, hold=seconds,
                         timeout=seconds + 10)["held"]


def gnu_time_rss(scenario, door, spawn):
    """Peak resident memory of one call as GNU time reports it, a cross-check
    of the driver's own wait4 figure."""
    tool = shutil.which("time", path="/usr/bin:/bin")
    if not tool:
        return None
    with tempfile.TemporaryDirectory(prefix="bravik-time-") as tmp:
        out = os.path.join(tmp, "time")
        call.run_call(scenario, door, BOARD, spawn=spawn, prefix=[tool, "-f", "%M", "-o", out])
        with open(out) as f:
            return int(f.read().split()[-1])


def _node(i, base, gfiles, door, spawn, preload, go, results):
    node = os.path.join(base, f"node{i + 1}")
    os.makedirs(node)
    go.wait()
    try:
        r = call.run_call("writer", door, node, preload=preload, spawn=spawn, gfiles=gfiles,
                          timeout=30)
        results.put((i, r["wall"], r["utime"] + r["stime"], None))
    except call.CallFailed as e:
        results.put((i, None, None, f"{e}: {call.escaped(e.transcript[-200:])}"))


def nodes_run(nodes, door, spawn, preload):
    """That many writer calls at the same moment, one per node, each node with
    its own directory and drop file and all of them on one GFILES directory,
    as a board with several nodes runs the door: each takes the lock and
    replaces the shared message file. Each node has a driver process of its
    own, started beforehand, so that the drivers do not wait for each other."""
    ctx = multiprocessing.get_context("fork")
    base = tempfile.mkdtemp(prefix="bravik-nodes-", dir=BOARD)
    try:
        gfiles = os.path.join(base, "gfiles")
        call.make_gfiles(gfiles)
        go = ctx.Event()
        results = ctx.Queue()
        workers = [ctx.Process(target=_node, args=(i, base, gfiles, door, spawn, preload, go, results))
                   for i in range(nodes)]
        for w in workers:
            w.start()
        time.sleep(0.2)  # every driver is at the start line
        t0 = time.monotonic()
        go.set()
        got = [results.get(timeout=60) for _ in workers]
        batch = time.monotonic() - t0
        for w in workers:
            w.join()
        failed = [g[3] for g in got if g[3]]
        if failed:
            raise call.CallFailed(f"a node failed: {failed[0]}")
        with open(os.path.join(gfiles, "TODAY.LOG"), "rb") as f:
            logged = f.read().count(b" - Changed Next User Message..")
        return {
            "nodes": nodes,
            "batch": batch,
            "wall": median(g[1] for g in got),
            "wall_max": max(g[1] for g in got),
            "cpu": median(g[2] for g in got),
            "logged": logged,
        }
    finally:
        shutil.rmtree(base, ignore_errors=True)


def same_bytes(a, b):
    return TIME_LEFT.sub(b"hh:mm:ss", a) == TIME_LEFT.sub(b"hh:mm:ss", b)


def ms(seconds):
    return f"{seconds * 1000:.2f}"


def idle_share(held):
    if held["sched_ns"] is None:
        return f"{held['ticks']} ticks"
    return (f"{held['sched_ns'] / (held['seconds'] * 1e9) * 100:.4f} % of one core "
            f"({held['switches']} wake-ups)")


def idle_text(held):
    if held is None:
        return "—"
    if held["sched_ns"] is not None:
        pct = held["sched_ns"] / (held["seconds"] * 1e9) * 100
        return (f"{held['sched_ns'] / 1e6:.3f} ms ({pct:.4f} %), {held['ticks']} ticks, "
                f"{held['switches']} wake-ups")
    return f"{held['ticks']} ticks of 1/{held['tick_hz']} s, {held['switches']} wake-ups"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--door", default=call.DEFAULT_DOOR)
    ap.add_argument("--shim", default=os.path.join(call.REPO, "build-bench", "bench", "bytewise.so"))
    ap.add_argument("--spawn", default=call.DEFAULT_SPAWN)
    ap.add_argument("--runs", type=int, default=30, help="timed calls per scenario and variant")
    ap.add_argument("--hold", type=float, default=5.0, help="seconds to wait at the pause prompt")
    ap.add_argument("--nodes", type=int, default=8, help="writer calls at once on one GFILES (0: none)")
    ap.add_argument("--board", help="directory to make each call's board in (else one temporary each)")
    ap.add_argument("--out", help="also write the Markdown here")
    args = ap.parse_args()
    global BOARD
    BOARD = args.board
    for what, path in (("door", args.door), ("starter", args.spawn), ("baseline shim", args.shim)):
        if not os.path.exists(path):
            sys.exit(f"report.py: no {what} at {path} (bench/run builds it)")
    if not shutil.which("strace"):
        sys.exit("report.py: strace is missing (apt-get install -y strace)")

    variants = (("door", None), ("bytewise", args.shim))
    fig = {}
    for vname, preload in variants:
        for sc in SCENARIOS:
            sys.stderr.write(f"  {vname} {sc}: {args.runs} calls, strace, {args.hold:g} s wait\n")
            f = timed_runs(sc, args.door, args.spawn, preload, args.runs)
            f["strace"] = strace_run(sc, args.door, args.spawn, preload)
            f["held"] = hold_run(sc, args.door, args.spawn, preload, args.hold) if args.hold > 0 else None
            fig[vname, sc] = f
        fig[vname, "usage"] = timed_runs("usage", args.door, args.spawn, preload, args.runs)
    true = shutil.which("true", path="/usr/bin:/bin")
    fig["true"] = timed_runs("usage", true, args.spawn, None, args.runs) if true else None
    rss_by_time = gnu_time_rss("plain", args.door, args.spawn)
    if args.nodes > 0:
        sys.stderr.write(f"  {args.nodes} nodes at once\n")
        nodes = {}
        for v, pre in variants:
            rounds = [nodes_run(args.nodes, args.door, args.spawn, pre) for _ in range(NODE_ROUNDS)]
            nodes[v] = {k: median(r[k] for r in rounds) for k in ("batch", "wall", "wall_max", "cpu")}
            nodes[v]["logged"] = min(r["logged"] for r in rounds)
            nodes[v]["nodes"] = args.nodes

    lines = []
    add = lines.append
    add(f"Measured {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())} on "
        f"{platform.machine()}, Linux {platform.release()}, {os.cpu_count()} CPUs; "
        f"{args.runs} calls per row (medians; the range of wall times in brackets; "
        f"peak RSS the largest), one call under strace for the counts, "
        f"one call waiting {args.hold:g} s at the pause prompt.")
    add("")
    add("Each call: the door starts on a pseudo-terminal, the driver answers every "
        "prompt the moment it has arrived, the door ends with exit code 0.")
    add("")
    for vname, label in (("door", "The door"),
                         ("bytewise", "Baseline: the same binary, one byte per write")):
        add(f"### {label}")
        add("")
        add("| Call | Wall, whole call (ms) | Start-up to welcome (ms) | CPU user+sys (ms) "
            "| Peak RSS (kB) | Writes to the caller | Output bytes | Kit operations "
            "| Writes per operation | All system calls | fsync | CPU while waiting at the pause |")
        add("|---|---|---|---|---|---|---|---|---|---|---|---|")
        for sc in SCENARIOS:
            f = fig[vname, sc]
            st = f["strace"]
            ops = call.SCENARIOS[sc].kit_ops
            add(f"| {TITLES[sc]} | {ms(f['wall'])} ({ms(f['wall_min'])}–{ms(f['wall_max'])}) "
                f"| {ms(f['first_welcome'])} | {ms(f['cpu'])} | {f['maxrss_kb']} "
                f"| {st['writes']} | {'/'.join(str(n) for n in f['byte_counts'])} | {ops} "
                f"| {st['writes'] / ops:.2f} | {st['syscalls']} | {st['fsyncs']} "
                f"| {idle_text((f['held'] or {}).get('pause'))} |")
        u = fig[vname, "usage"]
        add(f"| {TITLES['usage']} | {ms(u['wall'])} ({ms(u['wall_min'])}–{ms(u['wall_max'])}) "
            f"| — | {ms(u['cpu'])} | {u['maxrss_kb']} | — | {u['byte_counts'][0]} | — | — | — | — | — |")
        t = fig["true"]
        if vname == "door" and t:
            add(f"| reference: /bin/true, same starter | {ms(t['wall'])} "
                f"({ms(t['wall_min'])}–{ms(t['wall_max'])}) | — | {ms(t['cpu'])} "
                f"| {t['maxrss_kb']} | — | 0 | — | — | — | — | — |")
        add("")

    add("### Console input")
    add("")
    add("| Call | Keys sent | Reads of the console | Polls of the console "
        "| Input system calls per key |")
    add("|---|---|---|---|---|")
    for sc in SCENARIOS:
        st = fig["door", sc]["strace"]
        keys = sum(len(k) for _, k, _ in call.SCENARIOS[sc].steps)
        inputs = st["reads"] + st["console_polls"]
        add(f"| {TITLES[sc]} | {keys} | {st['reads']} | {st['console_polls']} "
            f"| {inputs / keys:.2f} |")
    add("")

    add("### Door against baseline")
    add("")
    add("| Call | Writes: baseline / door "
        "| CPU: baseline / door | Wall: baseline / door | Same bytes in both |")
    add("|---|---|---|---|---|")
    for sc in SCENARIOS:
        d, b = fig["door", sc], fig["bytewise", sc]
        bw, dw = b["strace"]["writes"], d["strace"]["writes"]
        add(f"| {TITLES[sc]} | {bw} / {dw} = {bw / dw:.1f}× "
            f"| {b['cpu'] / d['cpu']:.2f}× | {b['wall'] / d['wall']:.2f}× "
            f"| {'yes' if same_bytes(d['output'], b['output']) else 'NO'} |")
    add("")

    if args.nodes > 0:
        add(f"### {args.nodes} nodes at once")
        add("")
        add(f"{args.nodes} writer calls started together, each node with its own directory and "
            f"drop file, all on one GFILES directory: each save takes the lock and replaces "
            f"the shared message file. Medians of {NODE_ROUNDS} rounds.")
        add("")
        add("| Variant | All calls done (ms) | Wall per call, median / longest (ms) "
            "| The same call alone (ms) | CPU per call (ms) | Sysop log lines, fewest in a round |")
        add("|---|---|---|---|---|---|")
        for vname, _ in variants:
            n = nodes[vname]
            add(f"| {vname} | {ms(n['batch'])} | {ms(n['wall'])} / {ms(n['wall_max'])} "
                f"| {ms(fig[vname, 'writer']['wall'])} | {ms(n['cpu'])} "
                f"| {n['logged']} of {n['nodes']} |")
        add("")

    add("### Call by call against the limits")
    add("")
    for sc in SCENARIOS:
        d, b = fig["door", sc], fig["bytewise", sc]
        ops = call.SCENARIOS[sc].kit_ops
        w = d["strace"]["writes"]
        idle = "; ".join(f"at the {name} {idle_share(h)}" for name, h in (d["held"] or {}).items()) \
            or "not measured"
        steady = len(d["byte_counts"]) == 1 and d["byte_counts"] == b["byte_counts"]
        traced = d["strace"]["write_bytes"] == d["byte_counts"][0]
        ratio = b["strace"]["writes"] / w
        screen = ""
        add(f"- {TITLES[sc]}: {w} writes for {ops} kit operations "
            f"({'within' if w <= ops else 'OVER'} one write per operation), "
            f"{ratio:.1f}× fewer than the baseline, "
            f"{'at least' if ratio >= 10 else 'LESS than'} ten times{screen}; "
            f"CPU while waiting {idle}; "
            f"{d['byte_counts'][0]} output bytes, "
            f"{'the same in every call and in the baseline' if steady else 'VARYING'}"
            f"{', all of them in the traced writes' if traced else ', NOT all in the traced writes'}; "
            f"CPU {ms(d['cpu'])} ms, peak RSS {d['maxrss_kb'] / 1024:.1f} MB.")
    mem = (fig["door", "plain"]["held"] or {}).get("pause", {}).get("memory")
    if mem:
        private = mem.get("Private_Clean", 0) + mem.get("Private_Dirty", 0)
        add(f"- Memory of one waiting door (plain call, at the pause): resident {mem.get('Rss')} kB, "
            f"proportional share {mem.get('Pss')} kB, private {private} kB "
            f"(of which dirty {mem.get('Private_Dirty')} kB); the rest is shared libraries that "
            f"every node shares.")
    if rss_by_time is not None:
        add(f"- GNU time reports a peak RSS of {rss_by_time} kB for one plain call "
            f"(the driver's wait4 figure, the largest of its {args.runs} plain calls: "
            f"{fig['door', 'plain']['maxrss_kb']} kB).")
    add("")
    text = "\n".join(lines)
    print(text)
    if args.out:
        with open(args.out, "w") as f:
            f.write(text + "\n")


if __name__ == "__main__":
    try:
        main()
    except call.CallFailed as e:
        sys.stderr.write(f"report.py: {e}\nlast output: {call.escaped(e.transcript[-400:])}\n")
        sys.exit(1)
