"""First calls made by several threads at once, in fresh interpreters.

Whatever the module sets up lazily must not wait for another thread while
holding the interpreter lock. Each run is a new process (only the very first
calls can race) with a time bound, so a deadlock fails the test instead of
hanging it.
"""
import os
import subprocess
import sys

import pytest

import tarnel

WORKER = r"""
import datetime as dt, pickle, sys, threading
import numpy as np
import tarnel

mode = sys.argv[1]
UTC = dt.timezone.utc
START = dt.datetime(2024, 1, 1, tzinfo=UTC)
NOW = START + dt.timedelta(days=30)
KEY = "pool.dex_spot"
TEXT = "mean of pool.dex_spot between t=t-hours(2) and t"

def build():
    p = tarnel.Parameters(START)
    p.add_uniswap_v3_protocol("pool", "WETH", "USDC")
    return p.seal()

def data():
    end = int(NOW.timestamp())
    times = np.array([end - 3600 * (2 - i) for i in range(3)], dtype=np.uint32)
    return {KEY: (times, np.array([3, 5, 7], dtype=np.int64), 1)}

# "shared": the parameters and programs exist before the race, which is then
# among evaluation, pickling and the other calls; "fresh": every thread starts
# by building its own parameters.
shared = build() if mode == "shared" else None
expression = tarnel.Expression(TEXT, shared) if shared else None
condition = tarnel.Condition(f"{KEY} > 0.4", shared) if shared else None
state = pickle.dumps(expression) if shared else None

def calls(s, e, c):
    return [
        lambda: tarnel.Expression(TEXT, s),
        lambda: e.eval(s, data(), None, NOW),
        lambda: c.eval(s, {KEY: 1}, None, NOW),
        lambda: e.expected_data(s),
        lambda: pickle.loads(pickle.dumps(e)),
        lambda: tarnel.SealedParameters.from_json(s.to_json()),
        lambda: tarnel.Expression.get_syntax_tree(TEXT, s),
        lambda: pickle.loads(state if state else pickle.dumps(c)),
        lambda: pickle.loads(pickle.dumps(s)).to_json(),
    ]

barrier = threading.Barrier(8)
results = [None] * 8

def work(k):
    barrier.wait()
    if shared is None:
        s = build()
        e, c = tarnel.Expression(TEXT, s), tarnel.Condition(f"{KEY} > 0.4", s)
    else:
        s, e, c = shared, expression, condition
    order = calls(s, e, c)
    for call in order[k:] + order[:k]:
        call()
    results[k] = str(e.eval(s, data(), None, NOW))

threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(",".join(results))
"""

RUNS = 12


def run_worker(mode):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in [os.path.dirname(tarnel.__file__), env.get("PYTHONPATH")] if p)
    return subprocess.Popen([sys.executable, "-c", WORKER, mode], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            env=env)


@pytest.mark.parametrize("mode", ["shared", "fresh"])
def test_first_calls_from_eight_threads_at_once_finish(mode):
    # Two interpreters at a time: the machine may have no more cores.
    for start in range(0, RUNS, 2):
        workers = [run_worker(mode) for _ in range(min(2, RUNS - start))]
        for w in workers:
            try:
                out, err = w.communicate(timeout=60)
            except subprocess.TimeoutExpired:
                w.kill()
                w.communicate()
                pytest.fail(f"run {start}: threads hung on their first calls")
            assert w.returncode == 0, err.decode()
            assert out.decode().split() == [",".join(["0.5"] * 8)]
