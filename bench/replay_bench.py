"""Cost of a call as history grows, replay against its peers, and threads.

    PYTHONPATH=build/python /usr/bin/python3 bench/replay_bench.py [--quick]

1. Per-call cost of `eval` for each metric over 7 and 30 days of minute data
   (6 decimals) at 10^4, 10^5 and 10^6 points; each daily metric at 10^6 is
   compared with `mean` over the same window at 10^6 (target <= 1.5).
2. Replay at every hour of a year of minute data (8,760 steps) against `eval`
   called per step on the cut arrays (target >= 5x faster), and against
   pandas' rolling mean over 7 days sampled hourly (reported).
3. Two threads replaying two scenarios against one thread replaying both
   (wall time; the ratio is what counts).

CPU time of the process is used where one thread runs, since the machine is
shared; ratios are measured in one run.
"""
import datetime as dt
import sys
import threading
import time
import timeit

import numpy as np

import tarnel

UTC = dt.timezone.utc
START = dt.datetime(2024, 1, 1, tzinfo=UTC)
METRICS = ["mean", "volatility", "sharpe_ratio", "sortino_ratio", "calmar_ratio", "max_drawdown"]
KEY = "pool.dex_spot"


def best_time(function, number, repeat, timer=time.process_time):
    return min(timeit.repeat(function, number=number, repeat=repeat, timer=timer)) / number


def sealed_parameters():
    p = tarnel.Parameters(START)
    p.add_uniswap_v3_protocol("pool", "WETH", "USDC")
    return p.seal()


def minute_prices(n, seed=2):
    """n minute prices near 2000 with 6 decimals, a random walk."""
    times = (int(START.timestamp()) + 60 * np.arange(n)).astype(np.uint32)
    rng = np.random.default_rng(seed)
    values = (2000 * 10**6 + rng.integers(-10**5, 10**5, n, dtype=np.int64).cumsum()).astype(np.int64)
    return times, values


def per_call(sealed, quick):
    sizes = [10**4, 10**5, 10**6]
    costs = {}
    print("per-call cost of eval (us), minute data, 6 decimals")
    print(f"{'metric':<16}{'days':>5}" + "".join(f"{n:>12,}" for n in sizes))
    data = {}
    for n in sizes:
        times, values = minute_prices(n)
        data[n] = ({KEY: (times, values, 6)}, dt.datetime.fromtimestamp(int(times[-1]), UTC))
    for metric in METRICS:
        for days in (7, 30):
            program = tarnel.Expression(f"{metric} of {KEY} between t=t-days({days}) and t", sealed)
            row = []
            for n in sizes:
                series, now = data[n]
                number = 20 if quick else 100
                costs[metric, days, n] = best_time(lambda: program.eval(sealed, series, None, now), number, 5)
                row.append(costs[metric, days, n])
            print(f"{metric:<16}{days:>5}" + "".join(f"{c * 1e6:12.1f}" for c in row))
    print("daily metric at 10^6 over mean at 10^6, same window (target <= 1.5)")
    for metric in METRICS[1:]:
        ratios = [costs[metric, days, 10**6] / costs["mean", days, 10**6] for days in (7, 30)]
        print(f"  {metric:<16} 7 days {ratios[0]:5.2f}   30 days {ratios[1]:5.2f}")


def year_replay(sealed, quick):
    n = 365 * 24 * 60
    times, values = minute_prices(n, seed=3)
    data = {KEY: (times, values, 6)}
    steps = [START + dt.timedelta(hours=h) for h in range(1, 365 * 24 + 1)]
    cuts = np.searchsorted(times, [int(s.timestamp()) for s in steps], side="right")
    print(f"replay at {len(steps):,} hourly steps of a year of minute data ({n:,} points)")
    replays = {}
    for text in (f"mean of {KEY} between t=t-days(7) and t", f"sharpe_ratio of {KEY} between t=t-days(30) and t"):
        program = tarnel.Expression(text, sealed)

        def replay():
            return program.replay(sealed, data, None, steps)

        def per_step():
            # The arrays as the simulation loop held them at each step: prefix
            # views, the cheapest cut there is.
            return [program.eval(sealed, {KEY: (times[:k], values[:k], 6)}, None, s) for s, k in zip(steps, cuts)]

        def per_tenth_step_masked():
            # Every tenth step with cuts made as ts[ts <= t] makes them.
            out = []
            for s in steps[::10]:
                keep = times <= int(s.timestamp())
                out.append(program.eval(sealed, {KEY: (times[keep], values[keep], 6)}, None, s))
            return out

        assert list(replay()) == per_step()
        ours = best_time(replay, 1, 3)
        theirs = best_time(per_step, 1, 1 if quick else 3)
        masked = best_time(per_tenth_step_masked, 1, 1) * 10
        replays[text] = ours
        print(f"  {text:<56} replay {ours:7.3f} s   eval per step on views {theirs:7.3f} s "
              f"({theirs / ours:5.1f}x, target >= 5), on masked cuts {masked:7.3f} s ({masked / ours:5.1f}x)")
    try:
        import pandas as pd
    except ImportError:
        print("  pandas is not installed: no rolling mean to compare with")
        return
    hours = pd.DatetimeIndex([s.replace(tzinfo=None) for s in steps])

    def rolling():
        s = pd.Series(values / 1e6, index=pd.to_datetime(times, unit="s"))
        return s.rolling("7D").mean().asof(hours)

    pandas_time = best_time(rolling, 1, 3)
    text = f"mean of {KEY} between t=t-days(7) and t"
    print(f"  pandas rolling('7D').mean() sampled hourly {pandas_time:7.3f} s; "
          f"replay of the mean / pandas = {replays[text] / pandas_time:5.2f}")


def threads(sealed, quick):
    n = 365 * 24 * 60 // (4 if quick else 1)
    scenarios = []
    for seed in (4, 5):
        times, values = minute_prices(n, seed)
        scenarios.append({KEY: (times, values, 6)})
    steps = [START + dt.timedelta(hours=h) for h in range(1, n // 60)]
    program = tarnel.Expression(f"mean of {KEY} between t=t-days(7) and t", sealed)

    def one_thread():
        for data in scenarios:
            program.replay(sealed, data, None, steps)

    def two_threads():
        workers = [threading.Thread(target=program.replay, args=(sealed, data, None, steps)) for data in scenarios]
        for w in workers:
            w.start()
        for w in workers:
            w.join()

    alone = best_time(one_thread, 1, 3, timer=time.perf_counter)
    together = best_time(two_threads, 1, 3, timer=time.perf_counter)
    print(f"two scenarios, mean over 7 days at {len(steps):,} steps: one thread {alone:6.3f} s, two threads {together:6.3f} s, "
          f"speed-up {alone / together:4.2f}x (wall time)")
    # What two threads gain on this machine right now: NumPy sorts, which
    # release the interpreter lock too.
    arrays = [np.random.default_rng(seed).random(2_000_000) for seed in (6, 7)]
    sort_alone = best_time(lambda: [np.sort(a) for a in arrays], 1, 3, timer=time.perf_counter)

    def sorts_side_by_side():
        workers = [threading.Thread(target=np.sort, args=(a,)) for a in arrays]
        for w in workers:
            w.start()
        for w in workers:
            w.join()

    sort_together = best_time(sorts_side_by_side, 1, 3, timer=time.perf_counter)
    print(f"  for reference, two NumPy sorts on two threads: speed-up {sort_alone / sort_together:4.2f}x")
    # Whether the lock is free while a replay runs, whatever the cores: a
    # thread waking every millisecond counts its turns during one replay.
    ticks, stop = [0], threading.Event()

    def ticker():
        while not stop.is_set():
            time.sleep(0.001)
            ticks[0] += 1

    t = threading.Thread(target=ticker)
    t.start()
    begin = time.perf_counter()
    program.replay(sealed, scenarios[0], None, steps)
    elapsed = time.perf_counter() - begin
    stop.set()
    t.join()
    print(f"  a 1 ms ticker thread ran {ticks[0]} times during one replay of {elapsed * 1e3:.0f} ms")


def main(argv):
    quick = "--quick" in argv
    sealed = sealed_parameters()
    per_call(sealed, quick)
    year_replay(sealed, quick)
    threads(sealed, quick)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
