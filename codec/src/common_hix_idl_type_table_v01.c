/*
 * The common type table: the standard response type and the messages that
 * services share (0x001E among them).
 */
#include "sns_client_api_v01.h"

#include <stddef.h>

/* hix_response_type_v01: result, error; two-byte enums into int32. */
static const uint8_t hix_response_type_elements_v01[] = {
    0x05, 0x00, /* result at 0 */
    0x05, 0x04, /* error at 4 */
    0x20,       /* END */
};

static const hix_idl_type_table_entry common_type_table_v01[] = {
    {8, hix_response_type_elements_v01},
};

/* COMMON_QUERY_RESP_V01 */
static const uint8_t common_query_resp_tlvs_v01[] = {
    0x02, 0x07, 0x00, 0x00, 0x00,             /* 0x02 resp: type 0 of this table */
    0xc8, 0x10, 0x70, 0x10, 0x00, 0x20, 0x04, /* 0x10 data[8192] at 16, count at 12 */
};

/* Message 2: a uint16. */
static const uint8_t common_message_2_tlvs_v01[] = {
    0x81, 0x01, 0x00, /* 0x01 a uint16 at 0 */
};

/* Message 3: the standard response and three byte arrays of up to 32. */
static const uint8_t common_message_3_tlvs_v01[] = {
    0x02, 0x07, 0x00, 0x00, 0x00,       /* 0x02 resp: type 0 of this table */
    0x48, 0x10, 0x50, 0x10, 0x20, 0x04, /* 0x10 data[32] at 16, count at 12, flag at 8 */
    0x48, 0x11, 0x50, 0x38, 0x20, 0x04, /* 0x11 data[32] at 56, count at 52, flag at 48 */
    0xc8, 0x12, 0x50, 0x60, 0x20, 0x04, /* 0x12 data[32] at 96, count at 92, flag at 88 */
};

static const hix_idl_message_table_entry common_message_table_v01[] = {
    {1, NULL}, /* COMMON_QUERY_REQ_V01: no TLVs */
    {8208, common_query_resp_tlvs_v01},
    {2, common_message_2_tlvs_v01},
    {128, common_message_3_tlvs_v01},
};

static const hix_idl_type_table_object *const common_type_table_list_v01[] = {
    &common_hix_idl_type_table_object_v01,
};

const hix_idl_type_table_object common_hix_idl_type_table_object_v01 = {
    .type_count = 1,
    .message_count = 4,
    .table_count = 1,
    .types = common_type_table_v01,
    .messages = common_message_table_v01,
    .tables = common_type_table_list_v01,
    .range_checks = NULL,
};
