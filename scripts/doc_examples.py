#!/usr/bin/env python3
"""Runs the examples that the kit's pages show, and compares what they print.

    doc_examples.py BUILD FILE...

FILE is a page (README.md, docs/*.md) or an example file (examples/*/*).
Each file runs in a scratch folder of its own, with the environment of
scripts/env.sh (KIT the kit's folder, the programs of BUILD on the PATH).

On a page, a fenced block whose info string is "console" is a run: a line
"$ COMMAND" is typed (a command ending in a backslash goes on on the next
line, and a here-document goes on to its end word), and the lines up to the
next command are what it prints, standard output and standard error as a
terminal shows them. A fenced block whose info string holds "file=NAME" is a
file the reader writes: it is written into the scratch folder before the
blocks that follow it run. Other blocks are not run.

In an example file the run is the header comment's indented block: the
lines "//     $ COMMAND" (";" in place of "//" in microcode), with the
output lines after each.

A page's pictures (![text](file)) must be there, each under 150 KB, and its
links must lead to pages and sections that are there.

What varies from run to run is marked in the output shown: a line "..."
stands for any number of lines, and "..." inside a line for any text. A
command must end with exit status 0 (a page that shows a failing run adds
`|| echo "exit status $?"`). Processes a command leaves in the background
are stopped when the file is done.
"""
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

COMMAND_SECONDS = 300
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Step:
    def __init__(self, where, command, expected):
        self.where = where          # "file:line"
        self.command = command      # the text bash runs
        self.expected = expected    # the lines shown after it


class File_block:
    def __init__(self, name, text):
        self.name = name
        self.text = text


def steps_of(lines, where_of):
    """The commands and their output of one run block's lines."""
    steps = []
    i = 0
    while i < len(lines):
        line = lines[i]
        if not line.startswith("$ "):
            if line.strip():
                raise ValueError("%s: output before the first command" % where_of(i))
            i += 1
            continue
        start = i
        command = [line[2:]]
        i += 1
        while command[-1].endswith("\\") and i < len(lines):
            command.append(lines[i])
            i += 1
        heredoc = re.search(r"<<-?\s*(['\"]?)([A-Za-z_][A-Za-z0-9_]*)\1", "\n".join(command))
        if heredoc:
            end = heredoc.group(2)
            while i < len(lines) and lines[i].strip() != end:
                command.append(lines[i])
                i += 1
            if i == len(lines):
                raise ValueError("%s: here-document without its end word %s" % (where_of(start), end))
            command.append(lines[i])
            i += 1
        expected = []
        while i < len(lines) and not lines[i].startswith("$ "):
            expected.append(lines[i])
            i += 1
        steps.append(Step(where_of(start), "\n".join(command), expected))
    return steps


def page_items(path):
    """The run blocks' steps and the file blocks of a Markdown page, in order."""
    items = []
    lines = open(path, encoding="utf-8").read().split("\n")
    i = 0
    while i < len(lines):
        fence = re.match(r"^(```+)\s*(.*)$", lines[i])
        if not fence:
            i += 1
            continue
        info = fence.group(2).split()
        start = i + 1
        i += 1
        while i < len(lines) and lines[i].rstrip() != fence.group(1):
            i += 1
        if i == len(lines):
            raise ValueError("%s:%d: a block that does not end" % (path, start))
        body = lines[start:i]
        i += 1
        name = next((w[5:] for w in info if w.startswith("file=")), None)
        if name:
            items.append(File_block(name, "\n".join(body) + "\n"))
        elif info and info[0] == "console":
            items.extend(steps_of(body, lambda k, s=start: "%s:%d" % (path, s + k + 1)))
    return items


def example_items(path):
    """The steps of an example file's header block."""
    lines = open(path, encoding="utf-8", errors="replace").read().split("\n")
    body, first = [], None
    for k, line in enumerate(lines):
        m = re.match(r"^(//|;)(.*)$", line)
        if not m:
            break  # the header ends
        text = m.group(2)
        if text.startswith("     ") and (body or text[5:].startswith("$ ")):
            if first is None:
                first = k
            body.append(text[5:])
        elif body and not text.strip():
            body.append("")  # an empty line of the block
        elif body:
            break
    if not body:
        return []
    return steps_of(body, lambda k: "%s:%d" % (path, first + k + 1))


def pattern_matches(pattern, line):
    if "..." not in pattern:
        return pattern == line
    parts = [re.escape(p) for p in pattern.split("...")]
    return re.fullmatch(".*".join(parts), line) is not None


def output_matches(expected, actual):
    """True when the lines printed fit the lines shown ("..." lines are any run of lines)."""
    n, m = len(expected), len(actual)
    # can[i][j]: expected[i:] fits actual[j:]
    can = [[False] * (m + 1) for _ in range(n + 1)]
    can[n][m] = True
    for i in range(n - 1, -1, -1):
        for j in range(m, -1, -1):
            if expected[i] == "...":
                can[i][j] = can[i + 1][j] or (j < m and can[i][j + 1])
            else:
                can[i][j] = j < m and pattern_matches(expected[i], actual[j]) and can[i + 1][j + 1]
    return can[0][0]


def tidy(lines):
    out = [l.rstrip() for l in lines]
    while out and not out[-1]:
        out.pop()
    return out


def terminal_lines(data):
    """What a terminal shows of the bytes: a carriage return starts its line over."""
    text = data.decode("utf-8", errors="replace").replace("\r\n", "\n")
    return [l.split("\r")[-1] for l in text.split("\n")]


def run_command(command, cwd, env):
    """Runs one command on a terminal of its own; its exit status, its lines and its process group."""
    master, slave = pty.openpty()
    proc = subprocess.Popen(["bash", "-c", command], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                            stdout=slave, stderr=slave, start_new_session=True)
    os.close(slave)
    data = bytearray()
    deadline = time.monotonic() + COMMAND_SECONDS
    timed_out = False

    def read_some(wait):
        ready, _, _ = select.select([master], [], [], wait)
        if not ready:
            return False
        try:
            chunk = os.read(master, 65536)
        except OSError:  # the terminal's last writer has gone
            return False
        if not chunk:
            return False
        data.extend(chunk)
        return True

    while proc.poll() is None:
        if time.monotonic() > deadline:
            timed_out = True
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            break
        read_some(0.05)
    # What is still on its way; a process left in the background may hold
    # the terminal open, so this does not wait for its end.
    while read_some(0.2):
        pass
    os.close(master)
    status = proc.returncode if not timed_out else "timed out after %d s" % COMMAND_SECONDS
    return status, terminal_lines(bytes(data)), proc.pid


def stop_groups(groups):
    for sig in (signal.SIGTERM, signal.SIGKILL):
        alive = []
        for g in groups:
            try:
                os.killpg(g, sig)
                alive.append(g)
            except ProcessLookupError:
                pass
        if not alive:
            return
        end = time.monotonic() + 3
        while time.monotonic() < end:
            still = []
            for g in alive:
                try:
                    os.killpg(g, 0)
                    still.append(g)
                except ProcessLookupError:
                    pass
            if not still:
                return
            time.sleep(0.05)


def environment(build):
    env = dict(os.environ)
    env["KIT_BUILD"] = os.path.abspath(build)
    out = subprocess.run(["bash", "-c", '. "$1/scripts/env.sh" && env -0', "env", ROOT], env=env,
                         capture_output=True, check=True).stdout
    env = dict(item.split("=", 1) for item in out.decode().split("\0") if "=" in item)
    env["TERM"] = "dumb"
    return env


IMAGE_BYTES = 150 * 1024


def anchors(path):
    """The anchors of a page's headings, as the page's renderer makes them."""
    found = set()
    in_block = False
    for line in open(path, encoding="utf-8"):
        if line.startswith("```"):
            in_block = not in_block
        m = None if in_block else re.match(r"^#+\s+(.*?)\s*$", line)
        if m:
            found.add(re.sub(r"[^\w\- ]", "", m.group(1).lower()).replace(" ", "-"))
    return found


def page_faults(path):
    """Pictures a page shows that are missing or too large to keep in the
    tree, and links to pages or sections that are not there; and the number
    of pictures and links looked at."""
    faults = []
    checked = 0
    text = re.sub(r"```.*?```", "", open(path, encoding="utf-8").read(), flags=re.S)
    for name in re.findall(r"!\[[^\]]*\]\(([^)\s]+)\)", text):
        checked += 1
        image = os.path.join(os.path.dirname(path), name)
        if not os.path.isfile(image):
            faults.append("%s: the picture %s is missing" % (path, name))
        elif os.path.getsize(image) > IMAGE_BYTES:
            faults.append("%s: the picture %s has %d bytes, more than %d" %
                          (path, name, os.path.getsize(image), IMAGE_BYTES))
    for target in re.findall(r"(?<!!)\[[^\]]*\]\(([^)\s]+)\)", text):
        if re.match(r"^[a-z]+:", target):
            continue  # another site's page
        checked += 1
        name, _, anchor = target.partition("#")
        page = os.path.normpath(os.path.join(os.path.dirname(path), name)) if name else path
        if not os.path.exists(page):
            faults.append("%s: the link %s leads to no file" % (path, target))
        elif anchor and page.endswith(".md") and anchor not in anchors(page):
            faults.append("%s: the link %s leads to no section" % (path, target))
    return faults, checked


def run_file(path, build, env):
    """Runs one file's examples; the numbers of steps that passed and failed."""
    items = page_items(path) if path.endswith(".md") else example_items(path)
    faults, checked = page_faults(path) if path.endswith(".md") else ([], 0)
    for f in faults:
        print("FAIL " + f)
    if faults:
        return 0, len(faults)
    steps = [s for s in items if isinstance(s, Step)]
    if not steps:
        print("%s: no example to run; %d pictures and links lead where they should" % (path, checked))
        return checked, 0
    scratch = tempfile.mkdtemp(prefix="doc_examples_")
    env = dict(env)
    env["HOME"] = scratch  # settings and caches of the programs stay in the scratch folder
    env["XDG_CONFIG_HOME"] = os.path.join(scratch, ".config")
    env["XDG_RUNTIME_DIR"] = os.path.join(scratch, ".runtime")
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    passed, failed = checked, 0
    groups = []
    try:
        for item in items:
            if isinstance(item, File_block):
                target = os.path.join(scratch, item.name)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, "w", encoding="utf-8") as f:
                    f.write(item.text)
                continue
            status, lines, group = run_command(item.command, scratch, env)
            groups.append(group)
            actual, expected = tidy(lines), tidy(item.expected)
            if status == 0 and output_matches(expected, actual):
                passed += 1
                continue
            failed += 1
            print("FAIL %s: $ %s" % (item.where, item.command))
            if status != 0:
                print("  exit status: %s" % status)
            print("  shown:")
            for l in expected:
                print("    | " + l)
            print("  printed:")
            for l in actual:
                print("    | " + l)
            # What follows builds on this step: the file stops here.
            break
    finally:
        stop_groups(groups)
    if failed:
        print("%s: the scratch folder is kept in %s" % (path, scratch))
    else:
        shutil.rmtree(scratch, ignore_errors=True)
    print("%s: %d passed, %d failed" % (path, passed, failed))
    return passed, failed


def main(argv):
    if len(argv) < 3 or argv[1] in ("-h", "--help"):
        sys.stdout.write(__doc__)
        return 0 if len(argv) >= 2 and argv[1] in ("-h", "--help") else 2
    build, files = argv[1], argv[2:]
    env = environment(build)
    passed = failed = 0
    for f in files:
        p, q = run_file(f, build, env)
        passed += p
        failed += q
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
