"""The installable package: a wheel and a pip install of the checkout, each in
a fresh virtual environment, used from another directory as a user would.

The wheel is built once; the pip install that follows reuses its CMake tree
(both build in the same copy of the checkout), so the core compiles once."""
import json
import os
import pickle
import shutil
import subprocess
import sys
import sysconfig
import zipfile

import pytest

import tarnel
from support import NOW, sealed
from test_stubs import PLANTED, STUB, planted_errors

# Builds and installs its own (unsanitized) module: minutes of compiling that
# the run against the sanitized module would not check.
pytestmark = pytest.mark.not_sanitized

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MODULE_FILE = "tarnel" + sysconfig.get_config_var("EXT_SUFFIX")


def ignored(directory, names):
    """Build products stay behind: at the top, the build trees, packaging outputs and
    hidden folders (.git, a .venv)."""
    out = {n for n in names if n in ("__pycache__", ".pytest_cache")}
    if os.path.samefile(directory, ROOT):
        out |= {n for n in names if n.startswith(("build", ".")) or n == "dist" or n.endswith(".egg-info")
                or (n.startswith("tarnel.") and n.endswith(".so"))}
    return out


def clean_env():
    """The environment without what points at the module under test."""
    return {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "MYPYPATH", "PYTHONHOME")}


def run(command, cwd, timeout=1800):
    out = subprocess.run([str(c) for c in command], cwd=cwd, env=clean_env(), capture_output=True, text=True,
                         timeout=timeout)
    assert out.returncode == 0, f"{command}\n{out.stdout[-4000:]}\n{out.stderr[-4000:]}"
    return out


@pytest.fixture(scope="module")
def source(tmp_path_factory):
    # A copy: the builds write beside the sources (build-pip/, *.egg-info).
    path = tmp_path_factory.mktemp("checkout") / "tarnel"
    shutil.copytree(ROOT, path, ignore=ignored)
    return path


@pytest.fixture(scope="module")
def wheel(source, tmp_path_factory):
    dist = tmp_path_factory.mktemp("dist")
    run([sys.executable, "-m", "build", "--no-isolation", "--wheel", "--outdir", dist, source], cwd=source)
    [path] = dist.glob("*.whl")
    return path


def new_venv(path):
    run([sys.executable, "-m", "venv", "--system-site-packages", path], cwd=path.parent)
    return path / "bin" / "python"


@pytest.fixture(scope="module")
def installed_from_wheel(wheel, tmp_path_factory):
    python = new_venv(tmp_path_factory.mktemp("venvs") / "wheel")
    run([python, "-m", "pip", "install", "--no-index", "--no-cache-dir", wheel], cwd=python.parent)
    return python


@pytest.fixture(scope="module")
def installed_from_checkout(source, wheel, tmp_path_factory):
    python = new_venv(tmp_path_factory.mktemp("venvs") / "checkout")
    run([python, "-m", "pip", "install", "--no-build-isolation", "--no-index", "--no-cache-dir", source],
        cwd=python.parent)
    return python


@pytest.fixture(params=["installed_from_wheel", "installed_from_checkout"])
def venv_python(request):
    return request.getfixturevalue(request.param)


USE = '''
import datetime as dt, json, pickle, sys
import numpy as np
import tarnel

utc = dt.timezone.utc
p = tarnel.Parameters(dt.datetime(2024, 1, 1, tzinfo=utc))
p.add_uniswap_v3_protocol("pool", "WETH", "USDC")
p.add_agents(["bot"])
p.add_common(["WETH", "USDC"])
p.add_agent_variables("bot", ["risk"])
sealed = p.seal()
now = dt.datetime.fromisoformat(sys.argv[2])
hours = np.datetime64("2024-01-24T00") + np.arange(7 * 24 + 1).astype("timedelta64[h]")
data = {"pool.dex_spot": tarnel.to_timeseries(1990.0 + np.arange(hours.size) / 8, 6, hours)}
mean = tarnel.Expression("mean of pool.dex_spot between t=t-days(7) and t", sealed)
with open(sys.argv[1], "rb") as f:
    made_elsewhere = pickle.load(f)
print(json.dumps({
    "version": tarnel.__version__,
    "semver": tarnel.full_version().split("\\n")[1],
    "file": tarnel.__file__,
    "mean": str(mean.eval(sealed, data, None, now)),
    "pickled": str(made_elsewhere.eval(sealed, data, None, now)),
    "module": made_elsewhere.__class__.__module__,
}))
'''


def site_packages(python, cwd):
    return run([python, "-c", "import sysconfig; print(sysconfig.get_path('platlib'))"], cwd=cwd).stdout.strip()


def test_installed_module_imports_and_evaluates_from_elsewhere(venv_python, tmp_path):
    # A pickle made by the module under test loads in the installed one.
    program = tarnel.Expression("2 * pool.dex_spot", sealed())
    (tmp_path / "program.pickle").write_bytes(pickle.dumps(program))
    (tmp_path / "use.py").write_text(USE)
    arguments = ["use.py", "program.pickle", NOW.isoformat()]
    out = json.loads(run([venv_python, *arguments], cwd=tmp_path).stdout)
    env = dict(os.environ, PYTHONPATH=os.path.dirname(tarnel.__file__))
    here = json.loads(subprocess.run([sys.executable, *arguments], cwd=tmp_path, env=env, capture_output=True,
                                     text=True, timeout=60, check=True).stdout)
    assert out["version"] == "0.3.1"
    assert out["semver"].startswith("Package semver:     v0.3.1 [")
    assert out["file"] == os.path.join(site_packages(venv_python, tmp_path), MODULE_FILE)
    assert out["mean"] == here["mean"] == "2000.5"  # 1990 + 84/8, the middle hour of the week
    assert out["pickled"] == here["pickled"] == "4022.000000"
    assert out["module"] == "tarnel"


def test_installed_types_are_found_by_mypy(venv_python, tmp_path):
    (tmp_path / "typed.py").write_text(PLANTED)
    out = subprocess.run([str(venv_python), "-m", "mypy", "--no-error-summary", "--cache-dir", str(tmp_path / "cache"),
                          "typed.py"], cwd=tmp_path, env=clean_env(), capture_output=True, text=True, timeout=600)
    assert planted_errors(out.stdout) == [16, 17, 18], out.stdout + out.stderr


def test_installed_module_exports_only_its_initialiser(installed_from_wheel, tmp_path):
    path = os.path.join(site_packages(installed_from_wheel, tmp_path), MODULE_FILE)
    out = run(["nm", "-D", "--defined-only", path], cwd=tmp_path).stdout
    assert [line.split()[-1] for line in out.splitlines() if line.split()[1].isupper()] == ["PyInit_tarnel"]


def test_wheel_holds_the_module_its_types_and_metadata(wheel):
    with zipfile.ZipFile(wheel) as z:
        names = set(z.namelist())
        metadata = z.read("tarnel-0.3.1.dist-info/METADATA").decode()
        stub = z.read("tarnel-stubs/__init__.pyi").decode()
    assert {MODULE_FILE, "tarnel-stubs/__init__.pyi"} <= names
    assert not [n for n in names if n.endswith(".py")]
    assert "\nName: tarnel\n" in metadata and "\nVersion: 0.3.1\n" in metadata
    assert "\nRequires-Python: >=3.11\n" in metadata
    assert any(line.startswith("Requires-Dist: numpy") for line in metadata.splitlines())
    with open(STUB, encoding="utf-8") as f:
        assert stub == f.read()


def test_sdist_holds_what_the_build_needs(source, tmp_path):
    run([sys.executable, "-m", "build", "--no-isolation", "--sdist", "--outdir", tmp_path, source], cwd=source)
    [sdist] = tmp_path.glob("*.tar.gz")
    import tarfile

    with tarfile.open(sdist) as t:
        names = {n.split("/", 1)[1] for n in t.getnames() if "/" in n}
    needed = {"VERSION", "CMakeLists.txt", "setup.py", "pyproject.toml", "python/tarnel-stubs/__init__.pyi",
              "python/CMakeLists.txt", "python/exports.map", "cmake/Tarnel.cmake", "cmake/BuildInfo.cmake"}
    assert needed <= names
    for folder in ("src/tarnel", "python"):
        tracked = {os.path.relpath(os.path.join(d, f), ROOT)
                   for d, _, files in os.walk(os.path.join(ROOT, folder)) for f in files if "__pycache__" not in d}
        assert tracked <= names, tracked - names


def test_version_has_one_source():
    with open(os.path.join(ROOT, "VERSION"), encoding="utf-8") as f:
        assert f.read().strip() == tarnel.__version__
    assert f"v{tarnel.__version__} [" in tarnel.full_version()
