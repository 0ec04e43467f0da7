# SPDX-License-Identifier: MIT
"""Bad input raises the documented exception, and nothing leaks."""
import gc
import tracemalloc

import pytest

import nibpak
from conftest import KINDS

GOOD = nibpak.compress(KINDS["text-like"][:5000])
# 3000 bytes, then a back-reference of 2 bytes from 4096 back.
SHORT = nibpak.compress(KINDS["text-like"][:3000])
REACHING_TOO_FAR = SHORT + bytes.fromhex("ff1f")

# Streams that break a rule, each with a part of the reason it must give.
BAD_STREAMS = [
    ("back-reference first", bytes.fromhex("0280"), "backreference starts before decoded output (the word at byte 0"),
    ("reaching one byte too far", bytes.fromhex("6100 0110"), "the word at byte 2"),
    ("fault after good words", REACHING_TOO_FAR, "the word at byte %d" % len(SHORT)),
    ("pair word announced, none follows", bytes.fromhex("6101"), "pair words that its last literal token announces"),
    ("an odd length", bytes.fromhex("6100 62"), "ends inside a word (3 bytes"),
    ("cut inside a long stream", GOOD[:-1], "ends inside a word"),
]


@pytest.mark.parametrize("stream, reason", [b[1:] for b in BAD_STREAMS],
                         ids=[b[0] for b in BAD_STREAMS])
def test_a_bad_stream_raises_nibpak_error_with_the_reason(stream, reason):
    with pytest.raises(nibpak.NibpakError) as caught:
        nibpak.decompress(stream)
    assert reason in str(caught.value)
    assert isinstance(caught.value, ValueError)


@pytest.mark.parametrize("stream, at", [(bytes.fromhex("6100 0110"), 2),
                                        (REACHING_TOO_FAR, len(SHORT))], ids=["short", "long"])
def test_a_corrupt_stream_in_pieces_raises_on_this_call_and_every_later_one(stream, at):
    dec = nibpak.Decompressor()
    out = b""
    reason = r"backreference starts before decoded output \(the word at byte %d " % at
    with pytest.raises(nibpak.NibpakError, match=reason):
        for i in range(0, len(stream), 3):  # words split between pieces
            out += dec.decompress(stream[i:i + 3])
    with pytest.raises(nibpak.NibpakError, match=reason):
        dec.decompress(b"")
    assert not dec.complete


def test_a_truncated_stream_in_pieces_is_not_complete():
    for cut in (1, 2, len(GOOD) - 1):
        dec = nibpak.Decompressor()
        dec.decompress(GOOD[:-cut] if cut != 2 else bytes.fromhex("6101"))
        assert not dec.complete


def test_output_past_max_length_raises_and_says_how_to_raise_it():
    data = b"z" * 5000
    stream = nibpak.compress(data)
    assert nibpak.decompress(stream, max_length=5000) == data
    with pytest.raises(nibpak.NibpakError, match=r"max_length \(4999 bytes\).*max_length=-1"):
        nibpak.decompress(stream, max_length=4999)
    assert nibpak.DEFAULT_MAX_LENGTH == 64 << 20


def test_the_default_limit_holds_and_minus_one_lifts_it():
    # A literal, then 4,194,304 words of 16 bytes each: a byte past 64 MiB.
    stream = bytes.fromhex("7a00") + bytes.fromhex("00f0") * ((64 << 20) // 16)
    with pytest.raises(nibpak.NibpakError, match="max_length"):
        nibpak.decompress(stream)
    assert len(nibpak.decompress(stream, max_length=-1)) == 1 + (64 << 20)


WRONG_TYPES = ["text", 12, None, [1, 2], 3.5]


@pytest.mark.parametrize("value", WRONG_TYPES, ids=repr)
def test_wrong_types_raise_type_error(value):
    calls = [nibpak.compress, nibpak.decompress, nibpak.Compressor().compress,
             nibpak.Decompressor().decompress]
    for call in calls:
        with pytest.raises(TypeError):
            call(value)
    with pytest.raises(TypeError):
        nibpak.decompress(GOOD, max_length="10")
    with pytest.raises(TypeError):
        nibpak.Decompressor().decompress(GOOD, "10")


def test_a_compressor_takes_nothing_after_finish():
    comp = nibpak.Compressor()
    comp.compress(b"abc")
    comp.finish()
    with pytest.raises(ValueError, match="after finish"):
        comp.compress(b"more")
    with pytest.raises(ValueError, match="finish\\(\\) called twice"):
        comp.finish()


def _failing_calls():
    """Each kind of failure once, from a bytearray."""
    buf = bytearray(bytes.fromhex("6100 0110"))
    big = bytearray(GOOD[:-1])
    finished = nibpak.Compressor()
    finished.finish()
    yield lambda: nibpak.decompress(buf)
    yield lambda: nibpak.decompress(big)
    yield lambda: nibpak.decompress(GOOD, max_length=10)
    yield lambda: nibpak.Decompressor().decompress(buf)
    yield lambda: finished.compress(big)
    yield lambda: nibpak.compress("text")
    yield lambda: nibpak.compress(big, dict="text")
    yield lambda: nibpak.decompress(big, dict=buf)
    yield lambda: nibpak.train_dict([big, "text"])
    for buffer in (buf, big):  # every view released: the arrays can still change size
        buffer.append(0)
        buffer.pop()


def _round_of_successes():
    """Each call once, on a short input, with the input kept in the objects."""
    nibpak.decompress(nibpak.compress(bytearray(b"abcabcab" * 50)))
    comp = nibpak.Compressor()
    stream = comp.compress(b"x" * 300) + comp.finish()
    dec = nibpak.Decompressor()
    dec.decompress(stream[:3], 1)
    dec.decompress(stream[3:], 2)
    dec.decompress(b"")
    comp = nibpak.Compressor(dict=bytearray(b"abc" * 2000))
    stream = comp.compress(b"abcx" * 100) + comp.flush() + comp.finish()
    nibpak.Decompressor(dict=b"abc" * 2000).decompress(stream)
    nibpak.decompress(nibpak.compress(b"abcy", dict=b"abc"), dict=bytearray(b"abc"))
    nibpak.dict_id(bytearray(b"abc"))


def test_calls_leak_no_memory_and_release_their_buffers():
    def round_of_calls():
        _round_of_successes()
        for call in list(_failing_calls()):
            try:
                call()
            except (ValueError, TypeError):
                pass
            else:
                raise AssertionError("no exception")

    buf = bytearray(bytes.fromhex("0280"))
    refs = __import__("sys").getrefcount(buf)
    for _ in range(50):  # warm up caches and free lists
        round_of_calls()
    gc.collect()
    tracemalloc.start()
    try:
        before = tracemalloc.get_traced_memory()[0]
        for _ in range(3000):
            round_of_calls()
            try:
                nibpak.decompress(buf)
            except nibpak.NibpakError:
                pass
        gc.collect()
        grown = tracemalloc.get_traced_memory()[0] - before
    finally:
        tracemalloc.stop()
    assert grown < 64 * 1024, "%d bytes more after 3000 rounds" % grown
    assert __import__("sys").getrefcount(buf) == refs
