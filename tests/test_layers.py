"""The include check of the layer order, on the real tree and on copies with one include planted."""
import pathlib
import shutil
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
CHECK = ROOT / "tools" / "check_layers.py"


def check(src):
    return subprocess.run([sys.executable, str(CHECK), str(src)], capture_output=True, text=True)


def test_the_tree_keeps_the_layer_order():
    result = check(ROOT / "src")
    assert (result.returncode, result.stderr) == (0, "")


@pytest.mark.parametrize("file,line,fault", [
    ("core/expression/expression.hpp", "#include <serialization/bytes.hpp>",
     "core/expression/expression.hpp: a core file includes serialization/bytes.hpp (serialization)"),
    ("core/expression/expression.hpp", '#include "serialization/bytes.hpp"',
     "core/expression/expression.hpp: a core file includes serialization/bytes.hpp (serialization)"),
    ("core/expression/expression.hpp", "  #  include<translator/lp/lp_terms.hpp>",
     "core/expression/expression.hpp: a core file includes translator/lp/lp_terms.hpp (translator)"),
    ("core/expression/expression.hpp", '#include "../../serialization/bytes.hpp"',
     "core/expression/expression.hpp: a core file includes serialization/bytes.hpp (serialization)"),
    ("serialization/bytes.hpp", "#include <core/../python/bind/ref.hpp>",
     "serialization/bytes.hpp: a serialization file includes python/bind/ref.hpp (python)"),
    ("translator/lp/lp_terms.hpp", "#include <transformations/any_pass.hpp>",
     "translator/lp/lp_terms.hpp: a translator file includes transformations/any_pass.hpp (transformations)"),
    ("python/bind/ref.hpp", "#include <core/expression/expression.hpp>",
     "python/bind/ref.hpp: the binding toolkit includes core/expression/expression.hpp"),
])
def test_a_planted_include_fails_the_check(tmp_path, file, line, fault):
    src = tmp_path / "src"
    shutil.copytree(ROOT / "src", src)
    header = src / file
    header.write_text(header.read_text(encoding="utf-8") + line + "\n", encoding="utf-8")
    result = check(src)
    assert result.returncode == 1
    assert result.stderr == f"{fault}\nlayer check: 1 include(s) against the layer order\n"


@pytest.mark.parametrize("line", [
    "#include <vector>",
    '#include "core/panic.hpp"',
    '#include "core/util/stack_room.hpp"',
    '#include "core/util/bounded_text.hpp"',
    '#include "borrow.hpp"',
])
def test_allowed_includes_pass(tmp_path, line):
    src = tmp_path / "src"
    shutil.copytree(ROOT / "src", src)
    header = src / "python/bind/ref.hpp"
    header.write_text(header.read_text(encoding="utf-8") + line + "\n", encoding="utf-8")
    assert check(src).returncode == 0
