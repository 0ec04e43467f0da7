/* SPDX-License-Identifier: MIT */
/*
 * binding.h - what the files of the extension module nibpak._nibpak share:
 * the module's exception, the lock that serialises each object, the output
 * buffer that the calls grow into a bytes object, and the decoding loops that
 * the one-shot call and the Decompressor both run.
 *
 * The module calls the library through nibpak.h alone. Every count that the
 * library takes is 32-bit, so longer buffers go to it in pieces of at most
 * PIECE_MAX bytes. Calls on buffers of NOGIL_BYTES or more run with the GIL
 * released; an object's own lock is held meanwhile, so that a second thread
 * that uses the same object waits for the first instead of corrupting it.
 */
#ifndef NIBPAK_BINDING_H
#define NIBPAK_BINDING_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <pythread.h>

#include <stddef.h>
#include <stdint.h>

#include "nibpak.h"

/*
 * From this many bytes of input or output a call releases the GIL: below it,
 * handing the GIL over costs about as much as the work.
 */
#define NOGIL_BYTES 8192u

/* The most bytes that one byte of stream decodes to: a 2-byte word stands for 16. */
#define EXPANSION (NIBPAK_MAX_MATCH / 2u)

/* The largest count handed to one call of the library. */
#define PIECE_MAX ((size_t)1 << 30)

/* The default limit of decompress() on its output. */
#define DEFAULT_MAX_LENGTH ((Py_ssize_t)64 << 20)

/* nibpak.NibpakError, a subclass of ValueError; set up by the module. */
extern PyObject *nibpak_error;

/* Takes `lock`, releasing the GIL while another thread holds it. */
void lock_take(PyThread_type_lock lock);

/* The start of the module's objects: the header and the lock of their calls. */
typedef struct locked_object {
    PyObject ob_base;        /* the object header (PyObject_HEAD) */
    PyThread_type_lock lock; /* held by the call that uses the object's state */
} locked_object;

/* A new object of `type`, zeroed but for its lock; NULL with an exception set. */
PyObject *locked_object_new(PyTypeObject *type);

/* Frees the lock and the object of a heap type; the end of a tp_dealloc. */
void locked_object_free(PyObject *self);

/* Makes the type of `type_spec` and adds it to the module as `name`; 0, or -1. */
int add_type(PyObject *module, PyType_Spec *type_spec, const char *name);

/* `n` cut to PIECE_MAX. */
static inline uint32_t piece(size_t n) {
    return (uint32_t)(n < PIECE_MAX ? n : PIECE_MAX);
}

/*
 * A bytes object being filled: `pos` bytes written of `cap`. out_open() makes
 * it, out_room() grows it to `need` free bytes at least (and by half at
 * least), out_resize() to `cap` bytes exactly, out_close() cuts it
 * to `pos` and hands it over (and the record then holds nothing),
 * out_drop() releases it. Each returns -1 (NULL) with MemoryError set when
 * memory is short, 0 otherwise.
 */
typedef struct out_buf {
    PyObject *bytes; /* the result being written, or NULL */
    uint8_t *data;   /* its bytes */
    size_t pos;      /* bytes written */
    size_t cap;      /* bytes it holds */
} out_buf;

int out_open(out_buf *ob, size_t cap);
int out_room(out_buf *ob, size_t need);
int out_resize(out_buf *ob, size_t cap);
PyObject *out_close(out_buf *ob);
void out_drop(out_buf *ob);

/*
 * Decodes the `in_len` bytes at `in`, which continue the stream of `ds`, into
 * a new bytes object of at most `limit` bytes (no limit when `limit` is
 * negative). `*taken` receives the input bytes taken; `*stopped` is set to 1
 * when the limit stopped the call, so that input may be left over and
 * decoded bytes may wait in `ds`, and to 0 when every input byte was taken
 * and every decoded byte delivered. `offset` is the position of `in` in the
 * whole stream, for the message of a corrupt stream. Returns the bytes, or
 * NULL with an exception set: NibpakError for a corrupt stream (then
 * `*taken` counts the input before the failing word), MemoryError.
 */
PyObject *decode_stream(nibpak_dstream *ds, const uint8_t *in, size_t in_len, Py_ssize_t limit,
                        uint64_t offset, size_t *taken, int *stopped);

/* Raises NibpakError for a back-reference before the output in the word at `offset`. */
void raise_corrupt(uint64_t offset);

/*
 * Raises NibpakError for a truncated stream of `length` bytes: one that ends
 * inside a word (an odd length) or with pair words still announced.
 */
void raise_truncated(uint64_t length);

/*
 * A dictionary given as dict=: the bytes of it that the library uses (its
 * last NIBPAK_MAX_DIST), held through the buffer protocol. dict_get() takes
 * the argument (NULL or None: no dictionary, `len` 0); 0, or -1 with
 * TypeError set for an object without the buffer protocol. dict_release()
 * lets it go, once the stream is set up (the library keeps a copy).
 */
typedef struct dict_view {
    Py_buffer view;       /* the buffer; `view.obj` NULL when there is none */
    const uint8_t *bytes; /* the bytes in use, or NULL */
    uint32_t len;         /* their count, 0 to NIBPAK_MAX_DIST */
} dict_view;

int dict_get(PyObject *arg, dict_view *dv);
void dict_release(dict_view *dv);

/* nibpak.dict_id() and nibpak.train_dict(). */
PyObject *dict_id(PyObject *module, PyObject *arg);
PyObject *train_dict(PyObject *module, PyObject *args, PyObject *kwargs);
extern const char dict_id_doc[];
extern const char train_dict_doc[];

/* The one-shot calls, nibpak.compress() and nibpak.decompress(). */
PyObject *one_shot_compress(PyObject *module, PyObject *args, PyObject *kwargs);
PyObject *one_shot_decompress(PyObject *module, PyObject *args, PyObject *kwargs);
extern const char one_shot_compress_doc[];
extern const char one_shot_decompress_doc[];

/* Add the types Compressor and Decompressor to the module; 0, or -1 with an exception set. */
int add_compressor(PyObject *module);
int add_decompressor(PyObject *module);

#endif /* NIBPAK_BINDING_H */
