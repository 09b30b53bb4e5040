#!/usr/bin/env python3
"""Fails when a file includes a header of a layer above its own.

Each folder of src/ is one layer; a layer may include its own headers and
those of the layers below it, never those above it or of a sibling. Tests
in tests/<layer> follow the rule of their layer; the shared test support
uses the database layer and below.
"""
import pathlib
import re
import sys

BELOW = {
    "text": [],
    "base": ["text"],
    "logs": ["base"],
    "db": ["logs"],
    "printing": ["db"],
    "orders": ["db"],
    "protocol": ["printing", "orders"],
    "commands": ["protocol"],
    "server": ["commands"],
    "gui": ["server"],
    "web": ["server"],
}


def reachable(layer):
    seen = {layer}
    todo = [layer]
    while todo:
        for lower in BELOW[todo.pop()]:
            if lower not in seen:
                seen.add(lower)
                todo.append(lower)
    return seen


INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z_]+)/')


def check(path, allowed, problems, root):
    for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
        m = INCLUDE.match(line)
        if not m:
            continue
        target = m.group(1)
        if target in BELOW and target not in allowed:
            problems.append(f"{path.relative_to(root)}:{number}: includes {target}/ from above or beside its layer")


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    problems = []
    sources = [p for p in root.glob("src/**/*") if p.suffix in (".h", ".cpp")]
    for path in sources:
        layer = path.relative_to(root / "src").parts[0]
        if layer not in BELOW:
            problems.append(f"{path.relative_to(root)}: folder {layer} is not a known layer")
            continue
        check(path, reachable(layer), problems, root)
    for path in [p for p in root.glob("tests/**/*") if p.suffix in (".h", ".cpp")]:
        folder = path.relative_to(root / "tests").parts[0]
        if folder in BELOW:
            check(path, reachable(folder) | {"support"}, problems, root)
        elif folder == "support":
            check(path, reachable("db") | {"support"}, problems, root)
    if not sources:
        problems.append("no sources found under src/")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
