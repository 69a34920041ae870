#!/usr/bin/env python3
"""Checks that every folder under src/ includes only its own files and the folders below it.

The order below is the one docs/ARCHITECTURE.md explains; a folder may include any folder
listed before it and none after it. Run with the source tree's root as the argument.
"""
import pathlib
import re
import sys

LAYERS = ["base", "config", "model", "engines", "store", "strategy", "presenters", "report",
          "net", "auth", "api", "fake_google", "app", "ui"]
# QtGui and QtWidgets stay out of everything below ui/ (the charts and widgets are there).
GUI_INCLUDE = re.compile(r"#include\s+<(Qt(Gui|Widgets|Charts|Svg)/|Q(Widget|Application|Painter|Pixmap|Image|Color|Font|Icon|Label|Dialog)\b)")
PROJECT_INCLUDE = re.compile(r'#include\s+"([a-z_]+)/[a-z_0-9/]+\.h"')


def main(root: pathlib.Path) -> int:
    src = root / "src"
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or path.parent == src:
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in LAYERS:
            problems.append(f"{path.relative_to(root)}: folder {folder}/ has no place in the layer order")
            continue
        rank = LAYERS.index(folder)
        text = path.read_text(encoding="utf-8")
        for number, line in enumerate(text.splitlines(), 1):
            match = PROJECT_INCLUDE.match(line.strip())
            if match:
                target = match.group(1)
                if target not in LAYERS:
                    problems.append(f"{path.relative_to(root)}:{number}: includes unknown folder {target}/")
                elif LAYERS.index(target) > rank:
                    problems.append(f"{path.relative_to(root)}:{number}: {folder}/ includes {target}/, a layer above it")
            if folder != "ui" and GUI_INCLUDE.match(line.strip()):
                problems.append(f"{path.relative_to(root)}:{number}: {folder}/ includes a QtGui or QtWidgets header")
    for problem in problems:
        print(problem)
    if problems:
        print(f"check_layers: {len(problems)} problem(s)")
        return 1
    print(f"check_layers: {len(LAYERS)} layers, every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")))
