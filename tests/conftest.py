import os
import pathlib
import sys

import pytest

from child_python import use_package_under_test

ROOT = pathlib.Path(__file__).resolve().parent.parent

# `make asan` points the tests at a sanitized build of the package: it must win
# over the editable install's import finder.
use_package_under_test()

from orvane._core import Environment  # noqa: E402  (after the package path is set)

HOOKS_DIR = pathlib.Path(os.environ.get("ORVANE_TEST_HOOKS_DIR", ROOT / "build" / "cp312" / "testhooks"))


@pytest.fixture(scope="session")
def hooks():
    """The test-only extension that drives the call guard and handle poisoning.

    It runs on the module's own shared library, which importing orvane._core
    above has loaded: the hooks raise the module's own exception classes.
    """
    sys.path.insert(0, str(HOOKS_DIR))
    try:
        import _orvane_testhooks
    finally:
        sys.path.remove(str(HOOKS_DIR))
    return _orvane_testhooks


@pytest.fixture
def env():
    """A fresh environment, active for the duration of the test."""
    with Environment() as e:
        yield e
