#!/usr/bin/env python3
"""Checks that the native tree's includes point one way, down the layers of src/.

A file may include headers of its own unit and of any unit of a lower layer, never of a higher
layer and never of another unit of its own layer: one area of commands does not include
another, nor one C-library wrapper another, nor net, shell and audio_files one another. A
folder of src/ that no layer names fails the check until it is placed. Prints every violation
as file:line and exits 1 when there is one.
"""

import pathlib
import re
import sys

# Lowest first. A unit is a top folder of src/ (config/ is the repository's own, beside src/);
# commands/* and wrap/* are one unit per subfolder.
LAYERS = [
    ("base", ["base", "config"]),
    ("wrap", ["wrap/*"]),
    ("net/shell", ["net", "shell", "audio_files"]),
    ("commands", ["commands/*"]),
    ("app", ["app"]),
]

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCES = {".cxx", ".hxx", ".cpp", ".hpp", ".cc", ".h"}


def unit_of(path_parts):
    """The unit a path inside src/ (or an include path) belongs to, and its layer's index."""
    if not path_parts:
        return None, None
    first = path_parts[0]
    for index, (_, units) in enumerate(LAYERS):
        for unit in units:
            if unit == first:
                return first, index
            if unit == first + "/*" and len(path_parts) > 2:
                return first + "/" + path_parts[1], index
    return None, None


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    src = root / "src"
    violations = []
    unplaced = set()
    for path in sorted(src.rglob("*")):
        if path.suffix not in SOURCES or not path.is_file():
            continue
        relative = path.relative_to(src).parts
        shown = path.relative_to(root)
        unit, layer = unit_of(relative)
        if unit is None:
            folder = "src/" + "/".join(relative[:-1]) if len(relative) > 1 else "src"
            if folder not in unplaced:
                unplaced.add(folder)
                violations.append(f"{shown}:1: {folder} is in no layer of scripts/check-includes.py")
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), start=1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            if "/" not in target:
                continue  # a header beside the file: its own unit
            target_unit, target_layer = unit_of(target.split("/"))
            if target_unit is None:
                violations.append(f"{shown}:{number}: includes {target}, which is in no layer")
            elif target_unit == unit:
                continue
            elif target_layer > layer:
                violations.append(
                    f"{shown}:{number}: {unit} ({LAYERS[layer][0]}) includes {target} of the higher layer "
                    f"{LAYERS[target_layer][0]}"
                )
            elif target_layer == layer:
                violations.append(f"{shown}:{number}: {unit} includes {target} of {target_unit}, beside it in one layer")
    for violation in violations:
        print(violation)
    if violations:
        order = " -> ".join(name for name, _ in reversed(LAYERS))
        print(f"native includes: {len(violations)} against the order {order}", file=sys.stderr)
        return 1
    print("native includes: every include points down the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
