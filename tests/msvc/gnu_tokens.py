#!/usr/bin/env python3
"""Fails when a GNU-only construct is left in the project's own lines after preprocessing.

Runs every compile command of the build (compile_commands.json) with cl's /E in place of /c, so
that each source is preprocessed exactly as it is compiled, and reads the lines that the output
attributes to the project's files. The toolchain's stand-ins for the SDK (platform/msvc/), which a
build with the SDK does not compile, are left out.

    gnu_tokens.py COMPILE_COMMANDS SOURCE_DIR
"""
import json
import os
import re
import shlex
import subprocess
import sys

GNU_ONLY = re.compile(
    r"\b(__attribute__|__builtin_\w+|__asm__|__asm|__extension__|__typeof__|__typeof|"
    r"__inline__|__restrict__|__label__|__int128)\b|\bgnu::")
# Standard macros and intrinsics whose expansion in the compiler's and the C library's headers is
# the compiler's own business: a construct on a line is allowed when the line as written uses
# the macro that brings it.
EXPANSIONS = [
    (re.compile(r"__builtin_offsetof"), re.compile(r"\boffsetof\b")),
    (re.compile(r"__builtin_va_\w+"), re.compile(r"\bva_(start|end|arg|copy)\b")),
    (re.compile(r"__builtin_ia32_\w+"), re.compile(r"\b_mm_\w+")),
]
LINE_MARKER = re.compile(r'^#(?:line)? (\d+) "((?:[^"\\]|\\.)*)"')


def explained(expanded, written):
    """True when every GNU-only construct on the expanded line comes from a standard macro."""
    for match in GNU_ONLY.finditer(expanded):
        token = match.group(0)
        if not any(t.fullmatch(token) and w.search(written) for t, w in EXPANSIONS):
            return False
    return True


def written_line(path, number, cache={}):
    if path not in cache:
        with open(path, errors="replace") as f:
            cache[path] = f.read().splitlines()
    lines = cache[path]
    return lines[number - 1] if 0 < number <= len(lines) else ""


def main(commands_file, source_dir):
    source_dir = os.path.realpath(source_dir)
    left_out = os.path.join(source_dir, "platform", "msvc") + os.sep
    with open(commands_file) as f:
        entries = json.load(f)
    findings = []
    sources = 0
    for entry in entries:
        source = os.path.realpath(entry["file"])
        if not source.startswith(source_dir + os.sep) or source.startswith(left_out):
            continue
        arguments = [a for a in shlex.split(entry["command"])
                     if not a.startswith(("/Fo", "/Fd", "-Fo", "-Fd"))]
        arguments = ["/E" if a in ("-c", "/c") else a for a in arguments]
        result = subprocess.run(arguments, cwd=entry["directory"], capture_output=True, text=True)
        if result.returncode != 0:
            sys.exit(f"preprocessing {source} failed:\n{result.stderr}")
        sources += 1
        current, number = source, 0
        for line in result.stdout.splitlines():
            marker = LINE_MARKER.match(line)
            if marker:
                number = int(marker.group(1))
                current = os.path.realpath(marker.group(2).encode().decode("unicode_escape"))
                continue
            if (current.startswith(source_dir + os.sep) and not current.startswith(left_out)
                    and GNU_ONLY.search(line)
                    and not explained(line, written_line(current, number))):
                findings.append(f"{os.path.relpath(current, source_dir)}:{number}: {line.strip()}"
                                f"  (compiling {os.path.relpath(source, source_dir)})")
            number += 1
    for finding in sorted(set(findings)):
        print(finding)
    print(f"{sources} sources preprocessed, {len(set(findings))} lines with a GNU-only construct")
    return 1 if findings or sources == 0 else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
