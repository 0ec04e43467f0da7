/* SPDX-License-Identifier: MIT */
/*
 * decoding.c - decoding from Python: the loop of the streaming decoder that
 * nibpak.decompress() and Decompressor share, and the reasons that
 * NibpakError gives.
 *
 * Both decode with nibpak_decompress() straight into the bytes object that
 * they return, with rooms as large as the object: there the streaming
 * decoder runs as fast as nibpak_dec_buf() (it decodes all but the first
 * 4096 bytes of a call in place), and unlike it, it can stop when the room is
 * full and go on in a larger one. The stream has no length field, so the
 * result's size is found on the way:
 *   1. The result starts as large as the input (a stream of the compressor's
 *      decodes to no less) and the bytes that may still wait.
 *   2. When it is full, it grows to what the rest of the input gives at the
 *      rate so far, and 1/32 more (by 1/16 at least, and never past 8 bytes
 *      per input byte): most data keeps its rate, so one step mostly does.
 *   3. At the end a result of 256 KiB or more keeps its block when at most a
 *      quarter of it is unused (estimates of mixed data may miss by that
 *      much); otherwise it is cut to the output.
 * Why so: the memory of a result that the caller has dropped is reused only
 * by blocks no larger than it. Larger ones get fresh memory from the system
 * (glibc maps every block above the largest one freed so far anew), whose
 * pages the decoder then faults in one by one: 3 to 4 times the decoding time
 * of a 1 or 4 MB output on the development machine, a call after another.
 * A result sized for the most that the input can give (8 bytes per byte), or
 * grown far past its output, or cut to a block smaller than the next call's
 * result needs, leads there; with the steps above, repeated calls of similar
 * sizes reuse the same memory, and decode at the C call's rate.
 */
#include "binding.h"

/* Results from this size on keep a block a little larger than themselves. */
#define KEEP_BLOCK_FROM ((size_t)1 << 18)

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

/*
 * The size to grow a full result of `cap` bytes to, `pos` of them decoded
 * from `done` of the `in_len` input bytes (step 2 above).
 */
static size_t next_room(size_t cap, size_t pos, size_t done, size_t in_len) {
    const double slack = EXPANSION + NIBPAK_DSTREAM_WINDOW;
    const double rest = (double)(in_len - done);
    double more = rest * EXPANSION + slack; // the most that the rest can give
    if (done > 0 && rest * ((double)pos / (double)done) * (1.0 + 1.0 / 32) + slack < more)
        more = rest * ((double)pos / (double)done) * (1.0 + 1.0 / 32) + slack;
    const double most = (double)(SIZE_MAX / 2);
    size_t grown = (double)pos + more < most ? pos + (size_t)more : (size_t)most;
    if (grown < cap + cap / 16)
        grown = cap + cap / 16;
    return grown;
}

/* The result of `ob`, in its block or cut to its length (step 3 above). */
static PyObject *hand_over(out_buf *ob) {
    if (ob->pos < KEEP_BLOCK_FROM || ob->cap - ob->pos > ob->cap / 4)
        return out_close(ob);
    // A bytes object that no one else has seen yet: its length may be set
    // below its block's, with the closing zero byte after it.
    PyObject *result = ob->bytes;
    ob->bytes = NULL;
    Py_SET_SIZE(result, (Py_ssize_t)ob->pos);
    PyBytes_AS_STRING(result)[ob->pos] = '\0';
    return result;
}

PyObject *decode_stream(nibpak_dstream *ds, const uint8_t *in, size_t in_len, Py_ssize_t limit,
                        uint64_t offset, size_t *taken, int *stopped) {
    // The first room: the input's size, a word more for a byte carried from
    // the last piece, and the bytes that may still wait from the last call.
    const size_t slack = EXPANSION + NIBPAK_DSTREAM_WINDOW;
    const size_t end = limit >= 0 ? (size_t)limit : SIZE_MAX; // the most to deliver
    size_t cap = in_len <= SIZE_MAX - slack ? in_len + slack : SIZE_MAX;
    if (cap > end)
        cap = end;
    out_buf ob;
    if (out_open(&ob, cap) < 0)
        return NULL;
    size_t done = 0;
    *stopped = 0;
    for (;;) {
        const uint32_t room = piece((ob.cap < end ? ob.cap : end) - ob.pos);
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
        if (ob.pos >= end) { // stopped by the limit, with more to come or not
            *stopped = done < in_len || nibpak_dstream_waiting(ds) > 0;
            break;
        }
        if (ob.pos == ob.cap && out_resize(&ob, next_room(ob.cap, ob.pos, done, in_len)) < 0) {
            *taken = done;
            return NULL;
        }
    }
    *taken = done;
    return hand_over(&ob);
}

static PyObject *decompress_all(const uint8_t *in, size_t in_len, const dict_view *dv,
                                Py_ssize_t max_length) {
    // A limit at or above the most that the input can give limits nothing.
    const size_t most = in_len <= SIZE_MAX / EXPANSION ? in_len * EXPANSION : SIZE_MAX;
    const int limited = max_length >= 0 && (size_t)max_length < most && max_length < PY_SSIZE_T_MAX;
    nibpak_dstream ds;
    nibpak_dstream_init_dict(&ds, dv->bytes, dv->len);
    size_t taken;
    int stopped;
    // One byte past the limit tells that the limit is passed.
    PyObject *out =
        decode_stream(&ds, in, in_len, limited ? max_length + 1 : -1, 0, &taken, &stopped);
    if (out == NULL)
        return NULL;
    if (limited && PyBytes_GET_SIZE(out) > max_length) {
        Py_DECREF(out);
        raise_limit((size_t)max_length);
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
    "decompress($module, data, /, dict=None, *, max_length=67108864)\n"
    "--\n"
    "\n"
    "Decode the whole nibpak stream in data (any object with the buffer protocol)\n"
    "and return its bytes. A stream compressed with a dictionary decodes with the\n"
    "same one as dict (any object with the buffer protocol); with another it gives\n"
    "other bytes, or fails, and nothing in the stream can tell (see dict_id()).\n"
    "\n"
    "A stream has no length field and one 2-byte word can stand for 16 bytes, so\n"
    "the output can be 8 times the stream. It may be at most max_length bytes:\n"
    "by default DEFAULT_MAX_LENGTH (64 MiB); pass a larger one for longer data, or\n"
    "a negative one (-1) for no limit.\n"
    "\n"
    "Raises NibpakError when the stream is corrupt (a back-reference reaches\n"
    "before the start of the output, or of the dictionary), truncated (it ends\n"
    "inside a word, or with pair words still announced) or decodes to more than\n"
    "max_length bytes; TypeError when data or dict has no buffer protocol.";

PyObject *one_shot_decompress(PyObject *module, PyObject *args, PyObject *kwargs) {
    static char *keywords[] = {"", "dict", "max_length", NULL};
    Py_buffer view;
    PyObject *dict_arg = NULL;
    Py_ssize_t max_length = DEFAULT_MAX_LENGTH;
    dict_view dv;
    (void)module;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "y*|O$n:decompress", keywords, &view, &dict_arg,
                                     &max_length))
        return NULL;
    PyObject *result = NULL;
    if (dict_get(dict_arg, &dv) == 0) {
        result = decompress_all((const uint8_t *)view.buf, (size_t)view.len, &dv, max_length);
        dict_release(&dv);
    }
    PyBuffer_Release(&view);
    return result;
}
