/*
 * _hzp: the C half of the Python package hzp, over the public interface of
 * libhzp (hzp.h) alone.  It gives the converter type, the one-call
 * conversion and the search for a cut; the package's pure-Python layer
 * builds the codecs and the documented API on them.
 *
 * A converter holds a busy flag, checked and set with the GIL held, so that
 * a converter used by two threads at once raises RuntimeError instead of
 * running two conversions in one state.  The GIL is released around the
 * library's calls on buffers of BIG_BUFFER bytes or more, so that threads
 * with converters of their own convert at once.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <hzp.h>
#include <limits.h>
#include <stdint.h>
#include <sys/mman.h>

#define BIG_BUFFER 65536

/* An exception with the library's own text for an error code. */
static PyObject *raise_code(int code)
{
    PyObject *type = PyExc_ValueError;
    if (code == HZP_ERR_MEMORY)
        type = PyExc_MemoryError;
    else if (code == HZP_ERR_NULL)
        type = PyExc_SystemError;
    PyErr_SetString(type, hzp_strerror(code));
    return NULL;
}

static const char *const conversion_names[] = {NULL, "gb_to_hzp", "big5_to_hzp", "hzp_to_gb", "hzp_to_big5"};

/* A conversion given as its number or its lowercase name. */
static int read_conversion(PyObject *arg, int *conversion)
{
    if (PyUnicode_Check(arg)) {
        for (int i = HZP_GB_TO_HZP; i <= HZP_HZP_TO_BIG5; i++)
            if (PyUnicode_CompareWithASCIIString(arg, conversion_names[i]) == 0) {
                *conversion = i;
                return 0;
            }
        raise_code(HZP_ERR_CONVERSION);
        return -1;
    }
    if (!PyLong_Check(arg) || PyBool_Check(arg)) {
        PyErr_Format(PyExc_TypeError, "conversion must be an int or a str, not %.100s", Py_TYPE(arg)->tp_name);
        return -1;
    }
    int overflow;
    long n = PyLong_AsLongAndOverflow(arg, &overflow);
    if (n == -1 && PyErr_Occurred())
        return -1;
    if (overflow || n < HZP_GB_TO_HZP || n > HZP_HZP_TO_BIG5) {
        raise_code(HZP_ERR_CONVERSION);
        return -1;
    }
    *conversion = (int)n;
    return 0;
}

/*
 * The options from the Python arguments: fold None or False for no
 * folding, True for the default line length, or the line length as an
 * int, which the library checks (a length past a long is refused by it as
 * any length out of range is); literal_tildes by its truth; kernel None or
 * a name.  The kernel's name points into the str, which the caller's
 * arguments keep while hzp_open() reads it.
 */
static int read_options(hzp_options *o, PyObject *fold, PyObject *literal, PyObject *kernel)
{
    hzp_options_init(o);
    if (fold != NULL && fold != Py_None && fold != Py_False) {
        o->fold = 1;
        if (fold != Py_True) {
            if (!PyLong_Check(fold)) {
                PyErr_Format(PyExc_TypeError, "fold must be None, a bool or an int, not %.100s",
                             Py_TYPE(fold)->tp_name);
                return -1;
            }
            int overflow;
            long n = PyLong_AsLongAndOverflow(fold, &overflow);
            if (n == -1 && PyErr_Occurred())
                return -1;
            o->max_line_length = overflow > 0 ? LONG_MAX : overflow < 0 ? LONG_MIN : n;
        }
    }
    if (literal != NULL) {
        int truth = PyObject_IsTrue(literal);
        if (truth < 0)
            return -1;
        o->literal_tildes = truth;
    }
    if (kernel != NULL && kernel != Py_None) {
        if (!PyUnicode_Check(kernel)) {
            PyErr_Format(PyExc_TypeError, "kernel must be None or a str, not %.100s", Py_TYPE(kernel)->tp_name);
            return -1;
        }
        o->kernel = PyUnicode_AsUTF8(kernel);
        if (o->kernel == NULL)
            return -1;
    }
    return 0;
}

typedef struct {
    PyObject_HEAD
    hzp_converter *converter; /* NULL once closed */
    int conversion;
    int busy; /* set while a call runs on the converter */
} ConverterObject;

static int converter_init(ConverterObject *self, PyObject *args, PyObject *kwargs)
{
    static char *keywords[] = {"conversion", "fold", "literal_tildes", "kernel", "_stop_at_problems", NULL};
    PyObject *conversion, *fold = Py_None, *literal = Py_False, *kernel = Py_None;
    int stop = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$OOOp:Converter", keywords, &conversion, &fold, &literal,
                                     &kernel, &stop))
        return -1;
    if (self->busy) {
        PyErr_SetString(PyExc_RuntimeError, "the converter is in use by another thread");
        return -1;
    }
    int number;
    hzp_options o;
    if (read_conversion(conversion, &number) < 0 || read_options(&o, fold, literal, kernel) < 0)
        return -1;
    o.stop_at_problems = stop;
    hzp_converter *c;
    int r = hzp_open(&c, number, &o);
    if (r != HZP_OK) {
        raise_code(r);
        return -1;
    }
    hzp_close(self->converter);
    self->converter = c;
    self->conversion = number;
    return 0;
}

static void converter_dealloc(ConverterObject *self)
{
    hzp_close(self->converter);
    Py_TYPE(self)->tp_free((PyObject *)self);
}

/* Takes the converter for this call, or raises. */
static int acquire(ConverterObject *self)
{
    if (self->converter == NULL) {
        PyErr_SetString(PyExc_ValueError, "the converter is closed");
        return -1;
    }
    if (self->busy) {
        PyErr_SetString(PyExc_RuntimeError, "the converter is in use by another thread");
        return -1;
    }
    self->busy = 1;
    return 0;
}

static void release(ConverterObject *self)
{
    self->busy = 0;
}

/*
 * The room to start with for the output of `length` bytes: a reader writes
 * at most a byte for each, and an encoder seldom more than a quarter
 * more, so that the output grows only for text thick with short runs or
 * tildes.  Starting with room near the output's size, rather than with
 * hzp_max_output(), keeps the bytes object to the size of its output and
 * lets the memory allocator give back memory it already has.  A few bytes
 * more hold what the converter held from the call before.
 */
static size_t first_room(int conversion, size_t length)
{
    size_t room = length + 64;
    if (conversion == HZP_GB_TO_HZP || conversion == HZP_BIG5_TO_HZP)
        room += length / 4;
    return room;
}

/*
 * Asks the kernel for huge pages under the room of a large output, where
 * it gives them only when asked: a fast conversion into fresh memory
 * spends most of its time taking the memory's pages one by one, and
 * threads converting at once wait on each other for them.  Only the whole
 * huge pages inside the room are named; it is a hint, and a refusal
 * changes nothing.
 */
static void ask_huge_pages(PyObject *bytes, size_t room)
{
#ifdef MADV_HUGEPAGE
    const uintptr_t huge = (uintptr_t)2 << 20;
    if (room < 2 * huge)
        return;
    uintptr_t start = (uintptr_t)PyBytes_AS_STRING(bytes);
    uintptr_t end = (start + room) & ~(huge - 1);
    start = (start + huge - 1) & ~(huge - 1);
    if (start < end)
        (void)madvise((void *)start, end - start, MADV_HUGEPAGE);
#else
    (void)bytes;
    (void)room;
#endif
}

/*
 * Runs hzp_convert() on `converter` over the `length` bytes at `in` until
 * all is taken, into a bytes object that grows by half as output needs
 * room; stops early at a problem.  Returns the bytes, with `*taken` the
 * input taken and `*result` the last result; NULL with an exception set on
 * an error.  The GIL is let go around each call of the library on a
 * large buffer; the caller holds the converter for itself.
 */
static PyObject *run_converter(hzp_converter *converter, int conversion, const unsigned char *in, size_t length,
                               int last, size_t *taken, int *result)
{
    size_t room = first_room(conversion, length);
    if (room > (size_t)PY_SSIZE_T_MAX / 2)
        return PyErr_NoMemory();
    PyObject *out = PyBytes_FromStringAndSize(NULL, (Py_ssize_t)room);
    if (out == NULL)
        return NULL;
    ask_huge_pages(out, room);
    const unsigned char *p = in;
    size_t left = length, used = 0;
    int r;
    for (;;) {
        unsigned char *o = (unsigned char *)PyBytes_AS_STRING(out) + used;
        size_t free_room = room - used;
        if (length >= BIG_BUFFER) {
            Py_BEGIN_ALLOW_THREADS
            r = hzp_convert(converter, &p, &left, &o, &free_room, last);
            Py_END_ALLOW_THREADS
        } else {
            r = hzp_convert(converter, &p, &left, &o, &free_room, last);
        }
        used = room - free_room;
        if (r != HZP_OUTPUT_FULL)
            break;
        if (room > (size_t)PY_SSIZE_T_MAX / 2) {
            Py_DECREF(out);
            return PyErr_NoMemory();
        }
        room += room / 2;
        if (_PyBytes_Resize(&out, (Py_ssize_t)room) < 0)
            return NULL;
        ask_huge_pages(out, room);
    }
    if (r < 0) {
        Py_DECREF(out);
        return raise_code(r);
    }
    /* A bytes object that fills nearly all of its room keeps the rest of
       it rather than be shrunk: the memory allocator then gives the same
       room to the next conversion of the same size, with its pages
       already taken, where a shrunk one would have the next one take
       fresh pages from the kernel, which costs more than the conversion
       itself.  It holds at most a sixteenth more than its size. */
    if (used + used / 16 + 4096 >= room) {
        Py_SET_SIZE(out, (Py_ssize_t)used);
        PyBytes_AS_STRING(out)[used] = '\0';
    } else if (_PyBytes_Resize(&out, (Py_ssize_t)used) < 0) {
        return NULL;
    }
    *taken = length - left;
    *result = r;
    return out;
}

static PyObject *run(ConverterObject *self, const unsigned char *in, size_t length, int last, size_t *taken,
                     int *result)
{
    return run_converter(self->converter, self->conversion, in, length, last, taken, result);
}

PyDoc_STRVAR(convert_doc, "convert(data, last=False) -> bytes\n\n"
                          "Converts the bytes-like data and returns the output it decides. A true\n"
                          "last says that no input follows; the conversion is then finished, and\n"
                          "reset() must come before any more input.");

static PyObject *converter_convert(ConverterObject *self, PyObject *args, PyObject *kwargs)
{
    static char *keywords[] = {"data", "last", NULL};
    Py_buffer view;
    int last = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "y*|p:convert", keywords, &view, &last))
        return NULL;
    PyObject *out = NULL;
    if (acquire(self) == 0) {
        size_t taken;
        int r;
        out = run(self, view.buf, (size_t)view.len, last, &taken, &r);
        if (out != NULL && r == HZP_PROBLEM) {
            /* Only a converter made to stop at problems stops. */
            Py_CLEAR(out);
            PyErr_SetString(PyExc_RuntimeError, "the converter stopped at a problem: use its steps");
        }
        release(self);
    }
    PyBuffer_Release(&view);
    return out;
}

/*
 * _step(data, start, end, last) -> (bytes, next, problem): converts
 * data[start:end] up to its end or up to the first problem, for a
 * converter made to stop at problems.  `next` is where the input was left;
 * `problem` is None, or (offset, length) as hzp_get_problem() tells it.
 */
static PyObject *converter_step(ConverterObject *self, PyObject *args)
{
    Py_buffer view;
    Py_ssize_t start, end;
    int last;
    if (!PyArg_ParseTuple(args, "y*nnp:_step", &view, &start, &end, &last))
        return NULL;
    PyObject *result = NULL;
    if (start < 0 || end < start || end > view.len) {
        PyErr_SetString(PyExc_IndexError, "_step: the range is outside the data");
    } else if (acquire(self) == 0) {
        size_t taken;
        int r;
        PyObject *out = run(self, (const unsigned char *)view.buf + start, (size_t)(end - start), last, &taken, &r);
        if (out != NULL) {
            if (r == HZP_PROBLEM) {
                long long offset;
                size_t length;
                hzp_get_problem(self->converter, &offset, &length);
                result = Py_BuildValue("Nn(Ln)", out, start + (Py_ssize_t)taken, offset, (Py_ssize_t)length);
            } else {
                result = Py_BuildValue("NnO", out, start + (Py_ssize_t)taken, Py_None);
            }
        }
        release(self);
    }
    PyBuffer_Release(&view);
    return result;
}

/*
 * _locate(data, start, bulk, target) -> next: feeds data[start:bulk] at
 * once and then data[bulk:] a byte at a time, passing over problems, until
 * the output counted from start reaches target bytes; returns the index
 * after the last byte fed, or -1 if the data ran out first.  The output is
 * thrown away.
 */
static PyObject *converter_locate(ConverterObject *self, PyObject *args)
{
    Py_buffer view;
    Py_ssize_t start, bulk, target;
    if (!PyArg_ParseTuple(args, "y*nnn:_locate", &view, &start, &bulk, &target))
        return NULL;
    if (start < 0 || bulk < start || bulk > view.len) {
        PyBuffer_Release(&view);
        PyErr_SetString(PyExc_IndexError, "_locate: the range is outside the data");
        return NULL;
    }
    if (acquire(self) < 0) {
        PyBuffer_Release(&view);
        return NULL;
    }
    unsigned char scratch[4096];
    const unsigned char *data = view.buf;
    const unsigned char *p = data + start, *bulk_end = data + bulk, *end = data + view.len;
    Py_ssize_t count = 0;
    int r = HZP_OK;
    Py_BEGIN_ALLOW_THREADS
    while (count < target && r >= 0) {
        size_t left;
        if (p < bulk_end)
            left = (size_t)(bulk_end - p);
        else if (p < end)
            left = 1;
        else
            break;
        do {
            unsigned char *o = scratch;
            size_t room = sizeof scratch;
            r = hzp_convert(self->converter, &p, &left, &o, &room, 0);
            count += (Py_ssize_t)(sizeof scratch - room);
        } while (r == HZP_OUTPUT_FULL || (r == HZP_PROBLEM && left > 0));
    }
    Py_END_ALLOW_THREADS
    release(self);
    PyBuffer_Release(&view);
    if (r < 0)
        return raise_code(r);
    return PyLong_FromSsize_t(count >= target ? (Py_ssize_t)(p - data) : -1);
}

static PyObject *converter_reset(ConverterObject *self, PyObject *unused)
{
    (void)unused;
    if (acquire(self) < 0)
        return NULL;
    hzp_reset(self->converter);
    release(self);
    Py_RETURN_NONE;
}

static PyObject *converter_close(ConverterObject *self, PyObject *unused)
{
    (void)unused;
    if (self->busy) {
        PyErr_SetString(PyExc_RuntimeError, "the converter is in use by another thread");
        return NULL;
    }
    hzp_close(self->converter);
    self->converter = NULL;
    Py_RETURN_NONE;
}

static PyObject *converter_report(ConverterObject *self, PyObject *unused)
{
    (void)unused;
    if (acquire(self) < 0)
        return NULL;
    hzp_report report;
    hzp_get_report(self->converter, &report);
    release(self);
    return Py_BuildValue("(LL)", report.count, report.first);
}

static PyObject *converter_enter(ConverterObject *self, PyObject *unused)
{
    (void)unused;
    if (self->converter == NULL) {
        PyErr_SetString(PyExc_ValueError, "the converter is closed");
        return NULL;
    }
    return Py_NewRef(self);
}

static PyObject *converter_exit(ConverterObject *self, PyObject *args)
{
    (void)args;
    return converter_close(self, NULL);
}

static PyObject *converter_get_conversion(ConverterObject *self, void *unused)
{
    (void)unused;
    return PyLong_FromLong(self->conversion);
}

static PyObject *converter_get_kernel(ConverterObject *self, void *unused)
{
    (void)unused;
    if (self->converter == NULL) {
        PyErr_SetString(PyExc_ValueError, "the converter is closed");
        return NULL;
    }
    return PyUnicode_FromString(hzp_kernel_name(self->converter));
}

static PyObject *converter_get_closed(ConverterObject *self, void *unused)
{
    (void)unused;
    return PyBool_FromLong(self->converter == NULL);
}

static PyMethodDef converter_methods[] = {
    {"convert", (PyCFunction)(void (*)(void))converter_convert, METH_VARARGS | METH_KEYWORDS, convert_doc},
    {"reset", (PyCFunction)converter_reset, METH_NOARGS, "Starts the conversion afresh, report included."},
    {"close", (PyCFunction)converter_close, METH_NOARGS, "Frees the converter; later calls raise ValueError."},
    {"_report", (PyCFunction)converter_report, METH_NOARGS, "(count, first) of the report."},
    {"_step", (PyCFunction)converter_step, METH_VARARGS, NULL},
    {"_locate", (PyCFunction)converter_locate, METH_VARARGS, NULL},
    {"__enter__", (PyCFunction)converter_enter, METH_NOARGS, NULL},
    {"__exit__", (PyCFunction)converter_exit, METH_VARARGS, NULL},
    {NULL, NULL, 0, NULL}};

static PyGetSetDef converter_getset[] = {
    {"conversion", (getter)converter_get_conversion, NULL, "The conversion's number.", NULL},
    {"kernel", (getter)converter_get_kernel, NULL, "The name of the kernel that the converter runs.", NULL},
    {"closed", (getter)converter_get_closed, NULL, "Whether close() was called.", NULL},
    {NULL, NULL, NULL, NULL, NULL}};

static PyTypeObject ConverterType = {
    PyVarObject_HEAD_INIT(NULL, 0).tp_name = "hzp._hzp.Converter",
    .tp_basicsize = sizeof(ConverterObject),
    .tp_dealloc = (destructor)converter_dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE,
    .tp_doc = "The library's converter; see hzp.Converter.",
    .tp_methods = converter_methods,
    .tp_getset = converter_getset,
    .tp_init = (initproc)converter_init,
    .tp_new = PyType_GenericNew,
};

/*
 * convert_buffer(conversion, data, fold, literal_tildes) -> (bytes, count,
 * first): the whole of data converted, as hzp_convert_buffer() converts
 * it, and its report.  A converter of its own is run over it, so that the
 * output's room can start near its size and grow (see first_room()).
 */
static PyObject *module_convert_buffer(PyObject *module, PyObject *args)
{
    (void)module;
    PyObject *conversion, *fold, *literal;
    Py_buffer view;
    if (!PyArg_ParseTuple(args, "Oy*OO:convert_buffer", &conversion, &view, &fold, &literal))
        return NULL;
    PyObject *result = NULL;
    int number;
    hzp_options o;
    if (read_conversion(conversion, &number) == 0 && read_options(&o, fold, literal, NULL) == 0) {
        hzp_converter *c;
        int r = hzp_open(&c, number, &o);
        if (r != HZP_OK) {
            raise_code(r);
        } else {
            size_t taken;
            PyObject *out = run_converter(c, number, view.buf, (size_t)view.len, 1, &taken, &r);
            if (out != NULL) {
                hzp_report report;
                hzp_get_report(c, &report);
                result = Py_BuildValue("NLL", out, report.count, report.first);
            }
            hzp_close(c);
        }
    }
    PyBuffer_Release(&view);
    return result;
}

/* find_cut(conversion, block, fold, literal_tildes, fresh) -> int, by
   hzp_find_cut_fresh() where `fresh` is true. */
static PyObject *module_find_cut(PyObject *module, PyObject *args)
{
    (void)module;
    PyObject *conversion, *fold, *literal;
    Py_buffer view;
    int fresh;
    if (!PyArg_ParseTuple(args, "Oy*OOp:find_cut", &conversion, &view, &fold, &literal, &fresh))
        return NULL;
    PyObject *result = NULL;
    int number;
    hzp_options o;
    if (read_conversion(conversion, &number) == 0 && read_options(&o, fold, literal, NULL) == 0) {
        size_t cut = 0;
        int r;
        int (*find)(int, const hzp_options *, const unsigned char *, size_t, size_t *) =
            fresh ? hzp_find_cut_fresh : hzp_find_cut;
        if (view.len >= BIG_BUFFER) {
            Py_BEGIN_ALLOW_THREADS
            r = find(number, &o, view.buf, (size_t)view.len, &cut);
            Py_END_ALLOW_THREADS
        } else {
            r = find(number, &o, view.buf, (size_t)view.len, &cut);
        }
        result = r == HZP_OK ? PyLong_FromSize_t(cut) : raise_code(r);
    }
    PyBuffer_Release(&view);
    return result;
}

static PyObject *module_version(PyObject *module, PyObject *unused)
{
    (void)module;
    (void)unused;
    return PyUnicode_FromString(hzp_version());
}

static PyMethodDef module_methods[] = {
    {"convert_buffer", module_convert_buffer, METH_VARARGS, "One call of hzp_convert_buffer()."},
    {"find_cut", module_find_cut, METH_VARARGS, "One call of hzp_find_cut() or hzp_find_cut_fresh()."},
    {"version", module_version, METH_NOARGS, "The version of the libhzp that is loaded."},
    {NULL, NULL, 0, NULL}};

static struct PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "_hzp", "The C half of hzp, over libhzp.", -1, module_methods, NULL, NULL, NULL, NULL};

PyMODINIT_FUNC PyInit__hzp(void)
{
    if (PyType_Ready(&ConverterType) < 0)
        return NULL;
    PyObject *m = PyModule_Create(&module_def);
    if (m == NULL)
        return NULL;
    if (PyModule_AddObjectRef(m, "Converter", (PyObject *)&ConverterType) < 0 ||
        PyModule_AddIntConstant(m, "GB_TO_HZP", HZP_GB_TO_HZP) < 0 ||
        PyModule_AddIntConstant(m, "BIG5_TO_HZP", HZP_BIG5_TO_HZP) < 0 ||
        PyModule_AddIntConstant(m, "HZP_TO_GB", HZP_HZP_TO_GB) < 0 ||
        PyModule_AddIntConstant(m, "HZP_TO_BIG5", HZP_HZP_TO_BIG5) < 0 ||
        PyModule_AddStringConstant(m, "HEADER_VERSION", HZP_VERSION) < 0) {
        Py_DECREF(m);
        return NULL;
    }
    return m;
}
