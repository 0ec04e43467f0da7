/* SPDX-License-Identifier: MIT */
/*
 * compressor.c - compressing from Python: nibpak.compress() and the type
 * nibpak.Compressor, both over a context in a block of Python's raw memory
 * (nibpak_ctx_init(), so that tracemalloc sees it).
 *
 * Every result is written straight into a bytes object sized for the input
 * (NIBPAK_COMPRESS_BOUND of the input and of the bytes that the context
 * still holds back), grown only if that is ever short, and cut to its length
 * at the end. The stream depends on the input bytes alone, so a Compressor
 * fed in any pieces writes the bytes of compress() and of the nibpak program.
 */
#include "binding.h"

/*
 * Bytes of earlier input that a context may hold back and write in a later
 * call: the last NIBPAK_MAX_MATCH bytes not yet encoded and up to 30 pending
 * literals.
 */
#define HELD_BACK (NIBPAK_MAX_MATCH + NIBPAK_MAX_LITERALS - 1)

/* A context in a block of Python's raw memory, at or just above the block's start. */
typedef struct ctx_block {
    void *mem;       /* the block, or NULL */
    nibpak_ctx *ctx; /* the context in it */
} ctx_block;

/*
 * Makes a new context in `cb`, primed with the dictionary `dv` (none when its
 * length is 0); 0, or -1 with MemoryError set (and `cb` empty).
 */
static int context_new(ctx_block *cb, const dict_view *dv) {
    cb->ctx = NULL;
    cb->mem = PyMem_RawMalloc(nibpak_ctx_size());
    if (cb->mem == NULL) {
        PyErr_NoMemory();
        return -1;
    }
    cb->ctx = nibpak_ctx_init(cb->mem, nibpak_ctx_size());
    // A fresh context and a dictionary that is there: nothing to refuse.
    nibpak_ctx_set_dict(cb->ctx, dv->bytes, dv->len);
    return 0;
}

/* Releases the context of `cb`, if any. */
static void context_free(ctx_block *cb) {
    PyMem_RawFree(cb->mem);
    cb->mem = NULL;
    cb->ctx = NULL;
}

/* The room in which the stream of `in_len` more input bytes fits. */
static size_t stream_room(size_t in_len) {
    const uint64_t n = (uint64_t)in_len + HELD_BACK;
    return (size_t)NIBPAK_COMPRESS_BOUND(n) + 2 * NIBPAK_MIN_ROOM;
}

/* Feeds the `in_len` bytes at `in` to `ctx`, appending the stream to `ob`; 0 or -1. */
static int encode(nibpak_ctx *ctx, const uint8_t *in, size_t in_len, out_buf *ob) {
    while (in_len > 0) {
        if (out_room(ob, NIBPAK_MIN_ROOM) < 0)
            return -1;
        const uint32_t room = piece(ob->cap - ob->pos);
        uint32_t left = piece(in_len);
        const uint32_t offered = left;
        uint32_t written;
        if (offered >= NOGIL_BYTES) {
            Py_BEGIN_ALLOW_THREADS written =
                nibpak_compress(ctx, ob->data + ob->pos, room, in, &left);
            Py_END_ALLOW_THREADS
        } else {
            written = nibpak_compress(ctx, ob->data + ob->pos, room, in, &left);
        }
        ob->pos += written;
        in += offered - left;
        in_len -= offered - left;
        if (written == 0 && left == offered) { // stalled: only a full room does that
            PyErr_SetString(PyExc_SystemError, "nibpak_compress made no progress");
            return -1;
        }
    }
    return 0;
}

/* nibpak_flush() or nibpak_finish(). */
typedef int (*ending_call)(nibpak_ctx *ctx, uint8_t *out, uint32_t out_cap, uint32_t *written);

/*
 * Writes what `ctx` holds back with `call` (a flush point or the end of the
 * stream), appending it to `ob`; 0 or -1.
 */
static int write_held_back(nibpak_ctx *ctx, ending_call call, out_buf *ob) {
    for (;;) {
        if (out_room(ob, NIBPAK_MIN_ROOM) < 0)
            return -1;
        uint32_t written = 0;
        const int r = call(ctx, ob->data + ob->pos, piece(ob->cap - ob->pos), &written);
        ob->pos += written;
        if (r == 0)
            return 0;
        if (r < 0) {
            PyErr_SetString(PyExc_SystemError, "nibpak_flush or nibpak_finish refused the call");
            return -1;
        }
    }
}

const char one_shot_compress_doc[] =
    "compress($module, data, /, dict=None)\n"
    "--\n"
    "\n"
    "Return the nibpak stream of data (any object with the buffer protocol): the\n"
    "bytes that the nibpak program writes for a file of that content.\n"
    "\n"
    "With a dictionary (any object with the buffer protocol; its last 4096 bytes\n"
    "are used), back-references may reach into it as if it came just before the\n"
    "data: the stream then decodes only with the same dictionary, and nothing in\n"
    "it tells which (see dict_id()).\n"
    "\n"
    "Raises TypeError when data or dict has no buffer protocol.";

PyObject *one_shot_compress(PyObject *module, PyObject *args, PyObject *kwargs) {
    static char *keywords[] = {"", "dict", NULL};
    Py_buffer view;
    PyObject *dict_arg = NULL;
    dict_view dv;
    (void)module;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "y*|O:compress", keywords, &view, &dict_arg))
        return NULL;
    PyObject *result = NULL;
    ctx_block cb;
    if (dict_get(dict_arg, &dv) < 0) {
        PyBuffer_Release(&view);
        return NULL;
    }
    const int made = context_new(&cb, &dv);
    dict_release(&dv);
    if (made == 0) {
        out_buf ob;
        if (out_open(&ob, stream_room((size_t)view.len)) == 0) {
            if (encode(cb.ctx, (const uint8_t *)view.buf, (size_t)view.len, &ob) == 0 &&
                write_held_back(cb.ctx, nibpak_finish, &ob) == 0)
                result = out_close(&ob);
            out_drop(&ob);
        }
        context_free(&cb);
    }
    PyBuffer_Release(&view);
    return result;
}

/* ------------------------------------------------------------------------ */
/* Compressor                                                                */
/* ------------------------------------------------------------------------ */

typedef struct compressor {
    locked_object head; /* with the lock of its calls */
    ctx_block cb;       /* the stream's context; released by finish() */
    int finished;       /* finish() has been called */
} compressor;

PyDoc_STRVAR(compressor_doc,
             "Compressor(dict=None)\n"
             "--\n"
             "\n"
             "A nibpak stream written in pieces: give the input to compress() in pieces of\n"
             "any size, then call finish() once. The pieces of output joined are the bytes\n"
             "that nibpak.compress() returns for the whole input, however it was split;\n"
             "flush() makes a flush point on the way. dict is a dictionary, as for\n"
             "nibpak.compress().\n"
             "\n"
             "Safe to share between threads: calls on one object are serialised.");

static PyObject *compressor_new(PyTypeObject *type, PyObject *args, PyObject *kwargs) {
    static char *keywords[] = {"dict", NULL};
    PyObject *dict_arg = NULL;
    dict_view dv;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O:Compressor", keywords, &dict_arg) ||
        dict_get(dict_arg, &dv) < 0)
        return NULL;
    compressor *self = (compressor *)locked_object_new(type);
    if (self != NULL && context_new(&self->cb, &dv) < 0)
        Py_CLEAR(self);
    dict_release(&dv);
    return (PyObject *)self;
}

static void compressor_dealloc(compressor *self) {
    context_free(&self->cb);
    locked_object_free((PyObject *)self);
}

PyDoc_STRVAR(compressor_compress_doc,
             "compress($self, data, /)\n"
             "--\n"
             "\n"
             "Take data (any object with the buffer protocol) as the next piece of input\n"
             "and return the part of the stream that is ready; up to 46 bytes of input\n"
             "are held back until more comes or flush() or finish() is called, so the\n"
             "result may be empty.\n"
             "\n"
             "Raises ValueError after finish(), TypeError when data has no buffer\n"
             "protocol.");

static PyObject *compressor_compress(compressor *self, PyObject *args) {
    Py_buffer view;
    if (!PyArg_ParseTuple(args, "y*:compress", &view))
        return NULL;
    PyObject *result = NULL;
    lock_take(self->head.lock);
    if (self->finished) {
        PyErr_SetString(PyExc_ValueError, "compress() after finish(): the stream has ended");
    } else {
        out_buf ob;
        if (out_open(&ob, stream_room((size_t)view.len)) == 0) {
            if (encode(self->cb.ctx, (const uint8_t *)view.buf, (size_t)view.len, &ob) == 0)
                result = out_close(&ob);
            out_drop(&ob);
        }
    }
    PyThread_release_lock(self->head.lock);
    PyBuffer_Release(&view);
    return result;
}

/*
 * Writes what the context holds back with `call`; `ends` tells that the call
 * ends the stream, and the context is released after it.
 */
static PyObject *compressor_write_held_back(compressor *self, ending_call call, int ends) {
    PyObject *result = NULL;
    lock_take(self->head.lock);
    if (self->finished) {
        PyErr_Format(PyExc_ValueError, "%s after finish(): the stream has ended",
                     ends ? "finish() called twice" : "flush()");
    } else {
        out_buf ob;
        if (out_open(&ob, stream_room(0)) == 0) {
            if (write_held_back(self->cb.ctx, call, &ob) == 0) {
                result = out_close(&ob);
                if (ends) {
                    self->finished = 1;
                    context_free(&self->cb);
                }
            }
            out_drop(&ob);
        }
    }
    PyThread_release_lock(self->head.lock);
    return result;
}

PyDoc_STRVAR(compressor_flush_doc,
             "flush($self, /)\n"
             "--\n"
             "\n"
             "Make a flush point: return the bytes of the stream that the input held\n"
             "back still owes, so that the stream written so far decodes to all the\n"
             "input given so far, and leave the stream open for more. Later input may\n"
             "refer back across the flush point; a flush costs a little in size, about\n"
             "what ending the stream there would.\n"
             "\n"
             "Raises ValueError after finish().");

static PyObject *compressor_flush(compressor *self, PyObject *unused) {
    (void)unused;
    return compressor_write_held_back(self, nibpak_flush, 0);
}

PyDoc_STRVAR(compressor_finish_doc,
             "finish($self, /)\n"
             "--\n"
             "\n"
             "End the stream: return its last bytes, from the input held back. The\n"
             "object takes no more input afterwards.\n"
             "\n"
             "Raises ValueError when called a second time.");

static PyObject *compressor_finish(compressor *self, PyObject *unused) {
    (void)unused;
    return compressor_write_held_back(self, nibpak_finish, 1);
}

static PyMethodDef compressor_methods[] = {
    {"compress", (PyCFunction)compressor_compress, METH_VARARGS, compressor_compress_doc},
    {"flush", (PyCFunction)compressor_flush, METH_NOARGS, compressor_flush_doc},
    {"finish", (PyCFunction)compressor_finish, METH_NOARGS, compressor_finish_doc},
    {NULL, NULL, 0, NULL},
};

static PyType_Slot compressor_slots[] = {
    {Py_tp_new, (void *)compressor_new},
    {Py_tp_dealloc, (void *)compressor_dealloc},
    {Py_tp_methods, compressor_methods},
    {Py_tp_doc, (void *)compressor_doc},
    {0, NULL},
};

static PyType_Spec compressor_spec = {
    "nibpak.Compressor", sizeof(compressor), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
    compressor_slots,
};

int add_compressor(PyObject *module) {
    return add_type(module, &compressor_spec, "Compressor");
}
