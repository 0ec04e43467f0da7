/* SPDX-License-Identifier: MIT */
/*
 * dictionary.c - dictionaries from Python: the dict= argument that the
 * compression and decoding calls share, nibpak.dict_id() and
 * nibpak.train_dict().
 *
 * The library uses the last NIBPAK_MAX_DIST (4096) bytes of a dictionary of
 * any length and copies them into the context or the decoder's state, so a
 * dictionary's buffer is held only while a stream is set up, and only its
 * last 4096 bytes are handed over (whatever the length of the buffer).
 */
#include "binding.h"

#include <string.h>

// Returns 0 with `dv` ready, or -1 with a Python exception set. An omitted argument (NULL) and
// None both count as no dictionary and give length 0. Clearing `view.obj` before anything can
// return is what lets dict_release() tell that no buffer is held.
int dict_get(PyObject *arg, dict_view *dv) {
    dv->view.obj = NULL;
    dv->bytes = NULL;
    dv->len = 0;
    if (arg == NULL || arg == Py_None)
        return 0;
    if (PyObject_GetBuffer(arg, &dv->view, PyBUF_SIMPLE) < 0)
        return -1;
    const size_t len = (size_t)dv->view.len;
    // Only the tail is used: of 10000 bytes, `used` is 4096 and `bytes` starts at offset 5904; of
    // 100 bytes, all are used from offset 0. The cap also makes the cast to uint32_t below
    // lossless.
    const size_t used = len < NIBPAK_MAX_DIST ? len : NIBPAK_MAX_DIST;
    dv->bytes = (const uint8_t *)dv->view.buf + (len - used);
    dv->len = (uint32_t)used;
    return 0;
}

// `bytes` points into the buffer held by `view`, not into a copy, so it must not be read after
// this call. A repeated call does nothing, since `obj` is NULL by then.
void dict_release(dict_view *dv) {
    if (dv->view.obj != NULL)
        PyBuffer_Release(&dv->view);
    dv->view.obj = NULL;
}

const char dict_id_doc[] =
    "dict_id($module, d, /)\n"
    "--\n"
    "\n"
    "Return the identity of the dictionary d (any object with the buffer\n"
    "protocol): the CRC-32 of its last 4096 bytes, the ones that compressing and\n"
    "decoding use, as zlib.crc32(d[-4096:]) gives it; 0 for an empty one. A stream\n"
    "carries nothing that tells its dictionary: store or send this beside the\n"
    "streams and compare it before decoding.\n"
    "\n"
    "Raises TypeError when d has no buffer protocol.";

PyObject *dict_id(PyObject *module, PyObject *arg) {
    (void)module;
    dict_view dv;
    // dict_get() accepts None as no dictionary, so without this test None would get an identity
    // instead of a TypeError.
    if (arg == Py_None) {
        PyErr_SetString(PyExc_TypeError, "dict_id() takes a bytes-like object, not None");
        return NULL;
    }
    if (dict_get(arg, &dv) < 0)
        return NULL;
    // Computed before the release, because `dv.bytes` still points into the caller's buffer.
    const uint32_t id = nibpak_dict_id(dv.bytes, dv.len);
    dict_release(&dv);
    return PyLong_FromUnsignedLong(id);
}

const char train_dict_doc[] =
    "train_dict($module, samples, /, size=4096)\n"
    "--\n"
    "\n"
    "Train a dictionary for small messages from samples of them (an iterable of\n"
    "objects with the buffer protocol, a few hundred to a few thousand, of any\n"
    "size) and return it: at most size bytes (1 to 4096), 4096 unless the samples\n"
    "hold fewer bytes worth taking. Give it as dict= to compress each message\n"
    "alone, and the same bytes to decode it. The result depends only on the\n"
    "samples and size, the same as the nibdict program writes for files of these\n"
    "samples (in the byte order of their names).\n"
    "\n"
    "Raises ValueError when size is not 1 to 4096, or when the samples hold no\n"
    "byte or more than 256 MiB in all; TypeError when samples is not an iterable\n"
    "of bytes-like objects. Takes 4 bytes of memory per sample byte and 24 per\n"
    "sample, with up to about 120 MiB of tables, and about a second for a few\n"
    "thousand samples of a few hundred bytes.";

// Copies the samples into one block, with their lengths in `lens`, and trains on that. Once `list`
// exists, every exit goes through `done`, where a NULL `result` means that an exception is set.
PyObject *train_dict(PyObject *module, PyObject *args, PyObject *kwargs) {
    static char *keywords[] = {"", "size", NULL};
    PyObject *samples;
    Py_ssize_t size = NIBPAK_MAX_DIST;
    (void)module;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|n:train_dict", keywords, &samples, &size))
        return NULL;
    if (size < 1 || size > (Py_ssize_t)NIBPAK_MAX_DIST) {
        PyErr_Format(PyExc_ValueError, "size must be 1 to %u bytes, not %zd",
                     (unsigned)NIBPAK_MAX_DIST, size);
        return NULL;
    }
    // A list or tuple is used as it is, and another iterable is read once into a new list, so the
    // count is known before the loop and a generator works too.
    PyObject *list = PySequence_Fast(samples, "samples must be an iterable of bytes-like objects");
    if (list == NULL)
        return NULL;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(list);
    PyObject *result = NULL;
    uint8_t *bytes = NULL;
    uint32_t *lens = PyMem_Malloc(sizeof *lens * (size_t)(n > 0 ? n : 1));
    if (lens == NULL) {
        PyErr_NoMemory();
        goto done;
    }
    // The samples back to back, as the library takes them.
    size_t total = 0;
    for (Py_ssize_t i = 0; i < n; i++) {
        // Each view is held for one turn of the loop only. The cleanup at `done` does not cover
        // it, so each error exit after it is acquired releases it first.
        Py_buffer view;
        if (PyObject_GetBuffer(PySequence_Fast_GET_ITEM(list, i), &view, PyBUF_SIMPLE) < 0)
            goto done;
        const size_t len = (size_t)view.len;
        // Written as a subtraction so that no sum can overflow; `total` never passes the limit, so
        // the difference cannot wrap. With 200 MiB gathered, a sample of 56 MiB still fits and one
        // byte more is refused.
        if (len > NIBPAK_TRAIN_MAX_BYTES - total || n > (Py_ssize_t)UINT32_MAX) {
            PyBuffer_Release(&view);
            PyErr_SetString(PyExc_ValueError, "the samples hold more than 256 MiB in all");
            goto done;
        }
        // The extra byte keeps the request above zero while the samples so far are empty. The
        // result goes to `grown` first: on failure `bytes` still owns the old block, which `done`
        // frees.
        uint8_t *grown = PyMem_Realloc(bytes, total + len + 1);
        if (grown == NULL) {
            PyBuffer_Release(&view);
            PyErr_NoMemory();
            goto done;
        }
        bytes = grown;
        memcpy(bytes + total, view.buf, len);
        PyBuffer_Release(&view);
        total += len;
        lens[i] = (uint32_t)len;
    }
    // Catches both an empty iterable and samples that are all empty. It has to come before the
    // training, whose result of 0 is reported as a memory shortage.
    if (total == 0) {
        PyErr_SetString(PyExc_ValueError, "the samples hold no byte to train on");
        goto done;
    }
    // Room for the largest `size` that the range check above lets through.
    uint8_t dict[NIBPAK_MAX_DIST];
    uint32_t dict_len;
    // The interpreter lock can be released here because the call works only on `dict`, `bytes` and
    // `lens`, which are private to this function; no sample's buffer is in use any more.
    Py_BEGIN_ALLOW_THREADS dict_len =
        nibpak_train_dict(dict, (uint32_t)size, bytes, lens, (uint32_t)n);
    Py_END_ALLOW_THREADS if (dict_len == 0) // with samples and room, only a shortage of memory
        PyErr_NoMemory();
    else result = PyBytes_FromStringAndSize((const char *)dict, dict_len);
// Also reached before the first sample is copied, when `bytes` is still NULL, which PyMem_Free()
// accepts.
done:
    PyMem_Free(bytes);
    PyMem_Free(lens);
    Py_DECREF(list);
    return result;
}
