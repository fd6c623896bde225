#!/usr/bin/env python3
"""Fails when a source file includes a header it may not use.

The layers, bottom up: foundation -> engines (one library each) -> ui -> pages (one library per
feature) -> app -> programs. A file may include headers of its own library, of the foundation
and ui layers below it, and of the engines and pages its library declares below. Nothing includes
upward, and no library uses a sibling it does not declare. Tests of a library may use what the
library may use, the library's own pages, and the test support under tests/.

Usage: tools/check_layers.py [SOURCE_ROOT]   (exit 1 and one line per fault when a rule is broken)
"""
import os
import re
import sys

# library folder -> layer
LAYERS = {
    "foundation": 0,
    "associations": 1,
    "backup": 1, "monitoring": 1, "snapshots": 1, "cleaners": 1, "uninstall": 1, "apps": 1, "plugins": 1,
    "ratings": 1, "startup": 1,
    "undelete": 1,
    "ui": 2,
    "associations/ui": 3,
    "backup/ui": 3, "cleaners/ui": 3, "uninstall/ui": 3, "snapshots/ui": 3, "monitoring/ui": 3,
    "apps/ui": 3, "plugins/ui": 3, "ratings/ui": 3, "startup/ui": 3,
    "undelete/ui": 3,
    "services": 1,
    "services/ui": 3,
    "app": 4,
    "programs": 5,
    "programs/console": 5,
}
# What each engine or page library declares of its siblings and of the engines below it.
DECLARED = {
    "backup": [],
    "monitoring": ["backup"],  # undo records are written in the backup sets' value text
    "snapshots": [],
    "cleaners": ["backup"],
    "uninstall": ["backup", "monitoring", "cleaners", "ratings"],
    "backup/ui": ["backup"],
    "cleaners/ui": ["cleaners", "backup"],
    # The pages of programs show install protocols and uninstall records in the protocol viewer.
    "uninstall/ui": ["uninstall", "backup", "monitoring", "cleaners", "monitoring/ui", "ratings", "ratings/ui"],
    "snapshots/ui": ["snapshots"],
    "monitoring/ui": ["monitoring"],
    # The ratings files, the user's votes and the rating service.
    "ratings": [],
    "apps": ["ratings"],
    "apps/ui": ["apps", "ratings", "ratings/ui"],
    # The rating dialog and the download command over the ratings engine.
    "ratings/ui": ["ratings"],
    # The plug-in removal saves registry entries into backup sets.
    "plugins": ["backup"],
    # The File Associator saves into backup sets and finds program files as the Registry Optimizer does.
    "associations": ["backup", "cleaners"],
    "associations/ui": ["associations"],
    "plugins/ui": ["plugins", "ratings", "ratings/ui", "startup", "startup/ui"],
    # The StartUp Tuner saves into backup sets and finds program files as the Registry Optimizer does.
    "startup": ["backup", "cleaners"],
    "startup/ui": ["startup", "ratings", "ratings/ui"],  # the rating stars, the download and the vote
    # The Undeleter reads volumes through the volume-reading library only.
    "undelete": [],
    "undelete/ui": ["undelete"],
    # The Service Manager saves start types into backup sets; its ratings come from the ratings engine.
    "services": ["backup", "ratings"],
    "services/ui": ["services", "ratings", "ratings/ui"],
    # The program's own windows compose every feature.
    "app": ["backup", "monitoring", "snapshots", "cleaners", "uninstall", "backup/ui", "cleaners/ui", "uninstall/ui",
            "snapshots/ui", "monitoring/ui", "apps", "apps/ui", "plugins", "plugins/ui", "ratings", "ratings/ui", "startup", "startup/ui",
            "undelete", "undelete/ui"],
    "programs": list(LAYERS),
    # The console program runs on the engines alone: no window code.
    "programs/console": ["backup", "monitoring", "cleaners", "uninstall", "ratings"],
}
DECLARED["app"] += ["services", "services/ui"]  # the Service Manager
DECLARED["app"] += ["associations", "associations/ui"]  # the File Associator's page in the registry
COMMON = {"foundation", "ui"}          # usable by every layer above them
WINDOWLESS = {"programs/console"}      # programs that may not use the window framework either
FREE = ("tests/", "bench/", "tools/")  # test hosts, test support and benchmarks may use anything
SOURCE = re.compile(r"\.(c|cc|cpp|h|hpp|inc)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def library_of(path):
    """The library a repository path belongs to (longest folder match), and whether it is a test."""
    parts = path.split("/")
    is_test = "tests" in parts[:-1]
    if is_test:
        parts = parts[: parts.index("tests")] + [parts[-1]]
    best = None
    for lib in LAYERS:
        if "/".join(parts[:-1]) == lib or "/".join(parts[:-1]).startswith(lib + "/"):
            if best is None or len(lib) > len(best):
                best = lib
    return best, is_test


# What the tests of a library use beyond the library's own rules.
TEST_DECLARED = {
    "backup": ["uninstall"],  # an uninstall entry is deleted only after its backup succeeded
    # A protocol made from two snapshots is read back by the protocol readers and undone by the
    # uninstall run.
    "snapshots": ["monitoring", "uninstall", "backup", "cleaners"],
    # The console program's output is read back with the JSON reader of the plug-in engine.
    "programs/console": ["plugins"],
}


def allowed_for(lib, dst_lib):
    if dst_lib == lib:
        return True
    if lib in WINDOWLESS:
        return dst_lib == "foundation" or dst_lib in DECLARED.get(lib, [])
    if LAYERS[dst_lib] > LAYERS[lib]:
        return False
    if LAYERS[dst_lib] == LAYERS[lib]:
        return dst_lib in DECLARED.get(lib, [])
    return dst_lib in COMMON or dst_lib in DECLARED.get(lib, [])


def allowed(src_lib, src_test, dst_lib):
    if dst_lib is None or allowed_for(src_lib, dst_lib):
        return True
    if not src_test:
        return False
    # A library's tests may also drive its pages (uninstall/tests -> uninstall/ui) and use what
    # the pages use.
    pages = src_lib + "/ui"
    if pages in LAYERS and allowed_for(pages, dst_lib):
        return True
    return dst_lib in TEST_DECLARED.get(src_lib, []) or dst_lib in COMMON


def check(root):
    faults = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith(".") and not d.startswith("build")]
        for name in files:
            if not SOURCE.search(name):
                continue
            full = os.path.join(folder, name)
            rel = os.path.relpath(full, root).replace(os.sep, "/")
            if rel.startswith(FREE):
                continue
            src_lib, src_test = library_of(rel)
            if src_lib is None:
                continue
            with open(full, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for m in INCLUDE.finditer(text):
                inc = m.group(1)
                if inc.startswith("tests/") and src_test:
                    continue
                if "/" not in inc:
                    continue  # a neighbour in the same folder
                dst_lib, dst_test = library_of(inc)
                if dst_test and not src_test:
                    faults.append(f"{rel}: includes test code {inc}")
                elif inc.startswith("tests/"):
                    faults.append(f"{rel}: includes test code {inc}")
                elif not allowed(src_lib, src_test, dst_lib):
                    line = text.count("\n", 0, m.start()) + 1
                    what = "a layer above it" if LAYERS[dst_lib] > LAYERS[src_lib] else "a library it does not declare"
                    faults.append(f"{rel}:{line}: includes {inc} of {what} ({src_lib} -> {dst_lib})")
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    faults = check(os.path.abspath(root))
    for f in faults:
        print(f)
    print(f"layer check: {len(faults)} fault(s)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
