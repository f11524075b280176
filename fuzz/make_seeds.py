#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/<target>/.

The seeds are small, valid or nearly valid inputs from which the fuzzer
starts; run this again after changing it and commit the files it writes."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

CHAIN = ["12", "Jo Smith", "Joanne Smith", "KA1ABC", "30", "F", "0.00", "12/20/2026",
         "80", "25", "10", "0", "0", "1", "1", "3600.00", "gfiles/", "/data/", "TODAY.LOG",
         "38400", "0", "Test Board", "The Sysop", "0.00", "0.00", "5", "1", "10", "2"]


DOORSYS = ["COM1:", "38400", "8", "2", "38400", "Y", "Y", "Y", "Y", "Jo Smith", "Springfield",
           "555-1234", "555-5678", "SECRET", "100", "42", "12/20/26", "5400", "90", "GR", "24",
           "N", "1,2", "1", "01/01/99", "77", "Z", "3", "4", "0", "999999", "01/01/80",
           "C:\\MAIN\\", "C:\\GEN\\", "Sam Sysop", "Night Owl", "00:05", "Y", "Y", "Y", "7",
           "0", "12/01/26", "10:00", "09:00", "9999", "0", "512", "1024", "None", "0", "0"]
DOOR32 = ["2", "-1", "38400", "Test BBS", "77", "Jo Smith", "Night Owl", "100", "90", "1", "2"]
DORINFO = ["Test BBS", "SAM", "SYSOP", "COM1", "38400 BAUD,N,8,1", "0", "NIGHT", "OWL",
           "Springfield", "1", "100", "90", "-1"]


def chain(lines=CHAIN, eol="\r\n", tail=""):
    return ("".join(l + eol for l in lines) + tail).encode("latin-1")


def field(text, cap):
    b = text.encode("latin-1") if isinstance(text, str) else text
    return bytes([len(b)]) + b + bytes(cap - len(b))


def config(gfiles, data, bbs, sysop=255, cosysop=254):
    return field(gfiles, 255) + field(data, 255) + field(bbs, 255) + bytes(2) + struct.pack(
        "<hh", sysop, cosysop)


def message(lines, index=1):
    return struct.pack("<H", index) + b"".join(field(l, 255) for l in lines)


def news(date, lines):
    lines = lines + [""] * (15 - len(lines))
    return field(date, 10) + b"".join(field(l, 255) for l in lines)


def changed(n, text):
    lines = list(CHAIN)
    lines[n - 1] = text
    return lines


SEEDS = {
    "fuzz_chain": {
        "crlf": chain(),
        "lf": chain(eol="\n"),
        "cr": chain(eol="\r"),
        "ctrl_z": chain(tail="\x1agarbage after the end\r\n"),
        "ctrl_z_early": chain(CHAIN[:10], tail="\x1a"),
        "local_kb": chain(changed(20, "KB")),
        "hex": chain(changed(1, "$FF")),
        "hex_negative": chain(changed(11, "-$1F")),
        "bad_number": chain(changed(5, "thirty")),
        "real_exponent": chain(changed(16, "3.6E3")),
        "empty_lines": chain(changed(6, "")),
        "short": chain(CHAIN[:3]),
        "long_alias": chain(changed(2, "A" * 300)),
        "no_slash": chain(changed(17, "gfiles")),
    },
    "fuzz_config": {
        "here": config("gfiles", "data", "."),
        "dos_path": config("C:\\BBS\\GFILES", "C:\\BBS\\DATA", "C:\\BBS"),
        "missing": config("", "", "nowhere"),
        "short": config("gfiles", "data", ".")[:100],
        "long": config("g" * 255, "d" * 255, "b" * 255, -1, 32767) + b"extra",
    },
    "fuzz_message": {
        "first_caller_no": message(["[No Message]"] * 5) + b"Nx",
        "save": message(["one", "two", "three", "four", "five"]) + b"YHello there\rYx",
        "wrap": message(["a", "b", "c", "d", "e"]) + b"Y" + b"word " * 16 + b"\ryx",
        "backspace": message(["\x03" + "1colour", "\x02centred", "x" * 255, "", "end"]) +
                     b"yabc\x08\x08d\rnx",
        "macro": message(["m"] * 5, index=7) + b"\x01Y\x04\rY ",
        "display_only": message(["l1", "l2", "l3", "l4", "l5"]),
    },
    "fuzz_news": {
        "read": news("12/22/2026", ["First line", "Second line", "END", "hidden"]) + b"Yx",
        "skip": news("12/22/2026", ["News"]) + b"n",
        "killed": news("KILLED", []),
        "full": news("01/01/2027", ["line %d" % k for k in range(15)]) + b"y ",
        "long_date": bytes([200]) + news("12/22/2026", ["x"])[1:] + b"Y\r",
        "colours": news("\x031date", ["\x032green", "\x02centre", "y" * 255]) + b"\x06Yq",
    },
    "fuzz_newsedit": {
        "short": b"Board news today\rSecond line\r/s\r",
        "wrap": b"word " * 40 + b"\r/S\r",
        "no_space": b"x" * 200 + b"\r/s\r",
        "fifteen": b"".join(b"line %d\r" % k for k in range(15)),
        "backspace": b"abc\x08\x08\x08\x08/s\r",
        "hang_up": b"typing and then gone",
    },
    "fuzz_sysoplog": {
        "plain": b"Jo Smith #12 logged on\r\n",
        "ctrl_z_end": b"a line\r\n\x1a",
        "ctrl_z_twice": b"x" * 100 + b"\x1a" + b"y" * 99 + b"\x1a" + b"z" * 99,
        "ctrl_z_far": b"\x1a" + b"q" * 300,
        "empty": b"",
        "exactly_128": b"\x1a" + b"w" * 127,
    },
    # The first byte picks DOOR.SYS, DOOR32.SYS or DORINFO1.DEF.
    "fuzz_dropfile": {
        "doorsys_52": bytes([0]) + chain(DOORSYS),
        "doorsys_31_lf": bytes([0]) + chain(DOORSYS[:31], "\n"),
        "door32_enigma": bytes([1]) + chain(DOOR32),
        "door32_socket": bytes([1]) + chain(["2", "5"] + DOOR32[2:], "\n"),
        "dorinfo": bytes([2]) + chain(DORINFO),
    },
    # The first byte cuts the rest into reads.
    "fuzz_telnet": {
        "negotiation": b"\x03\xff\xfb\x01a\xff\xfd\x03b\xff\xffc\r\n",
        "subneg": b"\x02\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0ok\r\x00",
    },
    "fuzz_keys": {
        "queue": bytes([0, 5]) + bytes([0x7f, 0x7f, 0xff, 0x10, 0xc0]) + bytes([0]),
        "stream": bytes([1]) + b"Hello\x01world\x04\x06\r" + bytes([1]),
        # Keys of today's terminals: DEL, cursor and function keys, a lone
        # Esc, a sequence cut short at the end. The last byte picks the key
        # stream (FuzzedDataProvider takes integers from the end).
        "stream_terminal_keys": bytes([1]) + b"ab\x7f\x1b[D\x1b[1;5C\x1bOP\x1b[15~\x1b\x1bx\x01\x1b[1;" + bytes([1]),
        "prompts": b"Y hello world this is a long line that will wrap around\r\x08\x08N" +
                   bytes([0x01, 0x02, 0x10, 0x02, 0x30, 0x03, 0x04, 0x02]),
        "line_only": b"the quick brown fox jumps over the lazy dog and keeps going far" +
                     bytes([2, 40, 2, 10, 2, 2]),
    },
}

for target, seeds in SEEDS.items():
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)
