#!/usr/bin/env python3
"""Reads the graph that `cmake --graphviz=FILE` writes and fails when the project's libraries
(the pv_* targets) link each other in a cycle. Prints each library with what it links.

Usage: tools/check_library_cycles.py GRAPH.dot
"""
import re
import sys


def read_graph(path):
    names, edges = {}, {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r'\s*"(\w+)" \[ label = "([^"]+)"', line)
            if m:
                names[m.group(1)] = m.group(2)
                continue
            m = re.match(r'\s*"(\w+)" -> "(\w+)"', line)
            if m:
                edges.setdefault(m.group(1), set()).add(m.group(2))
    graph = {}
    for src, dsts in edges.items():
        a = names.get(src, "")
        if not a.startswith("pv_"):
            continue
        graph.setdefault(a, set()).update(names[d] for d in dsts if names.get(d, "").startswith("pv_"))
    for n in names.values():
        if n.startswith("pv_"):
            graph.setdefault(n, set())
    return graph


def find_cycle(graph):
    state, stack = {}, []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(graph[node]):
            if state.get(nxt) == 1:
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = 2
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def main():
    graph = read_graph(sys.argv[1])
    for lib in sorted(graph):
        print(f"{lib} -> {', '.join(sorted(graph[lib])) or '(nothing of ours)'}")
    cycle = find_cycle(graph)
    if cycle:
        print("library cycle: " + " -> ".join(cycle))
        return 1
    print(f"library graph: {len(graph)} libraries, no cycle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
