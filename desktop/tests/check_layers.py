#!/usr/bin/env python3
"""Keeps the back end's dependency direction one way.

Each folder under desktop/src may include only the folders listed for it
below; the GTK, GLib and WebKit headers appear only in shell/ and the
programs. Prints every offending include and exits 1 when there is one.
"""
import pathlib
import re
import sys

ALLOWED = {
    "common": {"common"},
    "engine": {"common", "engine"},
    "render": {"common", "render"},
    "workspace": {"common", "engine", "render", "workspace"},
    "ocr": {"common", "engine", "render", "workspace", "ocr"},
    "batch": {"common", "engine", "render", "workspace", "ocr", "batch"},
    "oracle": {"common", "engine", "render", "oracle"},
    "update": {"common", "update"},
    "shell": None,  # the top: may use every subsystem
    "bin": None,
}
TOOLKIT = re.compile(r'#\s*include\s*<(gtk|gdk|glib|gio|webkit2?|libsoup|jsc)[/-]')
LOCAL = re.compile(r'#\s*include\s*"([^"]+)"')
TOOLKIT_FOLDERS = {"shell", "bin"}


def check(src: pathlib.Path) -> list[str]:
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in ALLOWED:
            problems.append(f"{path}: folder {folder!r} has no place in the layering table")
            continue
        allowed = ALLOWED[folder]
        for n, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            m = LOCAL.search(line)
            if m and allowed is not None:
                target = m.group(1).split("/")[0] if "/" in m.group(1) else None
                if target is None:
                    problems.append(f"{path}:{n}: include {m.group(1)!r} is not written from desktop/src")
                elif target not in allowed:
                    problems.append(f"{path}:{n}: {folder}/ may not include {m.group(1)!r}")
            if TOOLKIT.search(line) and folder not in TOOLKIT_FOLDERS:
                problems.append(f"{path}:{n}: toolkit header outside shell/: {line.strip()}")
    return problems


def main() -> int:
    src = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parents[1] / "src"
    problems = check(src)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
