# SPDX-License-Identifier: MIT
"""Objects used from two threads at once: the calls are serialised, each one
whole. The inputs are long enough that the calls run without the GIL."""
import io
import random
import threading
import time

import nibpak

BIG = random.Random(1).randbytes(1000) * 4000 + random.Random(2).randbytes(4_000_000)
SMALL = random.Random(3).randbytes(20000)


def _while_busy(long_call, short_call):
    """Runs long_call in a thread and short_call meanwhile; returns both results."""
    results = {}
    started = threading.Event()

    def work():
        started.set()
        results["long"] = long_call()

    thread = threading.Thread(target=work)
    thread.start()
    started.wait()
    time.sleep(0.02)  # well inside the long call
    results["short"] = short_call()
    thread.join()
    return results["long"], results["short"]


def test_a_compressor_shared_by_two_threads_takes_each_piece_whole():
    comp = nibpak.Compressor()
    long_out, short_out = _while_busy(lambda: comp.compress(BIG), lambda: comp.compress(SMALL))
    end = comp.finish()
    # One call ran after the other: the stream is one of the two orders.
    assert nibpak.decompress(long_out + short_out + end, max_length=-1) == BIG + SMALL or \
        nibpak.decompress(short_out + long_out + end, max_length=-1) == SMALL + BIG


def test_a_decompressor_shared_by_two_threads_decodes_each_stream_whole():
    # Streams joined are one stream, so each call, run whole, returns
    # exactly the data of its own stream.
    big, small = nibpak.compress(BIG), nibpak.compress(SMALL)
    dec = nibpak.Decompressor()
    long_out, short_out = _while_busy(lambda: dec.decompress(big), lambda: dec.decompress(small))
    assert long_out == BIG and short_out == SMALL
    assert dec.complete


def test_a_file_written_from_two_threads_holds_each_write_whole():
    raw = io.BytesIO()
    f = nibpak.NibpakFile(raw, "wb")
    _while_busy(lambda: f.write(BIG), lambda: f.write(SMALL))
    f.close()
    data = nibpak.decompress(raw.getvalue(), max_length=-1)
    assert data in (BIG + SMALL, SMALL + BIG)
