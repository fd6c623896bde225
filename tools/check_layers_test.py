#!/usr/bin/env python3
"""The layer check on a small planted tree: each rule it enforces must report its fault, and the
includes the rules allow must pass."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402
import check_library_cycles  # noqa: E402

DOT = """digraph "x" {
    "node0" [ label = "pv_a", shape = octagon ];
    "node1" [ label = "pv_b", shape = octagon ];
    "node2" [ label = "pv_c", shape = octagon ];
    "node3" [ label = "user32", shape = septagon ];
    "node0" -> "node1"  // pv_a -> pv_b
    "node1" -> "node2"  // pv_b -> pv_c
    "node2" -> "node3"  // pv_c -> user32
%s}
"""

CASES = [
    # file, its include, fault expected
    ("foundation/a.cpp", "foundation/b.h", False),
    ("foundation/a.cpp", "ui/window.h", True),             # upward
    ("foundation/a.cpp", "app/main_window.h", True),       # upward, two layers
    ("cleaners/a.cpp", "backup/registry_backup.h", False),  # declared sibling
    ("cleaners/a.cpp", "uninstall/inventory.h", True),      # undeclared sibling
    ("backup/a.cpp", "ui/controls.h", True),                # engine using the window layer
    ("uninstall/ui/a.cpp", "uninstall/inventory.h", False), # pages over their engine
    ("uninstall/ui/a.cpp", "cleaners/ui/file_wiper_page.h", True),  # another feature's pages
    ("backup/ui/a.cpp", "app/options_window.h", True),      # pages using the program's windows
    ("ui/a.cpp", "ui/skins/skin_ini.h", False),
    ("uninstall/tests/a.cpp", "uninstall/ui/programs_page.h", False),  # tests drive their pages
    ("uninstall/tests/a.cpp", "tests/support/test_support.h", False),
    ("uninstall/a.cpp", "tests/support/test_support.h", True),         # product code using tests
    ("app/a.cpp", "uninstall/ui/programs_page.h", False),
    ("programs/console/a.cpp", "uninstall/uninstall_flow.h", False),   # the console on the engines
    ("programs/console/a.cpp", "foundation/registry.h", False),
    ("programs/console/a.cpp", "ui/controls.h", True),                 # ... and no window code
    ("programs/console/a.cpp", "uninstall/ui/uninstall_dialog.h", True),
    ("programs/console/a.cpp", "app/startup.h", True),
    ("programs/main/a.cpp", "app/startup.h", False),
]


def main():
    failed = 0
    for src, inc, fault in CASES:
        with tempfile.TemporaryDirectory() as root:
            path = os.path.join(root, src)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(f'#include "{inc}"\n')
            got = bool(check_layers.check(root))
            if got != fault:
                failed += 1
                print(f"FAILED: {src} including {inc}: fault {'expected' if fault else 'not expected'}")
    # The library graph: a chain passes, a link back makes a cycle.
    for extra, cycle in (("", False), ('    "node2" -> "node0"  // pv_c -> pv_a\n', True)):
        with tempfile.NamedTemporaryFile("w", suffix=".dot", delete=False) as f:
            f.write(DOT % extra)
        got = check_library_cycles.find_cycle(check_library_cycles.read_graph(f.name)) is not None
        os.unlink(f.name)
        if got != cycle:
            failed += 1
            print(f"FAILED: library graph {'with' if cycle else 'without'} a link back")
    print(f"{len(CASES) + 2 - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
