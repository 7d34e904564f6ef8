"""Child Pythons that import the package under test.

The tests import the editable install, or, under `make asan`, the sanitized
build in the directory that ORVANE_TEST_PACKAGE_DIR names. A Python that a
test starts must import the same build: `run_child` runs one, and
`child_argv` and `child_env` give its command line and environment for other
ways of starting it (a lower stack limit, for one:
`["bash", "-c", 'ulimit -s 4096 && exec "$@"', "bash", *child_argv(code)]`).
"""
import os
import subprocess
import sys

PACKAGE_DIR = os.environ.get("ORVANE_TEST_PACKAGE_DIR")

# The lines that make an interpreter import the package from PACKAGE_DIR: the
# directory goes first on sys.path, and the editable install's import finder,
# which would win over sys.path, is dropped. Empty without PACKAGE_DIR.
PACKAGE_PRELUDE = (
    "import sys\n"
    "sys.meta_path[:] = [f for f in sys.meta_path if 'editable' not in type(f).__module__]\n"
    f"sys.path.insert(0, {PACKAGE_DIR!r})\n"
) if PACKAGE_DIR else ""


def use_package_under_test():
    """Makes this process import the package under test, as a child does."""
    exec(PACKAGE_PRELUDE, {})


def child_argv(code):
    """The command line of a child Python that runs the program `code` on the package under test."""
    return [sys.executable, "-c", PACKAGE_PRELUDE + code]


def child_env(**variables):
    """The environment of a child Python: this process's, so that the
    sanitizer's preload and options carry over, with `variables` set."""
    return {**os.environ, **variables}


def run_child(code, env=None, **kwargs):
    """Runs the program `code` in a child Python on the package under test
    and returns the finished process, its output captured as text. `env`
    holds variables to set on top of this process's; other keyword arguments
    go to subprocess.run, where check defaults to True."""
    kwargs.setdefault("check", True)
    return subprocess.run(child_argv(code), env=child_env(**(env or {})), capture_output=True, text=True, **kwargs)
