#!/usr/bin/env python3
"""Checks that the includes of a source tree point one way, down the layers.

    scripts/check-layers.py <source root>

The root holds layers.txt, the table of layers: one line a folder, "folder: folders it may
include". A file belongs to the longest folder of the table that holds it; it may include
files of its own folder and of the folders its line names. Every #include "..." that resolves
to a file of the tree (beside the including file, then from the root) is checked against the
table; generated and outside headers are not in the tree and are passed over. The check also
fails on a circle of includes between folders, and on a file whose folder the table lacks.
Prints each fault as "file:line: ..." and exits with 1 when there is one.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_SUFFIXES = (".h", ".cpp")


def read_table(root):
    table = {}
    path = os.path.join(root, "layers.txt")
    with open(path, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            folder, colon, allowed = line.partition(":")
            if not colon:
                sys.exit(f"{path}:{number}: expected 'folder: folders it may include'")
            table[folder.strip()] = set(allowed.split())
    return table


def folder_of(path, table):
    """The table's folder that holds the file (a path from the root), or None."""
    folders = [folder for folder in table if path.startswith(folder + "/")]
    return max(folders, key=len) if folders else None


def resolve(root, including, written):
    """The included file as a path from the root, or None when it is not in the tree."""
    for base in (os.path.dirname(including), ""):
        candidate = os.path.normpath(os.path.join(base, written))
        if not candidate.startswith("..") and os.path.isfile(os.path.join(root, candidate)):
            return candidate.replace(os.sep, "/")
    return None


def source_files(root):
    for directory, _, names in os.walk(root):
        for name in names:
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/")


def find_circle(edges):
    """A list of folders that include each other in a circle (first repeated last), or None."""
    state = {}

    def visit(folder, trail):
        state[folder] = "open"
        for target in sorted(edges.get(folder, {})):
            if state.get(target) == "open":
                return trail[trail.index(target):] + [target]
            if target not in state:
                circle = visit(target, trail + [target])
                if circle:
                    return circle
        state[folder] = "done"
        return None

    for folder in sorted(edges):
        if folder not in state:
            circle = visit(folder, [folder])
            if circle:
                return circle
    return None


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    table = read_table(root)
    faults = []
    # folder -> included folder -> the first include that ties them, for the message
    edges = {}
    for path in sorted(source_files(root)):
        folder = folder_of(path, table)
        if folder is None:
            faults.append(f"{os.path.join(root, path)}: its folder is not in the table of layers (layers.txt)")
            continue
        with open(os.path.join(root, path), encoding="utf-8") as lines:
            for number, line in enumerate(lines, 1):
                match = INCLUDE.match(line)
                target = resolve(root, path, match.group(1)) if match else None
                target_folder = folder_of(target, table) if target else None
                if target_folder is None or target_folder == folder:
                    continue
                place = f"{os.path.join(root, path)}:{number}"
                edges.setdefault(folder, {}).setdefault(target_folder, f'{place} "{match.group(1)}"')
                if target_folder not in table[folder]:
                    allowed = " ".join(sorted(table[folder])) or "no other folder"
                    faults.append(f'{place}: includes "{match.group(1)}", but {target_folder} is not below '
                                  f"{folder} in the table of layers ({folder} may include: {allowed})")
    circle = find_circle(edges)
    if circle:
        ties = ", ".join(edges[a][b] for a, b in zip(circle, circle[1:]))
        faults.append(f'include circle between folders: {" -> ".join(circle)} ({ties})')
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print(f"layers: the includes of {len(table)} folders point one way, down the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
