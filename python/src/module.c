/* SPDX-License-Identifier: MIT */
/*
 * module.c - the extension module nibpak._nibpak: its functions, its types
 * and its exception put together, and the helpers that every call uses (the
 * objects' lock, the growing bytes result).
 */
#include "binding.h"

// Holds its own strong reference from module init on, so it stays valid even if the module's
// NibpakError attribute is deleted.
PyObject *nibpak_error = NULL;

void lock_take(PyThread_type_lock lock) {
    // The first try does not block, so an uncontended lock costs no GIL release. When another
    // thread holds it, the wait gives up the GIL: a holder that needs the GIL before it can
    // release the lock would otherwise deadlock with this thread.
    if (PyThread_acquire_lock(lock, NOWAIT_LOCK))
        return;
    Py_BEGIN_ALLOW_THREADS PyThread_acquire_lock(lock, WAIT_LOCK);
    Py_END_ALLOW_THREADS
}

PyObject *locked_object_new(PyTypeObject *type) {
    // tp_alloc zeroes the object, so lock is NULL until it is allocated, a state
    // locked_object_free accepts.
    locked_object *self = (locked_object *)type->tp_alloc(type, 0);
    if (self == NULL)
        return NULL;
    self->lock = PyThread_allocate_lock();
    if (self->lock == NULL) {
        Py_DECREF(self);
        PyErr_SetString(PyExc_MemoryError, "cannot allocate a lock");
        return NULL;
    }
    return (PyObject *)self;
}

void locked_object_free(PyObject *self) {
    // The type is read first because tp_free releases the memory that holds it. An instance of a
    // heap type owns a reference to its type, which is dropped last.
    PyTypeObject *type = Py_TYPE(self);
    if (((locked_object *)self)->lock != NULL)
        PyThread_free_lock(((locked_object *)self)->lock);
    type->tp_free(self);
    Py_DECREF(type);
}

int add_type(PyObject *module, PyType_Spec *type_spec, const char *name) {
    PyObject *type = PyType_FromSpec(type_spec);
    if (type == NULL)
        return -1;
    // PyModule_AddObject takes over the reference only on success; on failure it is still ours to
    // drop.
    if (PyModule_AddObject(module, name, type) < 0) {
        Py_DECREF(type);
        return -1;
    }
    return 0;
}

int out_open(out_buf *ob, size_t cap) {
    ob->pos = 0;
    ob->cap = 0;
    ob->data = NULL;
    ob->bytes = NULL;
    if (cap > (size_t)PY_SSIZE_T_MAX) {
        PyErr_NoMemory();
        return -1;
    }
    ob->bytes = PyBytes_FromStringAndSize(NULL, (Py_ssize_t)cap);
    if (ob->bytes == NULL)
        return -1;
    ob->data = (uint8_t *)PyBytes_AS_STRING(ob->bytes);
    ob->cap = cap;
    return 0;
}

int out_room(out_buf *ob, size_t need) {
    // Relies on pos never passing cap, or the unsigned difference would wrap.
    if (ob->cap - ob->pos >= need)
        return 0;
    // Half as much again, so that a result that keeps growing is copied a
    // bounded number of times per byte.
    size_t cap = ob->cap + ob->cap / 2;
    // With cap 100 and pos 90, a need of 20 grows to 150, while a need of 100 exceeds that and
    // grows to 190.
    if (cap < ob->pos + need)
        cap = ob->pos + need;
    if (cap < ob->cap) {
        PyErr_NoMemory();
        return -1;
    }
    return out_resize(ob, cap);
}

int out_resize(out_buf *ob, size_t cap) {
    if (cap > (size_t)PY_SSIZE_T_MAX) {
        PyErr_NoMemory();
        return -1;
    }
    // The resize may move the bytes, so pointers taken from data earlier are stale afterwards. On
    // failure the old object is already freed and the output so far is lost.
    if (_PyBytes_Resize(&ob->bytes, (Py_ssize_t)cap) < 0) {
        ob->bytes = NULL;
        return -1;
    }
    ob->data = (uint8_t *)PyBytes_AS_STRING(ob->bytes);
    ob->cap = cap;
    return 0;
}

PyObject *out_close(out_buf *ob) {
    // Trims the spare room; a failed trim returns NULL with the exception set. Ownership passes to
    // the caller, so a later out_drop does nothing.
    if (ob->pos != ob->cap && _PyBytes_Resize(&ob->bytes, (Py_ssize_t)ob->pos) < 0)
        ob->bytes = NULL;
    PyObject *result = ob->bytes;
    ob->bytes = NULL;
    return result;
}

void out_drop(out_buf *ob) {
    Py_CLEAR(ob->bytes);
}

static PyMethodDef module_functions[] = {
    {"compress", (PyCFunction)(void (*)(void))one_shot_compress, METH_VARARGS | METH_KEYWORDS,
     one_shot_compress_doc},
    {"decompress", (PyCFunction)(void (*)(void))one_shot_decompress, METH_VARARGS | METH_KEYWORDS,
     one_shot_decompress_doc},
    {"dict_id", dict_id, METH_O, dict_id_doc},
    {"train_dict", (PyCFunction)(void (*)(void))train_dict, METH_VARARGS | METH_KEYWORDS,
     train_dict_doc},
    {NULL, NULL, 0, NULL},
};

PyDoc_STRVAR(module_doc, "The nibpak library's calls; use them through the package nibpak.");

PyDoc_STRVAR(error_doc,
             "Raised for a stream that is corrupt or truncated, or whose output passes the\n"
             "limit given to decompress(); the message gives the reason. A ValueError.");

// The size -1 says that the module keeps state in globals, here nibpak_error.
static struct PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "nibpak._nibpak",
    module_doc,
    -1,
    module_functions,
    NULL,
    NULL,
    NULL,
    NULL,
};

PyMODINIT_FUNC PyInit__nibpak(void) {
    PyObject *module = PyModule_Create(&module_def);
    if (module == NULL)
        return NULL;
    nibpak_error =
        PyErr_NewExceptionWithDoc("nibpak.NibpakError", error_doc, PyExc_ValueError, NULL);
    if (nibpak_error == NULL)
        goto fail;
    Py_INCREF(nibpak_error); // the module's reference; nibpak_error keeps the first
    if (PyModule_AddObject(module, "NibpakError", nibpak_error) < 0) {
        // Drops the reference the module did not take; the one in nibpak_error goes at fail.
        Py_DECREF(nibpak_error);
        goto fail;
    }
    // The version of the library compiled in, which the package's is.
    if (PyModule_AddStringConstant(module, "__version__", nibpak_version()) < 0 ||
        PyModule_AddIntConstant(module, "DEFAULT_MAX_LENGTH", (long)DEFAULT_MAX_LENGTH) < 0 ||
        add_compressor(module) < 0 || add_decompressor(module) < 0)
        goto fail;
    return module;
fail:
    Py_CLEAR(nibpak_error);
    Py_DECREF(module);
    return NULL;
}
