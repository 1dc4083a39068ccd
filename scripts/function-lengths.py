#!/usr/bin/env python3
"""The longest function definitions in src/, in lines from the signature to
the closing brace.

usage: scripts/function-lengths.py [COUNT] [SRC_DIR]
"""
import os
import re
import sys

count = int(sys.argv[1]) if len(sys.argv) > 1 else 10
root = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), '..', 'src')
signature = re.compile(r'^(\s{0,4})[A-Za-z_][\w:<>,\s*&~\[\]]*\s[*&]?~?[\w:]+\s*\([^;]*$')
control = re.compile(r'^\s*(if|for|while|switch|return|else|case|using|typedef|#)')
found = []
for directory, _, names in os.walk(root):
    for name in names:
        if not name.endswith(('.cc', '.h')):
            continue
        path = os.path.join(directory, name)
        with open(path, errors='replace') as f:
            lines = f.read().split('\n')
        i = 0
        while i < len(lines):
            line = re.sub(r'__attribute__\(\(.*?\)\)\s*', '', lines[i])
            if (signature.match(line) and not control.match(line)
                    and '=' not in line.split('(')[0]):
                j = i
                while j < len(lines) and j < i + 8 and '{' not in lines[j] and ';' not in lines[j]:
                    j += 1
                if j < len(lines) and '{' in lines[j] and ';' not in lines[j].split('{')[0]:
                    depth, k = 0, j
                    while k < len(lines):
                        depth += lines[k].count('{') - lines[k].count('}')
                        if depth <= 0:
                            break
                        k += 1
                    m = re.search(r'([~\w:]+)\s*\(', line)
                    found.append((k - i + 1, os.path.relpath(path, root), i + 1,
                                  m.group(1) if m else line.strip()))
                    i = k
            i += 1
for length, path, line, name in sorted(found, reverse=True)[:count]:
    print('%4d  %s:%d  %s' % (length, path, line, name))
