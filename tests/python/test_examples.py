"""The Dask scale-out and the plot examples, run as a user runs them."""
import datetime as dt
import importlib.util
import math
import os
import struct
import subprocess
import sys
from decimal import Decimal

import numpy as np
import pytest

import tarnel

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EXAMPLES = os.path.join(ROOT, "examples")


def run_example(name, *args, cwd, timeout):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in [os.path.dirname(tarnel.__file__), env.get("PYTHONPATH")] if p)
    out = subprocess.run([sys.executable, os.path.join(EXAMPLES, name), *map(str, args)], cwd=cwd, env=env,
                         capture_output=True, text=True, timeout=timeout)
    assert out.returncode == 0, out.stdout[-4000:] + out.stderr[-4000:]
    return out.stdout


def load_example(name):
    spec = importlib.util.spec_from_file_location(name.removesuffix(".py"), os.path.join(EXAMPLES, name))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


@pytest.mark.not_sanitized  # a cluster of worker processes, each loading the module
def test_scenarios_on_a_local_dask_cluster_match_a_serial_run(tmp_path):
    pd = pytest.importorskip("pandas")
    pytest.importorskip("distributed")
    csv = tmp_path / "scenarios.csv"
    out = run_example("scenarios_dask.py", "--scenarios", 6, "--workers", 2, "--per-task", 2, "--csv", csv,
                      cwd=tmp_path, timeout=300)
    assert "6 scenarios in" in out and "scenarios/s" in out
    table = pd.read_csv(csv, index_col="scenario", float_precision="round_trip")
    example = load_example("scenarios_dask.py")
    assert list(table.index) == list(range(6))
    assert list(table.columns) == ["final_price", *example.EXPRESSIONS, *example.CONDITIONS]
    # Programs shipped by pickle to worker processes give what they give here.
    sealed = example.build_parameters()
    shipped = (sealed, example.compile_programs(sealed))
    for scenario in (0, 5):
        row = example.run_scenario(scenario, shipped)
        for column, value in row.items():
            if column != "scenario":
                got = table.loc[scenario, column]
                assert got == value or (math.isnan(got) and math.isnan(value)), (scenario, column)
    assert table["rebalance_days"].between(0, example.DAYS).all()
    assert table["volatility"].gt(0).all()


def png_size(path):
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR"
    return struct.unpack(">II", data[16:24])


def test_replay_plot_draws_a_picture(tmp_path):
    pytest.importorskip("matplotlib")
    import matplotlib.image

    png = tmp_path / "month.png"
    out = run_example("replay_plot.py", "--output", png, cwd=tmp_path, timeout=300)
    assert out.startswith(f"wrote {png}: 721 hours")
    assert png_size(png) == (1200, 800)
    pixels = matplotlib.image.imread(str(png))[:, :, :3]
    colours = np.unique(pixels.reshape(-1, 3), axis=0)
    assert len(colours) > 50
    non_white = (pixels < 0.95).any(axis=2).mean()
    assert 0.02 < non_white < 0.9


def test_expression_results_over_steps_plot_as_floats_with_nan():
    pytest.importorskip("matplotlib")
    example = load_example("replay_plot.py")
    sealed = example.build_parameters()
    _, _, data = example.simulate_month(1)
    steps = [example.START + dt.timedelta(hours=h) for h in (0, 12, 24 * 10, 24 * 20)]
    results = example.evaluate_steps(tarnel.Expression(example.SHARPE, sealed), sealed, data, steps)
    assert results[0] is None and results[1] is None  # too few days for a ratio
    floats = np.array(results, dtype=float)
    assert np.isnan(floats[:2]).all()
    assert floats[2:].tolist() == [float(r) for r in results[2:]]
    # Each step sees only the data known then.
    prices = list(example.evaluate_steps(tarnel.Expression("pool.dex_spot", sealed), sealed, data, steps[:2]))
    _, values, decimals = data["pool.dex_spot"]
    assert prices == [Decimal(int(values[0])).scaleb(-decimals), Decimal(int(values[12])).scaleb(-decimals)]
