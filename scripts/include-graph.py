#!/usr/bin/env python3
"""The include graph of src/: folder -> folder edges, edges that point up the
layer order, and cycles between modules (a module is x.h with x.cc).

usage: scripts/include-graph.py [SRC_DIR]   (exit status 1 on an upward edge or a cycle)
"""
import collections
import os
import re
import sys

# Top to bottom: a folder may include only folders below it.
LAYERS = ['driver', 'extract', 'archive', 'options', 'console', 'codec', 'platform']

root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'src')
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
folders = collections.defaultdict(set)
modules = collections.defaultdict(set)
for directory, _, names in os.walk(root):
    for name in names:
        if not name.endswith(('.h', '.cc')):
            continue
        path = os.path.relpath(os.path.join(directory, name), root)
        with open(os.path.join(root, path), errors='replace') as f:
            for line in f:
                m = include.match(line)
                if not m or not os.path.exists(os.path.join(root, m.group(1))):
                    continue
                target = m.group(1)
                if path.split('/')[0] != target.split('/')[0]:
                    folders[path.split('/')[0]].add(target.split('/')[0])
                if os.path.splitext(path)[0] != os.path.splitext(target)[0]:
                    modules[os.path.splitext(path)[0]].add(os.path.splitext(target)[0])

print('folder edges:')
for a in sorted(folders, key=lambda f: LAYERS.index(f) if f in LAYERS else len(LAYERS)):
    print('  %s -> %s' % (a, ', '.join(sorted(folders[a], key=LAYERS.index))))
upward = sorted((a, b) for a in folders for b in folders[a]
                if a in LAYERS and b in LAYERS and LAYERS.index(b) < LAYERS.index(a))
print('upward edges:', ', '.join('%s -> %s' % e for e in upward) or 'none')

# Cycles: the strongly connected components with more than one module.
index, low, stack, on_stack, cycles = {}, {}, [], set(), []
def visit(v):
    index[v] = low[v] = len(index)
    stack.append(v)
    on_stack.add(v)
    for w in modules.get(v, ()):
        if w not in index:
            visit(w)
            low[v] = min(low[v], low[w])
        elif w in on_stack:
            low[v] = min(low[v], index[w])
    if low[v] == index[v]:
        component = []
        while True:
            w = stack.pop()
            on_stack.discard(w)
            component.append(w)
            if w == v:
                break
        if len(component) > 1:
            cycles.append(sorted(component))
sys.setrecursionlimit(10000)
for v in list(modules):
    if v not in index:
        visit(v)
print('module cycles:', '; '.join(' <-> '.join(c) for c in cycles) or 'none')
sys.exit(1 if upward or cycles else 0)
