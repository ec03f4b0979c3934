/*
 * Test service objects of the codec fuzzer codec_elements_fuzzer: records
 * and tables that between them use every element type and every flag of
 * the descriptor format, shared with the program that writes its seeds.
 */
#pragma once

#include <stdint.h>

#include "hix_idl_codec.h"
#include "sns_client_api_v01.h"

/* Array maxima. */
#define ELT_OUTER_NAME_MAX     16
#define ELT_OUTER_VALS_MAX     8
#define ELT_PAIR_DATA_MAX      6
#define ELT_PAIR_ENUMS_MAX     5
#define ELT_PAIR_INNERS_MAX    2
#define ELT_NAMES_W_MAX        6
#define ELT_NAMES_A_MAX        8
#define ELT_NAMES_B_MAX        6
#define ELT_TAIL_STR_MAX       20
#define ELT_TAIL16_MAX         10
#define ELT_NAME_MAX           32
#define ELT_WNAME_MAX          12
#define ELT_BYTES_MAX          300
#define ELT_BYTES8_MAX         40
#define ELT_BYTES16_MAX        300
#define ELT_E8S_MAX            10
#define ELT_INNERS_MAX         4
#define ELT_U32S_MAX           5
#define ELT_TEXT_MAX           300
#define ELT_CHECKED_E8S_MAX    6
#define ELT_WTEXT_MAX          8
#define ELT_IMPLICIT_U32S_MAX  8
#define ELT_IMPLICIT_E16S_MAX  6
#define ELT_IMPLICIT_E8S_MAX   6
#define ELT_IMPLICIT_BYTES_MAX 10
#define ELT_IMPLICIT_U64S_MAX  3
#define ELT_IMPLICIT_U8S_MAX   16
/* The deepest chain of type 3 that the codec's nesting bound of 16 lets
 * through: entering the empty array of the last node is a level too. */
#define ELT_CHAIN_DEEPEST 15
#define ELT_WIDE_GAP      0x10000

/* Structure types of the main table. */
typedef struct elt_inner { /* type 0 */
    uint8_t u8;
    uint16_t u16;
    int32_t e8;   /* one-byte enum, signed */
    int32_t e16u; /* two-byte enum, unsigned */
} elt_inner;

typedef struct elt_outer { /* type 1 */
    uint32_t n;
    elt_inner in[3];                   /* fixed array of structures */
    char name[ELT_OUTER_NAME_MAX + 1]; /* string with a one-byte count */
    uint32_t vals_len;
    uint16_t vals[ELT_OUTER_VALS_MAX]; /* two-byte count */
} elt_outer;

typedef struct elt_pair { /* type 2: count-only and data-only pairs */
    uint32_t data_len;
    uint32_t between; /* a value between the count and its data */
    uint16_t data[ELT_PAIR_DATA_MAX];
    uint32_t enums_len;
    int32_t enums[ELT_PAIR_ENUMS_MAX]; /* four-byte count */
    uint32_t inners_len;
    elt_inner inners[ELT_PAIR_INNERS_MAX]; /* two-byte count */
} elt_pair;

/* Type 3 holds itself: a chain of nodes 8 bytes apart, with room for a
 * node past the deepest. */
typedef struct elt_node {
    uint8_t v;
    uint32_t next_len; /* 0 or 1 */
    /* the next node at offset 8 */
} elt_node;
#define ELT_NODE_STEP   8u
#define ELT_NODE_SIZE   12u
#define ELT_CHAIN_BYTES (ELT_NODE_STEP * ELT_CHAIN_DEEPEST + ELT_NODE_SIZE)

typedef struct elt_tail_str { /* type 4: a string that fills the rest of its TLV */
    uint8_t tag;
    char s[ELT_TAIL_STR_MAX + 1];
} elt_tail_str;

typedef struct elt_byte { /* type 5: one byte on the wire */
    uint8_t b;
} elt_byte;

typedef struct elt_tail16 { /* type 6: uint16 values that fill the rest of their TLV */
    uint32_t tag;
    uint32_t v_len;
    uint16_t v[ELT_TAIL16_MAX];
} elt_tail16;

typedef struct elt_names {           /* type 7: the strings inside a structure */
    uint16_t w[ELT_NAMES_W_MAX + 1]; /* 16-bit string, one-byte count */
    char a[ELT_NAMES_A_MAX + 1];     /* two-byte count */
    char b[ELT_NAMES_B_MAX + 1];     /* four-byte count */
} elt_names;

typedef struct elt_checked { /* type 8: range-checked members */
    uint8_t a;
    uint32_t b;
    int32_t e; /* one-byte enum, unsigned */
} elt_checked;

typedef struct elt_deep { /* type 0x123, past the first 256 */
    elt_outer o;
    uint64_t v;
} elt_deep;

/* Structure type 0 of the second table. */
typedef struct elt_link {
    uint32_t id;
    elt_inner x; /* type 0 of the main table, through the second table's list */
    uint32_t r;  /* range flag, in a table without range checks */
} elt_link;

/* Messages. */
typedef struct elt_all_req { /* request 0x0020: every plain form */
    uint32_t u32;
    elt_outer outer;
    uint8_t name_valid;
    char name[ELT_NAME_MAX + 1];
    uint8_t wname_valid;
    uint16_t wname[ELT_WNAME_MAX + 1];
    uint8_t bytes_valid;
    uint32_t bytes_len;
    uint8_t bytes[ELT_BYTES_MAX];
    uint8_t u64s_valid;
    uint64_t u64s[2];
    uint8_t e8s_valid;
    uint32_t e8s_len;
    int32_t e8s[ELT_E8S_MAX];
    uint8_t inners_valid;
    uint32_t inners_len;
    elt_inner inners[ELT_INNERS_MAX];
    uint8_t u16_valid;
    uint16_t u16;
    uint8_t e16_valid;
    int32_t e16;
    uint8_t ue8s_valid;
    int32_t ue8s[3];
    uint8_t u32s_valid;
    uint32_t u32s_len;
    uint32_t u32s[ELT_U32S_MAX];
    uint8_t u64_valid;
    uint64_t u64;
    uint8_t text_valid;
    char text[ELT_TEXT_MAX + 1];
    uint8_t names_valid;
    elt_names names;
    uint8_t bytes8_valid;
    uint32_t bytes8_len;
    uint8_t bytes8[ELT_BYTES8_MAX];
    uint8_t bytes16_valid;
    uint32_t bytes16_len;
    uint8_t bytes16[ELT_BYTES16_MAX];
    uint8_t fixed_valid;
    uint8_t fixed[4];
} elt_all_req;

typedef struct elt_checked_req { /* request 0x0021: range checks */
    uint8_t level;
    uint8_t u16s_valid;
    uint16_t u16s[4];
    uint8_t e16_valid;
    int32_t e16;
    uint8_t checked_valid;
    elt_checked checked;
    uint8_t u64_valid;
    uint64_t u64;
    uint8_t e8s_valid;
    uint32_t e8s_len;
    int32_t e8s[ELT_CHECKED_E8S_MAX];
    uint8_t inner_valid;
    elt_inner inner;
    uint8_t wtext_valid;
    uint16_t wtext[ELT_WTEXT_MAX + 1];
} elt_checked_req;

typedef struct elt_linked_req { /* request 0x0022, a message of the second table */
    elt_link link;
    uint8_t r_valid;
    uint32_t r;
} elt_linked_req;

typedef struct elt_implicit_resp { /* response 0x0020: implicit counts */
    hix_response_type_v01 resp;
    uint16_t code;
    uint8_t u32s_valid;
    uint32_t u32s_len;
    uint32_t u32s[ELT_IMPLICIT_U32S_MAX];
    uint8_t e16s_valid;
    uint32_t e16s_len;
    int32_t e16s[ELT_IMPLICIT_E16S_MAX];
    uint8_t e8s_valid;
    uint32_t e8s_len;
    int32_t e8s[ELT_IMPLICIT_E8S_MAX];
    uint8_t tail_str_valid;
    elt_tail_str tail_str;
    uint8_t bytes_valid;
    uint32_t bytes_len;
    elt_byte bytes[ELT_IMPLICIT_BYTES_MAX];
    uint8_t tail16_valid;
    elt_tail16 tail16;
    uint8_t u64s_valid;
    uint32_t u64s_len;
    uint64_t u64s[ELT_IMPLICIT_U64S_MAX];
    uint8_t wtext_valid;
    uint16_t wtext[ELT_WTEXT_MAX + 1];
    uint8_t u8s_valid;
    uint32_t u8s_len;
    uint8_t u8s[ELT_IMPLICIT_U8S_MAX];
} elt_implicit_resp;

typedef struct elt_nested_ind { /* indication 0x0020: pairs and nesting */
    elt_pair pair;
    uint8_t deep_valid;
    elt_deep deep;
    uint8_t link_valid;
    elt_link link;
    uint8_t chain_valid;
    uint8_t chain[ELT_CHAIN_BYTES];
    uint8_t inners_valid;
    uint32_t inners_len;
    elt_inner inners[3];
} elt_nested_ind;

typedef struct elt_wide_ind { /* indication 0x0021: three-byte offsets */
    uint32_t head;
    uint8_t gap[ELT_WIDE_GAP - 4];
    uint8_t far_valid;
    uint32_t far;
    uint8_t arr_valid;
    uint32_t arr_len;
    uint16_t arr[4];
} elt_wide_ind;

/* The two range checks of the main table. */
#define ELT_CHECK_CLAMP   0u /* up to 1000 kept, above replaced by 1000 */
#define ELT_CHECK_VERDICT 1u /* by the low byte: every verdict (elt_verdict_of) */
#define ELT_CLAMP_LIMIT   1000u
int8_t elt_verdict_of(uint8_t low_byte);

/* The main service (codec version 6) and a version-5 service that
 * inherits from it, overriding one request and adding nothing else. */
extern const hix_idl_service_object elt_service;
extern const hix_idl_service_object elt_child_service;
extern const hix_idl_type_table_object elt_table;
extern const hix_idl_type_table_object elt_second_table;

/* The messages the fuzzer picks from, by the first input byte. */
typedef struct elt_message {
    const char *name;
    const hix_idl_service_object *svc;
    uint32_t kind;
    uint16_t id;
} elt_message;
extern const elt_message elt_messages[];
extern const unsigned elt_message_count;
