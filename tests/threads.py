"""Calls on another thread, for the objects that must stay on the thread that made them."""
import gc
import threading


def in_thread(f):
    """f() run on another thread: {"result": what it returned} or {"error": what it raised}.

    Garbage that earlier tests left in reference cycles is collected first,
    here: a collection that the other thread happened to start would drop
    those objects there, and the objects that stay on their thread report it.
    """
    out = {}

    def body():
        try:
            out["result"] = f()
        except BaseException as e:  # noqa: B036 - FatalError derives from BaseException
            out["error"] = e

    gc.collect()
    th = threading.Thread(target=body)
    th.start()
    th.join()
    return out
