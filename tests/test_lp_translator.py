import os
import pathlib
import socket

import pytest

import orvane._core as core
from orvane._core import Model
from orvane._core.errors import TranslationError
from orvane._core.translator import LpTranslator

TEXT = "Minimize\n obj: 2 x + 3 y\nSubject To\n c1: x + y <= 4\nEnd"
PREFIX = "error encountered during translation: "


class TestClass:
    def test_surface(self):
        assert LpTranslator.__module__ == "orvane._core.translator"
        assert core.translator.LpTranslator is LpTranslator
        assert "LpTranslator" in core.translator.__all__
        assert LpTranslator.__doc__.startswith("Utility class for converting between LP files and symbolic models.")
        assert LpTranslator.to_ek.__text_signature__ == "(file)"
        assert LpTranslator.to_ek.__doc__.splitlines()[0] == "Convert an LP file into a symbolic `Model`."

    def test_no_constructor(self):
        with pytest.raises(TypeError, match="^No constructor defined for LpTranslator$"):
            LpTranslator()

    def test_not_subclassable(self):
        with pytest.raises(TypeError):
            type("Sub", (LpTranslator,), {})

    def test_keyword_argument(self):
        assert LpTranslator.to_ek(file=TEXT).name == "unnamed"

    @pytest.mark.parametrize("given", [42, None, b"Minimize\n obj: x", 1.5])
    def test_neither_text_nor_path(self, given):
        with pytest.raises(TypeError, match="^file must be either a Path object or the LP String$"):
            LpTranslator.to_ek(given)

    def test_path_like_giving_bytes(self):
        class BytesPath:
            def __fspath__(self):
                return b"model.lp"

        with pytest.raises(TypeError, match="^file must be either a Path object or the LP String$"):
            LpTranslator.to_ek(BytesPath())


class TestFiles:
    def test_path_and_str_read_the_same_file(self, tmp_path):
        path = tmp_path / "m.lp"
        path.write_text(TEXT.replace("x", "file_x"))
        for given in (path, str(path)):
            m = LpTranslator.to_ek(given)
            assert [v.name for v in m.variables()] == ["file_x", "y"]

    def test_relative_path(self, tmp_path, monkeypatch):
        (tmp_path / "m.lp").write_text(TEXT)
        monkeypatch.chdir(tmp_path)
        assert str(LpTranslator.to_ek("m.lp").objective) == "2 * x + 3 * y"

    def test_str_naming_no_file_is_lp_text(self, tmp_path, monkeypatch):
        monkeypatch.chdir(tmp_path)
        with pytest.raises(TranslationError, match=f"^{PREFIX}unknown section detected$"):
            LpTranslator.to_ek("m.lp")

    def test_missing_file(self, tmp_path, monkeypatch):
        monkeypatch.chdir(tmp_path)
        with pytest.raises(TranslationError) as caught:
            LpTranslator.to_ek(pathlib.Path("missing.lp"))
        assert str(caught.value) == f"{PREFIX}couldn't open missing.lp: No such file or directory"

    @pytest.mark.parametrize("kind", ["directory", "device", "fifo", "socket", "link to a device"])
    def test_only_a_regular_file_is_read(self, tmp_path, kind):
        """Not read, and nothing waits: a device may never end, a FIFO may never be written to."""
        path = tmp_path / "entry"
        match kind:
            case "directory":
                path.mkdir()
            case "device":
                path = pathlib.Path("/dev/zero")
            case "fifo":
                os.mkfifo(path)
            case "socket":
                with socket.socket(socket.AF_UNIX) as s:
                    s.bind(str(path))
            case "link to a device":
                path.symlink_to("/dev/zero")
        for given in (path, str(path)):
            with pytest.raises(TranslationError) as caught:
                LpTranslator.to_ek(given)
            assert str(caught.value) == f"{PREFIX}couldn't read '{path}': not a regular file"

    def test_a_fifo_with_a_writer_is_not_read_either(self, tmp_path):
        fifo = tmp_path / "pipe"
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        writer = os.open(fifo, os.O_WRONLY)
        try:
            os.write(writer, TEXT.encode())
            with pytest.raises(TranslationError, match="not a regular file$"):
                LpTranslator.to_ek(fifo)
        finally:
            os.close(writer)
            os.close(reader)

    def test_not_utf8(self, tmp_path):
        path = tmp_path / "latin1.lp"
        path.write_bytes("Minimize\n obj: caf\u00e9\n".encode("latin-1"))
        with pytest.raises(TranslationError) as caught:
            LpTranslator.to_ek(path)
        assert str(caught.value) == f"{PREFIX}couldn't read {path}: the file is not valid UTF-8 text"

    def test_unreadable_file(self, tmp_path):
        if os.geteuid() == 0:
            pytest.skip("root reads every file")
        path = tmp_path / "locked.lp"
        path.write_text(TEXT)
        path.chmod(0)
        with pytest.raises(TranslationError, match="couldn't open .*: Permission denied$"):
            LpTranslator.to_ek(path)

    def test_refused_text_of_a_file(self, tmp_path):
        path = tmp_path / "bad.lp"
        path.write_text("Minimize\n obj: x +\n")
        with pytest.raises(TranslationError, match=f"^{PREFIX}Unexpected token: None$"):
            LpTranslator.to_ek(path)

    def test_crlf_file(self, tmp_path):
        path = tmp_path / "crlf.lp"
        path.write_bytes(TEXT.replace("\n", "\r\n").encode())
        m = LpTranslator.to_ek(path)
        assert str(m.constraints["c1"]) == "x + y <= 4"

    def test_text_with_a_nul_is_text(self):
        with pytest.raises(TranslationError, match="^" + PREFIX + "unknown section detected$"):
            LpTranslator.to_ek("x\0y")


def test_each_read_makes_a_new_model_and_environment():
    a, b = LpTranslator.to_ek(TEXT), LpTranslator.to_ek(TEXT)
    assert isinstance(a, Model) and a.equal_contents(b) and a != b
    assert a._metadata is not b._metadata
