#!/usr/bin/python3
"""Holds the includes of the tree to the module declarations.

    check_layers.py [ROOT]

The declarations are the `tarnel_module(<name> DEPS ...)` calls in
src/tarnel/<name>/CMakeLists.txt. The check fails when:
- a declaration names an unknown module, or the declarations form a cycle;
- a file of src/tarnel/<m>/ includes tarnel/<n>/... where n is neither m nor
  one of the modules m declares (direct: a module names every module it
  includes, so its declaration reads as its real dependencies);
- a test of module m (tests/cpp/<m>/, with the shared helpers of
  tests/cpp/support/ that it includes) includes a module outside m, what m
  depends on (transitively) and the modules its `tarnel_test(<m> USING ...)`
  call names with their dependencies; tests/cpp/ has a folder that is no
  module, or a module's tests have no `tarnel_test` call;
- python/ or bench/ includes a module that does not exist;
- the layer table of ARCHITECTURE.md does not list every module exactly
  once, each below the modules it depends on, with python/ on top.
"""
import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.MULTILINE)
TARNEL_INCLUDE = re.compile(r"^tarnel/([A-Za-z0-9_]+)/")
SOURCE_SUFFIXES = {".hpp", ".cpp", ".h", ".cc"}
TOP_LAYER = "python"
SUPPORT = "support"


def cmake_calls(text, command):
    """The argument lists of every `command(...)` call, comments removed."""
    text = re.sub(r"#[^\n]*", "", text)
    return [m.group(1).split() for m in re.finditer(r"\b" + command + r"\s*\(([^)]*)\)", text)]


def keyword_values(args, keyword, keywords):
    """The values following `keyword` up to the next keyword."""
    values, taking = [], False
    for a in args:
        if a in keywords:
            taking = a == keyword
        elif taking:
            values.append(a)
    return values


def read_declarations(root, problems):
    modules = {}
    for cmake_list in sorted((root / "src" / "tarnel").glob("*/CMakeLists.txt")):
        folder = cmake_list.parent.name
        calls = cmake_calls(cmake_list.read_text(encoding="utf-8"), "tarnel_module")
        if len(calls) != 1 or not calls[0] or calls[0][0] != folder:
            problems.append(f"{rel(root, cmake_list)}: expected one tarnel_module({folder} ...) call")
            continue
        modules[folder] = keyword_values(calls[0][1:], "DEPS", {"DEPS", "LIBS"})
    for m, deps in modules.items():
        for d in deps:
            if d not in modules:
                problems.append(f"module {m} declares unknown module {d}")
    return modules


def find_cycle(modules):
    """One cycle of the declarations as a list of modules, or None."""
    state = {}
    stack = []

    def visit(m):
        state[m] = "open"
        stack.append(m)
        for d in modules.get(m, []):
            if d not in modules:
                continue
            if state.get(d) == "open":
                return stack[stack.index(d):] + [d]
            if d not in state:
                cycle = visit(d)
                if cycle:
                    return cycle
        stack.pop()
        state[m] = "done"
        return None

    for m in sorted(modules):
        if m not in state:
            cycle = visit(m)
            if cycle:
                return cycle
    return None


def closure(modules, roots):
    seen, todo = set(), list(roots)
    while todo:
        m = todo.pop()
        if m in seen or m not in modules:
            continue
        seen.add(m)
        todo.extend(modules[m])
    return seen


def rel(root, path):
    return path.relative_to(root).as_posix()


def sources(folder):
    return sorted(p for p in folder.rglob("*") if p.is_file() and p.suffix in SOURCE_SUFFIXES)


def includes(path):
    return INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace"))


def included_modules(path):
    for name in includes(path):
        m = TARNEL_INCLUDE.match(name)
        if m:
            yield m.group(1), name


def check_core(root, modules, problems):
    for m in sorted(modules):
        for path in sources(root / "src" / "tarnel" / m):
            for n, name in included_modules(path):
                if n != m and n not in modules[m]:
                    problems.append(f"{rel(root, path)}: includes {name}, but module {m} does not declare {n}")


def check_top(root, modules, folder, problems):
    for path in sources(root / folder):
        for n, name in included_modules(path):
            if n not in modules:
                problems.append(f"{rel(root, path)}: includes {name} of unknown module {n}")


def support_closure(tests, path, seen):
    """`path` and the support files it reaches through quoted includes."""
    if path in seen:
        return
    seen.add(path)
    for name in includes(path):
        for base in (path.parent, tests):
            candidate = (base / name).resolve()
            if candidate.is_file() and candidate.is_relative_to(tests / SUPPORT):
                support_closure(tests, candidate, seen)
                break


def check_tests(root, modules, problems):
    tests = root / "tests" / "cpp"
    if not tests.is_dir():
        return
    declared = {}
    cmake_list = tests / "CMakeLists.txt"
    if cmake_list.is_file():
        for args in cmake_calls(cmake_list.read_text(encoding="utf-8"), "tarnel_test"):
            if args:
                declared[args[0]] = keyword_values(args[1:], "USING", {"USING"})
    for name, using in sorted(declared.items()):
        for u in using:
            if u not in modules:
                problems.append(f"tests of {name} use unknown module {u}")
    for folder in sorted(p for p in tests.iterdir() if p.is_dir()):
        d = folder.name
        if d == SUPPORT:
            continue
        if d != TOP_LAYER and d not in modules:
            problems.append(f"{rel(root, folder)}: no module {d} to test (tests mirror src/tarnel/)")
            continue
        if d not in declared:
            problems.append(f"{rel(root, folder)}: no tarnel_test({d}) in {rel(root, cmake_list)}")
            continue
        allowed = set(modules) if d == TOP_LAYER else closure(modules, [d] + declared[d])
        for path in sources(folder):
            reached = set()
            support_closure(tests.resolve(), path.resolve(), reached)
            for file in sorted(reached):
                for n, name in included_modules(file):
                    if n not in allowed:
                        via = "" if file == path.resolve() else f" (through {file.relative_to(root.resolve()).as_posix()})"
                        problems.append(f"{rel(root, path)}: includes {name}{via}, outside what tests of {d} may see")


def layer_table(text):
    """Folder names of the layer table's rows, in order: `folder/` cells."""
    rows = []
    in_table = False
    for line in text.splitlines():
        if line.startswith("## "):
            in_table = line.startswith("## Layers")
            continue
        if in_table and line.startswith("|"):
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            m = re.fullmatch(r"`([A-Za-z0-9_]+)/`", cells[1]) if len(cells) > 1 else None
            if m:
                rows.append(m.group(1))
    return rows


def check_architecture(root, modules, problems):
    page = root / "ARCHITECTURE.md"
    if not page.is_file():
        problems.append("ARCHITECTURE.md is missing")
        return
    rows = layer_table(page.read_text(encoding="utf-8"))
    if not rows or rows[-1] != TOP_LAYER:
        problems.append(f"ARCHITECTURE.md: the layer table must end with `{TOP_LAYER}/`")
    listed = [r for r in rows if r != TOP_LAYER]
    for m in sorted(set(modules) - set(listed)):
        problems.append(f"ARCHITECTURE.md: module {m} is missing from the layer table")
    for r in sorted(set(listed) - set(modules)):
        problems.append(f"ARCHITECTURE.md: the layer table lists {r}, which is no module")
    for r in sorted({r for r in listed if listed.count(r) > 1}):
        problems.append(f"ARCHITECTURE.md: the layer table lists {r} more than once")
    position = {r: i for i, r in enumerate(listed)}
    for m in listed:
        for d in modules.get(m, []):
            if d in position and position[d] > position[m]:
                problems.append(f"ARCHITECTURE.md: {m} comes before {d} in the layer table but depends on it")


def check(root):
    problems = []
    modules = read_declarations(root, problems)
    cycle = find_cycle(modules)
    if cycle:
        problems.append("the module declarations form a cycle: " + " -> ".join(cycle))
    check_core(root, modules, problems)
    check_top(root, modules, "python", problems)
    check_top(root, modules, "bench", problems)
    check_tests(root, modules, problems)
    check_architecture(root, modules, problems)
    return modules, problems


def main(argv):
    root = Path(argv[1] if len(argv) > 1 else Path(__file__).resolve().parent.parent)
    modules, problems = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f"layering: {len(problems)} problem(s)")
        return 1
    print(f"layering: {len(modules)} modules, every include within its declarations")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
