# SPDX-License-Identifier: MIT
"""NibpakFile and open() against the conventions of io and gzip.open()."""
import io

import pytest

import nibpak
from conftest import KINDS

TEXT = KINDS["text-like"]


@pytest.fixture
def packed(tmp_path):
    path = tmp_path / "text.nib"
    path.write_bytes(nibpak.compress(TEXT))
    return path


def test_writing_gives_the_one_shot_stream_and_reading_gives_the_data(tmp_path):
    path = tmp_path / "out.nib"
    with nibpak.open(path, "wb") as f:
        assert isinstance(f, io.BufferedIOBase) and isinstance(f, nibpak.NibpakFile)
        assert f.writable() and not f.readable() and not f.seekable()
        for i in range(0, len(TEXT), 777):
            assert f.write(memoryview(TEXT)[i:i + 777]) == len(TEXT[i:i + 777])
        f.flush()
    assert f.closed
    assert path.read_bytes() == nibpak.compress(TEXT)
    with nibpak.open(str(path)) as f:
        assert f.readable() and not f.writable() and f.mode == "rb"
        assert f.read() == TEXT
        assert f.read() == b""


def test_reading_in_every_way_gives_the_same_bytes(packed):
    with nibpak.NibpakFile(packed) as f:
        lines = list(f)
    assert b"".join(lines) == TEXT and all(l.endswith(b"\n") for l in lines[:-1])
    with nibpak.open(packed) as f:
        assert f.readlines() == lines
    with nibpak.open(packed) as f:
        got = bytearray()
        assert f.read(0) == b"" and f.readinto(bytearray()) == 0
        assert f.peek(1)[:1] == TEXT[:1]
        got += f.read(5)
        got += f.read1(100)
        got += f.readline()
        buf = bytearray(1000)
        got += buf[:f.readinto(buf)]
        while True:
            piece = f.read(4097)
            if not piece:
                break
            got += piece
    assert bytes(got) == TEXT


def test_text_mode_reads_and_writes_lines(tmp_path):
    path = tmp_path / "t.nib"
    with nibpak.open(path, "wt", encoding="utf-8") as f:
        f.write("première ligne\nzweite Zeile\n")
    with nibpak.open(path, "rt", encoding="utf-8") as f:
        assert f.readlines() == ["première ligne\n", "zweite Zeile\n"]
    with pytest.raises(ValueError):
        nibpak.open(path, "rb", encoding="utf-8")


def test_a_file_object_is_used_and_left_open():
    raw = io.BytesIO()
    with nibpak.NibpakFile(raw, "wb") as f:
        f.write(TEXT)
    assert not raw.closed
    raw.seek(0)
    with nibpak.open(raw) as f:
        assert f.read() == TEXT
    assert not raw.closed


def test_append_adds_a_stream_that_reads_back_joined(tmp_path):
    path = tmp_path / "log.nib"
    with nibpak.open(path, "ab") as f:
        f.write(b"first part\n" * 100)
    with nibpak.open(path, "a") as f:
        f.write(b"second part\n" * 100)
    with nibpak.open(path) as f:
        assert f.read() == b"first part\n" * 100 + b"second part\n" * 100


def test_exclusive_creation_refuses_an_existing_file(packed):
    with pytest.raises(FileExistsError):
        nibpak.open(packed, "xb")


@pytest.mark.parametrize("end, reason", [(-1, "truncated"), (-2, "truncated")])
def test_a_file_that_ends_inside_the_stream_raises(tmp_path, end, reason):
    stream = nibpak.compress(TEXT)
    # Cut inside a word, or after a literal token that announces pair words.
    cut = stream[:end] if end == -1 else bytes.fromhex("6103") + b"ab"
    path = tmp_path / "cut.nib"
    path.write_bytes(cut)
    with nibpak.open(path) as f:
        with pytest.raises(nibpak.NibpakError, match=reason):
            f.read()


def test_a_corrupt_file_raises(tmp_path):
    path = tmp_path / "bad.nib"
    path.write_bytes(nibpak.compress(TEXT[:3000]) + bytes.fromhex("ff1f"))
    with nibpak.open(path) as f:
        with pytest.raises(nibpak.NibpakError, match="backreference"):
            f.read()


def test_an_empty_file_reads_as_nothing(tmp_path):
    path = tmp_path / "empty.nib"
    path.write_bytes(b"")
    with nibpak.open(path) as f:
        assert f.read() == b""


def test_the_io_conventions_on_wrong_use(packed, tmp_path):
    f = nibpak.open(packed)
    with pytest.raises(io.UnsupportedOperation):
        f.write(b"x")
    with pytest.raises(io.UnsupportedOperation):
        f.seek(0)
    assert f.fileno() > 2
    f.close()
    f.close()  # a second close does nothing
    for call in (f.read, f.readline, f.seekable, f.fileno, lambda: f.write(b"")):
        with pytest.raises(ValueError):
            call()
    w = nibpak.open(tmp_path / "w.nib", "wb")
    with pytest.raises(io.UnsupportedOperation):
        w.read()
    w.close()
    with pytest.raises(ValueError):
        w.write(b"x")
    with pytest.raises(ValueError, match="invalid mode"):
        nibpak.open(packed, "r+b")
    with pytest.raises(TypeError):
        nibpak.NibpakFile(12)
