# SPDX-License-Identifier: MIT
"""Dictionaries and flush points: dict= everywhere, train_dict(), dict_id()."""
import io
import random
import subprocess
import zlib

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import nibpak
from conftest import KINDS, PROGRAMS, program


def _messages(n, seed):
    """Small messages of one kind that share most of their words, as a
    device's reports do."""
    rng = random.Random(seed)
    states = ["idle", "charging", "running", "fault", "sleeping"]
    return [("{\"device\": \"sensor-%03d\", \"state\": \"%s\", \"temperature\": %d.%d, "
             "\"battery\": %d, \"firmware\": \"2.%d.%d\"}\n" % (
                 rng.randrange(40), rng.choice(states), rng.randrange(15, 40), rng.randrange(10),
                 rng.randrange(101), rng.randrange(4), rng.randrange(20))).encode()
            for _ in range(n)]


MESSAGES = _messages(400, 1)
DICT = KINDS["text-like"][:6000]  # longer than the 4096 bytes in use


@pytest.mark.parametrize("name", ["text-like", "random", "runs and noise", "1 byte", "empty"])
def test_round_trip_with_a_dictionary_in_every_call(name):
    data = KINDS[name]
    stream = nibpak.compress(data, dict=DICT)
    assert nibpak.decompress(stream, dict=DICT) == data
    assert nibpak.decompress(stream, DICT) == data
    comp = nibpak.Compressor(dict=DICT)
    assert b"".join(comp.compress(data[i:i + 999]) for i in range(0, len(data), 999)) + \
        comp.finish() == stream
    dec = nibpak.Decompressor(dict=DICT)
    assert b"".join(dec.decompress(stream[i:i + 77], 500) for i in range(0, len(stream), 77)) + \
        dec.decompress(b"") == data
    assert dec.complete
    raw = io.BytesIO()
    with nibpak.open(raw, "wb", dict=DICT) as f:
        f.write(data)
    assert raw.getvalue() == stream
    raw.seek(0)
    with nibpak.open(raw, dict=DICT) as f:
        assert f.read() == data


def test_only_the_last_4096_bytes_count_and_an_empty_one_is_none():
    tail = DICT[-4096:]
    data = KINDS["text-like"][20000:30000]
    assert nibpak.compress(data, dict=DICT) == nibpak.compress(data, dict=bytearray(tail))
    assert nibpak.compress(data, dict=b"") == nibpak.compress(data, dict=None) == \
        nibpak.compress(data)
    assert nibpak.dict_id(DICT) == nibpak.dict_id(memoryview(tail)) == zlib.crc32(tail)
    assert nibpak.dict_id(b"123456789") == 0xCBF43926 and nibpak.dict_id(b"") == 0


def test_a_stream_that_needs_its_dictionary_fails_or_differs_without_it():
    message = MESSAGES[0]
    stream = nibpak.compress(message, dict=b"".join(MESSAGES[1:40]))
    assert len(stream) < len(nibpak.compress(message)) / 2
    # It begins with a back-reference into the dictionary.
    with pytest.raises(nibpak.NibpakError, match="before decoded output"):
        nibpak.decompress(stream)
    dec = nibpak.Decompressor()
    with pytest.raises(nibpak.NibpakError, match="before decoded output"):
        dec.decompress(stream)


def test_the_dictionary_streams_are_the_c_librarys(tmp_path):
    # nibpak_messages_stream writes nibpak_compress_buf_dict's stream for one
    # message, and one primed context's stream flushed after each message for
    # several.
    helper = PROGRAMS / "tests" / "nibpak_messages_stream"
    if not helper.is_file():
        pytest.skip("no %s" % helper)
    (tmp_path / "dict").write_bytes(DICT)
    messages = [MESSAGES[3], KINDS["text-like"][:9000], KINDS["random"][:500]]
    for i, message in enumerate(messages):
        (tmp_path / ("m%d" % i)).write_bytes(message)
        out = tmp_path / ("s%d" % i)
        subprocess.run([str(helper), str(tmp_path / "dict"), str(out), str(tmp_path / ("m%d" % i))],
                       check=True, capture_output=True)
        assert out.read_bytes() == nibpak.compress(message, dict=DICT)
        assert nibpak.decompress(out.read_bytes(), dict=DICT) == message
    out = tmp_path / "flushed"
    subprocess.run([str(helper), str(tmp_path / "dict"), str(out)] +
                   [str(tmp_path / ("m%d" % i)) for i in range(len(messages))],
                   check=True, capture_output=True)
    comp = nibpak.Compressor(dict=DICT)
    ours = b"".join(comp.compress(m) + comp.flush() for m in messages) + comp.finish()
    assert out.read_bytes() == ours
    assert nibpak.decompress(ours, dict=DICT) == b"".join(messages)


pieces = st.binary(max_size=3000).map(lambda b: b + KINDS["text-like"][:len(b)])


@settings(max_examples=40, deadline=None)
@given(st.lists(pieces, min_size=1, max_size=5), st.sampled_from([None, DICT[:100], DICT]))
def test_each_flush_point_starts_the_stream_of_the_rest_with_all_before_as_its_dictionary(
        parts, primed):
    comp = nibpak.Compressor(dict=primed)
    history = primed or b""
    out = b""
    for part in parts:
        piece = comp.compress(part) + comp.flush()
        assert piece == nibpak.compress(part, dict=history)
        out += piece
        history += part
        # What is written so far decodes to all the input so far.
        assert nibpak.decompress(out, dict=primed) == history[len(primed or b""):]
    assert comp.finish() == b""
    with pytest.raises(ValueError, match="after finish"):
        comp.flush()


def test_a_file_flushed_on_the_way_holds_all_the_data_written_so_far():
    raw = io.BytesIO()
    f = nibpak.NibpakFile(raw, "wb")
    f.write(b"first line of the log\n")
    f.flush()
    assert nibpak.decompress(raw.getvalue()) == b"first line of the log\n"
    f.write(b"second line\n")
    f.close()
    assert nibpak.decompress(raw.getvalue()) == b"first line of the log\nsecond line\n"


def test_a_trained_dictionary_is_the_nibdict_program_s_and_makes_messages_smaller(tmp_path):
    d = nibpak.train_dict(MESSAGES)
    assert isinstance(d, bytes) and 0 < len(d) <= 4096
    assert nibpak.train_dict(iter([bytearray(m) for m in MESSAGES])) == d
    assert len(nibpak.train_dict(MESSAGES, size=500)) <= 500
    others = _messages(100, 2)
    assert sum(len(nibpak.compress(m, dict=d)) for m in others) < \
        sum(len(nibpak.compress(m)) for m in others) / 2
    for m in others[:10]:
        assert nibpak.decompress(nibpak.compress(m, dict=d), dict=d) == m
    folder = tmp_path / "samples"
    folder.mkdir()
    for i, m in enumerate(MESSAGES):
        (folder / ("%05d" % i)).write_bytes(m)
    subprocess.run([str(program("nibdict")), str(folder), str(tmp_path / "dict")],
                   check=True, capture_output=True)
    assert (tmp_path / "dict").read_bytes() == d


@pytest.mark.parametrize("call, error", [
    (lambda: nibpak.train_dict(MESSAGES, size=0), ValueError),
    (lambda: nibpak.train_dict(MESSAGES, size=4097), ValueError),
    (lambda: nibpak.train_dict([]), ValueError),
    (lambda: nibpak.train_dict([b"", b""]), ValueError),
    (lambda: nibpak.train_dict(12), TypeError),
    (lambda: nibpak.train_dict(["text"]), TypeError),
    (lambda: nibpak.compress(b"x", dict="text"), TypeError),
    (lambda: nibpak.decompress(b"x\x00", dict=5), TypeError),
    (lambda: nibpak.Compressor(dict=[1]), TypeError),
    (lambda: nibpak.Decompressor(dict="text"), TypeError),
    (lambda: nibpak.open(io.BytesIO(), "wb", dict=3.5), TypeError),
    (lambda: nibpak.dict_id(None), TypeError),
    (lambda: nibpak.dict_id("text"), TypeError),
], ids=["size 0", "size 4097", "no samples", "empty samples", "not iterable", "str sample",
        "compress", "decompress", "Compressor", "Decompressor", "open", "dict_id None",
        "dict_id str"])
def test_wrong_dictionary_arguments_raise(call, error):
    with pytest.raises(error):
        call()
