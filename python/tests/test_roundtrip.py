# SPDX-License-Identifier: MIT
"""Round trips, and the streams against the C programs' files byte for byte."""
import array
import subprocess

import pytest

import nibpak
from conftest import HERE, KINDS, corpus_files, program


def test_round_trip_of_every_kind(kind):
    stream = nibpak.compress(kind)
    assert isinstance(stream, bytes)
    assert nibpak.decompress(stream) == kind


@pytest.mark.parametrize("make", [bytes, bytearray, memoryview, lambda b: array.array("B", b),
                                  lambda b: memoryview(b"--" + b + b"--")[2:-2]],
                         ids=["bytes", "bytearray", "memoryview", "array", "memoryview slice"])
def test_any_buffer_is_input_and_results_are_bytes(make):
    data = KINDS["text-like"]
    stream = nibpak.compress(data)
    assert nibpak.compress(make(data)) == stream
    assert type(nibpak.decompress(make(stream))) is bytes
    assert nibpak.decompress(make(stream)) == data
    comp = nibpak.Compressor()
    assert comp.compress(make(data)) + comp.finish() == stream
    assert nibpak.Decompressor().decompress(make(stream)) == data


def test_an_array_of_wider_items_is_taken_as_its_bytes():
    words = array.array("H", range(0, 60000, 7))
    assert nibpak.decompress(nibpak.compress(words)) == words.tobytes()


def test_the_version_is_the_library_s():
    header = (HERE.parents[1] / "include" / "nibpak.h").read_text()
    assert '#define NIBPAK_VERSION_STRING "%s"' % nibpak.__version__ in header


def test_the_format_s_own_examples():
    # abcabcabcabc is a literal with one pair word and a back-reference of 9
    # from 3 back; a back-reference of 16 from 1 back after one literal.
    assert nibpak.compress(b"abc" * 4) == bytes.fromhex("61016263 0280")
    assert nibpak.decompress(bytes.fromhex("7a00 00f0")) == b"z" * 17
    assert nibpak.decompress(bytes.fromhex("0001 ffff")) == b"\x00\xff\xff"


def _run(prog, src, dst):
    result = subprocess.run([str(prog), str(src), str(dst)], capture_output=True, text=True)
    assert result.returncode == 0, result.stdout


def test_compress_writes_the_file_of_the_nibpak_program(kind, tmp_path):
    if not kind:
        pytest.skip("the program writes no stream for an empty file")
    (tmp_path / "in").write_bytes(kind)
    _run(program("nibpak"), tmp_path / "in", tmp_path / "in.nib")
    assert nibpak.compress(kind) == (tmp_path / "in.nib").read_bytes()


@pytest.mark.parametrize("path", corpus_files(), ids=lambda p: p.name)
def test_compress_writes_the_program_s_file_of_each_corpus_file(path, tmp_path):
    _run(program("nibpak"), path, tmp_path / "out.nib")
    data = path.read_bytes()
    stream = nibpak.compress(data)
    assert stream == (tmp_path / "out.nib").read_bytes()
    assert nibpak.decompress(stream, max_length=-1) == data


def test_decompress_restores_the_files_of_nibbrute(kind, tmp_path):
    if not kind:
        pytest.skip("the program writes no stream for an empty file")
    data = kind[:12000]  # the exhaustive encoder tries every distance: keep it short
    (tmp_path / "in").write_bytes(data)
    _run(program("nibbrute"), tmp_path / "in", tmp_path / "in.nib")
    stream = (tmp_path / "in.nib").read_bytes()
    assert nibpak.decompress(stream) == data
    assert nibpak.Decompressor().decompress(stream) == data
