#!/usr/bin/env python3
"""Checks that the code keeps to its layers: includes, namespaces and the JSON header.

Run with the source tree's root as the argument. Every problem is printed as
"path:line: what"; the exit status is 1 when there is any.

Layers. The order below is the one docs/ARCHITECTURE.md explains; a folder src/<layer>/ may
include any folder listed before it and none after it, and nothing below ui/ includes a QtGui
or QtWidgets header.

Tests and the other programs. Each folder has a rule of its own:
  tests/<layer>/   its layer and the layers below it, like src/<layer>/; from net/ up also
                   fake_google/, the loopback stand-in for Google (built on base alone), which
                   those layers talk to instead of the network. Headers of tests/support only
                   when everything they include, transitively, is allowed here; config/ counts
                   as allowed through them, since every test binary links the support library,
                   which is built on config.
  tests/support/   base ... auth and fake_google/: the fixtures sign in at the fake. Never app/
                   or ui/, which no test folder but those two could then use.
  tests/cli/       everything up to app/ (it runs the built binary and prepares its files).
  tests/ui/        everything: the widgets sit on top of every layer.
  tests/fuzz/      what the fuzz harness links (base ... api, report included), and the harness.
  tests/platform/  base/ alone: it builds base's crash capture sources itself, without the
                   support library; only support headers that include nothing above base.
  tests/install/, tests/fixtures/   scripts and data; no C++.
  bench/           everything, and tests/support (it links the whole program).
  fuzz/            base ... api, as its link line has it; no test support.
Only tests/ui and bench may include QtGui or QtWidgets. A quoted include without a folder
("harness.h", "x_test.moc") names a file beside the includer and is not checked.

Namespaces follow folders. Every `namespace kavro::X {` opened in src/<layer>/ is
kavro::<layer> or nested in it (kavro::base::crash_detail). That rules out forward-declaring
another layer's types in a `namespace kavro::other { struct X; }` block too: such a block
restates a name another layer owns, and it goes on compiling when the type is renamed, moved
or turns from struct to class. Every such header includes the one that declares the type
instead; those headers pull in json_fwd.hpp at most, and the views that included the
forward-declaring headers include most of them already, so the cost is small.
In tests, tests/<layer>/ opens kavro::<layer> (nested allowed: kavro::fake_google::test);
tests/support, tests/cli and tests/ui open kavro::test; tests/fuzz and fuzz/ kavro::fuzz;
tests/platform kavro::base (the code it tests); bench/ kavro::bench.

JSON in headers. A header (src/**/*.h) includes <nlohmann/json_fwd.hpp>, which declares the
types for references, pointers and return types, unless it is on JSON_HEADERS below with the
reason it needs the whole library: a JSON value held by value (a member, a default argument),
or inline code that builds JSON. An entry whose header no longer includes json.hpp is a
problem too, so that the list never outlives its reasons.
"""
import dataclasses
import pathlib
import re
import sys

LAYERS = ["base", "config", "model", "engines", "store", "strategy", "presenters", "report",
          "net", "auth", "api", "fake_google", "app", "ui"]

# Headers that need the whole of nlohmann/json, each with its reason.
JSON_HEADERS = {
    "base/json_fields.h": "its macro expands to the code that builds ordered_json",
    "config/embedded.h": "its inline functions build the embedded client file as JSON",
    "store/cache_payload.h": "CachePayload holds the cache's time stamp as stored, JSON by value",
    "strategy/strategy_models.h": "StrategyDomain holds its metrics as JSON by value",
    "report/channel_section.h": "ChannelSection holds the cache's time stamp as JSON by value",
}

GUI_INCLUDE = re.compile(r"#include\s+<(Qt(Gui|Widgets|Charts|Svg)/|Q(Widget|Application|Painter|Pixmap|Image|Color|Font|Icon|Label|Dialog)\b)")
QUOTED_INCLUDE = re.compile(r'#include\s+"([^"]+)"')
FULL_JSON_INCLUDE = re.compile(r'#include\s+[<"]nlohmann/json\.hpp[>"]')
NAMESPACE_OPEN = re.compile(r"(?:inline\s+)?namespace\s+(kavro(?:\s*::\s*\w+)*)\s*\{")


def below(layer, inclusive=True):
    rank = LAYERS.index(layer)
    return set(LAYERS[:rank + 1] if inclusive else LAYERS[:rank])


@dataclasses.dataclass
class Rule:
    name: str                      # how problems name the folder
    allowed: set                   # folders it may include
    namespace: str                 # the kavro namespace it opens (or one nested in it)
    support: bool = False          # may include tests/support headers
    support_extra: set = dataclasses.field(default_factory=set)  # also allowed through those
    gui: bool = False              # may include QtGui / QtWidgets


def src_rule(layer):
    return Rule(f"{layer}/", below(layer), f"kavro::{layer}", gui=layer == "ui")


def test_rule(folder):
    special = {
        "support": Rule("tests/support/", below("auth") | {"fake_google"}, "kavro::test", support=True),
        "cli": Rule("tests/cli/", below("app"), "kavro::test", support=True),
        "ui": Rule("tests/ui/", set(LAYERS), "kavro::test", support=True, gui=True),
        "fuzz": Rule("tests/fuzz/", below("api"), "kavro::fuzz", support=True, support_extra={"config"}),
        "platform": Rule("tests/platform/", {"base"}, "kavro::base", support=True),
    }
    if folder in special:
        return special[folder]
    if folder not in LAYERS:
        return None
    allowed = below(folder)
    if LAYERS.index(folder) >= LAYERS.index("net"):
        allowed.add("fake_google")
    return Rule(f"tests/{folder}/", allowed, f"kavro::{folder}", support=True, support_extra={"config"})


BENCH_RULE = Rule("bench/", set(LAYERS), "kavro::bench", support=True, gui=True)
FUZZ_RULE = Rule("fuzz/", below("api"), "kavro::fuzz")


def strip_comments(text):
    """The text with comments and string literals blanked, line breaks kept."""
    pattern = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"', re.S)
    return pattern.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def project_includes(text):
    """(line number, included path) of every quoted include."""
    out = []
    for number, line in enumerate(text.splitlines(), 1):
        match = QUOTED_INCLUDE.match(line.strip())
        if match:
            out.append((number, match.group(1)))
    return out


class Checker:
    def __init__(self, root, json_headers):
        self.root = root
        self.json_headers = json_headers
        self.problems = []
        self.files = 0
        self._reach = {}

    def report(self, path, number, what):
        where = f"{path.relative_to(self.root)}:{number}" if number else f"{path.relative_to(self.root)}"
        self.problems.append(f"{where}: {what}")

    def support_reach(self, name, seen=()):
        """The layer folders a tests/support header includes, through other support headers too."""
        if name in self._reach:
            return self._reach[name]
        path = self.root / "tests" / "support" / name
        reach = set()
        if path.is_file() and name not in seen:
            for _, target in project_includes(path.read_text(encoding="utf-8")):
                folder, _, rest = target.partition("/")
                if not rest:
                    continue
                if folder == "support":
                    reach |= self.support_reach(rest, seen + (name,))
                elif folder in LAYERS:
                    reach.add(folder)
        self._reach[name] = reach
        return reach

    def check_file(self, path, rule):
        self.files += 1
        text = path.read_text(encoding="utf-8")
        for number, target in project_includes(text):
            folder, _, rest = target.partition("/")
            if not rest:
                continue  # beside the includer
            if folder == "support":
                if not rule.support:
                    self.report(path, number, f"{rule.name} includes tests/support, which it does not link")
                    continue
                outside = sorted(self.support_reach(rest) - rule.allowed - rule.support_extra,
                                 key=LAYERS.index)
                if outside:
                    self.report(path, number, f"{rule.name} includes {target}, which reaches "
                                              f"{', '.join(f + '/' for f in outside)} above what {rule.name} may use")
            elif folder not in LAYERS:
                self.report(path, number, f"includes unknown folder {folder}/")
            elif folder not in rule.allowed:
                self.report(path, number, f"{rule.name} includes {folder}/, a layer above it")
        if not rule.gui:
            for number, line in enumerate(text.splitlines(), 1):
                if GUI_INCLUDE.match(line.strip()):
                    self.report(path, number, f"{rule.name} includes a QtGui or QtWidgets header")
        code = strip_comments(text)
        for match in NAMESPACE_OPEN.finditer(code):
            name = re.sub(r"\s+", "", match.group(1))
            if name != rule.namespace and not name.startswith(rule.namespace + "::"):
                number = code.count("\n", 0, match.start()) + 1
                self.report(path, number, f"opens namespace {name} in {rule.name}, which is {rule.namespace}")

    def check_json_headers(self, src):
        including = set()
        for path in sorted(src.rglob("*.h")):
            relative = path.relative_to(src).as_posix()
            for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                if FULL_JSON_INCLUDE.match(line.strip()):
                    including.add(relative)
                    if relative not in self.json_headers:
                        self.report(path, number, "includes <nlohmann/json.hpp> where <nlohmann/json_fwd.hpp> would do "
                                                  "(or add it to JSON_HEADERS with its reason)")
        for relative in sorted(set(self.json_headers) - including):
            self.report(src / relative, 0, "is on JSON_HEADERS but does not include <nlohmann/json.hpp>; "
                                           "take it off the list")

    def run(self):
        src = self.root / "src"
        for path in sorted(src.rglob("*")):
            if path.suffix not in (".h", ".cpp") or path.parent == src:
                continue
            folder = path.relative_to(src).parts[0]
            if folder not in LAYERS:
                self.report(path, 0, f"folder {folder}/ has no place in the layer order")
                continue
            self.check_file(path, src_rule(folder))
        self.check_json_headers(src)

        tests = self.root / "tests"
        for path in sorted(tests.rglob("*")) if tests.is_dir() else []:
            if path.suffix not in (".h", ".cpp"):
                continue
            parts = path.relative_to(tests).parts
            rule = test_rule(parts[0]) if len(parts) > 1 else None
            if rule is None:
                self.report(path, 0, f"tests/{parts[0] if len(parts) > 1 else ''} has no rule for C++ files")
                continue
            self.check_file(path, rule)

        for folder, rule in (("bench", BENCH_RULE), ("fuzz", FUZZ_RULE)):
            for path in sorted((self.root / folder).rglob("*")):
                if path.suffix in (".h", ".cpp"):
                    self.check_file(path, rule)
        return self.problems


def main(root: pathlib.Path, json_headers=None) -> int:
    checker = Checker(root, JSON_HEADERS if json_headers is None else json_headers)
    problems = checker.run()
    for problem in problems:
        print(problem)
    if problems:
        print(f"check_layers: {len(problems)} problem(s)")
        return 1
    print(f"check_layers: {checker.files} files in {len(LAYERS)} layers and their tests; every include points "
          f"down, every namespace follows its folder, {len(checker.json_headers)} headers allowed the whole JSON library")
    return 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")))
