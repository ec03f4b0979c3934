/*
 * The test service objects of codec_elements.h. Offsets, presence
 * distances and count distances are taken from the record types, each
 * checked at compile time against the width its descriptor gives it.
 */
#include "codec_elements.h"

#include <stddef.h>
#include <string.h>

/* `v`, which must not exceed `max` (a compile error otherwise). */
#define FIT(v, max) ((uint8_t)((v) + 0 * sizeof(char[(v) <= (max) ? 1 : -1])))
#define B0(v)       ((uint8_t)((v)&0xffu))
#define B1(v)       ((uint8_t)(((v) >> 8) & 0xffu))
#define B2(v)       ((uint8_t)(((v) >> 16) & 0xffu))

/* Record offsets of 1, 2 and 3 bytes. */
#define OFF8(t, f)  FIT(offsetof(t, f), 0xffu)
#define OFF16(t, f) B0(offsetof(t, f)), FIT(offsetof(t, f) >> 8, 0xffu)
#define OFF24(t, f) B0(offsetof(t, f)), B1(offsetof(t, f)), FIT(offsetof(t, f) >> 16, 0xffu)
/* Array maxima of 1, 2 and 4 bytes (the high half of the last unused). */
#define MAX8(n)  FIT(n, 0xffu)
#define MAX16(n) B0(n), FIT((n) >> 8, 0xffu)
#define MAX32(n) B0(n), FIT((n) >> 8, 0xffu), 0x00, 0x00
/* The count field lies this far before its array. */
#define COUNT_AT(t, f, len) FIT(offsetof(t, f) - offsetof(t, len), 0xffu)
#define RANGE(i)            B0(i), B1(i), B2(i), 0x00
/* Type reference: type index bits 0-7; table index, type index bits 8-11. */
#define TYPE(index, table) B0(index), (uint8_t)((((index) >> 8) << 4) | (table))
#define END                0x20

/* TLV list headers: a mandatory TLV's type, or an optional TLV's presence
 * distance and then its type. */
#define MANDATORY(type)       (type)
#define OPTIONAL(t, f, valid) (uint8_t)(0x40u | FIT(offsetof(t, f) - offsetof(t, valid), 15u))
#define LAST                  0x80u

/* Range checks. */
static int8_t check_clamp(void *scratch)
{
    /* Reads 8 bytes whatever the member's width, so the caller must pass a buffer of 8 bytes with
       a narrower value zero-extended, as run_checks in the fuzzer does. */
    uint64_t v;
    memcpy(&v, scratch, sizeof v);
    if (v <= ELT_CLAMP_LIMIT)
        return 0;
    /* The limit is written back before -1 is returned, since that verdict stands for a replaced
       value: 1001 becomes 1000, which passes when checked again. The replacement is not 0, so in a
       16-bit string it does not act as a terminator. */
    v = ELT_CLAMP_LIMIT;
    memcpy(scratch, &v, sizeof v);
    return -1;
}

/* Each test gives only the upper end of its band, so the tests must stay in ascending order. The
   bands are 0x00-0xef, 0xf0-0xf7, 0xf8-0xfb, 0xfc-0xfd and 0xfe-0xff; 0xf9 fails the first two
   tests and returns -3. */
int8_t elt_verdict_of(uint8_t low_byte)
{
    if (low_byte < 0xf0)
        return 0; /* kept */
    if (low_byte < 0xf8)
        return -2; /* invalid */
    if (low_byte < 0xfc)
        return -3; /* a verdict the decoder ignores */
    if (low_byte < 0xfe)
        return -1; /* replaced by 0 */
    return 9;      /* ends the decode with status 9 */
}

static int8_t check_verdict(void *scratch)
{
    /* The first byte of the scratch buffer is the value's low byte on a little-endian host. Higher
       bytes have no say: 0x01f0 and 0xf0 get the same verdict. */
    int8_t verdict = elt_verdict_of(*(const uint8_t *)scratch);
    /* Clears all 8 bytes, so that nothing of a wider value is left. The new value 0 has verdict 0
       and is kept by a later check. */
    if (verdict == -1)
        memset(scratch, 0, 8);
    return verdict;
}

/* The position is the index that RANGE puts into a descriptor; the constants serve both sides,
   which keeps them in step. */
static const hix_idl_range_check_fn elt_range_checks[] = {
    [ELT_CHECK_CLAMP] = check_clamp,
    [ELT_CHECK_VERDICT] = check_verdict,
};

/* The tables below are kept one element or TLV to a line. */
/* clang-format off */

/* Structure types of the main table. */
static const uint8_t inner_elements[] = {
    0x00, OFF8(elt_inner, u8),
    0x01, OFF8(elt_inner, u16),
    0x04, OFF8(elt_inner, e8),
    0x0d, 0x04, OFF8(elt_inner, e16u), /* two-byte enum, unsigned */
    END,
};

/* On the wire this takes at most 57 bytes: 4 for n, 3 * 6 for the structures, 1 + 16 for name and
   2 + 8 * 2 for vals. The fixed array has no count on the wire and no count distance here. */
static const uint8_t outer_elements[] = {
    0x02, OFF8(elt_outer, n),
    0x47, OFF8(elt_outer, in), MAX8(3), TYPE(0, 0), /* fixed array of type 0 */
    0x56, OFF8(elt_outer, name), MAX8(ELT_OUTER_NAME_MAX),
    0x71, OFF8(elt_outer, vals), MAX16(ELT_OUTER_VALS_MAX), COUNT_AT(elt_outer, vals, vals_len),
    END,
};

/* Each array is described twice with the same offset, maximum and count distance: once for its
   count, once for its data. The count-only entry must come first, because the data-only one has no
   count of its own on the wire. Both halves of a pair must be changed together. */
static const uint8_t pair_elements[] = {
    /* uint16 values: count only (one byte), a value, data only */
    0x59, 0x10, OFF8(elt_pair, data), MAX8(ELT_PAIR_DATA_MAX), COUNT_AT(elt_pair, data, data_len),
    0x02, OFF8(elt_pair, between),
    0x59, 0x20, OFF8(elt_pair, data), MAX8(ELT_PAIR_DATA_MAX), COUNT_AT(elt_pair, data, data_len),
    /* one-byte enums, four-byte count */
    0x5c, 0x50, OFF8(elt_pair, enums), MAX32(ELT_PAIR_ENUMS_MAX),
    COUNT_AT(elt_pair, enums, enums_len),
    0x5c, 0x60, OFF8(elt_pair, enums), MAX32(ELT_PAIR_ENUMS_MAX),
    COUNT_AT(elt_pair, enums, enums_len),
    /* structures, two-byte count */
    0x7f, 0x10, OFF8(elt_pair, inners), MAX16(ELT_PAIR_INNERS_MAX),
    COUNT_AT(elt_pair, inners, inners_len), TYPE(0, 0),
    0x7f, 0x20, OFF8(elt_pair, inners), MAX16(ELT_PAIR_INNERS_MAX),
    COUNT_AT(elt_pair, inners, inners_len), TYPE(0, 0),
    END,
};

/* The next node begins 8 bytes after its parent, past the end of the C struct, so its offset is a
   constant and not an offsetof. Its count, next_len at offset 4, lies 8 - 4 = 4 bytes before it.
   The maximum of 1 keeps the chain from branching. */
static const uint8_t node_elements[] = {
    0x00, OFF8(elt_node, v),
    0x57, ELT_NODE_STEP, MAX8(1), FIT(ELT_NODE_STEP - offsetof(elt_node, next_len), 0xffu),
    TYPE(3, 0), /* itself */
    END,
};

/* Strings have no count field in the record, so no count distance follows the maximum. The string
   takes what is left of its TLV and so must be the last member. */
static const uint8_t tail_str_elements[] = {
    0x00, OFF8(elt_tail_str, tag),
    0x5e, 0x08, OFF8(elt_tail_str, s), MAX8(ELT_TAIL_STR_MAX), /* implicit count */
    END,
};

static const uint8_t byte_elements[] = {
    0x00, OFF8(elt_byte, b),
    END,
};

/* Unlike the string above, the number of values goes into v_len, though no count is on the wire. */
static const uint8_t tail16_elements[] = {
    0x02, OFF8(elt_tail16, tag),
    0x59, 0x08, OFF8(elt_tail16, v), MAX8(ELT_TAIL16_MAX), COUNT_AT(elt_tail16, v, v_len),
    END,
};

/* The string flag on uint16 values removes the count distance, as the string type does for the
   other two. Each record array has one unit more than the maximum given here, for the terminator. */
static const uint8_t names_elements[] = {
    0x59, 0x01, OFF8(elt_names, w), MAX8(ELT_NAMES_W_MAX), /* 16-bit string */
    0x76, OFF8(elt_names, a), MAX16(ELT_NAMES_A_MAX),
    0x5e, 0x40, OFF8(elt_names, b), MAX32(ELT_NAMES_B_MAX),
    END,
};

/* The first byte announces a second, the second (0x80) a third, and 0x40 in the third the range
   check. The check's index comes after the offset. */
static const uint8_t checked_elements[] = {
    0x08, 0x80, 0x40, OFF8(elt_checked, a), RANGE(ELT_CHECK_VERDICT),
    0x0a, 0x80, 0x40, OFF8(elt_checked, b), RANGE(ELT_CHECK_CLAMP),
    0x0c, 0x84, 0x40, OFF8(elt_checked, e), RANGE(ELT_CHECK_VERDICT), /* unsigned */
    END,
};

static const uint8_t deep_elements[] = {
    0x07, OFF8(elt_deep, o), TYPE(1, 0),
    0x03, OFF8(elt_deep, v),
    END,
};

/* Over 0xff, so that the reference needs its upper bits: TYPE makes 0x23, 0x10 of it, with bits
   8-11 in the high half of the second byte. */
#define ELT_DEEP_TYPE 0x123u

/* The entries left out have no element list; no descriptor names them. */
static const hix_idl_type_table_entry elt_types[] = {
    [0] = {sizeof(elt_inner), inner_elements},
    [1] = {sizeof(elt_outer), outer_elements},
    [2] = {sizeof(elt_pair), pair_elements},
    [3] = {ELT_NODE_SIZE, node_elements},
    [4] = {sizeof(elt_tail_str), tail_str_elements},
    [5] = {sizeof(elt_byte), byte_elements},
    [6] = {sizeof(elt_tail16), tail16_elements},
    [7] = {sizeof(elt_names), names_elements},
    [8] = {sizeof(elt_checked), checked_elements},
    [ELT_DEEP_TYPE] = {sizeof(elt_deep), deep_elements},
};

/* Messages of the main table. */
#define R elt_all_req
/* Members from bytes on use two-byte offsets, flagged by 0x80 in the first descriptor byte. As
   direct TLVs, name and text have no count on the wire, since the TLV's length gives it; wname,
   made of uint16 values, keeps its two-byte count. */
static const uint8_t all_req_tlvs[] = {
    MANDATORY(0x01), 0x02, OFF8(R, u32),
    MANDATORY(0x02), 0x07, OFF8(R, outer), TYPE(1, 0),
    OPTIONAL(R, name, name_valid), 0x10, 0x56, OFF8(R, name), MAX8(ELT_NAME_MAX),
    OPTIONAL(R, wname, wname_valid), 0x11, 0x79, 0x01, OFF8(R, wname), MAX16(ELT_WNAME_MAX),
    OPTIONAL(R, bytes, bytes_valid), 0x12, 0xd8, 0x40, OFF16(R, bytes), MAX32(ELT_BYTES_MAX),
    COUNT_AT(R, bytes, bytes_len),
    OPTIONAL(R, u64s, u64s_valid), 0x13, 0xc3, OFF16(R, u64s), MAX8(2),
    OPTIONAL(R, e8s, e8s_valid), 0x14, 0xd4, OFF16(R, e8s), MAX8(ELT_E8S_MAX),
    COUNT_AT(R, e8s, e8s_len),
    OPTIONAL(R, inners, inners_valid), 0x15, 0xf7, OFF16(R, inners), MAX16(ELT_INNERS_MAX),
    COUNT_AT(R, inners, inners_len), TYPE(0, 0),
    OPTIONAL(R, u16, u16_valid), 0x16, 0x81, OFF16(R, u16),
    OPTIONAL(R, e16, e16_valid), 0x17, 0x85, OFF16(R, e16),
    OPTIONAL(R, ue8s, ue8s_valid), 0x18, 0xcc, 0x04, OFF16(R, ue8s), MAX8(3),
    OPTIONAL(R, u32s, u32s_valid), 0x19, 0xd2, OFF16(R, u32s), MAX8(ELT_U32S_MAX),
    COUNT_AT(R, u32s, u32s_len),
    OPTIONAL(R, u64, u64_valid), 0x1a, 0x83, OFF16(R, u64),
    OPTIONAL(R, text, text_valid), 0x1b, 0xf6, OFF16(R, text), MAX16(ELT_TEXT_MAX),
    OPTIONAL(R, names, names_valid), 0x1c, 0x87, OFF16(R, names), TYPE(7, 0),
    OPTIONAL(R, bytes8, bytes8_valid), 0x1d, 0xd0, OFF16(R, bytes8), MAX8(ELT_BYTES8_MAX),
    COUNT_AT(R, bytes8, bytes8_len),
    OPTIONAL(R, bytes16, bytes16_valid), 0x1e, 0xf0, OFF16(R, bytes16), MAX16(ELT_BYTES16_MAX),
    COUNT_AT(R, bytes16, bytes16_len),
    LAST | OPTIONAL(R, fixed, fixed_valid), 0x1f, 0xc0, OFF16(R, fixed), MAX8(4),
};
#undef R

#define R elt_checked_req
/* The range index is the last part of each checked descriptor, after the maximum and any count
   distance. Arrays and the 16-bit string are checked value by value. */
static const uint8_t checked_req_tlvs[] = {
    MANDATORY(0x01), 0x08, 0x80, 0x40, OFF8(R, level), RANGE(ELT_CHECK_VERDICT),
    OPTIONAL(R, u16s, u16s_valid), 0x10, 0x49, 0x80, 0x40, OFF8(R, u16s), MAX8(4),
    RANGE(ELT_CHECK_CLAMP),
    OPTIONAL(R, e16, e16_valid), 0x11, 0x0d, 0x80, 0x40, OFF8(R, e16), RANGE(ELT_CHECK_VERDICT),
    OPTIONAL(R, checked, checked_valid), 0x12, 0x07, OFF8(R, checked), TYPE(8, 0),
    OPTIONAL(R, u64, u64_valid), 0x13, 0x0b, 0x80, 0x40, OFF8(R, u64), RANGE(ELT_CHECK_VERDICT),
    OPTIONAL(R, e8s, e8s_valid), 0x14, 0x5c, 0x80, 0x40, OFF8(R, e8s),
    MAX8(ELT_CHECKED_E8S_MAX), COUNT_AT(R, e8s, e8s_len), RANGE(ELT_CHECK_VERDICT),
    OPTIONAL(R, inner, inner_valid), 0x15, 0x07, OFF8(R, inner), TYPE(0, 0),
    LAST | OPTIONAL(R, wtext, wtext_valid), 0x16, 0x79, 0x81, 0x40, OFF8(R, wtext),
    MAX16(ELT_WTEXT_MAX), RANGE(ELT_CHECK_CLAMP),
};
#undef R

#define R elt_implicit_resp
/* With the 0x08 flag in the second byte the count is not sent, yet the COUNT_AT byte stays: the
   record still has a count field. u32s therefore takes at most 3 + 8 * 4 = 35 bytes, TLV header
   included. */
static const uint8_t implicit_resp_tlvs[] = {
    MANDATORY(0x02), 0x07, OFF8(R, resp), TYPE(0, 1), /* the common table's response */
    MANDATORY(0x03), 0x01, OFF8(R, code),
    OPTIONAL(R, u32s, u32s_valid), 0x10, 0x5a, 0x08, OFF8(R, u32s),
    MAX8(ELT_IMPLICIT_U32S_MAX), COUNT_AT(R, u32s, u32s_len),
    OPTIONAL(R, e16s, e16s_valid), 0x11, 0x5d, 0x0c, OFF8(R, e16s),
    MAX8(ELT_IMPLICIT_E16S_MAX), COUNT_AT(R, e16s, e16s_len),
    OPTIONAL(R, e8s, e8s_valid), 0x12, 0x5c, 0x08, OFF8(R, e8s), MAX8(ELT_IMPLICIT_E8S_MAX),
    COUNT_AT(R, e8s, e8s_len),
    OPTIONAL(R, tail_str, tail_str_valid), 0x13, 0x07, OFF8(R, tail_str), TYPE(4, 0),
    OPTIONAL(R, bytes, bytes_valid), 0x14, 0x5f, 0x08, OFF8(R, bytes),
    MAX8(ELT_IMPLICIT_BYTES_MAX), COUNT_AT(R, bytes, bytes_len), TYPE(5, 0),
    OPTIONAL(R, tail16, tail16_valid), 0x15, 0x07, OFF8(R, tail16), TYPE(6, 0),
    OPTIONAL(R, u64s, u64s_valid), 0x16, 0x5b, 0x08, OFF8(R, u64s),
    MAX8(ELT_IMPLICIT_U64S_MAX), COUNT_AT(R, u64s, u64s_len),
    OPTIONAL(R, wtext, wtext_valid), 0x17, 0x59, 0x09, OFF8(R, wtext), MAX8(ELT_WTEXT_MAX),
    LAST | OPTIONAL(R, u8s, u8s_valid), 0x18, 0x58, 0x08, OFF8(R, u8s),
    MAX8(ELT_IMPLICIT_U8S_MAX), COUNT_AT(R, u8s, u8s_len),
};
#undef R

#define R elt_nested_ind
/* The chain adds at most 33 bytes to the message's 186: a TLV header of 3 and 15 nodes of 2 bytes
   each, a value and a one-byte count. */
static const uint8_t nested_ind_tlvs[] = {
    MANDATORY(0x01), 0x07, OFF8(R, pair), TYPE(2, 0),
    OPTIONAL(R, deep, deep_valid), 0x10, 0x07, OFF8(R, deep), TYPE(ELT_DEEP_TYPE, 0),
    OPTIONAL(R, link, link_valid), 0x11, 0x07, OFF8(R, link), TYPE(0, 2), /* second table */
    OPTIONAL(R, chain, chain_valid), 0x12, 0x07, OFF8(R, chain), TYPE(3, 0),
    LAST | OPTIONAL(R, inners, inners_valid), 0x14, 0xdf, 0x40, OFF16(R, inners), MAX32(3),
    COUNT_AT(R, inners, inners_len), TYPE(0, 0),
};
#undef R

#define R elt_wide_ind
static const uint8_t wide_ind_tlvs[] = {
    MANDATORY(0x01), 0x02, OFF8(R, head),
    OPTIONAL(R, far, far_valid), 0x10, 0x0a, 0x02, OFF24(R, far),
    LAST | OPTIONAL(R, arr, arr_valid), 0x11, 0x59, 0x02, OFF24(R, arr), MAX8(4),
    COUNT_AT(R, arr, arr_len),
};
#undef R

/* The low 12 bits of a message reference are a position in this array, so reordering it means
   changing the id tables too. */
static const hix_idl_message_table_entry elt_messages_of_table[] = {
    {sizeof(elt_all_req), all_req_tlvs},
    {sizeof(elt_checked_req), checked_req_tlvs},
    {sizeof(elt_implicit_resp), implicit_resp_tlvs},
    {sizeof(elt_nested_ind), nested_ind_tlvs},
    {sizeof(elt_wide_ind), wide_ind_tlvs},
};

/* The 4-bit table index of type and message references selects from this list: 0 is the table
   itself, 1 the common one, 2 the second. The same index means something else in a reference made
   by the second table. */
static const hix_idl_type_table_object *const elt_table_list[] = {
    &elt_table,
    &common_hix_idl_type_table_object_v01,
    &elt_second_table,
};

/* The type count is 0x124, one more than the highest index used, and includes the empty entries in
   between. The table count is written by hand and must follow elt_table_list. */
const hix_idl_type_table_object elt_table = {
    .type_count = sizeof elt_types / sizeof elt_types[0],
    .message_count = sizeof elt_messages_of_table / sizeof elt_messages_of_table[0],
    .table_count = 3,
    .types = elt_types,
    .messages = elt_messages_of_table,
    .tables = elt_table_list,
    .range_checks = elt_range_checks,
};

/* The second table: its types reach the main table through its own list,
 * and it has no range checks, so its range flags check nothing. */
static const uint8_t link_elements[] = {
    0x02, OFF8(elt_link, id),
    0x07, OFF8(elt_link, x), TYPE(0, 1),
    0x0a, 0x80, 0x40, OFF8(elt_link, r), RANGE(0),
    END,
};

static const hix_idl_type_table_entry elt_second_types[] = {
    {sizeof(elt_link), link_elements},
};

#define R elt_linked_req
/* TYPE(0, 0) is resolved in the second table and so names elt_link; the same two bytes in a
   main-table message name elt_inner. */
static const uint8_t linked_req_tlvs[] = {
    MANDATORY(0x01), 0x07, OFF8(R, link), TYPE(0, 0),
    LAST | OPTIONAL(R, r, r_valid), 0x10, 0x0a, 0x80, 0x40, OFF8(R, r), RANGE(0),
};
#undef R

static const hix_idl_message_table_entry elt_second_messages[] = {
    {sizeof(elt_linked_req), linked_req_tlvs},
};

/* Index 1 leads back to the main table, which is how x in elt_link becomes an elt_inner. */
static const hix_idl_type_table_object *const elt_second_table_list[] = {
    &elt_second_table,
    &elt_table,
};

const hix_idl_type_table_object elt_second_table = {
    .type_count = 1,
    .message_count = 1,
    .table_count = 2,
    .types = elt_second_types,
    .messages = elt_second_messages,
    .tables = elt_second_table_list,
    .range_checks = NULL,
};

/* clang-format on */

/* Id tables: message reference (table of the main table's list in bits
 * 12-15) and largest wire length. */
static const hix_idl_service_message_table_entry elt_requests[] = {
    {0x001e, 0x1000, 0}, /* the common query: no TLVs */
    {0x0020, 0x0000, 1246},
    {0x0021, 0x0001, 80},
    {0x0022, 0x2000, 24},
};

static const hix_idl_service_message_table_entry elt_responses[] = {
    {0x0001, 0x1003, 115}, /* common message 3 */
    {0x0020, 0x0002, 200},
};

static const hix_idl_service_message_table_entry elt_indications[] = {
    {0x0020, 0x0003, 186},
    {0x0021, 0x0004, 26},
};

/* Counts and id tables are both ordered as requests, responses, indications, and the counts must
   match the array lengths by hand. The service maximum is that of its longest message, request
   0x0020. */
const hix_idl_service_object elt_service = {
    .codec_version = 6,
    .idl_version = 1,
    .service_id = 0x7e1,
    .max_service_len = 1246,
    .message_counts = {4, 2, 2},
    .message_id_tables = {elt_requests, elt_responses, elt_indications},
    .type_table = &elt_table,
    .idl_minor_version = 0,
    .inherited_object = NULL,
};

static const hix_idl_service_message_table_entry elt_child_requests[] = {
    {0x0021, 0x1002, 5}, /* common message 2 in place of the parent's 0x0021 */
};

/* The maximum covers only the service's own request; inherited messages such as request 0x001e can
   be reached only through inherited_object. The kinds without own messages pair a count of 0 with
   a null table. */
const hix_idl_service_object elt_child_service = {
    .codec_version = 5,
    .idl_version = 1,
    .service_id = 0x7e2,
    .max_service_len = 5,
    .message_counts = {1, 0, 0},
    .message_id_tables = {elt_child_requests, NULL, NULL},
    .type_table = &elt_table,
    .idl_minor_version = 1,
    .inherited_object = &elt_service,
};

/* The fuzzer takes the first input byte modulo the 11 entries, so byte 12 picks checked_req.
   Adding or moving entries changes which message an existing input reaches. The last entry's id is
   in neither service's indications, and the fuzzer requires that it is not found. */
const elt_message elt_messages[] = {
    {"all_req", &elt_service, HIX_IDL_REQUEST, 0x0020},
    {"checked_req", &elt_service, HIX_IDL_REQUEST, 0x0021},
    {"linked_req", &elt_service, HIX_IDL_REQUEST, 0x0022},
    {"implicit_resp", &elt_service, HIX_IDL_RESPONSE, 0x0020},
    {"nested_ind", &elt_service, HIX_IDL_INDICATION, 0x0020},
    {"wide_ind", &elt_service, HIX_IDL_INDICATION, 0x0021},
    {"child_override_req", &elt_child_service, HIX_IDL_REQUEST, 0x0021},
    {"child_query_req", &elt_child_service, HIX_IDL_REQUEST, 0x001e},
    {"child_common_resp", &elt_child_service, HIX_IDL_RESPONSE, 0x0001},
    {"child_inherited_ind", &elt_child_service, HIX_IDL_INDICATION, 0x0020},
    {"unknown_ind", &elt_child_service, HIX_IDL_INDICATION, 0x0022},
};
/* Users of the header see an array of unknown size and cannot apply sizeof to it. The fuzzer
   aborts at start-up when this exceeds its 32 targets. */
const unsigned elt_message_count = sizeof elt_messages / sizeof elt_messages[0];
