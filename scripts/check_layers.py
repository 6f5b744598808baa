#!/usr/bin/env python3
"""Checks the include structure of the program's libraries.

  check_layers.py LIBRARIES_FILE ROOT   LIBRARIES_FILE: what CMake writes at configure
                                       time (build folder/zorvi-libraries.txt); ROOT:
                                       the project's folder
  check_layers.py --self-test          runs the check on small trees that break each rule

Fails (exit 1, one line per fault) when
  - a file of a library includes a header that belongs to a library it does not link,
    directly or through the libraries it links (an include that runs up or across the
    layers), or a header that belongs to no library at all;
  - files include each other, directly or through others (an include cycle).

LIBRARIES_FILE holds, per library, the lines "library NAME", then "source PATH" for each
of its files (headers included, absolute paths) and "link NAME" for what it links.
Quoted includes are looked up beside the including file, then from the project root
(the libraries' include root); angle-bracket includes are the system's and not checked.
"""
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
HEADER_SUFFIXES = ('.h', '.hpp')


def read_libraries(path):
    libraries = {}  # name -> {"sources": [...], "links": [...]}
    current = None
    with open(path, encoding='utf-8') as f:
        for line in f:
            kind, _, value = line.rstrip('\n').partition(' ')
            if kind == 'library':
                current = libraries.setdefault(value, {'sources': [], 'links': []})
            elif kind == 'source' and current is not None:
                current['sources'].append(os.path.normpath(value))
            elif kind == 'link' and current is not None:
                current['links'].append(value)
    return libraries


def reachable(libraries, name):
    """The libraries name links, directly or through others, and itself."""
    seen, stack = set(), [name]
    while stack:
        lib = stack.pop()
        if lib in seen or lib not in libraries:
            continue
        seen.add(lib)
        stack.extend(libraries[lib]['links'])
    return seen


def includes_of(path, root):
    """The project files a file includes with quotes (paths), in order."""
    try:
        with open(path, encoding='utf-8', errors='replace') as f:
            text = f.read()
    except OSError:
        return []
    found = []
    for name in INCLUDE.findall(text):
        for base in (os.path.dirname(path), root):
            candidate = os.path.normpath(os.path.join(base, name))
            if os.path.isfile(candidate):
                found.append(candidate)
                break
    return found


def find_cycles(graph):
    """Strongly connected components with more than one file, or a file that includes
    itself (Tarjan's algorithm, iterative)."""
    index, low, on_stack, stack, cycles = {}, {}, set(), [], []
    counter = 0
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph.get(start, ()))))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph.get(child, ())))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1 or node in graph.get(node, ()):
                    cycles.append(sorted(component))
    return cycles


def check(libraries, root):
    """The faults found, as lines of text."""
    owner = {}
    faults = []
    for name, lib in sorted(libraries.items()):
        for source in lib['sources']:
            if source.endswith(HEADER_SUFFIXES):
                if source in owner and owner[source] != name:
                    faults.append(f'{rel(source, root)}: header of two libraries, {owner[source]} and {name}')
                owner.setdefault(source, name)
    graph = {}
    for name, lib in sorted(libraries.items()):
        allowed = reachable(libraries, name)
        for source in lib['sources']:
            graph[source] = includes_of(source, root)
            for header in graph[source]:
                if not header.startswith(root + os.sep):
                    continue
                target = owner.get(header)
                if target is None:
                    faults.append(f'{rel(source, root)} ({name}) includes {rel(header, root)}, '
                                  f'a header of no library')
                elif target not in allowed:
                    faults.append(f'{rel(source, root)} ({name}) includes {rel(header, root)} of '
                                  f'{target}, which {name} does not link')
    # Cycles also through headers outside the libraries' own lists.
    pending = [h for targets in graph.values() for h in targets]
    while pending:
        header = pending.pop()
        if header not in graph:
            graph[header] = includes_of(header, root)
            pending.extend(graph[header])
    for cycle in find_cycles(graph):
        faults.append('include cycle: ' + ' -> '.join(rel(p, root) for p in cycle))
    return faults


def rel(path, root):
    return os.path.relpath(path, root)


def self_test():
    """The check on small trees: a sound one passes, each rule broken is reported."""
    cases = [
        # (files, libraries as name -> (sources, links), expected fault substrings)
        ({'low/A.h': '', 'low/A.cpp': '#include "low/A.h"\n',
          'high/B.h': '#include "low/A.h"\n', 'high/B.cpp': '#include "high/B.h"\n'},
         {'low': (['low/A.h', 'low/A.cpp'], []), 'high': (['high/B.h', 'high/B.cpp'], ['low'])},
         []),
        ({'low/A.h': '', 'low/A.cpp': '#include "low/A.h"\n#include "high/B.h"\n', 'high/B.h': ''},
         {'low': (['low/A.h', 'low/A.cpp'], []), 'high': (['high/B.h'], ['low'])},
         ['low/A.cpp (low) includes high/B.h of high, which low does not link']),
        ({'a/X.h': '#include "a/Y.h"\n', 'a/Y.h': '#include "a/Z.h"\n', 'a/Z.h': '#include "a/X.h"\n'},
         {'a': (['a/X.h', 'a/Y.h', 'a/Z.h'], [])},
         ['include cycle: a/X.h -> a/Y.h -> a/Z.h']),
        ({'a/X.h': '#include "tool/T.h"\n', 'tool/T.h': ''},
         {'a': (['a/X.h'], [])},
         ['a/X.h (a) includes tool/T.h, a header of no library']),
        ({'a/X.h': '', 'b/Y.cpp': '#include "a/X.h"\n'},
         {'a': (['a/X.h'], []), 'mid': ([], ['a']), 'b': (['b/Y.cpp'], ['mid'])},
         []),
    ]
    failed = 0
    for number, (files, libs, expected) in enumerate(cases, 1):
        with tempfile.TemporaryDirectory() as root:
            root = os.path.realpath(root)
            for name, text in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
                with open(os.path.join(root, name), 'w', encoding='utf-8') as f:
                    f.write(text)
            libraries = {n: {'sources': [os.path.join(root, s) for s in srcs], 'links': links}
                         for n, (srcs, links) in libs.items()}
            faults = check(libraries, root)
        if sorted(faults) != sorted(expected):
            failed += 1
            print(f'self-test case {number}: expected {expected}, got {faults}')
    return failed == 0


def main(argv):
    if argv[1:] == ['--self-test']:
        return 0 if self_test() else 1
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    libraries = read_libraries(argv[1])
    root = os.path.realpath(argv[2])
    if not libraries:
        print(f'{argv[1]}: no libraries', file=sys.stderr)
        return 2
    faults = check(libraries, root)
    for fault in faults:
        print(fault)
    if faults:
        return 1
    files = sum(len(lib['sources']) for lib in libraries.values())
    print(f'{len(libraries)} libraries, {files} files: every include follows the links, no cycles')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
