/* SPDX-License-Identifier: MIT */
/*
 * decompressor.c - the type nibpak.Decompressor: a stream decoded from pieces
 * of input, with an optional limit on each call's output, over a
 * nibpak_dstream held in the object.
 *
 * As in the standard modules' decompressors, input that a limited call does
 * not take is kept in the object and decoded first by the next call, and
 * `needs_input` says whether the next call needs more input to give more
 * output. The stream has no end marker, so there is no end of stream to
 * reach: `complete` tells whether the input so far ends a whole stream and
 * every byte of it has been returned.
 */
#include "binding.h"

#include <string.h>

typedef struct decompressor {
    locked_object head;    /* with the lock of its calls */
    PyObject *unconsumed;  /* holds the input that a limited call left, or NULL */
    size_t unconsumed_pos; /* where that input starts in `unconsumed` */
    uint64_t taken;        /* stream bytes taken so far */
    int needs_input;       /* the last call took all input and delivered all output */
    nibpak_dstream ds;     /* the decoder's state */
} decompressor;

PyDoc_STRVAR(decompressor_doc,
             "Decompressor(dict=None)\n"
             "--\n"
             "\n"
             "A nibpak stream decoded in pieces: give them to decompress() in order, split\n"
             "anywhere; the pieces of output joined are the stream's bytes, however the\n"
             "input was split and whatever the limits. At the end of the input,\n"
             "`complete` tells whether it was a whole stream. dict is the dictionary that\n"
             "the stream was compressed with, as for nibpak.decompress().\n"
             "\n"
             "Safe to share between threads: calls on one object are serialised.");

static PyObject *decompressor_new(PyTypeObject *type, PyObject *args, PyObject *kwargs) {
    static char *keywords[] = {"dict", NULL};
    PyObject *dict_arg = NULL;
    dict_view dv;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|O:Decompressor", keywords, &dict_arg) ||
        dict_get(dict_arg, &dv) < 0)
        return NULL;
    decompressor *self = (decompressor *)locked_object_new(type);
    if (self != NULL) {
        self->needs_input = 1;
        // The dictionary is copied into the state: it may go afterwards.
        nibpak_dstream_init_dict(&self->ds, dv.bytes, dv.len);
    }
    dict_release(&dv);
    return (PyObject *)self;
}

static void decompressor_dealloc(decompressor *self) {
    Py_XDECREF(self->unconsumed);
    locked_object_free((PyObject *)self);
}

PyDoc_STRVAR(decompressor_decompress_doc,
             "decompress($self, data, /, max_length=-1)\n"
             "--\n"
             "\n"
             "Take data (any object with the buffer protocol) as the next piece of the\n"
             "stream and return the bytes decoded from it.\n"
             "\n"
             "With a max_length of 0 or more, return at most that many bytes; input that\n"
             "gives more is kept, and then needs_input is False: call again, with b\"\" or\n"
             "more input, for the rest. With a negative one (the default), return all.\n"
             "\n"
             "Raises NibpakError for a corrupt stream (a back-reference reaching before\n"
             "the start of the output or of the dictionary), on this call and on every\n"
             "later one; TypeError when data has no buffer protocol.");

static PyObject *decompressor_decompress(decompressor *self, PyObject *args, PyObject *kwargs) {
    static char *keywords[] = {"", "max_length", NULL};
    Py_buffer view;
    Py_ssize_t max_length = -1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "y*|n:decompress", keywords, &view, &max_length))
        return NULL;
    PyObject *result = NULL;
    lock_take(self->head.lock);

    // The input: what the last calls left, then the new piece. `held` is
    // the bytes object that holds it, unless it is the caller's buffer.
    const uint8_t *in = (const uint8_t *)view.buf;
    size_t in_len = (size_t)view.len;
    PyObject *held = NULL;
    size_t held_pos = 0;
    if (self->unconsumed != NULL) {
        const char *kept = PyBytes_AS_STRING(self->unconsumed) + self->unconsumed_pos;
        const size_t kept_len = (size_t)PyBytes_GET_SIZE(self->unconsumed) - self->unconsumed_pos;
        if (in_len == 0) { // go on in the same object: a drain by small limits copies nothing
            held = self->unconsumed;
            held_pos = self->unconsumed_pos;
            self->unconsumed = NULL;
        } else if (in_len <= (size_t)PY_SSIZE_T_MAX - kept_len) {
            held = PyBytes_FromStringAndSize(NULL, (Py_ssize_t)(kept_len + in_len));
            if (held == NULL)
                goto done;
            memcpy(PyBytes_AS_STRING(held), kept, kept_len);
            memcpy(PyBytes_AS_STRING(held) + kept_len, in, in_len);
            Py_CLEAR(self->unconsumed);
        } else {
            PyErr_NoMemory();
            goto done;
        }
        in = (const uint8_t *)PyBytes_AS_STRING(held) + held_pos;
        in_len = (size_t)PyBytes_GET_SIZE(held) - held_pos;
    }

    size_t taken = 0;
    int stopped = 0;
    result = decode_stream(&self->ds, in, in_len, max_length, self->taken, &taken, &stopped);
    self->taken += taken;
    if (result == NULL) {
        // A corrupt stream stays corrupt: what follows the fault is of no use.
        self->needs_input = 1;
        goto done;
    }
    if (taken < in_len) {
        if (held != NULL) {
            self->unconsumed_pos = held_pos + taken;
        } else {
            held =
                PyBytes_FromStringAndSize((const char *)in + taken, (Py_ssize_t)(in_len - taken));
            if (held == NULL) {
                Py_CLEAR(result);
                goto done;
            }
            self->unconsumed_pos = 0;
        }
        self->unconsumed = held;
        held = NULL;
    }
    self->needs_input = !stopped;
done:
    Py_XDECREF(held);
    PyThread_release_lock(self->head.lock);
    PyBuffer_Release(&view);
    return result;
}

static PyObject *decompressor_needs_input(decompressor *self, void *closure) {
    (void)closure;
    lock_take(self->head.lock);
    const int answer = self->needs_input;
    PyThread_release_lock(self->head.lock);
    return PyBool_FromLong(answer);
}

static PyObject *decompressor_complete(decompressor *self, void *closure) {
    (void)closure;
    lock_take(self->head.lock);
    // The verdict 2, bytes waiting, is not complete either.
    const int answer = self->unconsumed == NULL && nibpak_decompress_end(&self->ds) == 0;
    PyThread_release_lock(self->head.lock);
    return PyBool_FromLong(answer);
}

static PyGetSetDef decompressor_getset[] = {
    {"needs_input", (getter)decompressor_needs_input, NULL,
     "False when the last call of decompress() stopped at its max_length with more\n"
     "output to come, which the next call returns even without new input; True when\n"
     "it took all its input and returned all it decoded.",
     NULL},
    {"complete", (getter)decompressor_complete, NULL,
     "True when the input so far is a whole stream (it ends at the end of a word,\n"
     "with no pair words announced, and nothing in it is corrupt) and every byte\n"
     "decoded from it has been returned. The stream has no end marker: this is the\n"
     "test to make at the end of the input, where False means a truncated stream.",
     NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

static PyMethodDef decompressor_methods[] = {
    {"decompress", (PyCFunction)(void (*)(void))decompressor_decompress,
     METH_VARARGS | METH_KEYWORDS, decompressor_decompress_doc},
    {NULL, NULL, 0, NULL},
};

static PyType_Slot decompressor_slots[] = {
    {Py_tp_new, (void *)decompressor_new}, {Py_tp_dealloc, (void *)decompressor_dealloc},
    {Py_tp_methods, decompressor_methods}, {Py_tp_getset, decompressor_getset},
    {Py_tp_doc, (void *)decompressor_doc}, {0, NULL},
};

static PyType_Spec decompressor_spec = {
    "nibpak.Decompressor", sizeof(decompressor), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
    decompressor_slots,
};

int add_decompressor(PyObject *module) {
    return add_type(module, &decompressor_spec, "Decompressor");
}
