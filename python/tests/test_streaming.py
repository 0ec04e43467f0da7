# SPDX-License-Identifier: MIT
"""The streaming objects: the same bytes whatever the pieces, and max_length
that stops and resumes exactly."""
import random

from hypothesis import given, settings
from hypothesis import strategies as st

import nibpak
from conftest import KINDS

# Inputs with matches of every kind: random bytes over a few letters, runs
# and copies from up to 5000 bytes back (some beyond the window).
def _with_repeats(draw_bytes, rng_seed, n):
    rng = random.Random(rng_seed)
    out = bytearray(draw_bytes)
    while len(out) < n:
        choice = rng.random()
        if choice < 0.4 and out:
            start = max(0, len(out) - rng.randint(1, 5000))
            out += out[start:start + rng.randint(2, 40)]
        elif choice < 0.6:
            out += bytes([rng.randrange(256)]) * rng.randint(1, 300)
        else:
            out += bytes(rng.choice(b"abcd\x00\xff") for _ in range(rng.randint(1, 30)))
    return bytes(out[:n])


inputs = st.builds(_with_repeats, st.binary(max_size=64), st.integers(0, 2**32),
                   st.integers(0, 20000))
pieces = st.lists(st.integers(1, 5000), min_size=1, max_size=40)


def _split(data, sizes):
    """data cut into pieces of the given sizes, used in turn, to its end."""
    out, pos, i = [], 0, 0
    while pos < len(data):
        out.append(data[pos:pos + sizes[i % len(sizes)]])
        pos += sizes[i % len(sizes)]
        i += 1
    return out


@settings(max_examples=60, deadline=None)
@given(inputs, pieces)
def test_compressor_writes_the_one_shot_stream_whatever_the_pieces(data, sizes):
    comp = nibpak.Compressor()
    out = b"".join(comp.compress(p) for p in _split(data, sizes)) + comp.finish()
    assert out == nibpak.compress(data)


@settings(max_examples=60, deadline=None)
@given(inputs, pieces, st.lists(st.one_of(st.just(-1), st.integers(1, 9000)), min_size=1,
                                max_size=10))
def test_decompressor_restores_whatever_the_pieces_and_limits(data, sizes, limits):
    stream = nibpak.compress(data)
    dec = nibpak.Decompressor()
    out = []
    calls = 0
    for p in _split(stream, sizes) + [b""]:
        while True:
            limit = limits[calls % len(limits)]
            calls += 1
            got = dec.decompress(p, limit)
            p = b""
            if limit >= 0:
                assert len(got) <= limit
            out.append(got)
            if dec.needs_input:
                break
            assert calls <= len(data) + 1000, "no end in sight"
        assert not dec.complete or b"".join(out) == data[:len(b"".join(out))]
    assert b"".join(out) == data
    assert dec.complete


def test_max_length_stops_and_the_next_calls_resume_exactly():
    data = KINDS["text-like"]
    stream = nibpak.compress(data)
    dec = nibpak.Decompressor()
    first = dec.decompress(stream, 1000)
    assert first == data[:1000]
    assert not dec.needs_input and not dec.complete
    second = dec.decompress(b"", 7)
    assert second == data[1000:1007]
    rest = dec.decompress(b"")
    assert first + second + rest == data
    assert dec.needs_input and dec.complete
    assert dec.decompress(b"") == b""


def test_not_complete_while_decoded_bytes_wait_for_the_next_call():
    data = KINDS["text-like"][:3000]
    dec = nibpak.Decompressor()
    # The whole stream taken, its last 2000 bytes decoded but not returned.
    assert dec.decompress(nibpak.compress(data), 1000) == data[:1000]
    assert not dec.complete and not dec.needs_input
    assert dec.decompress(b"") == data[1000:]
    assert dec.complete


def test_a_long_piece_drained_by_small_limits_gives_each_byte_once():
    data = KINDS["text-like"] + KINDS["random"]
    dec = nibpak.Decompressor()
    out = [dec.decompress(nibpak.compress(data), 999)]
    while not dec.needs_input:
        out.append(dec.decompress(b"", 999))
        assert len(out) < 200
    assert b"".join(out) == data and dec.complete
    assert max(map(len, out)) == 999


def test_a_limit_met_by_the_last_byte_needs_input_again():
    data = KINDS["text-like"][:3000]
    dec = nibpak.Decompressor()
    assert dec.decompress(nibpak.compress(data), 3000) == data
    assert dec.needs_input and dec.complete


def test_max_length_zero_keeps_the_input_for_later():
    data = KINDS["runs and noise"]
    stream = nibpak.compress(data)
    dec = nibpak.Decompressor()
    assert dec.decompress(stream, 0) == b""
    assert not dec.needs_input
    assert dec.decompress(b"") == data


def test_input_given_while_output_waits_follows_the_waiting_bytes():
    data = KINDS["text-like"]
    stream = nibpak.compress(data)
    half = len(stream) // 2 + 1  # odd: a word split between the pieces
    dec = nibpak.Decompressor()
    out = dec.decompress(stream[:half], 10)
    out += dec.decompress(stream[half:], 10)
    out += dec.decompress(b"")
    assert out == data


def test_complete_is_the_verdict_at_the_end_of_the_input():
    stream = nibpak.compress(b"abcdefg" * 10)
    dec = nibpak.Decompressor()
    assert dec.complete  # nothing yet: the empty stream
    dec.decompress(stream[:1])
    assert not dec.complete  # inside a word
    dec.decompress(stream[1:2])
    assert not dec.complete  # a literal token announcing pair words
    dec.decompress(stream[2:])
    assert dec.complete


def test_a_file_of_several_streams_decodes_to_their_inputs_joined():
    a, b = KINDS["text-like"][:7001], KINDS["random"][:3000]
    assert nibpak.decompress(nibpak.compress(a) + nibpak.compress(b)) == a + b
