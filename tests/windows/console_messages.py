#!/usr/bin/env python3
"""Messages on a Windows console read right under any code page.

Runs the Windows build under wine twice per case: once with standard error
on a pseudo-terminal, which wine turns into a console, and once with
standard error on a pipe. On the console the message must show as text,
the file name as typed and the Japanese text as such, whatever the ANSI
code page; on the pipe the bytes must be those of the code page: the name
in the ANSI code page and the text in Shift_JIS.

    console_messages.py COMMAND...

COMMAND is how to start the tool, such as `wine64 tarvok_ca78k0r.exe`.
TARVOK_LOCPATH, as the Windows suite sets it, is where ja_JP.UTF-8 is.
"""
import fcntl
import os
import pathlib
import pty
import re
import select
import struct
import subprocess
import sys
import tempfile
import termios
import time

# The banner is the interface's fixed text, whatever the package's version.
BANNER = "Tarvok_CA78K0R Ver.3.00\n"
# The runs happen in other folders: relative command words become absolute.
COMMAND = [os.path.abspath(word) if os.path.exists(word) else word for word in sys.argv[1:]]
USAGE = (pathlib.Path(__file__).resolve().parent.parent /
         "golden/cases/usage_no_arguments/stderr").read_text()

OPEN_FAILED = "のオープンに失敗しました。\n"
SAME_AS_INPUT = "は入力ファイルと同じです。\n"


def sjis(text):
    return text.encode("cp932")


# locale, files made before the run, arguments, what the console shows,
# the bytes on a pipe (LF line ends). C.UTF-8 gives wine the ANSI code page
# 1252, which has no Japanese character; ja_JP.UTF-8 gives it 932.
CASES = [
    ("C.UTF-8", [], ["データ.map", "out.lst"],
     "データ.map" + OPEN_FAILED, b"???.map" + sjis(OPEN_FAILED)),
    ("ja_JP.UTF-8", [], ["データ.map", "out.lst"],
     "データ.map" + OPEN_FAILED, sjis("データ.map" + OPEN_FAILED)),
    # Hangul is in neither code page: only the console can show it.
    ("ja_JP.UTF-8", [], ["지도.map", "out.lst"],
     "지도.map" + OPEN_FAILED, b"??.map" + sjis(OPEN_FAILED)),
    # A character the code page lacks is ?, never a look-alike that names
    # another file (∞ as 8, Ā as A, é as e in 932).
    ("C.UTF-8", [], ["naïve ∞ Ālpha.map", "out.lst"],
     "naïve ∞ Ālpha.map" + OPEN_FAILED, "naïve ? ?lpha.map".encode("cp1252") + sjis(OPEN_FAILED)),
    ("ja_JP.UTF-8", [], ["Été.map", "out.lst"],
     "Été.map" + OPEN_FAILED, b"?t?.map" + sjis(OPEN_FAILED)),
    ("C.UTF-8", ["地図.map"], ["地図.map", "地図.map"],
     "地図.map" + SAME_AS_INPUT, b"??.map" + sjis(SAME_AS_INPUT)),
    # The -R name ends at its first non-ASCII character: here it is empty.
    ("C.UTF-8", [], ["-Rリスト.txt", "a.map", "out.lst"],
     OPEN_FAILED, sjis(OPEN_FAILED)),
    ("C.UTF-8", [], ["-V"],
     BANNER, BANNER.encode()),
    ("ja_JP.UTF-8", [], [], USAGE, USAGE.encode()),
]


def environment(locale):
    env = dict(os.environ, LC_ALL=locale)
    if os.environ.get("TARVOK_LOCPATH"):
        env["LOCPATH"] = os.environ["TARVOK_LOCPATH"]
    return env


def screen_text(raw):
    """What a terminal shows of wine's console output: wine draws a blank
    as a move of the cursor and hides the cursor around each write."""
    raw = re.sub(rb"\x1b\[(\d*)C", lambda m: b" " * int(m.group(1) or b"1"), raw)
    raw = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07", b"", raw)
    return raw.replace(b"\r", b"").decode("utf-8", errors="backslashreplace")


def run_on_terminal(args, cwd, env):
    master, slave = pty.openpty()
    # Wide enough that no line wraps.
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 200, 0, 0))
    process = subprocess.Popen(COMMAND + args, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    output = b""
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 1)
        if not ready:
            if process.poll() is not None and output:
                break
            continue
        try:
            data = os.read(master, 4096)
        except OSError:  # the terminal's other end is closed
            break
        if not data:
            break
        output += data
    os.close(master)
    try:
        status = process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        status = process.wait()
    return status, output


def run_on_pipe(args, cwd, env):
    result = subprocess.run(COMMAND + args, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
    return result.returncode, result.stderr


def wine_did_not_start(output):
    return re.search(rb"(^|\n)wine: ", output) is not None


def run(how, label, files, args, env):
    """Runs the tool in a fresh folder; once more if wine did not start."""
    for attempt in (1, 2):
        with tempfile.TemporaryDirectory() as folder:
            for name in files:
                pathlib.Path(folder, name).write_bytes(b"")
            status, output = how(args, folder, env)
        if attempt == 2 or not wine_did_not_start(output):
            return status, output
        print(f"RETRY {label}: wine did not start")


def main():
    failed = False
    for locale, files, args, console_text, pipe_bytes in CASES:
        env = environment(locale)
        charmap = subprocess.run(["locale", "charmap"], env=env, capture_output=True, text=True)
        if charmap.stdout.strip() != "UTF-8":
            print(f"FAIL console_messages: locale {locale} is not available "
                  "(the Windows suite generates it)")
            return 1
        label = f"{locale} {' '.join(args) or '(no arguments)'}"

        status, raw = run(run_on_terminal, label, files, args, env)
        shown = screen_text(raw)
        if shown != console_text:
            print(f"FAIL console_messages, {label}, on a console:\n"
                  f"  shows    {shown!r}\n  expected {console_text!r}")
            failed = True

        pipe_status, output = run(run_on_pipe, label, files, args, env)
        expected = pipe_bytes.replace(b"\n", b"\r\n")
        if output != expected:
            print(f"FAIL console_messages, {label}, on a pipe:\n"
                  f"  bytes    {output!r}\n  expected {expected!r}")
            failed = True
        if status != pipe_status:
            print(f"FAIL console_messages, {label}: status {status} on a console, "
                  f"{pipe_status} on a pipe")
            failed = True
    if not failed:
        print(f"PASS console_messages: {len(CASES)} cases, on a console and on a pipe")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
