# SPDX-License-Identifier: MIT
"""Objects used from two threads at once: the second call waits for the
first, which runs without the GIL, and each call is whole."""
import io
import random
import threading
import time

import nibpak

# Long enough to take tens of milliseconds; SMALL takes far less.
BIG = (random.Random(1).randbytes(1000) * 4000 + random.Random(2).randbytes(4_000_000)) * 4
SMALL = random.Random(3).randbytes(20000)


def _while_busy(long_call, short_call):
    """Runs long_call in a thread and short_call while it runs; returns both
    results and whether the short call returned after the long one."""
    results = {}
    started = threading.Event()

    def work():
        started.set()
        results["long"] = long_call()
        results["long done"] = time.perf_counter()

    thread = threading.Thread(target=work)
    thread.start()
    started.wait()
    time.sleep(0.003)  # inside the long call
    results["short"] = short_call()
    short_done = time.perf_counter()
    thread.join()
    return results["long"], results["short"], short_done > results["long done"]


def test_a_compressor_shared_by_two_threads_takes_each_piece_whole():
    comp = nibpak.Compressor()
    long_out, short_out, waited = _while_busy(lambda: comp.compress(BIG),
                                              lambda: comp.compress(SMALL))
    assert waited
    end = comp.finish()
    assert nibpak.decompress(long_out + short_out + end, max_length=-1) == BIG + SMALL


def test_a_decompressor_shared_by_two_threads_decodes_each_stream_whole():
    # Streams joined are one stream, so each call, run whole, returns
    # exactly the data of its own stream.
    big, small = nibpak.compress(BIG), nibpak.compress(SMALL)
    dec = nibpak.Decompressor()
    long_out, short_out, waited = _while_busy(lambda: dec.decompress(big),
                                              lambda: dec.decompress(small))
    assert waited
    assert long_out == BIG and short_out == SMALL
    assert dec.complete


class _SlowFile(io.BytesIO):
    """A file whose writes take time in proportion to their length, with the
    GIL released, as a disk's do."""

    def write(self, data):
        time.sleep(len(data) / 1e9)
        return super().write(data)


def test_a_file_written_from_two_threads_holds_each_write_whole():
    raw = _SlowFile()
    f = nibpak.NibpakFile(raw, "wb")
    _, _, waited = _while_busy(lambda: f.write(BIG), lambda: f.write(SMALL))
    assert waited
    f.close()
    assert nibpak.decompress(raw.getvalue(), max_length=-1) == BIG + SMALL
