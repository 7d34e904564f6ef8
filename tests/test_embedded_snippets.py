"""The Python snippets that translators carry and run in sys.modules[""]."""
import ast
import pathlib
import sys

import dimod
import numpy as np
import pytest

import orvane._core
from orvane._core import Environment, Variable
from orvane._core.translator import DwaveTranslator

SNIPPETS = sorted((pathlib.Path(__file__).resolve().parent.parent / "src" / "translator" / "snippets").glob("*.py"))
# The function each snippet defines: to_bqm for BqmTranslator.from_ek, extract for the others.
FUNCTION = {"bqm_from_ek.py": "to_bqm"}


@pytest.fixture
def ab():
    with Environment() as env:
        Variable("a")
        Variable("b")
        yield env


@pytest.fixture
def sample_set():
    return dimod.SampleSet.from_samples([{"a": 1, "b": 0}], "BINARY", energy=[0.5])


@pytest.mark.parametrize("path", SNIPPETS, ids=lambda p: p.name)
def test_snippet_file_shape(path):
    text = path.read_text(encoding="utf-8")
    assert text.startswith("\n")
    compile(text, "", "exec")
    tree = ast.parse(text)
    functions = [node.name for node in tree.body if isinstance(node, ast.FunctionDef)]
    assert functions == [FUNCTION.get(path.name, "extract")]
    # Only imports beside the function.
    assert all(isinstance(node, (ast.Import, ast.ImportFrom, ast.FunctionDef)) for node in tree.body)


def test_snippet_files_exist():
    assert "dwave_to_ek.py" in {p.name for p in SNIPPETS}


def test_shared_module_holds_the_snippet_names(ab, sample_set):
    DwaveTranslator.to_ek(sample_set, env=ab)
    shared = sys.modules[""]
    assert shared.np is np
    assert shared.translator is orvane._core.translator
    assert callable(shared.extract)
    assert shared.__name__ == ""


def test_compiled_once(ab, sample_set):
    DwaveTranslator.to_ek(sample_set, env=ab)
    first = sys.modules[""].extract.__code__
    DwaveTranslator.to_ek(sample_set, env=ab)
    assert sys.modules[""].extract.__code__ is first


def test_failed_import_removes_the_shared_module(ab, sample_set, monkeypatch):
    DwaveTranslator.to_ek(sample_set, env=ab)
    monkeypatch.setitem(sys.modules, "numpy", None)
    with pytest.raises(ImportError):
        DwaveTranslator.to_ek(sample_set, env=ab)
    assert "" not in sys.modules
    monkeypatch.undo()
    # The next run makes the module again.
    assert DwaveTranslator.to_ek(sample_set, env=ab).samples.tolist() == [[1, 0]]
    assert "" in sys.modules


def test_result_and_arguments_pass_unchanged(ab, sample_set, monkeypatch):
    seen = []
    sentinel = object()

    class Recorder:
        @staticmethod
        def translate(*args):
            seen.append(args)
            return sentinel

    to_ek = DwaveTranslator.to_ek
    monkeypatch.setattr(orvane._core.translator, "DwaveTranslator", Recorder)
    timing = object()
    assert to_ek(sample_set, timing, ab) is sentinel
    sample, variables, counts, energy, passed_timing, env = seen[0]
    assert sample.dtype == np.int64 and sample.flags.c_contiguous and sample.tolist() == [[1, 0]]
    assert list(variables) == ["a", "b"]
    assert counts.dtype == np.int64 and counts.tolist() == [1]
    assert energy.dtype == np.float64 and energy.tolist() == [0.5]
    assert passed_timing is timing
    assert isinstance(env, Environment) and env is not ab and env == ab
    assert to_ek(sample_set) is sentinel
    assert seen[1][4] is None and seen[1][5] is None


def test_python_errors_pass_unchanged(ab, monkeypatch):
    class Failing:
        def aggregate(self):
            raise KeyError("inside the sample set")

    with pytest.raises(KeyError) as info:
        DwaveTranslator.to_ek(Failing(), env=ab)
    assert info.value.args == ("inside the sample set",)


def test_no_reference_is_kept(ab, sample_set):
    DwaveTranslator.to_ek(sample_set, env=ab)
    before = sys.getrefcount(sample_set)
    for _ in range(20):
        DwaveTranslator.to_ek(sample_set, env=ab)
    with pytest.raises(TypeError):
        DwaveTranslator.to_ek(sample_set, timing=1, env=ab)
    assert sys.getrefcount(sample_set) == before
