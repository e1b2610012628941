#!/usr/bin/env python3
"""The layer check: every #include of the board's own headers must look down.

The layers, from the bottom up, are the folders named in the "Layers"
section of docs/architecture.md (each item starts with the folder in
backticks). A file may include headers of its own layer and of the layers
below it. The includes that still run up are listed, one per line as
`file` -> `header`, in that document's "Calls that still run up" section;
any other upward include fails the check, and so does a listed one that is
no longer there, so the list can only shrink.

  scripts/check-layers.py [root]          the check (exit 1 on a fault)
  scripts/check-layers.py --counts [root] the folder-to-folder include counts
  scripts/check-layers.py --index [root]  prints the operation index
  scripts/check-layers.py --write-index [root]  rewrites it in the document
"""
import collections
import os
import re
import sys

DOC = 'docs/architecture.md'
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
INDEX_BEGIN = '<!-- operation index: made by scripts/check-layers.py --write-index -->'
INDEX_END = '<!-- end of the operation index -->'


def section(text, title):
    m = re.search(r'^## ' + re.escape(title) + r'\s*$(.*?)(?=^## |\Z)', text, re.M | re.S)
    return m.group(1) if m else ''


def read_doc(root):
    text = open(os.path.join(root, DOC), encoding='utf-8').read()
    layers = []
    for m in re.finditer(r'^\d+\.\s+((?:`[\w-]+/`(?:,\s*|\s+and\s+)?)+)', section(text, 'Layers'), re.M):
        layers.append(re.findall(r'`([\w-]+)/`', m.group(1)))
    debts = set(re.findall(r'^- `([^`]+)` -> `([^`]+)`', section(text, 'Calls that still run up'), re.M))
    return text, layers, debts


def sources(root, folders):
    for d in folders:
        top = os.path.join(root, d)
        for dirpath, _, names in os.walk(top):
            for name in sorted(names):
                if name.endswith(('.h', '.cc', '.cpp')):
                    yield os.path.relpath(os.path.join(dirpath, name), root)


class Include:
    def __init__(self, src, inc, line):
        self.src, self.inc, self.line = src, inc, line


def includes(root, folders):
    for src in sources(root, folders):
        for n, line in enumerate(open(os.path.join(root, src), encoding='utf-8', errors='replace'), 1):
            m = INCLUDE.match(line)
            if m and '/' in m.group(1):
                yield Include(src, m.group(1), n)


def rank_of(layers):
    return {folder: i for i, layer in enumerate(layers) for folder in layer}


def violations(root, with_seams=True):
    _, layers, debts = read_doc(root)
    rank = rank_of(layers)
    out = []
    for inc in includes(root, rank):
        a, b = inc.src.split('/')[0], inc.inc.split('/')[0]
        if b in rank and rank[b] > rank[a] and not (with_seams and (inc.src, inc.inc) in debts):
            out.append(inc)
    return out


def check(root):
    _, layers, debts = read_doc(root)
    if not layers:
        print(f"{DOC}: no layers found in its 'Layers' section")
        return 1
    rank = rank_of(layers)
    faults = []
    top = [d for d in sorted(os.listdir(root)) if os.path.isdir(os.path.join(root, d))
           and not d.startswith(('.', 'build')) and any(True for _ in sources(root, [d]))]
    for d in top:
        if d not in rank and d not in ('tests', 'bench'):
            faults.append(f"{d}/: holds sources but is in no layer of {DOC}")
    for v in violations(root):
        faults.append(f"{v.src}:{v.line}: includes {v.inc}, a layer above it")
    present = {(i.src, i.inc) for i in includes(root, rank)}
    for src, inc in sorted(debts - present):
        faults.append(f"{DOC}: '{src}' -> '{inc}' is listed as running up but is gone: drop the line")
    text = open(os.path.join(root, DOC), encoding='utf-8').read()
    if INDEX_BEGIN in text and index_text(root) not in text:
        faults.append(f"{DOC}: the operation index is out of date: run scripts/check-layers.py --write-index")
    for f in faults:
        print(f)
    if faults:
        print(f"layer check: {len(faults)} fault(s)")
        return 1
    print(f"layer check: {len(layers)} layers, no include looks up outside the "
          f"{len(debts)} listed in {DOC}")
    return 0


def counts(root):
    _, layers, debts = read_doc(root)
    rank = rank_of(layers)
    pairs = collections.Counter()
    up = collections.Counter()
    for inc in includes(root, rank):
        a, b = inc.src.split('/')[0], inc.inc.split('/')[0]
        if a != b and b in rank:
            pairs[(a, b)] += 1
            if rank[b] > rank[a]:
                up[(a, b)] += 1
    print(f"{len(pairs)} folder-to-folder arrows, {len(up)} of them upward, "
          f"{sum(up.values())} upward includes")
    for (a, b), n in sorted(up.items(), key=lambda kv: (rank[kv[0][0]], rank[kv[0][1]])):
        print(f"  {a} -> {b}: {n}")
    both = [f for f in rank if any(p[1] == f for p in up) and any(p[0] == f for p in up)]
    print("folders both included from below and including above:", ' '.join(both) or 'none')
    return 0


# A declaration of a free function in a header: a return type, the name,
# an opening parenthesis, at the start of a line (members are indented).
DECL = re.compile(r'^(?:inline\s+|constexpr\s+|static\s+|extern\s+|\[\[nodiscard\]\]\s+)*'
                  r'[A-Za-z_][\w:<>,\s*&]*?[\s*&]([A-Za-z_]\w*)\s*\(')
NOT_NAMES = {'if', 'for', 'while', 'switch', 'return', 'sizeof', 'operator', 'defined'}


def index_entries(root):
    _, layers, _ = read_doc(root)
    seen = collections.defaultdict(set)
    for path in sources(root, [f for layer in layers for f in layer]):
        if not path.endswith('.h'):
            continue
        for line in open(os.path.join(root, path), encoding='utf-8', errors='replace'):
            if line.startswith(('#', '//', ' ', '\t', '}', 'namespace', 'using', 'struct', 'class',
                                'enum', 'template', 'typedef')):
                continue
            m = DECL.match(line)
            if m and m.group(1) not in NOT_NAMES:
                seen[m.group(1)].add(path)
    return seen


def index_text(root):
    seen = index_entries(root)
    out = [INDEX_BEGIN, '', '| Operation | Header |', '|---|---|']
    for name in sorted(seen, key=lambda s: (s.lower(), s)):
        out.append(f"| `{name}` | {', '.join(f'`{p}`' for p in sorted(seen[name]))} |")
    out += ['', INDEX_END]
    return '\n'.join(out)


def write_index(root):
    path = os.path.join(root, DOC)
    text = open(path, encoding='utf-8').read()
    a, b = text.find(INDEX_BEGIN), text.find(INDEX_END)
    if a < 0 or b < 0:
        print(f"{DOC}: the index markers are missing")
        return 1
    text = text[:a] + index_text(root) + text[b + len(INDEX_END):]
    open(path, 'w', encoding='utf-8').write(text)
    return 0


def main(argv):
    args = [a for a in argv if not a.startswith('--')]
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
    if '--counts' in argv:
        return counts(root)
    if '--index' in argv:
        print(index_text(root))
        return 0
    if '--write-index' in argv:
        return write_index(root)
    return check(root)


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
