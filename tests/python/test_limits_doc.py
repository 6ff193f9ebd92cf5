"""docs/limits.md lists every field of the limits struct with its default."""
import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def read(*path):
    with open(os.path.join(ROOT, *path), encoding="utf-8") as f:
        return f.read()


def limit_fields():
    """name -> default value, from the struct's initialisers."""
    header = read("src", "tarnel", "util", "limits.hpp")
    body = header[header.index("struct Limits {"):header.index("};")]
    fields = {}
    for name, init in re.findall(r"^\s*std::\w+ (\w+) = ([^;]+);", body, re.MULTILINE):
        expression = re.sub(r"std::\w+\{(\d+)\}", r"\1", init).replace("'", "")
        assert re.fullmatch(r"[\d\s<()]+", expression), init
        fields[name] = eval(expression)  # digits and shifts only, checked above
    return fields


def test_every_limit_is_listed_with_its_default():
    fields = limit_fields()
    assert "max_evaluation_steps" in fields and fields["max_evaluation_steps"] == 10**8
    rows = {}
    for line in read("docs", "limits.md").splitlines():
        m = re.match(r"\| `(\w+)` \| (\d+)", line)
        if m:
            rows[m.group(1)] = int(m.group(2))
    assert rows == fields
