"""Symbolic optimisation models and solver results; the work is done by orvane._core."""

from orvane._core import *  # noqa: F401,F403
from orvane._core import __all__ as _core_all

__all__ = list(_core_all)
