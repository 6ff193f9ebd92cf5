"""Shortcuts of the per-call path against the general one: the common int64
series form, keys matched by the caller's own str objects, and the last
current time converted. Each must give what the general path gives."""
import datetime as dt
import random

import numpy as np
import pytest

import tarnel
from support import NOW, START, UTC, epoch, sealed

KEY = "pool.dex_spot"
INT64_EXTREMES = [0, 1, -1, 2 ** 63 - 1, -2 ** 63, 10 ** 18, -10 ** 18, 2 ** 62]


class Tuple(tuple):
    """Any tuple subclass takes the general steps of a scalar read."""


def outcome(program, params, data, current=NOW):
    try:
        result = program.eval(params, data, None, current)
    except Exception as e:  # noqa: BLE001 - errors are compared whole
        return ("error", type(e), str(e))
    return ("value", type(result), str(result))


def random_count(rng):
    return rng.choice([
        rng.randrange(0, 29), rng.randrange(0, 29), 28, 29, rng.randrange(29, 60),
        2 ** 32 - 1, 2 ** 32, -1, 2 ** 70, np.int64(rng.randrange(0, 29)), True, 6.0, "6", None,
    ])


def random_vector(rng, n, dtype):
    if dtype == "object":
        return np.array([rng.randrange(-2 ** 70, 2 ** 70) for _ in range(n)], dtype=object)
    if np.dtype(dtype).kind == "u":
        return np.arange(1, n + 1, dtype=dtype) + np.asarray(epoch(START), dtype=dtype)
    values = [rng.choice(INT64_EXTREMES + [rng.randrange(-2 ** 63, 2 ** 63)]) for _ in range(n)]
    return np.array([v % 2 ** 32 - 2 ** 31 if np.dtype(dtype).itemsize == 4 else v for v in values], dtype=dtype)


def random_series(rng):
    """A series tuple's parts, mostly of the common form, often just off it."""
    n = rng.choice([0, 1, 1, 2, 3, 5, 8])
    times_n = n if rng.random() < 0.85 else rng.choice([0, n + 1, max(n - 1, 0)])
    times_dtype = rng.choice([np.uint32] * 8 + [np.int64, ">u4"])
    values_dtype = rng.choice([np.int64] * 8 + [">i8", np.int32, np.uint64, "object"])
    times = random_vector(rng, times_n, times_dtype)
    values = random_vector(rng, n, values_dtype)
    shape = rng.random()
    if shape < 0.08 and n:
        values = np.repeat(values, 2)[::2]  # one size, not contiguous
    elif shape < 0.12:
        values = values.reshape(1, -1)
    elif shape < 0.16 and n:
        times = times[::-1]  # order is not checked by a scalar read
    parts = [times, values, random_count(rng)]
    if rng.random() < 0.05:
        parts.append(0)
    return parts


@pytest.mark.parametrize("seed", range(4))
def test_scalar_reads_of_the_common_form_match_the_general_steps(seed):
    rng = random.Random(seed)
    params = sealed()
    expression = tarnel.Expression(KEY, params)
    condition = tarnel.Condition(f"{KEY} > 0", params)
    seen = set()
    for _ in range(400):
        parts = random_series(rng)
        for program in (expression, condition):
            plain = outcome(program, params, {KEY: Tuple(parts)})
            assert outcome(program, params, {KEY: tuple(parts)}) == plain, parts
        seen.add(plain[0])
    assert seen == {"value", "error"}


@pytest.mark.parametrize("value,decimals", [(v, d) for v in INT64_EXTREMES for d in (0, 6, 18, 28, 29)])
def test_common_form_scales_the_last_value_exactly(value, decimals):
    times = np.arange(1, 3, dtype=np.uint32) + np.uint32(epoch(START))
    data = {KEY: (times, np.array([7, value], dtype=np.int64), decimals)}
    params = sealed()
    result = tarnel.Expression(KEY, params).eval(params, data, None, NOW)
    if decimals > 28:
        assert result is None
    else:
        assert result == value * tarnel_scale(decimals)


def tarnel_scale(decimals):
    import decimal
    return decimal.Decimal(1).scaleb(-decimals)


class Key(str):
    pass


class Collides(str):
    """Equal text, another hash: a dict holding it never matches the key."""

    def __hash__(self):
        return 12345


class Fickle(str):
    """Equal text whose equality answers yes only while allowed: a lookup
    made with it, rather than with a str, would see the difference."""
    allowed = True
    __hash__ = str.__hash__

    def __eq__(self, other):
        return Fickle.allowed and str(self) == str(other)


def key_variants():
    built = "".join(["pool", ".", "dex_spot"])  # an equal text, another object
    return [KEY, built, Key(KEY), Collides(KEY), Fickle(KEY), "pool.dex_spot ", KEY.encode()]


@pytest.mark.parametrize("first", range(len(key_variants())))
def test_a_program_that_took_a_callers_keys_reads_as_a_fresh_one(first):
    rng = random.Random(first)
    params = sealed()
    used = tarnel.Condition(f"{KEY} > 3 AND bot.all.pnl > 0", params)
    other = "bot.all.pnl"
    # The first dict a program reads is the one whose keys it may take.
    Fickle.allowed = True
    outcome(used, params, {key_variants()[first]: 5, "".join(["bot.all.", "pnl"]): 1})
    for step in range(80):
        Fickle.allowed = rng.random() < 0.5
        data = {}
        for _ in range(rng.randrange(0, 5)):
            data[f"filler{rng.randrange(100)}"] = 0
        key = rng.choice(key_variants())
        data[key] = rng.randrange(0, 8)
        data["".join(["bot.all.", "pnl"]) if rng.random() < 0.5 else other] = rng.choice([1, 0, "x"])
        fresh = tarnel.Condition(f"{KEY} > 3 AND bot.all.pnl > 0", params)
        assert outcome(used, params, data) == outcome(fresh, params, data), (step, key, data)


def test_a_missing_key_is_named_by_its_text_after_keys_were_taken():
    params = sealed()
    program = tarnel.Expression(KEY, params)
    callers_key = "".join(["pool.", "dex_spot"])
    assert program.eval(params, {callers_key: 5}, None, NOW) == 5
    with pytest.raises(tarnel.MissingDataError, match=r"^Undefined key 'pool.dex_spot'$"):
        program.eval(params, {"other": 1}, None, NOW)
    assert program.eval(params, {Key(KEY): 6}, None, NOW) == 6


class LaterDatetime(dt.datetime):
    pass


def test_current_times_convert_alike_however_often_an_object_is_passed():
    params = sealed()
    program = tarnel.Expression("current_time", params)
    rng = random.Random(5)
    kept = START + dt.timedelta(days=365)
    for _ in range(300):
        hours = rng.randrange(-10 ** 5, 10 ** 5)
        when = START + dt.timedelta(hours=hours)
        choice = rng.random()
        if choice < 0.3:
            when = kept
        elif choice < 0.4:
            when = LaterDatetime.fromtimestamp(when.timestamp(), UTC)
        elif choice < 0.5:
            when = when.astimezone(dt.timezone(dt.timedelta(hours=1)))
        elif choice < 0.55:
            when = when.replace(tzinfo=None)
        # A fresh copy takes the full conversion: both must agree.
        copy = dt.datetime(*when.timetuple()[:6], when.microsecond, tzinfo=when.tzinfo)
        assert outcome(program, params, {}, when) == outcome(program, params, {}, copy)
        assert outcome(program, params, {}, kept) == ("value", type(program.eval(params, {}, None, kept)), "1")


def test_a_current_time_freed_after_its_call_does_not_stand_for_the_next():
    params = sealed()
    program = tarnel.Expression("current_time", params)
    steps = [dt.timedelta(hours=7 * h) for h in range(200)]
    # Every object alive at once: each is converted in full.
    kept = [START + step for step in steps]
    expected = [outcome(program, params, {}, when) for when in kept]
    del kept
    # Each freed before the next is made, which takes its memory.
    got = []
    for step in steps:
        when = START + step
        got.append(outcome(program, params, {}, when))
        del when
    assert got == expected
