"""The stubs against the module: the same public names and signatures, and mypy
clean on the examples and on the code of the language guide."""
import ast
import inspect
import os
import re
import shutil
import subprocess
import sys

import pytest

import tarnel

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
STUB = os.path.join(ROOT, "python", "tarnel-stubs", "__init__.pyi")
GUIDE = os.path.join(ROOT, "docs", "language.md")
P = inspect.Parameter


def stub_tree():
    with open(STUB, encoding="utf-8") as f:
        return ast.parse(f.read(), STUB)


def is_public(name):
    return not name.startswith("_") or name == "__version__"


def stub_module_names(tree):
    names = {}
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names[node.name] = node
        elif isinstance(node, ast.AnnAssign):
            names[node.target.id] = node
    return {k: v for k, v in names.items() if is_public(k)}


def stub_classes(tree):
    return {node.name: node for node in tree.body if isinstance(node, ast.ClassDef)}


def stub_methods(cls_node, classes):
    """Each method name with its definitions (several for an overload), those
    of the stubs' own private bases included."""
    methods = {}
    for base in cls_node.bases:
        name = base.value.id if isinstance(base, ast.Subscript) else base.id
        if name in classes:
            methods.update(stub_methods(classes[name], classes))
    for node in cls_node.body:
        if isinstance(node, ast.FunctionDef):
            methods.setdefault(node.name, []).append(node)
    return methods


def is_static(node):
    return any(isinstance(d, ast.Name) and d.id == "staticmethod" for d in node.decorator_list)


def default_of(node):
    return P.empty if node is None else ast.literal_eval(node)


def stub_parameters(node, bound):
    """(name, kind, default) of each parameter, without `self` of a method."""
    a = node.args
    positional = a.posonlyargs + a.args
    defaults = [None] * (len(positional) - len(a.defaults)) + list(a.defaults)
    out = []
    for i, (arg, default) in enumerate(zip(positional, defaults)):
        kind = P.POSITIONAL_ONLY if i < len(a.posonlyargs) else P.POSITIONAL_OR_KEYWORD
        out.append((arg.arg, kind, default_of(default)))
    if a.vararg:
        out.append((a.vararg.arg, P.VAR_POSITIONAL, P.empty))
    for arg, default in zip(a.kwonlyargs, a.kw_defaults):
        out.append((arg.arg, P.KEYWORD_ONLY, default_of(default)))
    if a.kwarg:
        out.append((a.kwarg.arg, P.VAR_KEYWORD, P.empty))
    if bound:
        assert out and out[0][0] == "self", f"{node.name}: a method's first parameter is self"
        out = out[1:]
    return out


def runtime_parameters(signature):
    params = [(p.name, p.kind, p.default) for p in signature.parameters.values()]
    return params[1:] if params and params[0][0] == "self" else params


def runtime_members(cls):
    return {name for name, value in vars(cls).items() if callable(value)}


def test_every_public_name_is_in_both():
    runtime = {name for name in dir(tarnel) if is_public(name)}
    assert runtime == set(stub_module_names(stub_tree()))


def test_classes_have_the_same_members():
    tree = stub_tree()
    stub, classes = stub_module_names(tree), stub_classes(tree)
    for name in dir(tarnel):
        value = getattr(tarnel, name)
        if isinstance(value, type):
            assert isinstance(stub[name], ast.ClassDef), name
            assert runtime_members(value) == set(stub_methods(stub[name], classes)), name
            if issubclass(value, Exception):
                assert [b.id for b in stub[name].bases] == [b.__name__ for b in value.__bases__], name


def signature_cases():
    """(label, runtime signature, stub definitions, bound) for everything with a text signature."""
    tree = stub_tree()
    stub, classes = stub_module_names(tree), stub_classes(tree)
    cases = []
    for name in sorted(dir(tarnel)):
        value = getattr(tarnel, name)
        if inspect.isbuiltin(value):
            cases.append((name, inspect.signature(value), [stub[name]], False))
        elif isinstance(value, type) and not issubclass(value, Exception):
            methods = stub_methods(stub[name], classes)
            cases.append((f"{name}()", inspect.signature(value), methods["__init__"], True))
            for member, raw in vars(value).items():
                if member == "__init__" or not callable(raw):
                    continue
                try:
                    signature = inspect.signature(getattr(value, member))
                except ValueError:
                    continue  # a slot with no text signature (__str__, __repr__)
                assert member in methods, f"{name}.{member} is not in the stubs"
                static = isinstance(raw, staticmethod)
                assert all(is_static(d) == static for d in methods[member]), f"{name}.{member}: static or not"
                cases.append((f"{name}.{member}", signature, methods[member], not static))
    return cases


def test_signatures_agree_in_names_kinds_and_defaults():
    cases = signature_cases()
    assert {"to_timeseries", "full_version", "Expression.eval", "Parameters.add_uniswap_v2_protocol",
            "SealedParameters.from_json", "Condition()"} <= {label for label, *_ in cases}
    for label, signature, definitions, bound in cases:
        runtime = runtime_parameters(signature)
        stubbed = [stub_parameters(d, bound) for d in definitions]
        # An overloaded stub may add forms (the no-argument constructor of
        # unpickling) but one of them must be the text signature.
        assert runtime in stubbed, f"{label}: runtime {runtime}, stub {stubbed}"


def test_stubs_lie_beside_the_module_as_written():
    here = os.path.dirname(tarnel.__file__)
    beside = [p for p in (os.path.join(here, "tarnel.pyi"), os.path.join(here, "tarnel-stubs", "__init__.pyi"))
              if os.path.exists(p)]
    assert beside, f"no stubs beside {tarnel.__file__}"
    with open(STUB, encoding="utf-8") as f:
        source = f.read()
    for path in beside:
        with open(path, encoding="utf-8") as f:
            assert f.read() == source, path


def guide_code():
    """The Python blocks of the language guide, in order, as one script (later blocks use earlier names)."""
    with open(GUIDE, encoding="utf-8") as f:
        blocks = re.findall(r"^```python\n(.*?)^```$", f.read(), flags=re.S | re.M)
    assert blocks
    return "\n".join(blocks)


@pytest.fixture(scope="module")
def stub_dir(tmp_path_factory):
    """The source stubs as a module stub, for mypy whatever module is under test."""
    path = tmp_path_factory.mktemp("stubs")
    shutil.copyfile(STUB, path / "tarnel.pyi")
    return path


def mypy(paths, stub_path, cwd, cache):
    env = dict(os.environ)
    env["MYPYPATH"] = str(stub_path)
    return subprocess.run(
        [sys.executable, "-m", "mypy", "--config-file", os.path.join(ROOT, "pyproject.toml"), "--cache-dir", str(cache),
         "--no-error-summary", *map(str, paths)],
        env=env, cwd=cwd, capture_output=True, text=True, timeout=600)


def test_mypy_passes_on_examples_and_the_guide(stub_dir, tmp_path):
    guide = tmp_path / "language_guide.py"
    guide.write_text(guide_code())
    examples = sorted(os.path.join(ROOT, "examples", f) for f in os.listdir(os.path.join(ROOT, "examples"))
                      if f.endswith(".py"))
    out = mypy([*examples, guide], stub_dir, tmp_path, tmp_path / "cache")
    assert out.returncode == 0, out.stdout + out.stderr


def test_the_guide_code_runs(tmp_path):
    guide = tmp_path / "language_guide.py"
    guide.write_text(guide_code())
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in [os.path.dirname(tarnel.__file__), env.get("PYTHONPATH")] if p)
    out = subprocess.run([sys.executable, str(guide)], env=env, cwd=tmp_path, capture_output=True, text=True,
                         timeout=120)
    assert out.returncode == 0, out.stderr


PLANTED = '''\
import datetime as dt
from decimal import Decimal

import numpy as np

import tarnel

utc = dt.timezone.utc
p = tarnel.Parameters(dt.datetime(2024, 1, 1, tzinfo=utc))
p.add_uniswap_v3_protocol("pool", "WETH", "USDC")
sealed = p.seal()
e = tarnel.Expression("1 + 2", sealed)
r: Decimal | None = e.eval(sealed, {}, None, dt.datetime(2024, 1, 2, tzinfo=utc))
t, v, d = tarnel.to_timeseries([1.5], 2, np.array([1704067200], dtype=np.uint32))
version: str = tarnel.__version__
bad_result: Decimal = e.eval(sealed, {}, None, dt.datetime(2024, 1, 2, tzinfo=utc))
p.add_agents("bot", "other")
tarnel.Condition(42, sealed)
'''


def planted_errors(output):
    """Line numbers of the errors mypy reports on the planted script."""
    return sorted(int(m) for m in re.findall(r"^typed\.py:(\d+): error", output, flags=re.M))


def test_mypy_finds_the_planted_type_errors(stub_dir, tmp_path):
    (tmp_path / "typed.py").write_text(PLANTED)
    out = mypy(["typed.py"], stub_dir, tmp_path, tmp_path / "cache")
    assert planted_errors(out.stdout) == [16, 17, 18], out.stdout + out.stderr
