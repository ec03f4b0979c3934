/*
 * The codec on the test service objects of codec_elements.h, which use
 * every element type and flag. The first input byte picks a message, the
 * rest is its body and, separately, its record.
 *
 * The body is decoded into records of exactly the message's size, one
 * byte short and 8 bytes long. What decodes is encoded into a buffer of
 * the message's largest wire length and decoded again; the two records
 * must hold the same fields (strings up to their terminator, the fields
 * of absent TLVs ignored). The encode fails only with a range check,
 * exactly when the record holds a value its check rejects. The input as
 * a record is encoded too; when that succeeds, its output decodes and
 * encodes to the same bytes, and one byte less of room fails.
 *
 * The fuzzer reads the descriptors itself, from the format: that walk
 * compares the records, runs the range checks and, at start-up, checks
 * each id table's largest wire length. Every buffer has its exact size,
 * so that the sanitizer sees any access past its end.
 */
#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "codec_elements.h"
#include "hix_idl_format.h"

#define CANARY   0xa5u
#define NO_CHECK UINT32_MAX

static void fail(const char *what, const elt_message *m)
{
    fprintf(stderr, "codec_elements_fuzzer: %s: %s\n", m->name, what);
    abort();
}

static uint32_t le16(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8;
}

static uint32_t le32(const uint8_t *p)
{
    return le16(p) | le16(p + 2) << 16;
}

/* One element descriptor. */
typedef struct field {
    uint32_t flags;
    uint32_t type;
    uint32_t offset;
    uint32_t max;
    uint32_t count_distance;
    uint32_t check; /* range-check index, NO_CHECK for none */
    uint32_t type_index;
    uint32_t table_index;
} field;

static const uint8_t *read_field(const uint8_t *p, field *f)
{
    uint32_t flags = *p++;
    if (flags & HIX_IDL_F_FLAGS2) {
        flags |= (uint32_t)*p++ << 8;
        if (flags & HIX_IDL_F_FLAGS3)
            flags |= (uint32_t)*p++ << 16;
    }
    f->flags = flags;
    f->type = flags & HIX_IDL_TYPE_MASK;
    if (flags & HIX_IDL_F_OFFSET16) {
        f->offset = le16(p);
        p += 2;
    } else if (flags & HIX_IDL_F_OFFSET24) {
        f->offset = le16(p) | (uint32_t)p[2] << 16;
        p += 3;
    } else {
        f->offset = *p++;
    }
    f->max = 1;
    if (flags & HIX_IDL_F_ARRAY) {
        if (flags & HIX_IDL_F_COUNT32) {
            f->max = le16(p);
            p += 4;
        } else if (flags & HIX_IDL_F_COUNT16) {
            f->max = le16(p);
            p += 2;
        } else {
            f->max = *p++;
        }
    }
    f->count_distance = 0;
    if ((flags & HIX_IDL_F_VARLEN) && !(flags & HIX_IDL_F_STRING16) &&
        f->type != HIX_IDL_TYPE_STRING)
        f->count_distance = *p++;
    f->check = NO_CHECK;
    if (flags & HIX_IDL_F_RANGE) {
        f->check = le32(p);
        p += 4;
    }
    f->type_index = f->table_index = 0;
    if (f->type == HIX_IDL_TYPE_AGGREGATE) {
        f->type_index = p[0] | (uint32_t)(p[1] >> 4) << 8;
        f->table_index = p[1] & 0x0fu;
        p += 2;
    }
    return p;
}

static int is_varlen(const field *f)
{
    return (f->flags & (HIX_IDL_F_ARRAY | HIX_IDL_F_VARLEN)) ==
           (HIX_IDL_F_ARRAY | HIX_IDL_F_VARLEN);
}

/* Bytes of the count on the wire of a variable-length array. */
static uint32_t count_width(const field *f)
{
    if (f->flags & HIX_IDL_F_COUNT16)
        return 2;
    if (f->flags & HIX_IDL_F_COUNT32)
        return 4;
    return 1;
}

static const hix_idl_type_table_entry *structure_of(const hix_idl_type_table_object *table,
                                                    const field *f,
                                                    const hix_idl_type_table_object **out)
{
    *out = table->tables[f->table_index];
    return &(*out)->types[f->type_index];
}

/* Largest wire length of an element in a container at nesting `depth`,
 * without the TLV header; -1 when it cannot be coded at all. Entering a
 * structure type is a level even for an empty array. */
static int64_t max_wire(const hix_idl_type_table_object *table, const field *f, int in_tlv,
                        unsigned depth)
{
    int64_t count_bytes = 0;
    if (is_varlen(f) && !(f->type == HIX_IDL_TYPE_STRING && in_tlv) &&
        !(f->flags & (HIX_IDL_F_IMPLICIT | HIX_IDL_F_DATA_ONLY)))
        count_bytes = count_width(f);
    if (is_varlen(f) && (f->flags & HIX_IDL_F_COUNT_ONLY))
        return count_bytes;
    int64_t unit;
    switch (f->type) {
    case HIX_IDL_TYPE_ENUM8:
        unit = 1;
        break;
    case HIX_IDL_TYPE_ENUM16:
        unit = 2;
        break;
    case HIX_IDL_TYPE_STRING:
        unit = 1;
        break;
    case HIX_IDL_TYPE_AGGREGATE: {
        if (depth + 1 > HIX_IDL_MAX_NESTING)
            return -1;
        const hix_idl_type_table_object *ref;
        const hix_idl_type_table_entry *type = structure_of(table, f, &ref);
        unit = 0;
        for (const uint8_t *e = type->elements; *e != HIX_IDL_END_MARKER && unit >= 0;) {
            field member;
            e = read_field(e, &member);
            int64_t member_max = max_wire(ref, &member, 0, depth + 1);
            unit = member_max < 0 ? -1 : unit + member_max;
        }
        /* A structure that cannot be coded leaves only an empty array. */
        if (unit < 0)
            return is_varlen(f) ? count_bytes : -1;
        break;
    }
    default:
        unit = (int64_t)1 << f->type;
        break;
    }
    return count_bytes + f->max * unit;
}

/* A walk over the fields of a decoded record `a`, compared with `b` when
 * given. */
typedef struct walk {
    const elt_message *m;
    const uint8_t *a;
    const uint8_t *b; /* null: only the range checks of `a` */
    uint64_t size;
    int differ;   /* a field of `a` and `b` differs */
    int rejected; /* `a` holds a value that its range check does not keep */
} walk;

static void in_record(walk *w, uint64_t pos, uint64_t len)
{
    if (pos > w->size || len > w->size - pos)
        fail("a field outside the record", w->m);
}

static void compare(walk *w, uint64_t pos, uint64_t len)
{
    in_record(w, pos, len);
    if (w->b != NULL && memcmp(w->a + pos, w->b + pos, (size_t)len) != 0)
        w->differ = 1;
}

static void run_checks(walk *w, const hix_idl_type_table_object *table, const field *f,
                       uint64_t pos, uint32_t count, uint32_t size)
{
    if (f->check == NO_CHECK || table->range_checks == NULL)
        return;
    for (uint32_t i = 0; i < count; i++) {
        uint64_t scratch = 0;
        memcpy(&scratch, w->a + pos + (uint64_t)i * size, size);
        if (table->range_checks[f->check](&scratch) != 0)
            w->rejected = 1;
    }
}

/* Units of a string before its terminator, which must lie within max + 1. */
static uint32_t string_units(walk *w, const uint8_t *record, uint64_t pos, uint32_t unit,
                             uint32_t max)
{
    in_record(w, pos, (uint64_t)(max + 1) * unit);
    for (uint32_t n = 0; n <= max; n++) {
        const uint8_t *u = record + pos + (uint64_t)n * unit;
        if (u[0] == 0 && (unit == 1 || u[1] == 0))
            return n;
    }
    fail("a decoded string without terminator", w->m);
    return 0;
}

static void walk_field(walk *w, const hix_idl_type_table_object *table, const field *f,
                       uint64_t base, unsigned depth)
{
    uint64_t pos = base + f->offset;
    uint32_t count = f->max;

    if (is_varlen(f) && (f->type == HIX_IDL_TYPE_STRING || (f->flags & HIX_IDL_F_STRING16))) {
        /* A string: up to its terminator; a count-only one leaves nothing. */
        if (f->flags & HIX_IDL_F_COUNT_ONLY)
            return;
        uint32_t unit = f->type == HIX_IDL_TYPE_STRING ? 1 : 2;
        uint32_t n = string_units(w, w->a, pos, unit, f->max);
        if (w->b != NULL && string_units(w, w->b, pos, unit, f->max) != n)
            w->differ = 1;
        compare(w, pos, (uint64_t)n * unit);
        if (unit == 2)
            run_checks(w, table, f, pos, n, 2);
        return;
    }
    if (is_varlen(f)) {
        if (f->count_distance > pos)
            fail("a count field before the record", w->m);
        compare(w, pos - f->count_distance, 4);
        count = le32(w->a + pos - f->count_distance);
        if (count > f->max)
            fail("a decoded count above its maximum", w->m);
        if (f->flags & HIX_IDL_F_COUNT_ONLY)
            return;
    } else if (!(f->flags & HIX_IDL_F_ARRAY)) {
        count = 1;
    }

    switch (f->type) {
    case HIX_IDL_TYPE_ENUM8:
    case HIX_IDL_TYPE_ENUM16:
        compare(w, pos, (uint64_t)count * 4);
        run_checks(w, table, f, pos, count, 4);
        break;
    case HIX_IDL_TYPE_AGGREGATE: {
        if (count == 0)
            break;
        if (depth + 1 > HIX_IDL_MAX_NESTING)
            fail("a decoded structure past the nesting bound", w->m);
        const hix_idl_type_table_object *ref;
        const hix_idl_type_table_entry *type = structure_of(table, f, &ref);
        for (uint32_t i = 0; i < count; i++) {
            for (const uint8_t *e = type->elements; *e != HIX_IDL_END_MARKER;) {
                field member;
                e = read_field(e, &member);
                walk_field(w, ref, &member, pos + (uint64_t)i * type->c_size, depth + 1);
            }
        }
        break;
    }
    case HIX_IDL_TYPE_STRING:
        fail("a string that is not an array", w->m);
        break;
    default: {
        uint32_t size = 1u << f->type;
        compare(w, pos, (uint64_t)count * size);
        run_checks(w, table, f, pos, count, size);
        break;
    }
    }
}

/* The TLVs of a message: an optional one counts when its presence flag is
 * not 0, in both records alike. */
static void walk_message(walk *w, const hix_idl_type_table_object *table, const uint8_t *tlvs)
{
    for (const uint8_t *p = tlvs; p != NULL;) {
        uint8_t header = *p++;
        uint32_t distance = 0;
        if (header & HIX_IDL_TLV_OPTIONAL) {
            distance = header & HIX_IDL_TLV_LOW_MASK;
            p++; /* the type */
        }
        field f;
        const uint8_t *next = read_field(p, &f);
        p = (header & HIX_IDL_TLV_LAST) ? NULL : next;
        if (distance != 0) {
            if (distance > f.offset)
                fail("a presence flag before the record", w->m);
            uint64_t flag = f.offset - distance;
            in_record(w, flag, 1);
            int present = w->a[flag] != 0;
            if (w->b != NULL && present != (w->b[flag] != 0))
                w->differ = 1;
            if (!present)
                continue;
        }
        walk_field(w, table, &f, 0, 0);
    }
}

static int64_t max_message_wire(const hix_idl_type_table_object *table, const uint8_t *tlvs)
{
    int64_t total = 0;
    for (const uint8_t *p = tlvs; p != NULL;) {
        uint8_t header = *p++;
        if (header & HIX_IDL_TLV_OPTIONAL)
            p++;
        field f;
        const uint8_t *next = read_field(p, &f);
        int64_t element_max = max_wire(table, &f, 1, 0);
        if (element_max >= 0)
            total += HIX_IDL_TLV_HEADER_LEN + element_max;
        p = (header & HIX_IDL_TLV_LAST) ? NULL : next;
    }
    return total;
}

/* The message's entry and table, or null when its id is not found. */
static const hix_idl_message_table_entry *find(const elt_message *m,
                                               const hix_idl_type_table_object **table)
{
    jmp_buf err;
    if (setjmp(err) != 0)
        return NULL;
    return hix_idl_find_msg(m->svc, m->kind, m->id, &err, table);
}

typedef struct target {
    const elt_message *m;
    const hix_idl_type_table_object *table;
    const hix_idl_message_table_entry *msg;
    uint32_t c_size;
    uint32_t max_len;
} target;

static int32_t decode(const target *t, const uint8_t *wire, uint32_t len, uint8_t *record,
                      uint32_t record_len)
{
    return hix_idl_message_decode(t->m->svc, t->m->kind, t->m->id, wire, len, record, record_len);
}

static int32_t encode(const target *t, const uint8_t *record, uint8_t *out, uint32_t out_len,
                      uint32_t *written)
{
    *written = UINT32_MAX;
    int32_t status = hix_idl_message_encode(t->m->svc, t->m->kind, t->m->id, record, t->c_size, out,
                                            out_len, written);
    if (status == HIX_IDL_NO_ERR && *written > out_len)
        fail("more written than the room", t->m);
    if (status != HIX_IDL_NO_ERR && *written != UINT32_MAX)
        fail("a written length set by a failed encode", t->m);
    return status;
}

/* Encoded bytes that decode, encode to the same bytes and need all their
 * room. */
static void check_encoded(const target *t, const uint8_t *wire, uint32_t len)
{
    uint8_t *record = malloc(t->c_size);
    uint8_t *again = malloc(len ? len : 1);
    uint8_t *tight = malloc(len > 1 ? len - 1 : 1);
    if (record == NULL || again == NULL || tight == NULL)
        abort();
    if (decode(t, wire, len, record, t->c_size) != HIX_IDL_NO_ERR)
        fail("encoded bytes that do not decode", t->m);
    uint32_t written;
    if (encode(t, record, again, len, &written) != HIX_IDL_NO_ERR || written != len ||
        memcmp(again, wire, len) != 0)
        fail("a decoded record that encodes to other bytes", t->m);
    /* (No room at all is a success of 0 bytes.) */
    if (len > 1 && encode(t, record, tight, len - 1, &written) == HIX_IDL_NO_ERR)
        fail("an encode into less room than it needs", t->m);
    free(tight);
    free(again);
    free(record);
}

static void fuzz_decode(const target *t, const uint8_t *body, uint32_t len)
{
    uint32_t c_size = t->c_size;
    uint8_t *record = malloc(c_size);
    uint8_t *again = malloc(c_size);
    uint8_t *longer = malloc((size_t)c_size + 8);
    uint8_t *shorter = malloc(c_size - 1); /* may be 0 bytes */
    uint8_t *wire = malloc(t->max_len ? t->max_len : 1);
    if (record == NULL || again == NULL || longer == NULL || (shorter == NULL && c_size > 1) ||
        wire == NULL)
        abort();

    if (shorter != NULL)
        memset(shorter, CANARY, c_size - 1);
    if (decode(t, body, len, shorter, c_size - 1) != HIX_IDL_ERR_BUFFER_TOO_SMALL)
        fail("a short record accepted", t->m);
    for (uint32_t i = 0; i < c_size - 1; i++)
        if (shorter[i] != CANARY)
            fail("a short record written", t->m);

    memset(longer, CANARY, (size_t)c_size + 8);
    int32_t status = decode(t, body, len, longer, c_size + 8);
    for (uint32_t i = c_size; i < c_size + 8; i++)
        if (longer[i] != CANARY)
            fail("a record written past its message's size", t->m);
    if (decode(t, body, len, record, c_size) != status || memcmp(record, longer, c_size) != 0)
        fail("two decodes of the same bytes differ", t->m);

    if (status == HIX_IDL_NO_ERR) {
        walk w = {.m = t->m, .a = record, .size = c_size};
        walk_message(&w, t->table, t->msg->tlvs);
        uint32_t written;
        status = encode(t, record, wire, t->max_len, &written);
        if (w.rejected) {
            if (status != HIX_IDL_ERR_RANGE_CHECK)
                fail("a rejected value encoded", t->m);
        } else {
            if (status != HIX_IDL_NO_ERR)
                fail("a decoded record that does not encode", t->m);
            if (decode(t, wire, written, again, c_size) != HIX_IDL_NO_ERR)
                fail("a re-encoded record that does not decode", t->m);
            w.b = again;
            walk_message(&w, t->table, t->msg->tlvs);
            if (w.differ)
                fail("a record that differs after encoding and decoding", t->m);
            check_encoded(t, wire, written);
        }
    }

    free(wire);
    free(shorter);
    free(longer);
    free(again);
    free(record);
}

static void fuzz_encode(const target *t, const uint8_t *body, uint32_t len)
{
    uint8_t *record = malloc(t->c_size);
    uint8_t *wire = malloc(t->max_len ? t->max_len : 1);
    if (record == NULL || wire == NULL)
        abort();
    memset(record, 0, t->c_size);
    memcpy(record, body, len < t->c_size ? len : t->c_size);
    uint32_t written;
    if (hix_idl_message_encode(t->m->svc, t->m->kind, t->m->id, record, t->c_size - 1, wire,
                               t->max_len, &written) != HIX_IDL_ERR_BUFFER_TOO_SMALL)
        fail("a short record encoded", t->m);
    if (encode(t, record, wire, t->max_len, &written) == HIX_IDL_NO_ERR)
        check_encoded(t, wire, written);
    free(wire);
    free(record);
}

static target targets[32];

int LLVMFuzzerInitialize(int *argc, char ***argv);
int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

/* Resolves every message and checks each id table's largest wire length
 * against the one the descriptors give. */
int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    (void)argc;
    (void)argv;
    int mismatch = 0;
    if (elt_message_count > sizeof targets / sizeof targets[0])
        abort();
    for (unsigned i = 0; i < elt_message_count; i++) {
        target *t = &targets[i];
        t->m = &elt_messages[i];
        t->msg = find(t->m, &t->table);
        if (t->msg == NULL)
            continue;
        if (hix_idl_get_message_c_struct_len(t->m->svc, t->m->kind, t->m->id, &t->c_size) !=
                HIX_IDL_NO_ERR ||
            hix_idl_get_max_message_len(t->m->svc, t->m->kind, t->m->id, &t->max_len) !=
                HIX_IDL_NO_ERR ||
            t->c_size == 0)
            fail("no record size or wire length", t->m);
        int64_t computed = max_message_wire(t->table, t->msg->tlvs);
        if (computed != t->max_len) {
            fprintf(stderr,
                    "codec_elements_fuzzer: %s: largest wire length %lld, the table says %u\n",
                    t->m->name, (long long)computed, t->max_len);
            mismatch = 1;
        }
    }
    if (mismatch)
        abort();
    return 0;
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > UINT32_MAX)
        return 0;
    const target *t = &targets[data[0] % elt_message_count];
    const uint8_t *body = data + 1;
    uint32_t len = (uint32_t)(size - 1);
    if (t->msg == NULL) {
        uint8_t record[8] = {0};
        uint8_t out[8];
        uint32_t written;
        if (decode(t, body, len, record, sizeof record) != HIX_IDL_ERR_MSG_ID_NOT_FOUND ||
            hix_idl_message_encode(t->m->svc, t->m->kind, t->m->id, record, sizeof record, out,
                                   sizeof out, &written) != HIX_IDL_ERR_MSG_ID_NOT_FOUND)
            fail("an unknown id found", t->m);
        return 0;
    }
    fuzz_decode(t, body, len);
    fuzz_encode(t, body, len);
    return 0;
}
