"""A simulated month of a pool price, its 7-day Sharpe ratio and the hours where a condition holds, as a PNG.

Usage:
    python3 examples/replay_plot.py                      # writes replay.png
    python3 examples/replay_plot.py --output month.png --seed 3

Every program is evaluated at every hour of the month on the data known at
that hour, in one `replay` call. The results of an Expression are decimals or
None (abnormal, here: too few days for a Sharpe ratio);
`numpy.array(results, dtype=float)` turns them into floats with NaN for None,
which matplotlib leaves as gaps.
"""
from __future__ import annotations

import argparse
import datetime as dt
import sys
from typing import Any, Sequence

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (after the backend is chosen)
import numpy as np  # noqa: E402

import tarnel  # noqa: E402

UTC = dt.timezone.utc
START = dt.datetime(2024, 1, 1, tzinfo=UTC)
HOURS = 30 * 24
SHARPE = "sharpe_ratio of pool.dex_spot between t=t-days(7) and t"
CONDITION = "pool.dex_spot > 1.01 * mean of pool.dex_spot between t=t-days(3) and t"
# Figure size in inches at this resolution: 1200 x 800 pixels.
SIZE, DPI = (12, 8), 100


def build_parameters() -> tarnel.SealedParameters:
    p = tarnel.Parameters(START)
    p.add_uniswap_v3_protocol("pool", "WETH", "USDC")
    return p.seal()


def simulate_month(seed: int) -> tuple[np.ndarray, np.ndarray, dict[str, Any]]:
    """The hours (UTC datetime64), the pool's price at each as floats, and the data eval reads."""
    rng = np.random.default_rng(seed)
    hours = np.datetime64(START.replace(tzinfo=None)) + np.arange(HOURS + 1).astype("timedelta64[h]")
    price = 2000.0 * np.exp(np.cumsum(rng.normal(0.0002, 0.006, HOURS + 1)))
    return hours, price, {"pool.dex_spot": tarnel.to_timeseries(price, 6, hours)}


def evaluate_steps(program: tarnel.Expression | tarnel.Condition, sealed: tarnel.SealedParameters,
                   data: dict[str, Any], steps: Sequence[dt.datetime]) -> np.ndarray:
    """The program's result at each step, from the data known then: each series
    cut after the step, as a simulation loop saw it."""
    return program.replay(sealed, data, None, steps)


def plot(path: str, x: np.ndarray, price: np.ndarray, sharpe: np.ndarray, holds: np.ndarray) -> None:
    fig, (top, bottom) = plt.subplots(2, 1, figsize=SIZE, dpi=DPI, sharex=True,
                                      gridspec_kw={"height_ratios": [2, 1]})
    top.plot(x, price, color="tab:blue", linewidth=1.2, label="pool.dex_spot")
    top.fill_between(x, 0, 1, where=holds, transform=top.get_xaxis_transform(), color="tab:green", alpha=0.2,
                     step="mid", label="condition holds")
    # The shading spans the axes' height: the price alone sets the scale.
    margin = 0.05 * (price.max() - price.min())
    top.set_ylim(price.min() - margin, price.max() + margin)
    top.set_ylabel("price (USDC)")
    top.set_title(f"A simulated month: price, and hours where {CONDITION}", fontsize=9)
    top.legend(loc="upper left")
    bottom.plot(x, sharpe, color="tab:orange", linewidth=1.2)
    bottom.axhline(0.0, color="grey", linewidth=0.8)
    bottom.set_ylabel("7-day Sharpe ratio")
    fig.autofmt_xdate()
    fig.savefig(path, dpi=DPI)
    plt.close(fig)


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--output", default="replay.png")
    parser.add_argument("--seed", type=int, default=7)
    args = parser.parse_args(argv[1:])

    sealed = build_parameters()
    hours, price, data = simulate_month(args.seed)
    steps = [START + dt.timedelta(hours=h) for h in range(HOURS + 1)]
    sharpe = np.array(evaluate_steps(tarnel.Expression(SHARPE, sealed), sealed, data, steps), dtype=float)
    holds = np.array(evaluate_steps(tarnel.Condition(CONDITION, sealed), sealed, data, steps), dtype=bool)
    plot(args.output, hours, price, sharpe, holds)
    print(f"wrote {args.output}: {len(steps)} hours, condition held in {int(holds.sum())}, "
          f"Sharpe ratio known from hour {int(np.argmax(~np.isnan(sharpe)))}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
