#!/usr/bin/env python3
"""check_layers.py over small made-up trees: a clean one that uses every allowance passes, and
each kind of violation, added to it alone, fails naming the file and the line."""
import contextlib
import importlib.util
import io
import pathlib
import tempfile
import unittest

_spec = importlib.util.spec_from_file_location("check_layers", pathlib.Path(__file__).with_name("check_layers.py"))
check_layers = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(check_layers)

JSON_HEADERS = {"store/payload.h": "holds JSON by value"}

# Every allowance the rules make, once.
CLEAN = {
    "src/base/crash.h": "#pragma once\nnamespace kavro::base::crash_detail {\n}\n",
    "src/config/config.h": '#include "base/crash.h"\nnamespace kavro::config {\n}\n',
    "src/store/payload.h": "#include <nlohmann/json.hpp>\nnamespace kavro::store {\n}\n",
    "src/store/data.h": "#include <nlohmann/json_fwd.hpp>\n#include \"store/payload.h\"\n",
    "src/ui/view.h": '#include <QWidget>\n#include "store/data.h"\nnamespace app = kavro::app;\n'
                     "namespace kavro::ui {\nclass Local;\n}\n",
    "src/main.cpp": '#include "ui/view.h"\n',
    "tests/support/test_support.h": '#include "config/config.h"\nnamespace kavro::test {\n}\n',
    "tests/support/fixture.h": '#include "auth/login.h"\n#include "fake_google/fake.h"\n#include "support/test_support.h"\n',
    "tests/base/crash_test.cpp": '#include "base/crash.h"\n#include "support/test_support.h"\n'
                                 "// namespace kavro::other { is only a comment\nnamespace kavro::base {\n}\n",
    "tests/engines/fixtures.h": "namespace kavro::engines::test {\n}\n",
    "tests/strategy/engine_test.cpp": '#include "engines/fixtures.h"\n#include "local_fixtures.h"\n',
    "tests/net/client_test.cpp": '#include "fake_google/fake.h"\n#include "net/http.h"\n',
    "tests/api/api_test.cpp": '#include "support/fixture.h"\nnamespace kavro::api {\n}\n',
    "tests/fake_google/helpers.h": "namespace kavro::fake_google::test {\n}\n",
    "tests/ui/window_test.cpp": '#include <QApplication>\n#include "ui/view.h"\n#include "window_test.moc"\n',
    "tests/cli/cli_test.cpp": '#include "app/job.h"\nnamespace kavro::test {\n}\n',
    "tests/platform/crash_test.cpp": '#include "base/crash.h"\nnamespace kavro::base {\n}\n',
    "tests/install/check.sh": "#!/bin/sh\n",
    "bench/window_bench.cpp": '#include "ui/view.h"\n#include "support/fixture.h"\nnamespace kavro::bench {\n}\n',
    "fuzz/harness.cpp": '#include "api/client.h"\n#include "harness.h"\nnamespace kavro::fuzz {\n}\n',
}

# One violation each: (file, content added to the clean tree, expected line, what is said).
VIOLATIONS = {
    "src include up": ("src/store/up.cpp", '#include "app/job.h"\n', 1, "store/ includes app/, a layer above it"),
    "src unknown folder": ("src/widgets/a.cpp", "\n", 0, "folder widgets/ has no place"),
    "gui below ui": ("src/app/a.cpp", "\n#include <QtWidgets/QLabel>\n", 2, "QtGui or QtWidgets"),
    "src namespace": ("src/engines/a.cpp", "namespace kavro::core {\n}\n", 1, "opens namespace kavro::core in engines/"),
    "src bare kavro namespace": ("src/engines/a.cpp", "\n\nnamespace kavro {\n}\n", 3, "opens namespace kavro in engines/"),
    "forward declaration": ("src/ui/a.h", "#pragma once\nnamespace kavro::store {\nstruct Report;\n}\n", 2, "opens namespace kavro::store in ui/"),
    "test include up": ("tests/store/a_test.cpp", '#include "auth/login.h"\n', 1, "tests/store/ includes auth/"),
    "test includes config in base": ("tests/base/a_test.cpp", '#include "config/config.h"\n', 1, "tests/base/ includes config/"),
    "fake below net": ("tests/engines/a_test.cpp", '#include "fake_google/fake.h"\n', 1, "tests/engines/ includes fake_google/"),
    "support reaching up": ("tests/net/a_test.cpp", '#include "support/fixture.h"\n', 1, "reaches auth/"),
    "support in fuzz harness": ("fuzz/a.cpp", '#include "support/test_support.h"\n', 1, "does not link"),
    "support including app": ("tests/support/a.h", '#include "app/job.h"\n', 1, "tests/support/ includes app/"),
    "test namespace": ("tests/app/a_test.cpp", "\nnamespace kavro::auth {\n}\n", 2, "opens namespace kavro::auth in tests/app/"),
    "support namespace": ("tests/support/a.h", "namespace kavro::support {\n}\n", 1, "opens namespace kavro::support in tests/support/"),
    "cli includes ui": ("tests/cli/a_test.cpp", '#include "ui/view.h"\n', 1, "tests/cli/ includes ui/"),
    "test folder without rule": ("tests/extra/a_test.cpp", "\n", 0, "tests/extra has no rule"),
    "include of unknown folder": ("src/engines/b.cpp", '#include "widgets/x.h"\n', 1, "unknown folder widgets/"),
    "full json in header": ("src/engines/a.h", "#pragma once\n#include <nlohmann/json.hpp>\n", 2, "<nlohmann/json_fwd.hpp> would do"),
}


def write(root, files):
    for name, text in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")


def run(root, json_headers=JSON_HEADERS):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        status = check_layers.main(root, json_headers)
    return status, out.getvalue()


class CheckLayers(unittest.TestCase):
    def test_a_clean_tree_passes(self):
        with tempfile.TemporaryDirectory() as tmp:
            write(pathlib.Path(tmp), CLEAN)
            status, out = run(pathlib.Path(tmp))
            self.assertEqual(status, 0, out)

    def test_each_violation_fails_at_its_line(self):
        for kind, (name, text, line, said) in VIOLATIONS.items():
            with self.subTest(kind), tempfile.TemporaryDirectory() as tmp:
                write(pathlib.Path(tmp), {**CLEAN, name: text})
                status, out = run(pathlib.Path(tmp))
                self.assertEqual(status, 1, out)
                problems = [p for p in out.splitlines() if not p.startswith("check_layers:")]
                where = f"{name}:{line}:" if line else f"{name}:"
                self.assertEqual(len(problems), 1, out)
                self.assertTrue(problems[0].startswith(where), out)
                self.assertIn(said, problems[0])

    def test_an_allowed_header_that_no_longer_includes_json_fails(self):
        with tempfile.TemporaryDirectory() as tmp:
            write(pathlib.Path(tmp), {**CLEAN, "src/store/payload.h": "#include <nlohmann/json_fwd.hpp>\n"})
            status, out = run(pathlib.Path(tmp))
            self.assertEqual(status, 1, out)
            self.assertIn("src/store/payload.h: is on JSON_HEADERS", out)


if __name__ == "__main__":
    unittest.main()
