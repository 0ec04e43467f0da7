# SPDX-License-Identifier: MIT
"""The nibpak compression library from Python, read as zlib, bz2 and lzma are.

A nibpak stream is a bare sequence of 16-bit words with no header, length,
checksum or end marker; its bytes are those that the nibpak program writes.

- compress(data) and decompress(data, max_length=...): whole buffers.
- Compressor and Decompressor: streams in pieces, with flush points.
- open() and NibpakFile: a file object over a compressed file.
- train_dict(samples) and dict_id(d): dictionaries for small messages, which
  every call above takes as dict=.
- NibpakError: a corrupt or truncated stream (a ValueError).

Every call takes any object with the buffer protocol (bytes, bytearray,
memoryview, array) and returns bytes.
"""
from ._file import NibpakFile, open
from ._nibpak import (
    __version__,
    DEFAULT_MAX_LENGTH,
    Compressor,
    Decompressor,
    NibpakError,
    compress,
    decompress,
    dict_id,
    train_dict,
)

__all__ = [
    "DEFAULT_MAX_LENGTH",
    "Compressor",
    "Decompressor",
    "NibpakError",
    "NibpakFile",
    "compress",
    "decompress",
    "dict_id",
    "open",
    "train_dict",
]
