/*
 * roundtrip: a client of an installed libhzp, built as any program that
 * uses it is built (see examples/CMakeLists.txt, and the consumer stage of
 * .ci/run).  It takes the GB sample and the Big5 sample to HZP and back,
 * each way once in one call into the room that hzp_max_output() gives and
 * once streamed through hzp_convert() in small stretches into small room,
 * and converts a few texts whose output and report are worked out by hand
 * from the rules of the manual pages.  It exits 0 when all of it holds,
 * and 1 after a line on standard error for each thing that does not.
 *
 *     roundtrip GB-SAMPLE BIG5-SAMPLE
 *
 * C99, and nothing but the C library and libhzp.
 */
#include <hzp.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures;

static void fail(const char *what, const char *detail)
{
    fprintf(stderr, "roundtrip: %s: %s\n", what, detail);
    failures++;
}

struct text {
    unsigned char *bytes;
    size_t length;
};

/*
 * Converts the whole of `in` in one call of hzp_convert_buffer(), into
 * room of hzp_max_output() bytes.  Returns its result; `out` is to be
 * freed.
 */
static int whole(int conversion, const hzp_options *options, const struct text *in, struct text *out,
                 hzp_report *report)
{
    size_t room = hzp_max_output(conversion, options, in->length);
    int r;

    out->length = 0;
    out->bytes = malloc(room > 0 ? room : 1);
    if (out->bytes == NULL)
        return HZP_ERR_MEMORY;
    r = hzp_convert_buffer(conversion, options, in->bytes, in->length, out->bytes, &room, report);
    out->length = room;
    return r;
}

/*
 * Converts `in` through one converter, given `stretch` bytes of input at a
 * time and `room` bytes of room for output at a time.  The output may not
 * outgrow hzp_max_output(); each result must leave the pointers as
 * hzp_convert() promises, and the finished converter refuse more.
 */
static int streamed(int conversion, const hzp_options *options, const struct text *in, size_t stretch,
                    size_t room, struct text *out, hzp_report *report)
{
    size_t capacity = hzp_max_output(conversion, options, in->length);
    size_t given = 0;
    hzp_converter *c;
    int r, last;

    out->length = 0;
    out->bytes = malloc(capacity > 0 ? capacity : 1);
    if (out->bytes == NULL)
        return HZP_ERR_MEMORY;
    r = hzp_open(&c, conversion, options);
    if (r != HZP_OK)
        return r;
    do {
        const unsigned char *p = in->bytes + given;
        size_t left = in->length - given < stretch ? in->length - given : stretch;

        given += left;
        last = given == in->length;
        do {
            unsigned char *o = out->bytes + out->length;
            size_t n = capacity - out->length < room ? capacity - out->length : room;
            size_t offered = n;

            if (n == 0) {
                fail("hzp_convert", "more output than hzp_max_output() allows");
                hzp_close(c);
                return HZP_OUTPUT_FULL;
            }
            r = hzp_convert(c, &p, &left, &o, &n, last);
            out->length += offered - n;
            if (o != out->bytes + out->length)
                fail("hzp_convert", "*out not moved on by the bytes written");
            if (r == HZP_OUTPUT_FULL && n != 0)
                fail("hzp_convert", "HZP_OUTPUT_FULL with room left");
        } while (r == HZP_OUTPUT_FULL);
        if (r == HZP_OK && (left != 0 || p != in->bytes + given))
            fail("hzp_convert", "HZP_OK with input left");
    } while (r == HZP_OK && !last);
    if (r == HZP_OK) {
        const unsigned char *nothing = NULL;
        unsigned char *nowhere = NULL;
        size_t none = 0, no_room = 0;

        if (hzp_convert(c, &nothing, &none, &nowhere, &no_room, 1) != HZP_ERR_FINISHED)
            fail("hzp_convert", "a finished conversion took another call");
        hzp_get_report(c, report);
    }
    hzp_close(c);
    return r;
}

static struct text bytes_of(const char *s, size_t length)
{
    struct text t;
    t.bytes = (unsigned char *)s;
    t.length = length;
    return t;
}

static int same(const struct text *a, const struct text *b)
{
    return a->length == b->length && (a->length == 0 || memcmp(a->bytes, b->bytes, a->length) == 0);
}

#define TEXT(s) s, sizeof s - 1

/*
 * Conversions worked by hand: the encoders' runs, planes, doubled tildes
 * and a lead byte cut off by the end; the readers' way back, and a
 * malformed escape kept as it was.  A report's first is the offset of the
 * first byte of the first sequence counted.
 */
static const struct example {
    const char *name;
    int conversion;
    int literal_tildes;
    const char *in;
    size_t in_length;
    const char *out;
    size_t out_length;
    long long count, first;
} examples[] = {
    {"GB run", HZP_GB_TO_HZP, 0, TEXT("a\260\241b~c"), TEXT("a~{0!~}b~~c"), 0, -1},
    {"GB lead byte at the end", HZP_GB_TO_HZP, 0, TEXT("a\260"), TEXT("a~{0\177~}"), 1, 1},
    {"GB tilde at the end", HZP_GB_TO_HZP, 0, TEXT("a~"), TEXT("a~~"), 0, -1},
    {"GB literal tildes", HZP_GB_TO_HZP, 1, TEXT("~{"), TEXT("~~{"), 0, -1},
    {"UTF-8 given as GB", HZP_GB_TO_HZP, 0, TEXT("\344\275\240\345\245\275\n"), TEXT("~{d= e%=~}\n"), 1, 2},
    {"Big5 planes", HZP_BIG5_TO_HZP, 0, TEXT("a\244\101\311\102b\n"), TEXT("a~>&#~<!#~}b\n"), 0, -1},
    {"GB read back", HZP_HZP_TO_GB, 0, TEXT("a~{0!~}b~~c"), TEXT("a\260\241b~c"), 0, -1},
    {"malformed escape", HZP_HZP_TO_GB, 0, TEXT("ab~x"), TEXT("ab~x"), 1, 2},
    {"Big5 read back", HZP_HZP_TO_BIG5, 0, TEXT("a~>&#~<!#~}b\n"), TEXT("a\244\101\311\102b\n"), 0, -1},
};

/* Input stretches and output room of a streamed conversion. */
static const size_t pieces[][2] = {{1, 1}, {2, 3}, {5, 2}, {64, 1}, {1, 64}, {3, 4096}};

static void check_example(const struct example *e)
{
    struct text in = bytes_of(e->in, e->in_length), expected = bytes_of(e->out, e->out_length), out;
    hzp_options options;
    hzp_report report;
    size_t i;
    int r;

    hzp_options_init(&options);
    options.literal_tildes = e->literal_tildes;
    for (i = 0; i <= sizeof pieces / sizeof pieces[0]; i++) {
        char how[100];

        if (i == sizeof pieces / sizeof pieces[0]) {
            sprintf(how, "%s, in one call", e->name);
            r = whole(e->conversion, &options, &in, &out, &report);
        } else {
            sprintf(how, "%s, in stretches of %u into room of %u", e->name, (unsigned)pieces[i][0],
                    (unsigned)pieces[i][1]);
            r = streamed(e->conversion, &options, &in, pieces[i][0], pieces[i][1], &out, &report);
        }
        if (r != HZP_OK)
            fail(how, hzp_strerror(r));
        else if (!same(&out, &expected))
            fail(how, "output not as worked out");
        else if (report.count != e->count || report.first != e->first)
            fail(how, "report not as worked out");
        free(out.bytes);
    }
}

/*
 * The sample of an encoding to HZP and back, whole and streamed: the same
 * HZP text either way, read back to the sample, with nothing reported.
 */
static void check_round_trip(const char *name, int encoder, int reader, const struct text *sample)
{
    struct text hzp = {NULL, 0}, streamed_hzp = {NULL, 0}, back = {NULL, 0}, streamed_back = {NULL, 0};
    hzp_report reports[4];
    int i;

    if (whole(encoder, NULL, sample, &hzp, &reports[0]) != HZP_OK ||
        streamed(encoder, NULL, sample, 7, 5, &streamed_hzp, &reports[1]) != HZP_OK ||
        whole(reader, NULL, &hzp, &back, &reports[2]) != HZP_OK ||
        streamed(reader, NULL, &hzp, 3, 2, &streamed_back, &reports[3]) != HZP_OK)
        fail(name, "a conversion failed");
    else if (!same(&hzp, &streamed_hzp))
        fail(name, "streamed, the HZP text differs from that of one call");
    else if (!same(&back, sample) || !same(&streamed_back, sample))
        fail(name, "the HZP text does not read back to the sample");
    else
        for (i = 0; i < 4; i++)
            if (reports[i].count != 0 || reports[i].first != -1)
                fail(name, "something reported");
    free(hzp.bytes);
    free(streamed_hzp.bytes);
    free(back.bytes);
    free(streamed_back.bytes);
}

static int read_file(const char *path, struct text *t)
{
    FILE *f = fopen(path, "rb");
    size_t capacity = 4096;
    int ok;

    t->length = 0;
    t->bytes = NULL;
    if (f == NULL)
        return 0;
    for (;;) {
        unsigned char *grown = realloc(t->bytes, capacity);

        if (grown == NULL) {
            fclose(f);
            return 0;
        }
        t->bytes = grown;
        t->length += fread(t->bytes + t->length, 1, capacity - t->length, f);
        if (t->length < capacity)
            break;
        capacity *= 2;
    }
    ok = !ferror(f);
    return fclose(f) == 0 && ok;
}

int main(int argc, char **argv)
{
    struct text gb, big5;
    hzp_converter *c;
    size_t i;

    if (argc != 3) {
        fprintf(stderr, "usage: roundtrip GB-SAMPLE BIG5-SAMPLE\n");
        return 2;
    }
    if (!read_file(argv[1], &gb) || !read_file(argv[2], &big5)) {
        perror("roundtrip: reading the samples");
        return 1;
    }

    /* The library must be of the header's major version, and no older. */
    if (hzp_version_number() / 10000 != HZP_VERSION_MAJOR || hzp_version_number() < HZP_VERSION_NUMBER)
        fail("hzp_version", hzp_version());
    if (hzp_open(&c, 0, NULL) != HZP_ERR_CONVERSION)
        fail("hzp_open", "conversion 0 not refused");

    for (i = 0; i < sizeof examples / sizeof examples[0]; i++)
        check_example(&examples[i]);
    check_round_trip(argv[1], HZP_GB_TO_HZP, HZP_HZP_TO_GB, &gb);
    check_round_trip(argv[2], HZP_BIG5_TO_HZP, HZP_HZP_TO_BIG5, &big5);
    free(gb.bytes);
    free(big5.bytes);

    if (hzp_open(&c, HZP_GB_TO_HZP, NULL) == HZP_OK) {
        printf("roundtrip: libhzp %s, kernel %s: %s\n", hzp_version(), hzp_kernel_name(c),
               failures == 0 ? "all holds" : "FAILED");
        hzp_close(c);
    }
    return failures == 0 ? 0 : 1;
}
