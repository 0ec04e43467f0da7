# SPDX-License-Identifier: MIT
"""NibpakFile and open(): a compressed file read and written as gzip's are.

Reading feeds the file's bytes to a Decompressor in chunks, asking it for no
more than the caller's buffer holds, through io.BufferedReader for read(),
readline(), peek() and iteration. At the end of the file the stream must be
complete, or the read raises NibpakError. Writing feeds a Compressor;
flush() makes a flush point, after which the file so far decodes to all the
data written so far, and close() writes the end of the stream. A nibpak stream has no end marker and
its back-references never reach before its own start, so streams written one
after another (mode "a") read back as one.
"""
from __future__ import annotations

import builtins
import io
import os
import threading
from typing import IO, Any, Optional, Union

from ._nibpak import Compressor, Decompressor, NibpakError

# Compressed bytes read from the file at a time.
READ_CHUNK = 64 * 1024

_READ, _WRITE = 1, 2

FileName = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


class _StreamReader(io.RawIOBase):
    """The decoded bytes of a compressed file, for io.BufferedReader."""

    def __init__(self, fp: IO[bytes], dict: Optional[Any]) -> None:
        self._fp = fp
        self._decomp = Decompressor(dict)

    def readable(self) -> bool:
        """True: the decoded bytes are read."""
        return True

    def readinto(self, b: Any) -> int:
        """Decoded bytes into b, at least one unless at the end of the file."""
        with memoryview(b) as view, view.cast("B") as out:
            if not out:
                return 0
            while True:
                if self._decomp.needs_input:
                    chunk = self._fp.read(READ_CHUNK)
                    if not chunk:
                        if not self._decomp.complete:
                            raise NibpakError("truncated nibpak stream: the file ends "
                                              "inside a word or with pair words announced")
                        return 0
                else:
                    chunk = b""
                data = self._decomp.decompress(chunk, len(out))
                if data:
                    out[:len(data)] = data
                    return len(data)


class NibpakFile(io.BufferedIOBase):
    """A file object over a nibpak stream, as gzip.GzipFile is over gzip's.

    NibpakFile(filename, mode="r") opens the file of that name (str, bytes or
    os.PathLike); NibpakFile(fileobj, mode) reads or writes an open binary
    file object instead, which close() leaves open. mode is "r" (read, the
    default), "w" (write, truncating), "x" (create, failing if it exists) or
    "a" (append a stream, which reads back joined to the one before), with or
    without "b". dict is a dictionary for the stream, as for compress() and
    decompress().

    Read: read(), read1(), readinto(), readline(), readlines(), peek() and
    iteration over lines. Write: write() and flush(). Not seekable. Reading a file that
    ends inside the stream raises NibpakError, as does a corrupt stream.
    Calls from several threads are serialised.
    """

    def __init__(self, filename: Union[FileName, IO[bytes]], mode: str = "r", *,
                 dict: Optional[Any] = None) -> None:
        self._fp: Optional[IO[bytes]] = None
        self._owns_fp = False
        self._lock = threading.RLock()
        self._mode = 0
        if mode in ("r", "rb"):
            file_mode, self._mode = "rb", _READ
        elif mode in ("w", "wb", "x", "xb", "a", "ab"):
            file_mode, self._mode = mode[0] + "b", _WRITE
        else:
            raise ValueError("invalid mode: %r" % (mode,))
        if isinstance(filename, (str, bytes, os.PathLike)):
            self._fp = builtins.open(filename, file_mode)
            self._owns_fp = True
            self.name = os.fsdecode(filename) if not isinstance(filename, str) else filename
        elif hasattr(filename, "read" if self._mode == _READ else "write"):
            self._fp = filename
            self.name = getattr(filename, "name", "")
        else:
            raise TypeError("filename must be a str, bytes or os.PathLike object, "
                            "or a file object")
        if self._mode == _READ:
            self._buffer: Optional[io.BufferedReader] = io.BufferedReader(
                _StreamReader(self._fp, dict), io.DEFAULT_BUFFER_SIZE)
            self._comp: Optional[Compressor] = None
        else:
            self._buffer = None
            self._comp = Compressor(dict)

    @property
    def mode(self) -> str:
        """The mode: "rb" when open for reading, "wb" when open for writing."""
        return "rb" if self._mode == _READ else "wb"

    @property
    def closed(self) -> bool:
        """True once close() has been called."""
        return self._fp is None

    def close(self) -> None:
        """Write the end of the stream (when writing) and close the file.

        A file object given to NibpakFile stays open; calling close() again
        does nothing."""
        with self._lock:
            if self._fp is None:
                return
            try:
                if self._comp is not None:
                    self._fp.write(self._comp.finish())
                elif self._buffer is not None:
                    self._buffer.close()
            finally:
                try:
                    if self._owns_fp:
                        self._fp.close()
                finally:
                    self._fp = None
                    self._comp = None
                    self._buffer = None

    def fileno(self) -> int:
        """The file descriptor of the underlying file."""
        self._check_open()
        assert self._fp is not None
        return self._fp.fileno()

    def seekable(self) -> bool:
        """False: a nibpak stream can only be read from its start."""
        self._check_open()
        return False

    def readable(self) -> bool:
        """True when the file is open for reading."""
        self._check_open()
        return self._mode == _READ

    def writable(self) -> bool:
        """True when the file is open for writing."""
        self._check_open()
        return self._mode == _WRITE

    def _check_open(self) -> None:
        if self._fp is None:
            raise ValueError("I/O operation on closed file")

    def _reader(self) -> io.BufferedReader:
        self._check_open()
        if self._buffer is None:
            raise io.UnsupportedOperation("File not open for reading")
        return self._buffer

    def read(self, size: Optional[int] = -1) -> bytes:
        """Read up to size decoded bytes (all up to the end with -1 or None)."""
        return self._reader().read(size)

    def read1(self, size: int = -1) -> bytes:
        """Read up to size decoded bytes with at most one read of the file."""
        return self._reader().read1(size)

    def readinto(self, b: Any) -> int:
        """Read decoded bytes into the writable buffer b; return their count."""
        return self._reader().readinto(b)

    def readinto1(self, b: Any) -> int:
        """Read decoded bytes into b with at most one read of the file."""
        return self._reader().readinto1(b)

    def peek(self, size: int = 0) -> bytes:
        """Return decoded bytes ahead without taking them (at least one unless at the end)."""
        return self._reader().peek(size)

    def readline(self, size: Optional[int] = -1) -> bytes:
        """Read one line, up to and with its b"\\n", or up to size bytes."""
        return self._reader().readline(size)

    def write(self, data: Any) -> int:
        """Compress the bytes of data (any object with the buffer protocol) into
        the file; return their count."""
        with self._lock:
            self._check_open()
            if self._comp is None:
                raise io.UnsupportedOperation("File not open for writing")
            with memoryview(data) as view:
                length = view.nbytes
                packed = self._comp.compress(view)
            if packed:
                assert self._fp is not None
                self._fp.write(packed)
            return length

    def flush(self) -> None:
        """When writing, make a flush point: write the stream's bytes that the
        data so far still owes, so that the file decodes to all of it, and
        flush the underlying file. Costs a little in size each time."""
        with self._lock:
            self._check_open()
            if self._comp is not None:
                assert self._fp is not None
                packed = self._comp.flush()
                if packed:
                    self._fp.write(packed)
                self._fp.flush()


def open(filename: Union[FileName, IO[bytes]], mode: str = "rb", *,
         dict: Optional[Any] = None, encoding: Optional[str] = None,
         errors: Optional[str] = None,
         newline: Optional[str] = None) -> Union[NibpakFile, io.TextIOWrapper]:
    """Open a nibpak-compressed file, as gzip.open() opens a gzip file.

    filename is a path (str, bytes, os.PathLike) or a binary file object.
    mode is "r", "w", "x" or "a" with "b" (the default "rb") for a NibpakFile,
    or with "t" for an io.TextIOWrapper over one, which takes encoding, errors
    and newline. dict is a dictionary for the stream."""
    if "t" in mode:
        if "b" in mode:
            raise ValueError("invalid mode: %r" % (mode,))
        binary = NibpakFile(filename, mode.replace("t", ""), dict=dict)
        return io.TextIOWrapper(binary, encoding, errors, newline)
    if encoding is not None:
        raise ValueError("argument 'encoding' not supported in binary mode")
    if errors is not None:
        raise ValueError("argument 'errors' not supported in binary mode")
    if newline is not None:
        raise ValueError("argument 'newline' not supported in binary mode")
    return NibpakFile(filename, mode, dict=dict)
