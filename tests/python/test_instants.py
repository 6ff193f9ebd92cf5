"""Start dates, evaluation times and window bounds anywhere in the years 1 to 9999, across the ends of
64-bit nanoseconds (1677-09-21 and 2262-04-11)."""
import datetime as dt
import decimal
import json
import pickle

import numpy as np
import pytest

import tarnel
from support import NOW, START, UTC, parameters, sealed, series

D = dt.timedelta

BOUNDARIES = [
    dt.datetime(1, 1, 1, tzinfo=UTC),
    dt.datetime(1, 1, 1, 0, 0, 0, 1, tzinfo=UTC),
    dt.datetime(1677, 9, 20, 0, 12, 43, 145224, tzinfo=UTC),
    dt.datetime(1677, 9, 21, tzinfo=UTC),
    dt.datetime(1677, 9, 22, 0, 12, 43, 145225, tzinfo=UTC),
    dt.datetime(1970, 1, 1, tzinfo=UTC),
    dt.datetime(2024, 1, 1, 12, 30, 0, 500000, tzinfo=UTC),
    dt.datetime(2262, 4, 10, 23, 47, 16, 854775, tzinfo=UTC),
    dt.datetime(2262, 4, 11, 23, 59, 59, tzinfo=UTC),
    dt.datetime(2262, 4, 12, 23, 47, 16, 854776, tzinfo=UTC),
    dt.datetime(9999, 12, 31, 23, 59, 59, 999999, tzinfo=UTC),
]


def ids(values):
    return [v.isoformat() for v in values]


def rfc3339(when):
    """The written form: a fraction only when needed, in 3 or 6 digits."""
    text = f"{when.year:04d}-{when.month:02d}-{when.day:02d}T{when.hour:02d}:{when.minute:02d}:{when.second:02d}"
    us = when.microsecond
    if us:
        text += f".{us // 1000:03d}" if us % 1000 == 0 else f".{us:06d}"
    return text + "Z"


def start_date_of(s):
    return json.loads(s.to_json())["internal"]["internal"]["start_date"]


@pytest.mark.parametrize("start", BOUNDARIES, ids=ids(BOUNDARIES))
def test_start_dates_survive_json_and_pickling(start):
    s = parameters(start).seal()
    assert start_date_of(s) == rfc3339(start)
    assert f"start_date: {rfc3339(start)}" in repr(s)
    again = tarnel.SealedParameters.from_json(s.to_json())
    assert again.to_json() == s.to_json()
    restored = pickle.loads(pickle.dumps(s))
    assert restored.to_json() == s.to_json()
    # Programs compiled against the original check the signature of either copy.
    program = tarnel.Expression("current_time * 365", s)
    one_year_on = start + D(days=365) if start.year < 9999 else start - D(days=365)
    expected = decimal.Decimal(1 if start.year < 9999 else -1) * 365
    for other in (s, again, restored):
        assert program.eval(other, {}, None, one_year_on) == expected


def test_signatures_differ_across_far_start_dates():
    signatures = {json.loads(parameters(start).seal().to_json())["internal"]["signature"] for start in BOUNDARIES}
    assert len(signatures) == len(BOUNDARIES)


@pytest.mark.parametrize("start", BOUNDARIES, ids=ids(BOUNDARIES))
def test_global_times_count_years_from_any_start(start):
    s = sealed(start)
    half = start + D(days=182, hours=12) if start.year < 9999 else start - D(days=182, hours=12)
    sign = 1 if start.year < 9999 else -1
    e = tarnel.Expression("current_time * 2 + last_update", s)
    # 182.5 days are exactly half a year: the doubled current time is one year, the last update is at the start.
    assert e.eval(s, {}, None, half) == sign
    assert tarnel.Expression("last_update * 2", s).eval(s, {}, half, start) == sign


@pytest.mark.parametrize("now", BOUNDARIES, ids=ids(BOUNDARIES))
def test_eval_at_any_time_reads_and_windows_the_series(now):
    times, values, d = series([1, 2, 3, 4], end=NOW)
    data = {"pool.dex_spot": (times, values, d)}
    s = sealed()
    assert tarnel.Expression("pool.dex_spot", s).eval(s, data, None, now) == 4
    # 600 000 weeks (11 500 years) back from the call's time keeps every point up to that time.
    expected = sum(int(v) for t, v in zip(times, values) if int(t) <= now.timestamp())
    total = tarnel.Expression("sum of pool.dex_spot between t=t-weeks(600000) and t", s).eval(s, data, None, now)
    assert total == expected


def window_sum(start, now, window, data):
    s = sealed(start)
    return tarnel.Expression(f"sum of pool.dex_spot between {window}", s).eval(s, data, None, now)


@pytest.mark.parametrize("start,now,window,kept", [
    # Bounds a million days (2738 years) away.
    (START, NOW, "t=t-days(1000000) and t", [1, 2, 3, 4]),
    (START, NOW, "t=t-days(1000000) and t=3000", [1, 2, 3, 4]),
    (START, NOW, "t=3000 and t=3001", []),
    (START, NOW, "t=t-days(1000001) and t=t-days(1000000)", []),
    # Exact years from a start before 1677: 2023 years of 365 days from 0001-01-01 fall in 2022.
    (dt.datetime(1, 1, 1, tzinfo=UTC), NOW, "t=2023 and t", [1, 2, 3, 4]),
    (dt.datetime(1, 1, 1, tzinfo=UTC), NOW, "t=0 and t=2000", []),
    (dt.datetime(9999, 12, 31, tzinfo=UTC), NOW, "t=-7990 and t=-7975", [1, 2, 3, 4]),
    (dt.datetime(9999, 12, 31, tzinfo=UTC), NOW, "t=-7975 and t", []),
    # From a call time in year 9999 back to the data.
    (START, dt.datetime(9999, 12, 31, tzinfo=UTC), "t=t-weeks(500000) and t", [1, 2, 3, 4]),
    (START, dt.datetime(9999, 12, 31, tzinfo=UTC), "t=t-weeks(400000) and t", []),
    (START, dt.datetime(1, 1, 1, tzinfo=UTC), "t and t=1", [1, 2, 3, 4]),
    (START, dt.datetime(1, 1, 1, tzinfo=UTC), "t and t=-1", []),
    # Half a year of 365 days after a start in the 17th century, before the data.
    (dt.datetime(1677, 9, 21, tzinfo=UTC), NOW, "t=0 and t=0.5", []),
])
def test_far_window_bounds(start, now, window, kept):
    data = {"pool.dex_spot": series([1, 2, 3, 4], end=NOW)}
    result = window_sum(start, now, window, data)
    assert result == (sum(kept) if kept else 0)


@pytest.mark.parametrize("window,bound", [
    ("t=t-days(100000000000) and t", "DelayedCurrentTime(Days(100000000000))"),
    ("t=t-minutes(100000000000000) and t", "DelayedCurrentTime(Minutes(100000000000000))"),
    ("t=t-weeks(10000000000) and t", "DelayedCurrentTime(Weeks(10000000000))"),
    ("t=147000000 and t", "ExactTime("),
    ("t=-147000000 and t", "ExactTime("),
])
def test_bounds_beyond_reach_still_fail(window, bound):
    data = {"pool.dex_spot": series([1, 2, 3, 4], end=NOW)}
    with pytest.raises(RuntimeError) as info:
        window_sum(START, NOW, window, data)
    assert str(info.value).startswith(f"Window bound {bound}")
    assert str(info.value).endswith("is out of the representable time range")


@pytest.mark.parametrize("text,written", [
    ("0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"),
    ("0001-01-01T05:00:00+05:00", "0001-01-01T00:00:00Z"),
    ("1677-09-21T00:12:43.145224191Z", "1677-09-21T00:12:43.145224191Z"),
    ("2262-04-11T23:47:16.854775808Z", "2262-04-11T23:47:16.854775808Z"),
    ("9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59.999999999Z"),
    ("9999-12-31T22:59:59.999999999-01:00", "9999-12-31T23:59:59.999999999Z"),
])
def test_json_start_dates_in_years_1_to_9999(text, written):
    base = json.loads(sealed().to_json())
    base["internal"]["internal"]["start_date"] = text
    s = tarnel.SealedParameters.from_json(json.dumps(base))
    assert start_date_of(s) == written
    assert start_date_of(pickle.loads(pickle.dumps(s))) == written


@pytest.mark.parametrize("text", ["0000-12-31T23:59:59Z", "0001-01-01T00:00:00+00:01", "9999-12-31T23:59:59-00:01",
                                  "10000-01-01T00:00:00Z"])
def test_json_start_dates_outside_years_1_to_9999_are_refused(text):
    base = json.loads(sealed().to_json())
    base["internal"]["internal"]["start_date"] = text
    with pytest.raises(RuntimeError):
        tarnel.SealedParameters.from_json(json.dumps(base))


def test_ordinary_persisted_forms_are_unchanged():
    # The bytes of an ordinary start date, as written before wide instants.
    s = sealed(dt.datetime(2024, 1, 1, 0, 0, 0, 500000, tzinfo=UTC))
    assert '"start_date":"2024-01-01T00:00:00.500Z"' in s.to_json()
    assert b"\xaastart_date\xb82024-01-01T00:00:00.500Z" in s.__getstate__()
