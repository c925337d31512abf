/*
 * _hzp: the C half of the Python package hzp, over the public interface of
 * libhzp (hzp.h) alone.  It gives the converter type, the one-call
 * conversion, the search for a cut, and the two steps of the codecs: a str
 * encoded straight from its code points, and HZP decoded straight into a
 * str, with the errors handlers at the offsets that the library's stop at
 * problems gives.  The package's pure-Python layer builds the codecs and
 * the documented API on them.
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

#define LAST_CONVERSION HZP_HZP_BIG5_TO_UTF8

static const char *const conversion_names[] = {NULL,           "gb_to_hzp",        "big5_to_hzp",
                                               "hzp_to_gb",    "hzp_to_big5",      "utf8_to_hzp_gb",
                                               "utf8_to_hzp_big5", "hzp_gb_to_utf8", "hzp_big5_to_utf8"};

/* Whether a conversion writes HZP, and whether its other side is Unicode. */
static int encodes(int conversion)
{
    return conversion == HZP_GB_TO_HZP || conversion == HZP_BIG5_TO_HZP || conversion == HZP_UTF8_TO_HZP_GB ||
           conversion == HZP_UTF8_TO_HZP_BIG5;
}

static int unicode(int conversion)
{
    return conversion >= HZP_UTF8_TO_HZP_GB;
}

/* A conversion given as its number or its lowercase name. */
static int read_conversion(PyObject *arg, int *conversion)
{
    if (PyUnicode_Check(arg)) {
        for (int i = HZP_GB_TO_HZP; i <= LAST_CONVERSION; i++)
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
    if (overflow || n < HZP_GB_TO_HZP || n > LAST_CONVERSION) {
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
 * The room to start with for the output of `length` bytes: a reader to GB
 * or Big5 writes at most a byte for each, one to UTF-8 at most three bytes
 * for each pair of two, and an encoder seldom more than a quarter more, so
 * that the output grows only for text thick with short runs or tildes.  Starting with room near the output's size, rather than with
 * hzp_max_output(), keeps the bytes object to the size of its output and
 * lets the memory allocator give back memory it already has.  A few bytes
 * more hold what the converter held from the call before.
 */
static size_t first_room(int conversion, size_t length)
{
    size_t room = length + 64;
    if (encodes(conversion))
        room += length / 4;
    else if (unicode(conversion))
        room += length / 2;
    return room;
}

/*
 * Asks the kernel for huge pages under the room of a large output, where
 * it gives them only when asked: a fast conversion into fresh memory
 * spends most of its time taking the memory's pages one by one, and
 * threads converting at once wait on each other for them.  Only the whole
 * huge pages inside the room are named; it is a hint, and a refusal
 * changes nothing.  The room of a bytes object or of a str being written.
 */
static void ask_huge_pages_at(void *at, size_t room)
{
#ifdef MADV_HUGEPAGE
    const uintptr_t huge = (uintptr_t)2 << 20;
    if (room < 2 * huge)
        return;
    uintptr_t start = (uintptr_t)at;
    uintptr_t end = (start + room) & ~(huge - 1);
    start = (start + huge - 1) & ~(huge - 1);
    if (start < end)
        (void)madvise((void *)start, end - start, MADV_HUGEPAGE);
#else
    (void)at;
    (void)room;
#endif
}

static void ask_huge_pages(PyObject *bytes, size_t room)
{
    ask_huge_pages_at(PyBytes_AS_STRING(bytes), room);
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

/*
 * _state() -> (shift, held): where the converter has got to, as
 * hzp_get_state() tells it: the run it is in and how many of the last
 * bytes given it holds undecided.
 */
static PyObject *converter_state(ConverterObject *self, PyObject *unused)
{
    (void)unused;
    if (acquire(self) < 0)
        return NULL;
    int shift;
    size_t held;
    hzp_get_state(self->converter, &shift, &held);
    release(self);
    return Py_BuildValue("in", shift, (Py_ssize_t)held);
}

/* _set_shift(shift): puts a converter given no input yet in a run. */
static PyObject *converter_set_shift(ConverterObject *self, PyObject *arg)
{
    int shift = PyLong_Check(arg) ? PyLong_AsLong(arg) : -1;
    if (shift == -1 && PyErr_Occurred())
        return NULL;
    if (acquire(self) < 0)
        return NULL;
    int r = hzp_set_shift(self->converter, shift);
    release(self);
    if (r != HZP_OK)
        return raise_code(r);
    Py_RETURN_NONE;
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
    {"_state", (PyCFunction)converter_state, METH_NOARGS, "(shift, held) as hzp_get_state() tells them."},
    {"_set_shift", (PyCFunction)converter_set_shift, METH_O, "hzp_set_shift() on a converter given no input."},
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
 * The input of a conversion: a bytes-like object, or a str for an encoder
 * from Unicode, which takes the str's own array of code points with the
 * unit size of its kind (1, 2 or 4 bytes), so that nothing is copied.  The
 * str is kept alive by the caller's arguments.  `*view` is filled for a
 * bytes-like object alone, and `*unit` is 0 for it.
 */
static int read_input(PyObject *data, int conversion, Py_buffer *view, const unsigned char **in, size_t *length,
                      int *unit)
{
    view->obj = NULL;
    if (PyUnicode_Check(data)) {
        if (conversion != HZP_UTF8_TO_HZP_GB && conversion != HZP_UTF8_TO_HZP_BIG5) {
            PyErr_SetString(PyExc_TypeError, "a str is taken by the conversions from UTF-8 alone");
            return -1;
        }
        *unit = PyUnicode_KIND(data);
        *in = PyUnicode_DATA(data);
        *length = (size_t)PyUnicode_GET_LENGTH(data) * (size_t)*unit;
        return 0;
    }
    if (PyObject_GetBuffer(data, view, PyBUF_SIMPLE) < 0)
        return -1;
    *unit = 0;
    *in = view->buf;
    *length = (size_t)view->len;
    return 0;
}

/*
 * convert_buffer(conversion, data, fold, literal_tildes) -> (bytes, count,
 * first): the whole of data converted, as hzp_convert_buffer() converts
 * it, and its report.  A converter of its own is run over it, so that the
 * output's room can start near its size and grow (see first_room()).  A
 * str, for the encoders from Unicode, is read as its code points, and its
 * report's offset counts characters.
 */
static PyObject *module_convert_buffer(PyObject *module, PyObject *args)
{
    (void)module;
    PyObject *conversion, *data, *fold, *literal;
    if (!PyArg_ParseTuple(args, "OOOO:convert_buffer", &conversion, &data, &fold, &literal))
        return NULL;
    int number;
    hzp_options o;
    if (read_conversion(conversion, &number) < 0 || read_options(&o, fold, literal, NULL) < 0)
        return NULL;
    Py_buffer view;
    const unsigned char *in;
    size_t length;
    int unit;
    if (read_input(data, number, &view, &in, &length, &unit) < 0)
        return NULL;
    o.unit_size = unit;
    PyObject *result = NULL;
    hzp_converter *c;
    int r = hzp_open(&c, number, &o);
    if (r != HZP_OK) {
        raise_code(r);
    } else {
        size_t taken;
        PyObject *out = run_converter(c, number, in, length, 1, &taken, &r);
        if (out != NULL) {
            hzp_report report;
            hzp_get_report(c, &report);
            if (unit > 1 && report.first > 0)
                report.first /= unit;
            result = Py_BuildValue("NLL", out, report.count, report.first);
        }
        hzp_close(c);
    }
    PyBuffer_Release(&view);
    return result;
}

/* Opens a converter for a codec: literal tildes, no folding. */
static hzp_converter *open_codec(int conversion, int unit, int stop, int shift)
{
    hzp_options o;
    hzp_options_init(&o);
    o.literal_tildes = encodes(conversion);
    o.unit_size = unit;
    o.stop_at_problems = stop;
    hzp_converter *c;
    int r = hzp_open(&c, conversion, &o);
    if (r == HZP_OK && (r = hzp_set_shift(c, shift)) != HZP_OK) {
        hzp_close(c);
        c = NULL;
    }
    if (r != HZP_OK)
        raise_code(r);
    return c;
}

/*
 * The run that the encoder's output is in after the code point of `unit`
 * bytes at `at`: that of its pair if it has one, else none, whatever came
 * before it, as a single byte closes a run and a pair opens its own.
 */
static int shift_after(int conversion, const unsigned char *at, int unit, int *shift)
{
    hzp_converter *probe = open_codec(conversion, unit, 0, HZP_SHIFT_NONE);
    if (probe == NULL)
        return -1;
    unsigned char scratch[64];
    unsigned char *o = scratch;
    size_t room = sizeof scratch, left = (size_t)unit;
    int r = hzp_convert(probe, &at, &left, &o, &room, 0);
    if (r == HZP_OK)
        hzp_get_state(probe, shift, NULL);
    hzp_close(probe);
    if (r != HZP_OK) {
        raise_code(r < 0 ? r : HZP_ERR_NULL);
        return -1;
    }
    return 0;
}

PyDoc_STRVAR(codec_encode_doc,
             "codec_encode(conversion, data, start, shift, last) -> (bytes, problem, shift)\n\n"
             "One step of the codecs' encoder: data[start:] from run `shift` on, with\n"
             "literal tildes and no folding; a str for the encoders from Unicode, which\n"
             "stop at the first character that will not read back, bytes for the byte\n"
             "encoders, which do not stop.  Returns the output, the index of that\n"
             "character or -1, and the run that the output is in after the output\n"
             "returned: before the character, whose stop closed the run (the \"~}\" of\n"
             "that close is left out, so that the caller goes on in the run), or at\n"
             "the end.");

/*
 * The output before a character that will not read back is what the
 * encoder writes for the text before it followed by a single byte: the run
 * is closed there.  The codecs put a handler's replacement in the
 * character's place as text of the str, which may stay in the run, so the
 * close is taken back and the run reported; a caller that writes bytes
 * outside any run closes it itself.
 */
static PyObject *module_codec_encode(PyObject *module, PyObject *args)
{
    (void)module;
    PyObject *conversion, *data;
    Py_ssize_t start;
    int shift, last;
    if (!PyArg_ParseTuple(args, "OOnip:codec_encode", &conversion, &data, &start, &shift, &last))
        return NULL;
    int number;
    if (read_conversion(conversion, &number) < 0)
        return NULL;
    if (!encodes(number)) {
        PyErr_SetString(PyExc_ValueError, "codec_encode: not an encoder");
        return NULL;
    }
    Py_buffer view;
    const unsigned char *in;
    size_t length;
    int unit;
    if (read_input(data, number, &view, &in, &length, &unit) < 0)
        return NULL;
    const size_t width = unit > 0 ? (size_t)unit : 1;
    PyObject *result = NULL;
    if (start < 0 || (size_t)start * width > length) {
        PyErr_SetString(PyExc_IndexError, "codec_encode: start is outside the data");
        goto done;
    }
    in += (size_t)start * width;
    length -= (size_t)start * width;
    hzp_converter *c = open_codec(number, unit, unit > 0, shift);
    if (c == NULL)
        goto done;
    size_t taken;
    int r;
    PyObject *out = run_converter(c, number, in, length, last, &taken, &r);
    if (out != NULL && r == HZP_PROBLEM) {
        long long offset;
        size_t problem_length;
        hzp_get_problem(c, &offset, &problem_length);
        const Py_ssize_t at = start + (Py_ssize_t)((size_t)offset / width);
        int before = shift;
        if (at > start && shift_after(number, in + (size_t)(at - start - 1) * width, unit, &before) < 0) {
            Py_CLEAR(out);
        } else if (before != HZP_SHIFT_NONE) {
            const Py_ssize_t n = PyBytes_GET_SIZE(out);
            const char *bytes = PyBytes_AS_STRING(out);
            if (n < 2 || bytes[n - 2] != '~' || bytes[n - 1] != '}') {
                Py_CLEAR(out);
                PyErr_SetString(PyExc_SystemError, "codec_encode: the run was not closed before the problem");
            } else if (_PyBytes_Resize(&out, n - 2) < 0) {
                out = NULL;
            }
        }
        if (out != NULL)
            result = Py_BuildValue("Nni", out, at, before);
    } else if (out != NULL) {
        int after = HZP_SHIFT_NONE;
        if (!last)
            hzp_get_state(c, &after, NULL);
        result = Py_BuildValue("Nni", out, (Py_ssize_t)-1, after);
    }
    hzp_close(c);
done:
    PyBuffer_Release(&view);
    return result;
}

/*
 * A str being written in 2-byte units, which is what a reader writes
 * (GB2312 and Big5 have no character past U+FFFF, and kept bytes are
 * written below U+DD00), with the strs finished before it: a replacement
 * of an errors handler with a character past U+FFFF finishes the one being
 * written.  Sizes are in bytes.
 */
typedef struct {
    PyObject *str;   /* the str being written, or NULL */
    size_t used;     /* bytes of it written */
    size_t room;     /* bytes that it holds */
    PyObject *parts; /* a list of the strs finished, or NULL */
} TextOut;

/* Makes room for `more` bytes more, by half as much again at least. */
static int text_reserve(TextOut *t, size_t more)
{
    if (t->room - t->used >= more)
        return 0;
    size_t room = t->room + t->room / 2;
    if (room < t->used + more)
        room = t->used + more;
    room = (room + 1) & ~(size_t)1;
    if (room / 2 > (size_t)PY_SSIZE_T_MAX / 4) {
        PyErr_NoMemory();
        return -1;
    }
    if (t->str == NULL) {
        t->str = PyUnicode_New((Py_ssize_t)(room / 2), 0xFFFF);
        if (t->str == NULL)
            return -1;
    } else if (PyUnicode_Resize(&t->str, (Py_ssize_t)(room / 2)) < 0) {
        return -1;
    }
    ask_huge_pages_at(PyUnicode_DATA(t->str), room);
    t->room = room;
    return 0;
}

/*
 * The str of the first `length` units of `str`, which it takes: shrunk to
 * them, or, where every one of them is below U+0100, copied into a str of
 * one byte a character, the form Python requires of such a str.  The
 * search for a wide character stops at the first, most often at once.
 */
static PyObject *finish_units(PyObject *str, Py_ssize_t length)
{
    const Py_UCS2 *u = PyUnicode_2BYTE_DATA(str);
    Py_UCS2 any = 0;
    for (Py_ssize_t i = 0; i < length;) {
        const Py_ssize_t end = length - i > 512 ? i + 512 : length;
        for (; i < end; i++)
            any |= u[i];
        if (any >= 0x100) {
            if (PyUnicode_Resize(&str, length) < 0)
                return NULL;
            return str;
        }
    }
    PyObject *narrow = PyUnicode_New(length, any);
    if (narrow != NULL) {
        Py_UCS1 *n = PyUnicode_1BYTE_DATA(narrow);
        for (Py_ssize_t i = 0; i < length; i++)
            n[i] = (Py_UCS1)u[i];
    }
    Py_DECREF(str);
    return narrow;
}

/* Finishes the str being written into the list of parts. */
static int text_flush(TextOut *t)
{
    if (t->parts == NULL && (t->parts = PyList_New(0)) == NULL)
        return -1;
    if (t->str == NULL)
        return 0;
    PyObject *part = finish_units(t->str, (Py_ssize_t)(t->used / 2));
    t->str = NULL;
    t->used = t->room = 0;
    if (part == NULL)
        return -1;
    int r = PyList_Append(t->parts, part);
    Py_DECREF(part);
    return r;
}

/* Writes one character below U+10000. */
static int text_put(TextOut *t, Py_UCS4 ch)
{
    if (text_reserve(t, 2) < 0)
        return -1;
    PyUnicode_2BYTE_DATA(t->str)[t->used / 2] = (Py_UCS2)ch;
    t->used += 2;
    return 0;
}

/* Writes a str, a handler's replacement. */
static int text_append(TextOut *t, PyObject *s)
{
    const Py_ssize_t n = PyUnicode_GET_LENGTH(s);
    if (n == 0)
        return 0;
    const int kind = PyUnicode_KIND(s);
    if (kind == PyUnicode_4BYTE_KIND) {
        /* A str of four bytes a character has one past U+FFFF. */
        if (text_flush(t) < 0)
            return -1;
        return PyList_Append(t->parts, s);
    }
    if (text_reserve(t, (size_t)n * 2) < 0)
        return -1;
    Py_UCS2 *u = PyUnicode_2BYTE_DATA(t->str) + t->used / 2;
    if (kind == PyUnicode_2BYTE_KIND) {
        memcpy(u, PyUnicode_2BYTE_DATA(s), (size_t)n * 2);
    } else {
        const Py_UCS1 *b = PyUnicode_1BYTE_DATA(s);
        for (Py_ssize_t i = 0; i < n; i++)
            u[i] = b[i];
    }
    t->used += (size_t)n * 2;
    return 0;
}

/* The whole text written, which the TextOut gives up. */
static PyObject *text_finish(TextOut *t)
{
    if (t->parts == NULL) {
        if (t->str == NULL)
            return PyUnicode_New(0, 0);
        PyObject *s = finish_units(t->str, (Py_ssize_t)(t->used / 2));
        t->str = NULL;
        return s;
    }
    if (text_flush(t) < 0)
        return NULL;
    PyObject *empty = PyUnicode_New(0, 0);
    if (empty == NULL)
        return NULL;
    PyObject *s = PyUnicode_Join(empty, t->parts);
    Py_DECREF(empty);
    Py_CLEAR(t->parts);
    return s;
}

static void text_clear(TextOut *t)
{
    Py_CLEAR(t->str);
    Py_CLEAR(t->parts);
}

/* How decode_text() handles errors: the handlers it knows, each by its
   name, in place; any other through the handler's own call. */
enum { ERRORS_STRICT, ERRORS_REPLACE, ERRORS_IGNORE, ERRORS_BACKSLASH, ERRORS_ESCAPE, ERRORS_CALL };

static int errors_mode(PyObject *errors, PyObject **handler)
{
    static const char *const names[] = {"strict", "replace", "ignore", "backslashreplace", "surrogateescape"};
    *handler = NULL;
    for (int i = 0; i < 5; i++)
        if (PyUnicode_CompareWithASCIIString(errors, names[i]) == 0)
            return i;
    const char *name = PyUnicode_AsUTF8(errors);
    if (name == NULL || (*handler = PyCodec_LookupError(name)) == NULL)
        return -1;
    /* A handler registered under another name is still the one it is. */
    for (int i = 0; i < 5; i++) {
        PyObject *known = PyCodec_LookupError(names[i]);
        if (known == NULL) {
            Py_CLEAR(*handler);
            return -1;
        }
        Py_DECREF(known);
        if (known == *handler) {
            Py_CLEAR(*handler);
            return i;
        }
    }
    return ERRORS_CALL;
}

/* The input of decode_text(): the bytes held from before, then the new
   ones, read as one text at positions 0 to `length`. */
typedef struct {
    const unsigned char *held, *data;
    size_t held_length, data_length, length;
} Chunk;

static unsigned char chunk_byte(const Chunk *k, size_t at)
{
    return at < k->held_length ? k->held[at] : k->data[at - k->held_length];
}

/*
 * Why a reader stopped: a pair with no character, or a byte of the text
 * that no HZP holds (reported as the byte readers report it: every 8-bit
 * byte outside a run for GB, the lead bytes of Big5 for Big5, other bytes
 * as having no character), or a malformed sequence of HZP.
 */
static const char *problem_reason(int conversion, const Chunk *k, size_t start, size_t length)
{
    const int big5 = conversion == HZP_HZP_BIG5_TO_UTF8;
    if (length == 2)
        return big5 ? "pair with no character in big5" : "pair with no character in gb2312";
    const unsigned char b = chunk_byte(k, start);
    if (b >= 0x80 && big5 && (b < 0xA1 || b > 0xFE))
        return "byte with no character in big5";
    return "malformed sequence";
}

/* The result of an errors handler, checked as Python's codecs check it:
   the replacement in `*replacement` (borrowed from `result`) and the
   position to go on from. */
static int read_handler_result(PyObject *result, size_t length, PyObject **replacement, size_t *position)
{
    if (!PyTuple_Check(result) || PyTuple_GET_SIZE(result) != 2 || !PyUnicode_Check(PyTuple_GET_ITEM(result, 0)) ||
        !PyLong_Check(PyTuple_GET_ITEM(result, 1))) {
        PyErr_SetString(PyExc_TypeError, "decoding error handler must return (str, int) tuple");
        return -1;
    }
    Py_ssize_t at = PyLong_AsSsize_t(PyTuple_GET_ITEM(result, 1));
    if (at == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        at = PY_SSIZE_T_MAX;
    }
    const Py_ssize_t given = at;
    if (at < 0)
        at += (Py_ssize_t)length;
    if (at < 0 || (size_t)at > length) {
        PyErr_Format(PyExc_IndexError, "position %zd from error handler out of bounds", given);
        return -1;
    }
    *replacement = PyTuple_GET_ITEM(result, 0);
    *position = (size_t)at;
    return 0;
}

/*
 * The exception of an error at [start, end) of the chunk: made at the first
 * error, over the chunk's bytes (the caller's bytes object itself when
 * nothing was held), and moved for each error after it, as Python's own
 * codecs do, so that many errors do not copy the input many times.
 */
static PyObject *decode_error(PyObject **exc, PyObject *name, PyObject *data, const Chunk *k, size_t start,
                              size_t end, const char *reason)
{
    if (*exc == NULL) {
        PyObject *object;
        if (k->held_length == 0 && PyBytes_CheckExact(data)) {
            object = Py_NewRef(data);
        } else {
            object = PyBytes_FromStringAndSize(NULL, (Py_ssize_t)k->length);
            if (object == NULL)
                return NULL;
            memcpy(PyBytes_AS_STRING(object), k->held, k->held_length);
            memcpy(PyBytes_AS_STRING(object) + k->held_length, k->data, k->data_length);
        }
        *exc = PyObject_CallFunction(PyExc_UnicodeDecodeError, "OOnns", name, object, (Py_ssize_t)start,
                                     (Py_ssize_t)end, reason);
        Py_DECREF(object);
        return *exc;
    }
    if (PyUnicodeDecodeError_SetStart(*exc, (Py_ssize_t)start) < 0 ||
        PyUnicodeDecodeError_SetEnd(*exc, (Py_ssize_t)end) < 0 || PyUnicodeDecodeError_SetReason(*exc, reason) < 0)
        return NULL;
    return *exc;
}

/*
 * Whether text outside any run is ASCII with no '~', which a reader gives
 * back as it is; a DEL (0x7F) is taken for such a byte too, which only
 * sends its text the long way.  The search stops at the first block that
 * has one, most often the first, where Chinese text opens a run at once.
 */
static int plain_ascii(const unsigned char *p, size_t n)
{
    for (size_t i = 0; i < n;) {
        const size_t end = n - i > 4096 ? i + 4096 : n;
        int any = 0;
        for (; i < end; i++)
            any |= p[i] >= 0x7E;
        if (any)
            return 0;
    }
    return 1;
}

PyDoc_STRVAR(decode_text_doc,
             "decode_text(conversion, data, errors, final, shift, held, name) -> (str, shift, held)\n\n"
             "One step of the codecs' decoder: the bytes `held` from before and data,\n"
             "read from run `shift` on by a reader to Unicode, into a str, with the\n"
             "errors handler `errors` at each problem (exceptions of codec `name`).\n"
             "Unless final, returns the run and the held bytes to go on from.");

/*
 * The reader writes 2-byte units straight into the str.  Under
 * surrogateescape it runs through everything, as what it writes for a
 * problem is what that handler gives; under any other handler it stops
 * at each problem, whose offsets it tells, and the handler's replacement is
 * written in its place.  A handler that goes on at the problem's end lets
 * the same reader go on after it, in the state the rules leave, as the
 * byte readers' codecs did; one that goes on anywhere else has a fresh
 * reader start there, outside any run.  Each stretch is converted once, so
 * the time is linear in the input whatever the problems, unless a handler
 * moves back.
 */
static PyObject *module_decode_text(PyObject *module, PyObject *args)
{
    (void)module;
    PyObject *conversion, *data, *errors, *name;
    int final, shift;
    Py_buffer held;
    if (!PyArg_ParseTuple(args, "OOUpiy*U:decode_text", &conversion, &data, &errors, &final, &shift, &held, &name))
        return NULL;
    PyObject *result = NULL, *handler = NULL, *exc = NULL;
    hzp_converter *c = NULL;
    TextOut t = {NULL, 0, 0, NULL};
    Py_buffer view;
    view.obj = NULL;
    int number, mode;
    if (read_conversion(conversion, &number) < 0)
        goto done;
    if (encodes(number) || !unicode(number)) {
        PyErr_SetString(PyExc_ValueError, "decode_text: not a reader to Unicode");
        goto done;
    }
    if ((mode = errors_mode(errors, &handler)) < 0 || PyObject_GetBuffer(data, &view, PyBUF_SIMPLE) < 0)
        goto done;
    Chunk k = {held.buf, view.buf, (size_t)held.len, (size_t)view.len, (size_t)held.len + (size_t)view.len};
    if (shift == HZP_SHIFT_NONE && k.held_length == 0 && plain_ascii(k.data, k.data_length)) {
        PyObject *text = PyUnicode_New((Py_ssize_t)k.data_length, 0x7F);
        if (text != NULL) {
            memcpy(PyUnicode_1BYTE_DATA(text), k.data, k.data_length);
            result = Py_BuildValue("Niy", text, HZP_SHIFT_NONE, "");
        }
        goto done;
    }
    if ((c = open_codec(number, 2, mode != ERRORS_ESCAPE, shift)) == NULL)
        goto done;
    /* A unit for every two bytes of input to start with, as Chinese text
       gives, and more as needed: room near the size of the text lets the
       allocator give memory it holds already, where room for the most
       output (a unit for each byte) would take fresh pages every time. */
    if (text_reserve(&t, k.length + 64) < 0)
        goto done;

    /* The next byte to hand over, where the reader began, and the bytes
       taken since the last problem.  The GIL is let go around a call on a
       large stretch only once the text has run clean for a while: where
       problems are thick, a call ends at each, and taking the GIL back for
       each would cost more than the conversion.  A call with the GIL held
       is given BIG_BUFFER bytes at most. */
    size_t pos = 0, origin = 0, clean = BIG_BUFFER;
    int last = 0; /* once given to a reader, the rest of its input comes whole */
    for (;;) {
        const int in_held = pos < k.held_length;
        const unsigned char *segment = in_held ? k.held : k.data;
        const size_t base = in_held ? 0 : k.held_length;
        const unsigned char *p = segment + (pos - base);
        const size_t rest = (in_held ? k.held_length : k.length) - pos;
        const int free_gil = clean >= BIG_BUFFER && rest >= BIG_BUFFER;
        size_t given = free_gil || last || rest < BIG_BUFFER ? rest : BIG_BUFFER, left = given;
        last = final && !in_held && given == rest;
        int r;
        do {
            if (t.used == t.room && text_reserve(&t, 64) < 0)
                goto done;
            unsigned char *out = (unsigned char *)PyUnicode_2BYTE_DATA(t.str) + t.used;
            size_t room = t.room - t.used;
            if (free_gil) {
                Py_BEGIN_ALLOW_THREADS
                r = hzp_convert(c, &p, &left, &out, &room, last);
                Py_END_ALLOW_THREADS
            } else {
                r = hzp_convert(c, &p, &left, &out, &room, last);
            }
            t.used = t.room - room;
        } while (r == HZP_OUTPUT_FULL);
        pos = base + (size_t)(p - segment);
        clean += given - left;
        if (r < 0) {
            raise_code(r);
            goto done;
        }
        if (r == HZP_OK) {
            if (in_held || given < rest)
                continue;
            break;
        }
        clean = 0;
        /* A problem: the offsets count from where the reader began. */
        long long offset;
        size_t length;
        hzp_get_problem(c, &offset, &length);
        const size_t start = origin + (size_t)offset, end = start + length;
        size_t resume = end;
        if (mode == ERRORS_REPLACE) {
            if (text_put(&t, 0xFFFD) < 0)
                goto done;
        } else if (mode == ERRORS_BACKSLASH) {
            static const char hex[] = "0123456789abcdef";
            for (size_t i = start; i < end; i++) {
                const unsigned char b = chunk_byte(&k, i);
                if (text_put(&t, '\\') < 0 || text_put(&t, 'x') < 0 || text_put(&t, hex[b >> 4]) < 0 ||
                    text_put(&t, hex[b & 15]) < 0)
                    goto done;
            }
        } else if (mode != ERRORS_IGNORE) {
            if (decode_error(&exc, name, data, &k, start, end, problem_reason(number, &k, start, length)) == NULL)
                goto done;
            if (mode == ERRORS_STRICT) {
                PyErr_SetObject(PyExceptionInstance_Class(exc), exc);
                goto done;
            }
            PyObject *answer = PyObject_CallOneArg(handler, exc), *replacement;
            if (answer == NULL)
                goto done;
            if (read_handler_result(answer, k.length, &replacement, &resume) < 0 || text_append(&t, replacement) < 0) {
                Py_DECREF(answer);
                goto done;
            }
            Py_DECREF(answer);
        }
        if (resume != end) {
            hzp_reset(c);
            origin = pos = resume;
            last = 0;
        }
    }
    int after = HZP_SHIFT_NONE;
    size_t kept = 0;
    if (!final)
        hzp_get_state(c, &after, &kept);
    PyObject *rest = PyBytes_FromStringAndSize(NULL, (Py_ssize_t)kept);
    if (rest == NULL)
        goto done;
    for (size_t i = 0; i < kept; i++)
        PyBytes_AS_STRING(rest)[i] = (char)chunk_byte(&k, k.length - kept + i);
    PyObject *text = text_finish(&t);
    if (text == NULL) {
        Py_DECREF(rest);
        goto done;
    }
    result = Py_BuildValue("NiN", text, after, rest);
done:
    text_clear(&t);
    hzp_close(c);
    Py_XDECREF(exc);
    Py_XDECREF(handler);
    if (view.obj != NULL)
        PyBuffer_Release(&view);
    PyBuffer_Release(&held);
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
    {"codec_encode", module_codec_encode, METH_VARARGS, codec_encode_doc},
    {"decode_text", module_decode_text, METH_VARARGS, decode_text_doc},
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
        PyModule_AddIntConstant(m, "UTF8_TO_HZP_GB", HZP_UTF8_TO_HZP_GB) < 0 ||
        PyModule_AddIntConstant(m, "UTF8_TO_HZP_BIG5", HZP_UTF8_TO_HZP_BIG5) < 0 ||
        PyModule_AddIntConstant(m, "HZP_GB_TO_UTF8", HZP_HZP_GB_TO_UTF8) < 0 ||
        PyModule_AddIntConstant(m, "HZP_BIG5_TO_UTF8", HZP_HZP_BIG5_TO_UTF8) < 0 ||
        PyModule_AddStringConstant(m, "HEADER_VERSION", HZP_VERSION) < 0) {
        Py_DECREF(m);
        return NULL;
    }
    return m;
}
