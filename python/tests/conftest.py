# SPDX-License-Identifier: MIT
"""Inputs shared by the tests: the kinds of data that the C tests use, made
from fixed seeds, and the C programs to compare with."""
import os
import random
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
CORPUS = HERE.parents[1].parent / "shared" / "corpus"
# The programs of a default build of the repository (tests/run_all.sh builds
# them in build/default); NIBPAK_PROGRAMS names another folder.
PROGRAMS = Path(os.environ.get("NIBPAK_PROGRAMS", HERE.parents[1] / "build" / "default"))


def periodic(period, n, seed):
    rng = random.Random(seed)
    unit = bytes(rng.randrange(256) for _ in range(period))
    return (unit * (n // period + 1))[:n]


def text_like(n, seed):
    rng = random.Random(seed)
    words = [bytes(rng.choice(b"etaoinshrdlucmfwyp") for _ in range(rng.randint(1, 9)))
             for _ in range(300)]
    out = bytearray()
    while len(out) < n:
        out += rng.choice(words) + rng.choice([b" ", b" ", b" ", b", ", b".\n"])
    return bytes(out[:n])


def runs_and_noise(n, seed):
    rng = random.Random(seed)
    out = bytearray()
    while len(out) < n:
        out += bytes([rng.choice([0, 0x20, 0xFF])]) * rng.randint(3, 200)
        out += rng.randbytes(rng.randint(1, 50))
    return bytes(out[:n])


def just_out_of_reach(n, seed):
    rng = random.Random(seed)
    out = bytearray(rng.randbytes(4097))
    for i in range(4097, n):
        out.append(rng.randrange(256) if rng.random() < 0.01 else out[i - 4097])
    return bytes(out)


def only_far_matches():
    block = random.Random(41).randbytes(4096)
    return block + block + block[:1000]


KINDS = {
    "empty": b"",
    "1 byte": b"q",
    "2 bytes": b"qq",
    "3 bytes": b"qrq",
    "long run": b"\xaa" * 70000,
    "alternating pairs": periodic(2, 20000, 3),
    "text-like": text_like(50000, 5),
    "random": random.Random(6).randbytes(30000),
    "exactly 4096": periodic(100, 4096, 8),
    "exactly 65535": text_like(65535, 10),
    "2 letters": bytes(random.Random(12).choice(b"ab") for _ in range(20000)),
    "4 letters": bytes(random.Random(13).choice(b"acgt") for _ in range(20000)),
    "runs and noise": runs_and_noise(30000, 14),
    "just out of reach": just_out_of_reach(20000, 15),
    "only matches at distance 4096": only_far_matches(),
    "5000 equal then one different": b"e" * 5000 + b"f",
}
for _p in (1, 2, 3, 15, 16, 17, 4095, 4096, 4097):
    KINDS["period %d" % _p] = periodic(_p, 3 * _p + 9000, _p)


def corpus_files():
    if not CORPUS.is_dir():
        return []
    return sorted(p for p in CORPUS.iterdir() if p.is_file() and p.name != "README.md")


@pytest.fixture(params=sorted(KINDS), ids=sorted(KINDS))
def kind(request):
    """One input of each kind."""
    return KINDS[request.param]


def program(name):
    """The path of one of the C programs; skips the test when it is not built."""
    path = PROGRAMS / name
    if not path.is_file():
        pytest.skip("no %s in %s (build the default build, or set NIBPAK_PROGRAMS)" % (name, PROGRAMS))
    return path
