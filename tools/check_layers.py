#!/usr/bin/env python3
"""Fails when a file includes a header of a layer above its own.

The layers, lowest first: core, serialization, translator, transformations,
python. The binding toolkit (python/bind) is generic: it includes only itself,
the core's fatal error type and the core's stack check.
"""
import pathlib
import re
import sys

LAYERS = ["core", "serialization", "translator", "transformations", "python"]
TOOLKIT_MAY_INCLUDE = ("python/bind/", "core/panic.hpp", "core/util/stack_room.hpp")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_of(path: str) -> int | None:
    top = path.split("/", 1)[0]
    return LAYERS.index(top) if top in LAYERS else None


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    faults = []
    for file in sorted(src.rglob("*")):
        if file.suffix not in (".hpp", ".cpp", ".h"):
            continue
        rel = file.relative_to(src).as_posix()
        own = layer_of(rel)
        if own is None:
            continue
        for included in INCLUDE.findall(file.read_text(encoding="utf-8")):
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
