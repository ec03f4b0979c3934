/*
 * Writes the seed corpus of codec_elements_fuzzer into the folder given:
 * small records of the test service objects, encoded by the codec, each
 * file the fuzzer's message byte and then the body.
 *
 *   codec_elements_seeds fuzz/corpus/codec_elements_fuzzer
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "codec_elements.h"

/* Builders fill a record and pass it to write_seed, which finds the message by name, encodes the
   record and writes one file. Several builders write the same record more than once, first nearly
   bare and then with more fields set, so values assigned early carry into later seeds until a
   memset clears them. main must set folder before the first builder runs. Any failed lookup,
   encode or write ends the process with status 1, leaving the files already written in place. */
static const char *folder;

/* The result is a position in elt_messages, not the message's own id. It becomes the first byte of
   the seed, so reordering that table makes existing seeds select other messages. */
static unsigned message_index(const char *name)
{
    for (unsigned i = 0; i < elt_message_count; i++)
        if (strcmp(elt_messages[i].name, name) == 0)
            return i;
    fprintf(stderr, "codec_elements_seeds: no message %s\n", name);
    exit(1);
}

static void write_seed(const char *seed, const char *message, const void *record, size_t size)
{
    unsigned index = message_index(message);
    const elt_message *m = &elt_messages[index];
    uint8_t out[2048];
    uint32_t written = 0;
    out[0] = (uint8_t)index;
    /* With a NULL record, written stays 0 and the file holds the index byte alone, as for
       unknown_ind. */
    if (record != NULL) {
        /* The body starts after the index byte, which leaves the encoder 2047 of the 2048 bytes. */
        int32_t status = hix_idl_message_encode(m->svc, m->kind, m->id, record, (uint32_t)size,
                                                out + 1, sizeof out - 1, &written);
        if (status != HIX_IDL_NO_ERR) {
            fprintf(stderr, "codec_elements_seeds: %s: status %d\n", seed, status);
            exit(1);
        }
    }
    char path[512];
    snprintf(path, sizeof path, "%s/%s", folder, seed);
    FILE *f = fopen(path, "wb");
    /* written counts only the body, hence the + 1. fclose is checked too, because buffered bytes
       may reach the disk, and fail, only then. */
    if (f == NULL || fwrite(out, 1, written + 1, f) != written + 1 || fclose(f) != 0) {
        perror(path);
        exit(1);
    }
}

/* Derives four distinct values from one number: seed 9 gives 9, 0x109, -9 and 0xff09. */
static void set_inner(elt_inner *in, uint8_t seed)
{
    in->u8 = seed;
    in->u16 = (uint16_t)(0x100 + seed);
    in->e8 = -(int32_t)seed;
    in->e16u = 0xff00 + seed;
}

static void set_outer(elt_outer *o)
{
    o->n = 3;
    for (uint8_t i = 0; i < 3; i++)
        set_inner(&o->in[i], (uint8_t)(i + 1));
    strcpy(o->name, "outer");
    o->vals_len = 2;
    o->vals[0] = 0x1234;
    o->vals[1] = 0xffff;
}

static void all_req(void)
{
    static elt_all_req r;
    /* Clears every _valid flag, so the first seed carries no optional field. */
    memset(&r, 0, sizeof r);
    r.u32 = 7;
    write_seed("all_req_mandatory", "all_req", &r, sizeof r);

    set_outer(&r.outer);
    r.name_valid = 1;
    strcpy(r.name, "name");
    r.wname_valid = 1;
    r.wname[0] = 'w';
    /* A value too wide for one byte. The zero left by memset in the next element ends the string. */
    r.wname[1] = 0x263a;
    r.bytes_valid = 1;
    r.bytes_len = 3;
    memcpy(r.bytes, "\x01\x02\x03", 3);
    r.u64s_valid = 1;
    r.u64s[0] = 1;
    r.u64s[1] = UINT64_MAX;
    r.e8s_valid = 1;
    r.e8s_len = 2;
    r.e8s[0] = -1;
    r.e8s[1] = 127;
    r.inners_valid = 1;
    r.inners_len = 1;
    set_inner(&r.inners[0], 9);
    r.u16_valid = 1;
    r.u16 = 0xbeef;
    r.e16_valid = 1;
    /* The lowest signed 16-bit value. */
    r.e16 = -32768;
    r.ue8s_valid = 1;
    r.ue8s[2] = 255;
    r.u32s_valid = 1;
    r.u32s_len = 1;
    r.u32s[0] = 0xdeadbeef;
    r.u64_valid = 1;
    r.u64 = 42;
    r.text_valid = 1;
    strcpy(r.text, "text");
    r.names_valid = 1;
    r.names.w[0] = 'n';
    strcpy(r.names.a, "a");
    strcpy(r.names.b, "bb");
    r.bytes8_valid = 1;
    r.bytes8_len = 1;
    r.bytes8[0] = 8;
    r.bytes16_valid = 1;
    r.bytes16_len = 2;
    /* bytes16[0] stays zero but is counted in the length, so the elements are 0 and 16. */
    r.bytes16[1] = 16;
    r.fixed_valid = 1;
    memcpy(r.fixed, "\x04\x03\x02\x01", 4);
    write_seed("all_req_every_tlv", "all_req", &r, sizeof r);
}

static void checked_req(void)
{
    elt_checked_req r;
    memset(&r, 0, sizeof r);
    r.level = 1;
    write_seed("checked_req_mandatory", "checked_req", &r, sizeof r);

    r.u16s_valid = 1;
    r.u16s[3] = ELT_CLAMP_LIMIT;
    r.e16_valid = 1;
    r.e16 = 0x00ef;
    r.checked_valid = 1;
    r.checked.a = 2;
    r.checked.b = 999;
    r.checked.e = 3;
    r.u64_valid = 1;
    /* Only bit 60 is set, so the value does not fit in 32 bits. */
    r.u64 = 0x1000000000000000u;
    r.e8s_valid = 1;
    r.e8s_len = 2;
    r.e8s[0] = 4;
    r.e8s[1] = 5;
    r.inner_valid = 1;
    set_inner(&r.inner, 6);
    r.wtext_valid = 1;
    r.wtext[0] = 'x';
    r.wtext[1] = 1000;
    write_seed("checked_req_every_tlv", "checked_req", &r, sizeof r);
}

static void linked_req(void)
{
    elt_linked_req r;
    memset(&r, 0, sizeof r);
    r.link.id = 11;
    set_inner(&r.link.x, 12);
    r.link.r = 13;
    r.r_valid = 1;
    r.r = 14;
    write_seed("linked_req", "linked_req", &r, sizeof r);
}

static void implicit_resp(void)
{
    elt_implicit_resp r;
    memset(&r, 0, sizeof r);
    r.code = 5;
    write_seed("implicit_resp_mandatory", "implicit_resp", &r, sizeof r);

    r.u32s_valid = 1;
    r.u32s_len = 2;
    r.u32s[1] = 0xcafe;
    r.e16s_valid = 1;
    r.e16s_len = 1;
    r.e16s[0] = 0xfffe;
    r.e8s_valid = 1;
    r.e8s_len = 2;
    r.e8s[0] = -2;
    r.tail_str_valid = 1;
    r.tail_str.tag = 1;
    strcpy(r.tail_str.s, "tail");
    r.bytes_valid = 1;
    r.bytes_len = 3;
    r.bytes[2].b = 0x33;
    r.tail16_valid = 1;
    r.tail16.tag = 2;
    r.tail16.v_len = 2;
    r.tail16.v[0] = 0x4444;
    r.u64s_valid = 1;
    r.u64s_len = 1;
    r.u64s[0] = 0x0102030405060708u;
    r.wtext_valid = 1;
    r.wtext[0] = 'y';
    r.u8s_valid = 1;
    r.u8s_len = 4;
    /* memcpy rather than strcpy, because the data begins with a zero byte. */
    memcpy(r.u8s, "\x00\x01\x7f\xff", 4);
    write_seed("implicit_resp_every_tlv", "implicit_resp", &r, sizeof r);

    /* Without this reset the failed response would still carry the optional fields and the code of
       the previous seed. */
    memset(&r, 0, sizeof r);
    r.resp.result = 1;
    r.resp.error = 3;
    write_seed("implicit_resp_failed", "implicit_resp", &r, sizeof r);
}

/* A chain of `levels` nodes. */
static void set_chain(uint8_t *chain, unsigned levels)
{
    /* Nodes lie ELT_NODE_STEP bytes apart, so chain must have room for all levels. Byte 0 numbers
       the node from 1, and the 32-bit value at offset 4 says whether another follows: three levels
       give 1, 1, 0. memcpy writes it without needing alignment. */
    for (unsigned i = 0; i < levels; i++) {
        uint8_t *node = chain + i * ELT_NODE_STEP;
        node[0] = (uint8_t)(i + 1);
        uint32_t next = i + 1 < levels;
        memcpy(node + 4, &next, 4);
    }
}

static void nested_ind(void)
{
    static elt_nested_ind r;
    memset(&r, 0, sizeof r);
    write_seed("nested_ind_mandatory", "nested_ind", &r, sizeof r);
    /* The same zeroed record is encoded again under another message. */
    write_seed("child_inherited_ind", "child_inherited_ind", &r, sizeof r);

    r.pair.data_len = 2;
    r.pair.between = 0x55;
    r.pair.data[0] = 1;
    r.pair.data[1] = 2;
    r.pair.enums_len = 1;
    r.pair.enums[0] = -5;
    r.pair.inners_len = 1;
    set_inner(&r.pair.inners[0], 4);
    r.deep_valid = 1;
    set_outer(&r.deep.o);
    r.deep.v = 77;
    r.link_valid = 1;
    r.link.id = 1;
    set_inner(&r.link.x, 2);
    r.chain_valid = 1;
    set_chain(r.chain, 3);
    r.inners_valid = 1;
    r.inners_len = 2;
    set_inner(&r.inners[1], 8);
    write_seed("nested_ind_every_tlv", "nested_ind", &r, sizeof r);

    /* Drops everything but the chain, so this seed exercises depth alone. */
    memset(&r, 0, sizeof r);
    r.chain_valid = 1;
    set_chain(r.chain, ELT_CHAIN_DEEPEST);
    write_seed("nested_ind_deepest_chain", "nested_ind", &r, sizeof r);
}

static void wide_ind(void)
{
    static elt_wide_ind r;
    memset(&r, 0, sizeof r);
    r.head = 1;
    r.far_valid = 1;
    /* Just above 16 bits: 65540. */
    r.far = 0x10004;
    r.arr_valid = 1;
    r.arr_len = 2;
    r.arr[0] = 0xabcd;
    write_seed("wide_ind", "wide_ind", &r, sizeof r);
}

static void common(void)
{
    /* A bare integer serves as the whole record here, with its own size passed as the record size. */
    uint16_t value = 0x0102;
    write_seed("child_override_req", "child_override_req", &value, sizeof value);
    uint8_t query = 0;
    write_seed("child_query_req", "child_query_req", &query, sizeof query);
    uint8_t resp[128] = {0};
    write_seed("child_common_resp", "child_common_resp", resp, sizeof resp);
    write_seed("unknown_ind", "unknown_ind", NULL, 0);
}

int main(int argc, char **argv)
{
    /* Wrong usage returns 2, distinct from the 1 of a failed seed. */
    if (argc != 2) {
        fprintf(stderr, "usage: codec_elements_seeds <folder>\n");
        return 2;
    }
    folder = argv[1];
    all_req();
    checked_req();
    linked_req();
    implicit_resp();
    nested_ind();
    wide_ind();
    common();
    return 0;
}
