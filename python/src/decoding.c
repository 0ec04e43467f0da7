/* SPDX-License-Identifier: MIT */
/*
 * decoding.c - decoding from Python: nibpak.decompress(), the loop of the
 * streaming decoder that it shares with Decompressor, and the reasons that
 * NibpakError gives.
 *
 * decompress() decodes with one call of nibpak_dec_buf() into a bytes object
 * as large as the output can be: 8 bytes per stream byte, or the caller's
 * limit when that is smaller. The pages of that block that the output does
 * not reach are never touched, and the block is cut to the output's size at
 * the end. When nibpak_dec_buf() fails, which says only that it failed, the
 * stream is decoded once more with the streaming decoder into a small
 * scratch block to find the reason, in stream order: the limit passed, a
 * back-reference before the output (with the position of its word), or a
 * truncated end. Streams too long for the 32-bit counts of nibpak_dec_buf()
 * go through the streaming decoder in pieces.
 */
#include "binding.h"

void raise_corrupt(uint64_t offset) {
    PyErr_Format(nibpak_error,
                 "backreference starts before decoded output (the word at byte %llu of the stream)",
                 (unsigned long long)offset);
}

void raise_truncated(uint64_t length) {
    if (length % 2 != 0)
        PyErr_Format(nibpak_error,
                     "truncated nibpak stream: it ends inside a word (%llu bytes, an odd count)",
                     (unsigned long long)length);
    else
        PyErr_SetString(nibpak_error, "truncated nibpak stream: the pair words that its last "
                                      "literal token announces are missing");
}

static void raise_limit(size_t limit) {
    PyErr_Format(nibpak_error,
                 "the decoded data passes max_length (%zu bytes): pass a larger max_length, "
                 "or max_length=-1 for no limit",
                 limit);
}

PyObject *decode_stream(nibpak_dstream *ds, const uint8_t *in, size_t in_len, Py_ssize_t limit,
                        uint64_t offset, size_t *taken, int *stopped) {
    // All that this input can give: 8 bytes per byte, one more word for a
    // byte carried from the last piece, and the bytes that still wait.
    const size_t slack = EXPANSION + NIBPAK_DSTREAM_WINDOW;
    size_t cap = in_len <= (SIZE_MAX - slack) / EXPANSION ? in_len * EXPANSION + slack : SIZE_MAX;
    if (limit >= 0 && (size_t)limit < cap)
        cap = (size_t)limit;
    out_buf ob;
    if (out_open(&ob, cap) < 0)
        return NULL;
    size_t done = 0;
    *stopped = 0;
    for (;;) {
        const uint32_t room = piece(ob.cap - ob.pos);
        uint32_t left = piece(in_len - done);
        const uint32_t offered = left;
        uint32_t written = 0;
        int r;
        if (left >= NOGIL_BYTES && room >= NOGIL_BYTES) {
            Py_BEGIN_ALLOW_THREADS r =
                nibpak_decompress(ds, ob.data + ob.pos, room, &written, in + done, &left);
            Py_END_ALLOW_THREADS
        } else {
            r = nibpak_decompress(ds, ob.data + ob.pos, room, &written, in + done, &left);
        }
        ob.pos += written;
        done += offered - left;
        if (r != 0) {
            *taken = done;
            out_drop(&ob);
            if (r == -1) // words start at even positions; a carried byte may be counted
                raise_corrupt((offset + done) & ~(uint64_t)1);
            else
                PyErr_SetString(PyExc_SystemError, "nibpak_decompress: invalid arguments");
            return NULL;
        }
        if (written < room) { // every byte of the piece taken and delivered
            if (done == in_len)
                break;
            continue;
        }
        if (ob.pos < ob.cap) // the room was cut to a piece
            continue;
        if (limit >= 0 && ob.pos >= (size_t)limit) {
            *stopped = 1;
            break;
        }
        if (out_room(&ob, NIBPAK_DSTREAM_WINDOW) < 0) {
            *taken = done;
            return NULL;
        }
    }
    *taken = done;
    return out_close(&ob);
}

/*
 * Sets the exception that tells why nibpak_dec_buf() refused the `in_len`
 * bytes at `in` with room for `cap` bytes: the first fault in stream order.
 */
static void explain_failure(const uint8_t *in, size_t in_len, size_t cap) {
    nibpak_dstream ds;
    uint8_t scratch[4096];
    nibpak_dstream_init(&ds);
    size_t done = 0;
    uint64_t total = 0;
    int r = 0;
    int over = 0;
    Py_BEGIN_ALLOW_THREADS for (;;) {
        uint32_t left = piece(in_len - done);
        const uint32_t offered = left;
        uint32_t written = 0;
        r = nibpak_decompress(&ds, scratch, sizeof scratch, &written, in + done, &left);
        total += written;
        done += offered - left;
        if (total > cap) {
            over = 1;
            break;
        }
        if (r != 0 || (written < sizeof scratch && done == in_len))
            break;
    }
    Py_END_ALLOW_THREADS if (over) raise_limit(cap);
    else if (r == -1) raise_corrupt(done);
    else if (r == 0 && nibpak_decompress_end(&ds) == 1) raise_truncated(in_len);
    else PyErr_SetString(PyExc_SystemError, "nibpak_dec_buf failed on a stream it should take");
}

static PyObject *decompress_all(const uint8_t *in, size_t in_len, Py_ssize_t max_length) {
    const size_t most = in_len <= SIZE_MAX / EXPANSION ? in_len * EXPANSION : SIZE_MAX;
    const int limited = max_length >= 0 && (size_t)max_length < most;
    const size_t cap = limited ? (size_t)max_length : most;
    if (in_len <= UINT32_MAX && cap <= INT32_MAX) {
        out_buf ob;
        if (out_open(&ob, cap) < 0)
            return NULL;
        int32_t n;
        if (in_len >= NOGIL_BYTES) {
            Py_BEGIN_ALLOW_THREADS n = nibpak_dec_buf(ob.data, (uint32_t)cap, in, (uint32_t)in_len);
            Py_END_ALLOW_THREADS
        } else {
            n = nibpak_dec_buf(ob.data, (uint32_t)cap, in, (uint32_t)in_len);
        }
        if (n >= 0) {
            ob.pos = (size_t)n;
            return out_close(&ob);
        }
        out_drop(&ob);
        explain_failure(in, in_len, cap);
        return NULL;
    }

    // Beyond the counts of nibpak_dec_buf(): in pieces, one byte past the
    // limit telling that the limit is passed.
    nibpak_dstream ds;
    nibpak_dstream_init(&ds);
    size_t taken;
    int stopped;
    PyObject *out =
        decode_stream(&ds, in, in_len, limited ? (Py_ssize_t)cap + 1 : -1, 0, &taken, &stopped);
    if (out == NULL)
        return NULL;
    if (limited && (size_t)PyBytes_GET_SIZE(out) > cap) {
        Py_DECREF(out);
        raise_limit(cap);
        return NULL;
    }
    if (nibpak_decompress_end(&ds) != 0) {
        Py_DECREF(out);
        raise_truncated(in_len);
        return NULL;
    }
    return out;
}

const char one_shot_decompress_doc[] =
    "decompress(data, /, *, max_length=DEFAULT_MAX_LENGTH) -> bytes\n"
    "\n"
    "Decode the whole nibpak stream in data (any object with the buffer protocol)\n"
    "and return its bytes.\n"
    "\n"
    "A stream has no length field and one 2-byte word can stand for 16 bytes, so\n"
    "the output can be 8 times the stream. It may be at most max_length bytes:\n"
    "by default DEFAULT_MAX_LENGTH (64 MiB); pass a larger one for longer data, or\n"
    "a negative one (-1) for no limit.\n"
    "\n"
    "Raises NibpakError when the stream is corrupt (a back-reference reaches\n"
    "before the start of the output), truncated (it ends inside a word, or with\n"
    "pair words still announced) or decodes to more than max_length bytes;\n"
    "TypeError when data has no buffer protocol.";

PyObject *one_shot_decompress(PyObject *module, PyObject *args, PyObject *kwargs) {
    static char *keywords[] = {"", "max_length", NULL};
    Py_buffer view;
    Py_ssize_t max_length = DEFAULT_MAX_LENGTH;
    (void)module;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "y*|$n:decompress", keywords, &view,
                                     &max_length))
        return NULL;
    PyObject *result = decompress_all((const uint8_t *)view.buf, (size_t)view.len, max_length);
    PyBuffer_Release(&view);
    return result;
}
