#!/usr/bin/python3
"""The layering check on small trees: one that passes, and one broken way each."""
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts"))
import check_layers  # noqa: E402

# Three modules: base <- mid <- top.
GOOD = {
    "src/tarnel/base/CMakeLists.txt": "tarnel_module(base LIBS fmt::fmt)\n",
    "src/tarnel/base/base.hpp": "#pragma once\n#include <string>\n",
    "src/tarnel/mid/CMakeLists.txt": "# the middle\ntarnel_module(mid DEPS base)\n",
    "src/tarnel/mid/mid.hpp": '#pragma once\n#include "tarnel/base/base.hpp"\n',
    "src/tarnel/mid/mid.cpp": '#include "tarnel/mid/mid.hpp"\n',
    "src/tarnel/top/CMakeLists.txt": "tarnel_module(top\n  DEPS base mid)\n",
    "src/tarnel/top/top.cpp": '#include "tarnel/mid/mid.hpp"\n#include "tarnel/base/base.hpp"\n',
    "python/module.cpp": '#include "tarnel/top/top.hpp"\n',
    "tests/cpp/CMakeLists.txt": "tarnel_test(base)\ntarnel_test(mid USING top)\ntarnel_test(top)\n",
    "tests/cpp/base/base_test.cpp": '#include "tarnel/base/base.hpp"\n',
    "tests/cpp/mid/mid_test.cpp": '#include "support/helper.hpp"\n#include "tarnel/top/top.hpp"\n',
    "tests/cpp/top/top_test.cpp": '#include "tarnel/base/base.hpp"\n',
    "tests/cpp/support/helper.hpp": '#pragma once\n#include "tarnel/mid/mid.hpp"\n',
    "ARCHITECTURE.md": "# A\n\n## Layers\n\n| Layer | Folder | Concepts |\n|---|---|---|\n"
    "| b | `base/` | x |\n| m | `mid/` | y |\n| t | `top/` | z |\n| p | `python/` | w |\n\n## Build\n\n| `mid/` | later table |\n",
}


def problems_of(files):
    with tempfile.TemporaryDirectory() as tmp:
        root = Path(tmp)
        for name, text in files.items():
            if text is None:
                continue
            path = root / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
        return check_layers.check(root)[1]


def changed(edits):
    return {**GOOD, **edits}


class CheckLayers(unittest.TestCase):
    def assert_only(self, files, *expected):
        self.assertEqual(problems_of(files), list(expected))

    def test_good_tree_passes(self):
        self.assert_only(GOOD)

    def test_upward_include_fails(self):
        self.assert_only(
            changed({"src/tarnel/base/base.hpp": '#pragma once\n#include "tarnel/mid/mid.hpp"\n'}),
            "src/tarnel/base/base.hpp: includes tarnel/mid/mid.hpp, but module base does not declare mid")

    def test_include_of_a_module_declared_only_transitively_fails(self):
        self.assert_only(
            changed({"src/tarnel/top/CMakeLists.txt": "tarnel_module(top DEPS mid)\n"}),
            "src/tarnel/top/top.cpp: includes tarnel/base/base.hpp, but module top does not declare base")

    def test_cycle_fails(self):
        self.assert_only(changed({"src/tarnel/base/CMakeLists.txt": "tarnel_module(base DEPS top)\n"}),
                         "the module declarations form a cycle: base -> top -> base",
                         "ARCHITECTURE.md: base comes before top in the layer table but depends on it")

    def test_unknown_module_and_declaring_itself_fail(self):
        self.assert_only(changed({"src/tarnel/mid/CMakeLists.txt": "tarnel_module(mid DEPS base mid nowhere)\n"}),
                         "module mid declares unknown module nowhere",
                         "the module declarations form a cycle: mid -> mid")

    def test_declaration_must_name_its_folder(self):
        problems = problems_of(changed({"src/tarnel/mid/CMakeLists.txt": "tarnel_module(middle DEPS base)\n"}))
        self.assertIn("src/tarnel/mid/CMakeLists.txt: expected one tarnel_module(mid ...) call", problems)

    def test_test_of_a_lower_module_including_a_higher_one_fails(self):
        self.assert_only(changed({"tests/cpp/base/base_test.cpp": '#include "tarnel/mid/mid.hpp"\n'}),
                         "tests/cpp/base/base_test.cpp: includes tarnel/mid/mid.hpp, outside what tests of base may see")

    def test_support_header_counts_for_the_test_that_includes_it(self):
        self.assert_only(
            changed({"tests/cpp/base/base_test.cpp": '#include "support/helper.hpp"\n'}),
            "tests/cpp/base/base_test.cpp: includes tarnel/mid/mid.hpp (through tests/cpp/support/helper.hpp), "
            "outside what tests of base may see")

    def test_tests_without_their_using_fail(self):
        self.assert_only(
            changed({"tests/cpp/CMakeLists.txt": "tarnel_test(base)\ntarnel_test(mid)\ntarnel_test(top)\n"}),
            "tests/cpp/mid/mid_test.cpp: includes tarnel/top/top.hpp, outside what tests of mid may see")

    def test_tests_mirror_modules(self):
        files = changed({"tests/cpp/extra/x_test.cpp": "int x;\n",
                        "tests/cpp/CMakeLists.txt": "tarnel_test(base)\ntarnel_test(mid USING top)\n"})
        self.assert_only(files, "tests/cpp/extra: no module extra to test (tests mirror src/tarnel/)",
                         "tests/cpp/top: no tarnel_test(top) in tests/cpp/CMakeLists.txt")

    def test_python_layer_includes_only_modules(self):
        self.assert_only(changed({"python/module.cpp": '#include "tarnel/nowhere/x.hpp"\n'}),
                         "python/module.cpp: includes tarnel/nowhere/x.hpp of unknown module nowhere")

    def test_architecture_table_must_follow_the_declarations(self):
        table = GOOD["ARCHITECTURE.md"]
        swapped = table.replace("| b | `base/` | x |\n| m | `mid/` | y |", "| m | `mid/` | y |\n| b | `base/` | x |")
        self.assert_only(changed({"ARCHITECTURE.md": swapped}),
                         "ARCHITECTURE.md: mid comes before base in the layer table but depends on it")
        missing = table.replace("| t | `top/` | z |\n", "")
        self.assert_only(changed({"ARCHITECTURE.md": missing}), "ARCHITECTURE.md: module top is missing from the layer table")
        no_top = table.replace("| p | `python/` | w |\n", "")
        self.assert_only(changed({"ARCHITECTURE.md": no_top}), "ARCHITECTURE.md: the layer table must end with `python/`")


if __name__ == "__main__":
    unittest.main()
