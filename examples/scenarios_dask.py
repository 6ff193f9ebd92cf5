"""Many simulated scenarios evaluated on a Dask cluster, gathered into one table.

Usage:
    python3 examples/scenarios_dask.py                         # 200 scenarios, local cluster of 2 worker processes
    python3 examples/scenarios_dask.py --scenarios 2000 --workers 4
    python3 examples/scenarios_dask.py --scheduler tcp://HOST:8786   # a running cluster
    python3 examples/scenarios_dask.py --csv results.csv        # also write the table
    python3 examples/scenarios_dask.py --per-task 1             # one task a scenario

Each scenario is a random walk of a pool's price and of a bot's position over
30 days of hourly data. The sealed parameters and the compiled programs are
made once, here, and shipped to every worker by pickle; each task simulates
a few scenarios (a scenario takes about a millisecond, less than the
scheduler spends on a task) and evaluates every program on each, at the end
of the month and at the end of each day. On a real cluster, tarnel must be installed on the
workers (`pip install` it there as here).
"""
from __future__ import annotations

import argparse
import datetime as dt
import logging
import sys
import time
from decimal import Decimal
from typing import Any

import numpy as np
import pandas as pd
from distributed import Client, LocalCluster, progress

import tarnel

UTC = dt.timezone.utc
START = dt.datetime(2024, 1, 1, tzinfo=UTC)
DAYS = 30
HOURS = DAYS * 24

EXPRESSIONS = {
    "sharpe_7d": "sharpe_ratio of pool.dex_spot between t=t-days(7) and t",
    "volatility": "volatility of pool.dex_spot between t=t-days(30) and t",
    "return": "return of pool.dex_spot between t=t-days(30) and t",
    "max_drawdown": "max_drawdown of bot.pool.net_position between t=t-days(30) and t",
    "pnl": "bot.all.pnl",
}
# Counted over the daily steps of the month.
CONDITIONS = {
    "rebalance_days": "pool.dex_spot > mean of pool.dex_spot between t=t-days(1) and t AND bot.all.pnl > 0",
}

Programs = dict[str, Any]


def build_parameters() -> tarnel.SealedParameters:
    p = tarnel.Parameters(START)
    p.add_uniswap_v3_protocol("pool", "WETH", "USDC")
    p.add_agents(["bot"])
    return p.seal()


def compile_programs(sealed: tarnel.SealedParameters) -> Programs:
    programs: Programs = {name: tarnel.Expression(text, sealed) for name, text in EXPRESSIONS.items()}
    programs.update({name: tarnel.Condition(text, sealed) for name, text in CONDITIONS.items()})
    return programs


def simulate(scenario: int) -> dict[str, Any]:
    """Hourly price of the pool and the bot's position and profit, from the scenario's own seed."""
    rng = np.random.default_rng(scenario)
    hours = np.datetime64(START.replace(tzinfo=None)) + np.arange(HOURS + 1).astype("timedelta64[h]")
    drift, shock = rng.normal(0.0, 0.0002), rng.uniform(0.002, 0.008)
    price = 2000.0 * np.exp(np.cumsum(rng.normal(drift, shock, HOURS + 1)))
    position = 10.0 * price + np.cumsum(rng.normal(1.0, 20.0, HOURS + 1))
    return {
        "pool.dex_spot": tarnel.to_timeseries(price, 6, hours),
        # 18 decimals: beyond int64, so Python integers.
        "bot.pool.net_position": tarnel.to_timeseries(position, 18, hours),
        "bot.all.pnl": tarnel.to_timeseries(position - position[0], 6, hours),
    }


def as_float(value: Decimal | None) -> float:
    return float("nan") if value is None else float(value)


def run_scenario(scenario: int, shipped: tuple[tarnel.SealedParameters, Programs]) -> dict[str, Any]:
    sealed, programs = shipped
    data = simulate(scenario)
    end = START + dt.timedelta(hours=HOURS)
    row: dict[str, Any] = {"scenario": scenario, "final_price": data["pool.dex_spot"][1][-1] / 1e6}
    for name in EXPRESSIONS:
        row[name] = as_float(programs[name].eval(sealed, data, None, end))
    days = [START + dt.timedelta(days=d) for d in range(1, DAYS + 1)]
    for name in CONDITIONS:
        row[name] = sum(bool(programs[name].eval(sealed, data, None, day)) for day in days)
    return row


def run_scenarios(scenarios: range, shipped: tuple[tarnel.SealedParameters, Programs]) -> list[dict[str, Any]]:
    return [run_scenario(scenario, shipped) for scenario in scenarios]


def run(client: Client, scenarios: int, per_task: int) -> tuple[pd.DataFrame, float]:
    """The table of all scenarios and the seconds the cluster took for them."""
    sealed = build_parameters()
    # Pickled once, sent to every worker once: tasks refer to the copy there.
    [shipped] = client.scatter([(sealed, compile_programs(sealed))], broadcast=True)
    began = time.perf_counter()
    batches = [range(first, min(first + per_task, scenarios)) for first in range(0, scenarios, per_task)]
    futures = client.map(run_scenarios, batches, shipped=shipped)
    progress(futures)
    rows = [row for batch in client.gather(futures) for row in batch]
    seconds = time.perf_counter() - began
    return pd.DataFrame(rows).set_index("scenario"), seconds


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--scenarios", type=int, default=200)
    parser.add_argument("--workers", type=int, default=2, help="worker processes of the local cluster")
    parser.add_argument("--scheduler", help="address of a running scheduler instead of a local cluster")
    parser.add_argument("--per-task", type=int, default=20, help="scenarios one task runs")
    parser.add_argument("--csv", help="write the table to this file")
    args = parser.parse_args(argv[1:])
    if args.scenarios < 1 or args.per_task < 1 or args.workers < 1:
        parser.error("--scenarios, --per-task and --workers take a positive number")

    if args.scheduler:
        with Client(args.scheduler) as client:
            table, seconds = run(client, args.scenarios, args.per_task)
    else:
        with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                          dashboard_address=None, silence_logs=logging.ERROR) as cluster, Client(cluster) as client:
            table, seconds = run(client, args.scenarios, args.per_task)

    print()
    print(table.head(10).to_string(float_format=lambda x: f"{x:.4f}"))
    print()
    print(table.describe().loc[["mean", "std", "min", "max"]].to_string(float_format=lambda x: f"{x:.4f}"))
    print(f"\n{len(table)} scenarios in {seconds:.2f} s: {len(table) / seconds:.1f} scenarios/s")
    if args.csv:
        table.to_csv(args.csv)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
