"""Aggregations over int64 series convert only what the window needs; object
arrays convert every element. Both must give the same results and errors."""
import datetime as dt
import random

import msgpack
import numpy as np
import pytest

import tarnel
from support import START, sealed

METRICS = ["min", "max", "sum", "mean", "return", "abs_return", "last_value", "volatility", "sharpe_ratio",
           "sortino_ratio", "calmar_ratio", "max_drawdown", "ewma"]
WRAPPERS = [None, "abs", "ln", "sqrt", "log10", "normal_cdf"]
BOUNDS = ["t", "last_update", "t=t-days({n})", "t=t-hours({n})", "t=t-minutes({n})", "t=t-weeks({w})",
          "t=0.{f:06d}"]
SCALE = {0: 2000, 6: 2 * 10**9, 15: 2 * 10**18, 18: 4 * 10**18}


def random_series(rng):
    decimals = rng.choice([0, 6, 15, 18])
    scale = SCALE[decimals]
    n = rng.randint(1, 2500)
    t = int(START.timestamp()) + rng.randint(0, 90_000)
    times, values = [], []
    for i in range(n):
        if i:
            k = rng.randint(0, 19)
            t += 86_400 * rng.randint(1, 5) + rng.randint(0, 3600) if k == 0 else 3600 if k < 5 else rng.randint(60, 660)
        times.append(t)
        k = rng.randint(0, 49)
        values.append(0 if k == 0 else -scale // 3 if k == 1 else rng.randint(scale // 2, scale - 1))
    return np.array(times, dtype=np.uint32), values, decimals


def random_time(rng, times):
    if rng.random() < 0.3:
        base = int(rng.choice([times[0], times[rng.randrange(len(times))]]))
        seconds = base + 86_400 * rng.randint(0, 29)
    else:
        seconds = int(times[0]) - 3 * 86_400 + rng.randint(0, int(times[-1] - times[0]) + 9 * 86_400)
    micro = rng.randint(0, 999_999) if rng.random() < 0.5 else 0
    return dt.datetime.fromtimestamp(seconds, dt.timezone.utc) + dt.timedelta(microseconds=micro)


def random_bound(rng):
    return rng.choice(BOUNDS).format(n=rng.randint(0, 40), w=rng.randint(0, 2),
                                     f=rng.randint(0, 200_000))


def compiled(text, params, wrapper=None):
    """The program, its aggregation's series wrapped in `wrapper` (a form
    only persisted trees hold)."""
    program = tarnel.Expression(text, params)
    if wrapper is None:
        return program
    state = msgpack.unpackb(program.__getstate__())
    aggregation = state["tree"]["Aggregation"]
    aggregation[1] = {"Call1": [wrapper, aggregation[1]["Identifier"]]}
    wrapped = tarnel.Expression()
    wrapped.__setstate__(msgpack.packb(state))
    return wrapped


def outcome(program, parameters, data, last, now):
    try:
        return program.eval(parameters, data, last, now)
    except Exception as e:  # the class and the text are compared
        return (type(e), str(e))


def test_int64_series_read_by_window_match_object_arrays_read_whole():
    rng = random.Random(97531)
    params = sealed()
    for _ in range(40):
        times, values, decimals = random_series(rng)
        as_int64 = {"pool.dex_spot": (times, np.array(values, dtype=np.int64), decimals)}
        as_objects = {"pool.dex_spot": (times, np.array(values, dtype=object), decimals)}
        for _ in range(15):
            metric = rng.choice(METRICS)
            wrapper = rng.choice(WRAPPERS) if rng.random() < 0.3 else None
            text = f"{metric} of pool.dex_spot between {random_bound(rng)} and {random_bound(rng)}"
            program = compiled(text, params, wrapper)
            now = random_time(rng, times)
            last = random_time(rng, times) if rng.random() < 0.5 else None
            assert outcome(program, params, as_int64, last, now) == outcome(program, params, as_objects, last, now), \
                (text, decimals, now, last)


@pytest.mark.parametrize("metric", ["mean", "volatility", "max_drawdown"])
def test_timestamps_out_of_order_fail_before_the_window_is_looked_at(metric):
    params = sealed()
    times = np.array([100, 300, 200], dtype=np.uint32)
    data = {"pool.dex_spot": (times, np.array([1, 2, 3], dtype=np.int64), 0)}
    # A bound out of range would fail too, but the read fails first.
    program = compiled(f"{metric} of pool.dex_spot between t=t-weeks(10000000000000) and t", params, "abs")
    with pytest.raises(RuntimeError) as e:
        program.eval(params, data, None, START)
    assert str(e.value) == ("While building timeseries for key 'pool.dex_spot'\n\nCaused by:\n"
                            "    Timestamps should be in increasing order")
