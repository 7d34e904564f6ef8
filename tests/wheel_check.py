"""The wheel in dist/, installed into a fresh venv that knows nothing of this
checkout, runs the README's example as the development build does.

`make wheel` builds the wheel and runs this file; it is not part of the
default pytest run, which tests the development build.
"""
import os
import pathlib
import re
import subprocess
import sys
import zipfile

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent

# Where the module and the libraries it links were loaded from.
LOADED_FROM = """
import re
import orvane._core
for line in open("/proc/self/maps"):
    path = line.split()[-1]
    if re.search(r"/(liborvane|libzstd|libicu\\w+)[-.][^/]*$", path):
        print(path)
"""


def readme_example():
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    return re.search(r"^```python\n(.*?)^```$", text, re.M | re.S).group(1)


@pytest.fixture(scope="module")
def wheel():
    wheels = sorted((ROOT / "dist").glob("orvane-*.whl"))
    assert len(wheels) == 1, f"one wheel in dist/ (`make wheel` builds it), found {wheels}"
    return wheels[0]


@pytest.fixture(scope="module")
def fresh_python(wheel, tmp_path_factory):
    """The interpreter of a new venv with the wheel and its dependencies installed from it alone."""
    venv = tmp_path_factory.mktemp("fresh") / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--without-pip", str(venv)], check=True)
    python = venv / "bin" / "python"
    subprocess.run([sys.executable, "-m", "pip", "--python", str(python), "install", "--quiet", "--no-compile",
                    str(wheel)], check=True)
    return python


def run(python, code, cwd):
    """`code` in isolated mode: no PYTHON* variables, no user site, not the working folder on the path."""
    env = {"PATH": os.defpath, "LANG": "C.UTF-8"}
    return subprocess.run([str(python), "-I", "-c", code], cwd=cwd, env=env, capture_output=True, text=True,
                          check=True).stdout


def test_a_manylinux_wheel_with_zstd_and_icu_inside(wheel):
    assert re.fullmatch(r"orvane-[^-]+-cp312-cp312-manylinux_2_\d+_x86_64\.whl", wheel.name)
    bundled = {name.split("/")[1].split("-")[0] for name in zipfile.ZipFile(wheel).namelist()
               if name.startswith("orvane.libs/") and name != "orvane.libs/"}
    assert bundled == {"libzstd", "libicuuc", "libicudata"}


def test_the_readme_example_runs_as_in_the_development_build(fresh_python, tmp_path):
    example = readme_example()
    assert run(fresh_python, example, tmp_path) == run(sys.executable, example, tmp_path)


def test_the_module_and_its_libraries_load_from_the_venv(fresh_python, tmp_path):
    site = fresh_python.parent.parent / "lib" / "python3.12" / "site-packages"
    loaded = run(fresh_python, LOADED_FROM, tmp_path).split()
    assert {pathlib.Path(path).parent for path in loaded} == {site / "orvane", site / "orvane.libs"}
    assert {pathlib.Path(path).name.split("-")[0].split(".")[0] for path in loaded} == {
        "liborvane", "libzstd", "libicuuc", "libicudata"}
