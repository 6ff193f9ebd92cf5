"""replay: step i gives what eval gives at current_times[i] over every series
cut at that time (ts[ts <= t]), or raises what eval raises there."""
import datetime as dt
import os
import signal
import decimal
import random
import threading

import numpy as np
import pytest

import tarnel
from support import NOW, START, UTC, parameters, sealed, series

METRICS = ["min", "max", "sum", "mean", "return", "abs_return", "last_value", "volatility", "sharpe_ratio",
           "sortino_ratio", "calmar_ratio", "max_drawdown", "ewma"]
BOUNDS = ["t", "last_update", "t=t-days({n})", "t=t-hours({n})", "t=t-minutes({m})", "t=0.0{f:04d}"]
FUNCTIONS = [
    "function spread(a, b) { d = a - b; if d > 0 { return d } else { return 0 - d } }",
    "function weekly() { return volatility of pool.dex_spot between t=t-days(7) and t }",
    "function known() { if pool.dex_spot > 1000 { return pool.liquidity } else { return bot.pool.net_position } }",
]
EXPRESSIONS = [
    "pool.dex_spot * 2 + bot.all.pnl",
    "current_time + last_update",
    "pool.liquidity",
    "mean of pool.liquidity between t=t-days(2) and t",
    "sharpe_ratio of pool.liquidity between t=t-days(9) and t",
    "spread(pool.dex_spot, bot.all.pnl)",
    "weekly() / (1 + current_time)",
    "known()",
    "bot.pool.net_position",
]
CONDITIONS = [
    "pool.dex_spot > mean of pool.dex_spot between t=t-days(1) and t",
    "pool.dex_spot > 1500 OR bot.pool.net_position > 0",
    "NOT max_drawdown of pool.dex_spot between t=t-days(5) and t < -0.1 AND current_time > 0.02",
    "spread(pool.liquidity, 3) >= 0.5",
]


def program_parameters():
    p = parameters()
    for f in FUNCTIONS:
        p.add_custom_function(f)
    return p.seal()


def cut(data, when):
    """The dict as a simulation loop saw it at `when`: each series' points at or before it."""
    micros = (when - dt.datetime(1970, 1, 1, tzinfo=UTC)) // dt.timedelta(microseconds=1)
    out = {}
    for key, value in data.items():
        if isinstance(value, tuple) and len(value) == 3 and isinstance(value[0], np.ndarray):
            times, values, decimals = value
            keep = times.astype(np.int64) * 1_000_000 <= micros
            out[key] = (times[keep], values[keep], decimals)
        else:
            out[key] = value
    return out


def random_times(rng, start, span, n=6000):
    times = []
    t = start
    for _ in range(n):
        times.append(t)
        k = rng.randint(0, 30)
        t += 86_400 * rng.randint(1, 3) if k == 0 else rng.choice([60, 600, 3600, 3600])
        if t > start + span:
            break
    return np.array(times, dtype=np.uint32)


def random_data(rng):
    first = int(START.timestamp()) + rng.randint(0, 86_400)
    times = random_times(rng, first, 12 * 86_400)
    decimals = rng.choice([0, 6, 15, 18])
    scale = {0: 2000, 6: 2 * 10**9, 15: 2 * 10**18, 18: 4 * 10**18}[decimals]
    prices = np.array([rng.randint(scale // 2, scale - 1) for _ in times], dtype=np.int64)
    if rng.random() < 0.15 and len(times) > 4:  # timestamps out of order from some point on
        i = rng.randrange(1, len(times) - 1)
        times[i], times[i + 1] = times[i + 1], times[i]
    data = {"pool.dex_spot": (times, prices, decimals), "bot.all.pnl": decimal.Decimal(rng.randint(-50, 50)) / 4}
    liquidity_times = random_times(rng, first + rng.randint(-40_000, 200_000), 10 * 86_400, n=400)
    liquidity = [rng.randint(1, 10**30) for _ in liquidity_times]
    if rng.random() < 0.3:  # one element no conversion accepts
        liquidity[rng.randrange(len(liquidity))] = rng.choice(["x", 1.5, None])
    data["pool.liquidity"] = (liquidity_times, np.array(liquidity, dtype=object), rng.choice([0, 12, 29]))
    if rng.random() < 0.5:
        data["bot.pool.net_position"] = series([rng.randint(-5, 5) for _ in range(30)], end=NOW - dt.timedelta(days=20))
    return data


def random_instants(rng, data, n, early=False):
    """Instants over the data: after every series has begun unless `early`."""
    times = data["pool.dex_spot"][0]
    begun = max(int(v[0].min()) for v in data.values() if isinstance(v, tuple))
    lo, hi = (int(times.min()) - 86_400 if early else begun), int(times.max()) + 86_400
    out = []
    for _ in range(n):
        if rng.random() < 0.3:
            seconds = max(lo, int(rng.choice(times)))
        else:
            seconds = rng.randint(lo, hi)
        micros = rng.randint(0, 999_999) if rng.random() < 0.3 else 0
        out.append(dt.datetime.fromtimestamp(seconds, UTC) + dt.timedelta(microseconds=micros))
    return out


def per_step(program, params, data, last, now):
    try:
        return True, program.eval(params, cut(data, now), last, now)
    except Exception as e:  # class and text are what replay must repeat
        return False, e


def check_replay(program, params, data, last, times):
    lasts = last if isinstance(last, list) else [last] * len(times)
    expected = []
    for i, (now, l) in enumerate(zip(times, lasts)):
        ok, value = per_step(program, params, data, l, now)
        if not ok:
            with pytest.raises(type(value)) as raised:
                program.replay(params, data, last, times)
            prefix = f"Replay step {i} at {now.isoformat().replace('+00:00', 'Z')}: "
            assert type(raised.value) is type(value)
            assert str(raised.value) == prefix + str(value)
            return "raised"
        expected.append(value)
    got = program.replay(params, data, last, times)
    assert got.shape == (len(times),)
    assert list(got) == expected
    return "values"


def random_program(rng, params):
    if rng.random() < 0.3:
        return tarnel.Condition(rng.choice(CONDITIONS), params)
    if rng.random() < 0.5:
        bounds = [rng.choice(BOUNDS).format(n=rng.randint(0, 9), m=rng.randint(0, 3000), f=rng.randint(0, 500))
                  for _ in range(2)]
        return tarnel.Expression(f"{rng.choice(METRICS)} of pool.dex_spot between {bounds[0]} and {bounds[1]}", params)
    return tarnel.Expression(rng.choice(EXPRESSIONS), params)


def test_replay_matches_eval_on_cut_arrays():
    rng = random.Random(424242)
    params = program_parameters()
    outcomes = set()
    for _ in range(150):
        data = random_data(rng)
        program = random_program(rng, params)
        times = random_instants(rng, data, rng.randint(1, 25), early=rng.random() < 0.15)
        kind = rng.randint(0, 2)
        last = None if kind == 0 else random_instants(rng, data, 1)[0] if kind == 1 else \
            [None if rng.random() < 0.3 else t for t in random_instants(rng, data, len(times))]
        outcomes.add(check_replay(program, params, data, last, times))
    assert outcomes == {"raised", "values"}


@pytest.mark.parametrize("text", [f"{m} of pool.dex_spot between t=t-days(3) and t" for m in METRICS])
def test_every_metric_at_every_step(text):
    rng = random.Random(text)
    params = program_parameters()
    data = random_data(rng)
    data["pool.dex_spot"] = (np.sort(data["pool.dex_spot"][0]),) + data["pool.dex_spot"][1:]
    times = sorted(random_instants(rng, data, 30))
    check_replay(tarnel.Expression(text, params), params, data, None, times)


def test_steps_before_the_first_point_fail_as_eval_does_on_an_empty_cut():
    s = sealed()
    data = {"pool.dex_spot": series([1, 2, 3], end=NOW)}
    program = tarnel.Expression("pool.dex_spot", s)
    with pytest.raises(tarnel.EmptyTimeseriesError) as e:
        program.replay(s, data, None, [NOW, NOW - dt.timedelta(hours=3)])
    assert str(e.value) == "Replay step 1 at 2024-01-30T21:00:00Z: Empty timeseries found from key pool.dex_spot"


def test_scalar_reads_take_the_last_point_at_or_before_the_step():
    s = sealed()
    data = {"pool.dex_spot": series([10, 20, 30], end=NOW), "bot.all.pnl": 7}
    program = tarnel.Expression("pool.dex_spot + bot.all.pnl", s)
    times = [NOW - dt.timedelta(hours=2), NOW - dt.timedelta(minutes=1), NOW, NOW + dt.timedelta(days=400)]
    assert list(program.replay(s, data, None, times)) == [17, 27, 37, 37]


def test_keys_are_read_only_by_the_steps_that_read_them():
    s = sealed()
    data = {"pool.dex_spot": series([1, 5], end=NOW)}
    program = tarnel.Condition("pool.dex_spot > 2 OR bot.pool.net_position > 0", s)
    assert list(program.replay(s, data, None, [NOW, NOW + dt.timedelta(hours=1)])) == [True, True]
    with pytest.raises(tarnel.MissingDataError) as e:
        program.replay(s, data, None, [NOW, NOW - dt.timedelta(hours=1)])
    assert str(e.value) == "Replay step 1 at 2024-01-30T23:00:00Z: Undefined key 'bot.pool.net_position'"


def test_object_elements_fail_at_the_first_step_whose_cut_holds_them():
    s = sealed()
    times, _, _ = series([0] * 4, end=NOW)
    data = {"pool.dex_spot": (times, np.array([1, 2, "x", 4], dtype=object), 0)}
    program = tarnel.Expression("sum of pool.dex_spot between t=t-days(1) and t", s)
    steps = [NOW - dt.timedelta(hours=3), NOW - dt.timedelta(hours=2), NOW - dt.timedelta(hours=1)]
    assert list(program.replay(s, data, None, steps[:2])) == [1, 3]
    with pytest.raises(tarnel.InvalidDatatypeError) as e:
        program.replay(s, data, None, steps)
    assert str(e.value).startswith("Replay step 2 at 2024-01-30T23:00:00Z: While extracting timeseries (u32 times, "
                                   "BigInt values, decimal count) from key 'pool.dex_spot': cannot PyObject convert")
    # A scalar read sees only the last element of its cut.
    scalar = tarnel.Expression("pool.dex_spot", s)
    assert list(scalar.replay(s, data, None, [steps[1], NOW])) == [2, 4]


def test_unordered_timestamps_fail_only_at_steps_whose_cut_is_unordered():
    times = np.array([100, 200, 400, 300, 500], dtype=np.uint32)
    data = {"pool.dex_spot": (times, np.arange(5, dtype=np.int64), 0)}
    at = [dt.datetime.fromtimestamp(x, UTC) for x in (250, 350, 450)]
    s0 = sealed(dt.datetime(1970, 1, 1, tzinfo=UTC))
    program = tarnel.Expression("sum of pool.dex_spot between t=0 and t", s0)
    assert list(program.replay(s0, data, None, at[:1])) == [1]
    with pytest.raises(RuntimeError) as e:
        program.replay(s0, data, None, at)
    assert str(e.value) == ("Replay step 2 at 1970-01-01T00:07:30Z: While building timeseries for key 'pool.dex_spot'"
                            "\n\nCaused by:\n    Timestamps should be in increasing order")
    # At 350 the cut holds 100, 200 and 300 in order.
    assert list(program.replay(s0, data, None, at[:2])) == [1, 4]


def test_last_update_time_per_step():
    s = sealed()
    program = tarnel.Expression("last_update", s)
    days = [START + dt.timedelta(days=d) for d in (1, 2, 3)]
    one, two, three = (program.eval(s, {}, d, NOW) for d in days)
    assert list(program.replay(s, {}, days, [NOW] * 3)) == [one, two, three]
    assert list(program.replay(s, {}, [None, days[1], None], [NOW] * 3)) == [0, two, 0]
    assert list(program.replay(s, {}, days[2], [NOW] * 3)) == [three] * 3
    as_array = np.array([d.replace(tzinfo=None) for d in days], dtype="datetime64[s]")
    assert list(program.replay(s, {}, as_array, as_array)) == [one, two, three]


@pytest.mark.parametrize("unit", ["Y", "M", "W", "D", "h", "m", "s", "ms", "us", "ns"])
def test_datetime64_arrays_of_any_unit_read_as_utc(unit):
    s = sealed()
    program = tarnel.Expression("current_time", s)
    values = np.array(["2024-03-01T00:00:00", "2025-01-01T00:00:00"], dtype=f"datetime64[{unit}]")
    expected = [program.eval(s, {}, None, v.astype("datetime64[us]").item().replace(tzinfo=UTC)) for v in values]
    assert list(program.replay(s, {}, None, values)) == expected
    assert list(program.replay(s, {}, None, values[::-1])) == expected[::-1]


def test_datetime64_months_before_1970_and_beyond_the_range():
    s = sealed()
    program = tarnel.Expression("current_time", s)
    values = np.array(["1969-07", "1900-01", "2024-02"], dtype="datetime64[M]")
    expected = [program.eval(s, {}, None, v.astype("datetime64[us]").item().replace(tzinfo=UTC)) for v in values]
    assert list(program.replay(s, {}, None, values)) == expected
    for far in (np.array([30_000], dtype="datetime64[Y]"), np.array([-10**9], dtype="datetime64[M]")):
        with pytest.raises(ValueError, match="outside the supported range"):
            program.replay(s, {}, None, far)


@pytest.mark.parametrize("last,times,exc,message", [
    (None, NOW, TypeError, "argument 'current_times': expected a sequence of datetimes or a 1-D datetime64 array"),
    (None, "2024", TypeError, "argument 'current_times': Can't extract `str` to `Vec`"),
    (None, [NOW.replace(tzinfo=None)], TypeError, "argument 'current_times': expected a datetime with non-None tzinfo"),
    (None, [NOW, None], TypeError, "argument 'current_times': 'NoneType' object cannot be converted to 'PyDateTime'"),
    (None, np.array(["2024-01-01", "NaT"], dtype="datetime64[s]"), ValueError, "argument 'current_times': NaT at position 1"),
    (None, np.zeros((2, 2), dtype="datetime64[s]"), ValueError, "argument 'current_times': expected a 1-D datetime64 array"),
    (None, np.array([10**18], dtype="datetime64[s]"), ValueError, "outside the supported range"),
    ([NOW], [NOW, NOW], ValueError, "argument 'last_update_time': expected None, one datetime or one per step (2 of them), got 1"),
    ("x", [NOW], TypeError, "argument 'last_update_time'"),
])
def test_argument_refusals(last, times, exc, message):
    s = sealed()
    with pytest.raises(exc) as e:
        tarnel.Expression("1", s).replay(s, {}, last, times)
    assert message in str(e.value)


@pytest.mark.parametrize("cls,text,dtype", [(tarnel.Expression, "1 + 1", object), (tarnel.Condition, "1 < 2", bool)])
def test_results_and_zero_steps(cls, text, dtype):
    s = sealed()
    program = cls(text, s)
    assert program.replay(s, {}, None, []).dtype == dtype
    assert program.replay(s, {}, None, []).shape == (0,)
    got = program.replay(s, {}, None, np.array([], dtype="datetime64[ns]"))
    assert got.dtype == dtype and got.shape == (0,)
    assert list(program.replay(s, {}, None, [NOW, NOW])) == [program.eval(s, {}, None, NOW)] * 2


def test_absent_values_are_none():
    s = sealed()
    assert list(tarnel.Expression("1 / 0", s).replay(s, {}, None, [NOW])) == [None]


@pytest.mark.parametrize("cls,text,name", [(tarnel.Expression, "1", "Expression"), (tarnel.Condition, "1 < 2", "Condition")])
def test_checks_before_any_step(cls, text, name):
    s = sealed()
    with pytest.raises(ValueError, match=f"Uninitialized {name}"):
        cls().replay(s, {}, None, [])
    with pytest.raises(ValueError, match="Uninitialized SealedParameters"):
        cls(text, s).replay(tarnel.SealedParameters(), {}, None, [])
    p = parameters()
    p.add_custom_function("function f() { return 1 }")
    with pytest.raises(RuntimeError, match="Invalid parameter signature; parameters could be corrupted"):
        cls(text, s).replay(p.seal(), {}, None, [])
    with pytest.raises(TypeError, match="argument 'timeseries'"):
        cls(text, s).replay(s, [], None, [])


def test_documentation():
    for cls, doc in [(tarnel.Expression, "Returns a numpy array of Decimal or None, one per time"),
                     (tarnel.Condition, "Returns a numpy array of bool, one per time")]:
        assert cls.replay.__text_signature__ == "($self, parameters, timeseries, last_update_time, current_times)"
        assert cls.replay.__doc__.endswith(doc)


class HashAlike:
    """A dict key equal in hash to a data key whose comparison raises."""

    def __init__(self, key, error):
        self.key, self.error = key, error

    def __hash__(self):
        return hash(self.key)

    def __eq__(self, other):
        raise self.error


class TwoPart(Exception):
    def __init__(self, a, b):
        super().__init__(f"{a}/{b}")


def test_python_exceptions_of_a_lookup_name_the_step():
    s = sealed()
    program = tarnel.Expression("pool.dex_spot", s)
    with pytest.raises(KeyError) as e:
        program.replay(s, {HashAlike("pool.dex_spot", KeyError("boom")): 1}, None, [NOW])
    assert e.value.args == ("Replay step 0 at 2024-01-31T00:00:00Z: boom",)
    assert isinstance(e.value.__cause__, KeyError)
    # A class that cannot take one message keeps its exception, with a note.
    with pytest.raises(TwoPart) as e:
        program.replay(s, {HashAlike("pool.dex_spot", TwoPart("a", "b")): 1}, None, [NOW])
    assert str(e.value) == "a/b"
    assert e.value.__notes__ == ["Replay step 0 at 2024-01-31T00:00:00Z"]


class Count:
    """A decimal count whose __index__ runs `action` (while the replay reads its inputs)."""

    def __init__(self, action):
        self.action = action

    def __index__(self):
        self.action()
        return 0


def test_setstate_during_replay_is_refused():
    s = sealed()
    program = tarnel.Expression("pool.dex_spot", s)
    errors = []

    def change():
        try:
            program.__setstate__(b"\xc0")
        except RuntimeError as e:
            errors.append(str(e))

    times, values, _ = series([1, 2])
    assert list(program.replay(s, {"pool.dex_spot": (times, values, Count(change))}, None, [NOW])) == [2]
    assert errors == ["Already borrowed"]


def long_scenario(seed, n=20_000):
    rng = np.random.default_rng(seed)
    times = (int(START.timestamp()) + 60 * np.arange(n)).astype(np.uint32)
    prices = (2_000_000_000 + rng.integers(-10_000_000, 10_000_000, n).cumsum()).astype(np.int64)
    return {"pool.dex_spot": (times, prices, 6)}


def test_threads_replay_side_by_side_with_the_results_of_one():
    s = sealed()
    program = tarnel.Expression("sharpe_ratio of pool.dex_spot between t=t-days(3) and t", s)
    steps = [START + dt.timedelta(hours=h) for h in range(1, 330)]
    scenarios = [long_scenario(seed) for seed in range(4)]
    alone = [list(program.replay(s, data, None, steps)) for data in scenarios]
    together = [None] * len(scenarios)

    def run(i):
        together[i] = list(program.replay(s, scenarios[i], None, steps))

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(scenarios))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert together == alone


@pytest.mark.parametrize("method", ["eval", "replay"])
def test_setstate_from_another_thread_while_a_call_runs_is_refused(method):
    s = sealed()
    # A window large enough that eval computes it without the interpreter lock.
    program = tarnel.Expression("mean of pool.dex_spot between t=t-days(60) and t", s)
    state = program.__getstate__()
    inside, release = threading.Event(), threading.Event()

    def pause():
        inside.set()
        release.wait(10)

    times, prices, _ = long_scenario(7, n=80_000)["pool.dex_spot"]
    data = {"pool.dex_spot": (times, prices, Count(pause))}
    steps = [START + dt.timedelta(minutes=m) for m in range(60, 80_000, 70)]
    now = steps[-1]
    call = (lambda: program.replay(s, data, None, steps)) if method == "replay" else \
        (lambda: program.eval(s, data, None, now))
    result = []
    worker = threading.Thread(target=lambda: result.append(call()))
    worker.start()
    assert inside.wait(10)
    with pytest.raises(RuntimeError, match="Already borrowed"):
        program.__setstate__(state)
    release.set()
    # The worker goes on, mostly without the interpreter lock; the program
    # may not change under it until it is done.
    while worker.is_alive():
        try:
            program.__setstate__(state)
        except RuntimeError as e:
            assert str(e) == "Already borrowed"
        else:
            break
    worker.join()
    plain = {"pool.dex_spot": (times, prices, 0)}
    expected = program.replay(s, plain, None, steps) if method == "replay" else program.eval(s, plain, None, now)
    assert list(np.atleast_1d(result[0])) == list(np.atleast_1d(expected))


def test_threads_evaluate_large_windows_side_by_side():
    s = sealed()
    program = tarnel.Expression("mean of pool.dex_spot between t=t-days(60) and t", s)
    scenarios = [long_scenario(seed, n=100_000) for seed in range(4)]
    now = START + dt.timedelta(days=70)
    alone = [program.eval(s, data, None, now) for data in scenarios]
    together = [None] * len(scenarios)

    def run(i):
        for _ in range(20):
            together[i] = program.eval(s, scenarios[i], None, now)

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(scenarios))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert together == alone


def test_ctrl_c_stops_a_long_replay():
    s = sealed()
    program = tarnel.Expression("sharpe_ratio of pool.dex_spot between t=t-days(30) and t", s)
    data = long_scenario(3, n=100_000)
    first = np.datetime64(START.replace(tzinfo=None), "s") + np.timedelta64(1, "h")
    # Seconds of work unless interrupted.
    steps = first + np.arange(4_000_000, dtype=np.int64).astype("timedelta64[s]")
    handled = threading.Event()
    answered = []

    def on_interrupt(signum, frame):
        handled.set()
        raise KeyboardInterrupt

    def interrupt():
        os.kill(os.getpid(), signal.SIGINT)
        # The handler runs in the middle of the replay, not once it is over.
        answered.append(handled.wait(4))

    previous = signal.signal(signal.SIGINT, on_interrupt)
    timer = threading.Timer(0.2, interrupt)
    try:
        timer.start()
        with pytest.raises(KeyboardInterrupt):
            program.replay(s, data, None, steps)
    finally:
        timer.join()
        signal.signal(signal.SIGINT, previous)
    assert answered == [True]


def test_replay_logs_nothing(capfd):
    # expected_data logs when a key is aggregated over two windows; replay reads the same fields silently.
    s = sealed()
    program = tarnel.Expression("mean of pool.dex_spot between t=t-hours(3) and t - "
                                "max of pool.dex_spot between t=t-hours(2) and t", s)
    assert list(program.replay(s, {"pool.dex_spot": series([1, 2, 3, 4])}, None, [NOW])) == [decimal.Decimal("-1.5")]
    assert capfd.readouterr().out == ""


@pytest.mark.parametrize("text", [
    "current_time + last_update",
    "mean of pool.dex_spot between t=t-days(2) and t",
    "last_value of pool.dex_spot between t=t-days(400000) and t",
    "pool.dex_spot",
])
def test_steps_anywhere_in_years_1_to_9999(text):
    s = program_parameters()
    data = {"pool.dex_spot": series([1, 2, 3, 4], end=NOW)}
    far = [dt.datetime(1, 1, 1, tzinfo=UTC), dt.datetime(1500, 6, 1, 12, tzinfo=UTC), NOW,
           dt.datetime(2300, 1, 1, tzinfo=UTC), dt.datetime(9999, 12, 31, 23, 59, 59, 999999, tzinfo=UTC)]
    program = tarnel.Expression(text, s)
    for last in (None, dt.datetime(1, 1, 2, tzinfo=UTC), far):
        check_replay(program, s, data, last, far)


def test_keyword_calls():
    s = sealed()
    program = tarnel.Expression("current_time", s)
    got = program.replay(parameters=s, timeseries={}, last_update_time=None, current_times=[NOW])
    assert list(got) == [program.eval(s, {}, None, NOW)]
    with pytest.raises(TypeError) as e:
        program.replay(s, {}, None, times=[NOW])
    assert "\n" not in str(e.value) and "times" in str(e.value)
