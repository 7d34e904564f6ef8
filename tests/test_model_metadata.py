import gc
import sys
import weakref

import pytest

from orvane._core import Model, ModelMetadata


@pytest.fixture
def md():
    return ModelMetadata()


def item(key, value):
    return f"'{key}': '{value}'"


class TestMap:
    def test_new_map(self, md):
        assert len(md) == 0
        assert str(md) == repr(md) == "{}"
        assert md.to_dict() == {}
        assert md.get_item("missing") is None and md["missing"] is None
        assert "missing" not in md

    def test_values_are_stored_by_reference(self, md):
        value = [1]
        md["k"] = value
        assert md.get_item("k") is value and md["k"] is value and md.get_item(key="k") is value
        value.append(2)
        assert md["k"] == [1, 2]
        assert "k" in md and len(md) == 1

    def test_setting_replaces(self, md):
        md.set_item("k", 1)
        md.set_item(key="k", value="two")
        md["other"] = None
        assert md["k"] == "two" and len(md) == 2
        assert "other" in md and md["other"] is None

    @pytest.mark.parametrize("delete", [
        lambda md, k: md.del_item(k),
        lambda md, k: md.del_item(key=k),
        lambda md, k: md.__delitem__(k),
    ])
    def test_deleting(self, md, delete):
        md["k"] = 1
        md["stay"] = 2
        assert delete(md, "k") is None
        assert "k" not in md and md.to_dict() == {"stay": 2}
        delete(md, "k")
        delete(md, "never")
        assert md.to_dict() == {"stay": 2}

    def test_del_statement_of_a_missing_key_raises_nothing(self, md):
        del md["missing"]
        assert len(md) == 0

    def test_to_dict_is_a_copy(self, md):
        value = object()
        md["a"] = value
        md["b"] = 2
        d = md.to_dict()
        assert d == {"a": value, "b": 2} and d["a"] is value
        d["c"] = 3
        del d["a"]
        assert len(md) == 2 and md["a"] is value

    def test_dropping_the_map_releases_its_values(self):
        class Tracked:
            pass

        md = ModelMetadata()
        md["t"] = Tracked()
        import weakref
        ref = weakref.ref(md["t"])
        md["t"] = 0
        assert ref() is None
        md["t"] = Tracked()
        ref = weakref.ref(md["t"])
        del md
        gc.collect()
        assert ref() is None

    @pytest.mark.parametrize("call", [
        lambda md: md.get_item(1),
        lambda md: md.set_item(1, "v"),
        lambda md: md.del_item(1),
        lambda md: md[1],
        lambda md: md.__setitem__(1, "v"),
        lambda md: md.__delitem__(1),
        lambda md: 1 in md,
    ])
    def test_non_str_keys(self, md, call):
        md["1"] = "kept"
        with pytest.raises(TypeError) as err:
            call(md)
        assert str(err.value) == "argument 'key': 'int' object cannot be converted to 'str'"
        assert md.to_dict() == {"1": "kept"}

    def test_no_iteration_of_its_own(self, md):
        md["k"] = 1
        with pytest.raises(TypeError, match="^argument 'key': "):
            list(md)

    def test_missing_arguments(self, md):
        with pytest.raises(TypeError):
            md.set_item("k")
        with pytest.raises(TypeError):
            ModelMetadata({})

    def test_class_surface(self):
        assert ModelMetadata.__module__ == "orvane._core"
        assert ModelMetadata.__text_signature__ == "()"
        assert ModelMetadata.__doc__ == ""
        for name, signature in (("get_item", "($self, key)"), ("set_item", "($self, key, value)"),
                                ("del_item", "($self, key)"), ("to_dict", "($self)")):
            method = getattr(ModelMetadata, name)
            assert method.__text_signature__ == signature and method.__doc__ is None

    def test_subclass(self):
        class Tags(ModelMetadata):
            pass

        t = Tags()
        t["k"] = 1
        assert type(t) is Tags and t.to_dict() == {"k": 1}
        m = Model()
        m._metadata = t
        assert type(m._metadata) is ModelMetadata and m._metadata["k"] == 1


class TestText:
    @pytest.mark.parametrize("key, value, text", [
        ("k", "v", "{'k': 'v'}"),
        ("n", 5, "{'n': '5'}"),
        ("l", [1, "a"], "{'l': '[1, 'a']'}"),
        ("none", None, "{'none': 'None'}"),
        ("é", "ü", "{'é': 'ü'}"),
    ])
    def test_single_entry(self, md, key, value, text):
        md[key] = value
        assert str(md) == repr(md) == text

    def test_two_short_entries_share_a_line(self, md):
        md["a"] = 1
        md["b"] = 2
        assert str(md) in ("{'a': '1', 'b': '2'}", "{'b': '2', 'a': '1'}")

    def test_two_items_of_40_bytes(self, md):
        a, b = item("a", "x" * 33), item("b", "y" * 33)
        assert len(a) == len(b) == 40
        md["a"] = "x" * 33
        md["b"] = "y" * 33
        assert str(md) in ("{" + a + ",\n  " + b + "}", "{" + b + ",\n  " + a + "}")

    @pytest.mark.parametrize("value, text", [
        ("v" * 72, "{" + item("k", "v" * 72) + "}"),
        ("v" * 73, "{\n  " + item("k", "v" * 73) + "}"),
        # widths count UTF-8 bytes: 36 two-byte characters and one more byte make an 80-byte item
        ("é" * 36, "{" + item("k", "é" * 36) + "}"),
        ("é" * 36 + "a", "{\n  " + item("k", "é" * 36 + "a") + "}"),
    ])
    def test_first_item_wraps_past_column_80(self, md, value, text):
        md["k"] = value
        assert str(md) == text

    def test_a_long_run_wraps_each_line(self, md):
        md["k"] = "v" * 73
        md["j"] = "w" * 73
        j, k = item("j", "w" * 73), item("k", "v" * 73)
        assert str(md) in ("{\n  " + j + ",\n  " + k + "}", "{\n  " + k + ",\n  " + j + "}")

    def test_failing_str_shows_a_placeholder(self, md, monkeypatch):
        class Broken:
            def __str__(self):
                raise ValueError("no text")

        seen = []
        monkeypatch.setattr(sys, "unraisablehook", lambda u: seen.append(u.exc_type))
        md["b"] = Broken()
        assert str(md) == "{'b': '<unprintable Broken object>'}"
        assert seen == [ValueError]


class TestReentry:
    """Python code reached from a member finds the map free."""

    class Reaching:
        def __init__(self, md, action):
            self.md = md
            self.action = action

        def __del__(self):
            self.action(self.md)

        def __str__(self):
            return str(len(self.md))

    @pytest.mark.parametrize("drop", [
        lambda md: md.set_item("r", 0),
        lambda md: md.__setitem__("r", 0),
        lambda md: md.del_item("r"),
        lambda md: md.__delitem__("r"),
    ])
    def test_finalizer_of_a_dropped_value(self, md, drop, monkeypatch):
        seen = []
        monkeypatch.setattr(sys, "unraisablehook", lambda u: seen.append(u.exc_value))
        md["r"] = self.Reaching(md, lambda m: m.set_item("seen", m.get_item("other")))
        md["other"] = "o"
        drop(md)
        assert seen == []
        assert md["seen"] == "o"

    def test_str_of_a_value_reads_the_map(self, md):
        md["r"] = self.Reaching(md, lambda m: None)
        assert str(md) == "{'r': '1'}"

    def test_to_dict_and_str_of_values_changing_the_map(self, md):
        class Writer:
            def __str__(self):
                md["w"] = "written"
                return "w"

        md["x"] = Writer()
        assert str(md) == "{'x': 'w'}"
        assert md["w"] == "written"
        assert md.to_dict()["w"] == "written"


class TestModelMaps:
    def test_two_reads_share_a_map_and_clones_start_empty(self):
        m = Model()
        a, b = m._metadata, m._metadata
        a["k"] = "v"
        assert b["k"] == "v" and len(b) == 1
        assert m.deep_clone()._metadata.to_dict() == {}

    def test_a_map_outlives_its_model(self):
        m = Model()
        meta = m._metadata
        meta["k"] = 1
        del m
        gc.collect()
        assert meta.to_dict() == {"k": 1}

    def test_two_models_share_one_map(self):
        a, b = Model(), Model()
        shared = ModelMetadata()
        a._metadata = shared
        b._metadata = shared
        a._metadata["k"] = 1
        assert b._metadata["k"] == 1


class TestCollection:
    """Models and maps take part in garbage collection: a cycle through a
    model's metadata is freed by the collector."""

    class Holder:
        pass

    def test_models_in_cycles_through_their_metadata_are_freed(self):
        refs = []
        for _ in range(1000):
            m = Model()
            h = self.Holder()
            h.model = m
            m._metadata["owner"] = h
            refs.append(weakref.ref(h))
        del m, h
        gc.collect()
        assert sum(r() is not None for r in refs) == 0

    def test_a_map_in_a_cycle_through_itself_is_freed(self):
        md = ModelMetadata()
        h = self.Holder()
        h.md = md
        md["owner"] = h
        ref = weakref.ref(h)
        del md, h
        gc.collect()
        assert ref() is None

    def test_values_reachable_from_outside_stay(self):
        m = Model()
        h = self.Holder()
        h.model = m
        m._metadata["owner"] = h
        ref = weakref.ref(h)
        del h
        gc.collect()
        assert ref() is not None and m._metadata["owner"] is ref()

    def test_a_shared_map_keeps_its_values_while_any_holder_lives(self):
        m = Model()
        kept = m._metadata
        h = self.Holder()
        h.model = m
        kept["owner"] = h
        ref = weakref.ref(h)
        del m, h
        gc.collect()
        assert ref() is not None and kept["owner"] is ref()
        del kept
        gc.collect()
        assert ref() is None

    @pytest.mark.parametrize("cls", [Model, ModelMetadata])
    def test_collected_classes_are_tracked(self, cls):
        assert gc.is_tracked(cls())
