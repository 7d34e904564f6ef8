#!/usr/bin/env python3
"""Fails when a file includes a header of a layer above its own.

The layers, lowest first: core, serialization, translator, transformations,
python. The binding toolkit (python/bind) is generic: it includes only itself,
the core's fatal error type, the core's stack check, the core's check for
interrupts and the core's cut of nested error texts.

Both include forms count: <serialization/bytes.hpp> finds the header through
the include path as "serialization/bytes.hpp" does, and a quoted name is
first looked up beside the including file, as the compiler does.
"""
import os
import posixpath
import re
import sys

LAYERS = ["core", "serialization", "translator", "transformations", "python"]
TOOLKIT_MAY_INCLUDE = ("python/bind/", "core/panic.hpp", "core/util/stack_room.hpp", "core/util/interrupt.hpp",
                       "core/util/bounded_text.hpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)', re.M)


def layer_of(path: str) -> int | None:
    top = path.split("/", 1)[0]
    return LAYERS.index(top) if top in LAYERS else None


def included_path(rel: str, quoted: str, angled: str, files: set[str]) -> str:
    """The header that file `rel` includes, relative to the source folder, as the compiler finds it."""
    if quoted:
        beside = posixpath.normpath(posixpath.join(posixpath.dirname(rel), quoted))
        if beside in files:
            return beside
    return posixpath.normpath(quoted or angled)


def main() -> int:
    src = sys.argv[1] if len(sys.argv) > 1 else "src"
    files = sorted(posixpath.relpath(os.path.join(folder, name), src)
                  for folder, _, names in os.walk(src) for name in names if name.endswith((".hpp", ".cpp", ".h")))
    known = set(files)
    faults = []
    for rel in files:
        own = layer_of(rel)
        if own is None:
            continue
        with open(os.path.join(src, rel), encoding="utf-8") as file:
            text = file.read()
        for quoted, angled in INCLUDE.findall(text):
            included = included_path(rel, quoted, angled, known)
            theirs = layer_of(included)
            if theirs is None:
                continue
            if rel.startswith("python/bind/") and not included.startswith(TOOLKIT_MAY_INCLUDE):
                faults.append(f"{rel}: the binding toolkit includes {included}")
            elif theirs > own:
                faults.append(f"{rel}: a {LAYERS[own]} file includes {included} ({LAYERS[theirs]})")
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"layer check: {len(faults)} include(s) against the layer order", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
