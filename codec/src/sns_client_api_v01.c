/*
 * The sensor client service (service id 400, IDL 1.2): its id tables, its
 * type table and its service object. Message 0x001E comes from the common
 * type table.
 */
#include "sns_client_api_v01.h"

#include <assert.h>
#include <stddef.h>

#include "hix_idl_plan.h"

/* The byte lists below hold offsets and array sizes as literal numbers that the compiler cannot
   tie to the structs, so a layout change has to stop the build here. */
static_assert(sizeof(hix_response_type_v01) == 8, "hix_response_type_v01");
static_assert(offsetof(hix_response_type_v01, error) == 4, "error");
static_assert(sizeof(SNS_CLIENT_REQ_V01) == 1008, "SNS_CLIENT_REQ_V01");
static_assert(offsetof(SNS_CLIENT_REQ_V01, payload) == 4, "payload");
static_assert(offsetof(SNS_CLIENT_REQ_V01, use_jumbo_report_valid) == 1004, "jumbo valid");
static_assert(offsetof(SNS_CLIENT_REQ_V01, use_jumbo_report) == 1005, "use_jumbo_report");
/* client_id needs 8-byte alignment, so it lies 8 bytes behind its flag, while result lies 4 and
   use_jumbo_report 1 behind theirs; the plans carry that distance per field. */
static_assert(sizeof(SNS_CLIENT_RESP_V01) == 32, "SNS_CLIENT_RESP_V01");
static_assert(offsetof(SNS_CLIENT_RESP_V01, client_id_valid) == 8, "client_id_valid");
static_assert(offsetof(SNS_CLIENT_RESP_V01, client_id) == 16, "client_id");
static_assert(offsetof(SNS_CLIENT_RESP_V01, result_valid) == 24, "result_valid");
static_assert(offsetof(SNS_CLIENT_RESP_V01, result) == 28, "result");
/* The payload ends at 12 + 1000 = 1012, and the struct is padded to 1016. */
static_assert(sizeof(SNS_CLIENT_REPORT_IND_V01) == 1016, "SNS_CLIENT_REPORT_IND_V01");
static_assert(offsetof(SNS_CLIENT_REPORT_IND_V01, payload_len) == 8, "payload_len");
static_assert(offsetof(SNS_CLIENT_REPORT_IND_V01, payload) == 12, "payload");
static_assert(sizeof(SNS_CLIENT_JUMBO_REPORT_IND_V01) == 62016, "jumbo report");
static_assert(offsetof(SNS_CLIENT_JUMBO_REPORT_IND_V01, payload_len) == 8, "payload_len");
static_assert(offsetof(SNS_CLIENT_JUMBO_REPORT_IND_V01, payload) == 12, "payload");
/* The request carries nothing on the wire (length 0 in the id table), yet its struct takes one
   byte. */
static_assert(sizeof(COMMON_QUERY_REQ_V01) == 1, "COMMON_QUERY_REQ_V01");
static_assert(sizeof(COMMON_QUERY_RESP_V01) == 8208, "COMMON_QUERY_RESP_V01");
static_assert(offsetof(COMMON_QUERY_RESP_V01, data_valid) == 8, "data_valid");
static_assert(offsetof(COMMON_QUERY_RESP_V01, data_len) == 12, "data_len");
static_assert(offsetof(COMMON_QUERY_RESP_V01, data) == 16, "data");

/* SNS_CLIENT_REQ_V01 */
static const uint8_t sns_client_req_tlvs_v01[] = {
    0x01, 0x70, 0x04, 0xe8, 0x03, 0x04, /* 0x01 payload[1000] at 4, count at 0 */
    0xc1, 0x10, 0x80, 0xed, 0x03,       /* 0x10 use_jumbo_report at 1005, flag at 1004 */
};

/* SNS_CLIENT_RESP_V01 */
static const uint8_t sns_client_resp_tlvs_v01[] = {
    0x02, 0x07, 0x00, 0x00, 0x01, /* 0x02 resp: common table, type 0 */
    0x48, 0x10, 0x03, 0x10,       /* 0x10 client_id at 16, flag at 8 */
    0xc4, 0x11, 0x02, 0x1c,       /* 0x11 result at 28, flag at 24 */
};

/* SNS_CLIENT_REPORT_IND_V01 */
static const uint8_t sns_client_report_ind_tlvs_v01[] = {
    0x01, 0x03, 0x00,                   /* 0x01 client_id at 0 */
    0x82, 0x70, 0x0c, 0xe8, 0x03, 0x04, /* 0x02 payload[1000] at 12, count at 8 */
};

/* SNS_CLIENT_JUMBO_REPORT_IND_V01 */
static const uint8_t sns_client_jumbo_report_ind_tlvs_v01[] = {
    0x01, 0x03, 0x00,                   /* 0x01 client_id at 0 */
    0x82, 0x70, 0x0c, 0x30, 0xf2, 0x04, /* 0x02 payload[62000] at 12, count at 8 */
};

/* A row's position is its message number: the references 0x0000 to 0x0003 in the id tables and the
   index of each plan count on this order, so a new message belongs at the end. */
static const hix_idl_message_table_entry sns_client_message_table_v01[] = {
    {sizeof(SNS_CLIENT_REQ_V01), sns_client_req_tlvs_v01},
    {sizeof(SNS_CLIENT_RESP_V01), sns_client_resp_tlvs_v01},
    {sizeof(SNS_CLIENT_REPORT_IND_V01), sns_client_report_ind_tlvs_v01},
    {sizeof(SNS_CLIENT_JUMBO_REPORT_IND_V01), sns_client_jumbo_report_ind_tlvs_v01},
};

/* The table and its list hold each other's address, so one has to be declared before it is filled
   in; the definition below completes this same object. */
static const hix_idl_type_table_object sns_client_type_table_v01;

/* The position here is the table number in a message reference: 0x1001 is message 1 of table 1,
   the common table, and 0x0003 is message 3 of this service's own. */
static const hix_idl_type_table_object *const sns_client_type_table_list_v01[] = {
    &sns_client_type_table_v01,
    &common_hix_idl_type_table_object_v01,
};

/* message_count is a literal and has to grow with the message table. */
static const hix_idl_type_table_object sns_client_type_table_v01 = {
    .type_count = 0,
    .message_count = 4,
    .table_count = 1,
    .types = NULL,
    .messages = sns_client_message_table_v01,
    .tables = sns_client_type_table_list_v01,
    .range_checks = NULL,
};

/* The four messages compiled (hix_idl_plan.h): the same TLVs, in list
 * order, each from its element descriptor in the TLV list. The plan set
 * goes to the coders through hix_idl_plan_sets, at the end. */
#define SNS_CLIENT_FIELD_SIZE_V01(record, field) sizeof(((record *)0)->field)

/* A mandatory plain value. */
#define SNS_CLIENT_PLAIN_V01(tlv_type, desc, record, field)                                        \
    {                                                                                              \
        .type = tlv_type, .shape = HIX_IDL_SHAPE_PLAIN, .element = desc,                           \
        .width = SNS_CLIENT_FIELD_SIZE_V01(record, field), .offset = offsetof(record, field)       \
    }

/* An optional plain value with its presence flag. */
#define SNS_CLIENT_OPTIONAL_PLAIN_V01(tlv_type, desc, record, field, flag)                         \
    {                                                                                              \
        .type = tlv_type, .shape = HIX_IDL_SHAPE_PLAIN, .element = desc,                           \
        .width = SNS_CLIENT_FIELD_SIZE_V01(record, field), .offset = offsetof(record, field),      \
        .has_presence = 1, .presence = offsetof(record, flag),                                     \
        .distance = offsetof(record, field) - offsetof(record, flag)                               \
    }

/* A mandatory byte array with a 2-byte count, its tail ending at `tail`. */
#define SNS_CLIENT_BYTES_V01(tlv_type, desc, record, field, count, tail)                           \
    {                                                                                              \
        .type = tlv_type, .shape = HIX_IDL_SHAPE_BYTES, .element = desc, .width = 2,               \
        .offset = offsetof(record, field), .count_offset = offsetof(record, count),                \
        .max_count = SNS_CLIENT_FIELD_SIZE_V01(record, field), .tail_end = tail                    \
    }

/* A mandatory value for the general element coder. */
#define SNS_CLIENT_ELEMENT_V01(tlv_type, desc, record, field)                                      \
    {                                                                                              \
        .type = tlv_type, .shape = HIX_IDL_SHAPE_ELEMENT, .element = desc,                         \
        .offset = offsetof(record, field)                                                          \
    }

/* The element pointers are positions in the byte list: the payload entry takes bytes 0 to 5 with
   its descriptor at 1, and the optional entry starts at 6 with one byte ahead of its type, so its
   descriptor is at 8. The payload ends at 4 + 1000 = 1004, where the flag begins, so the tail
   stops there and leaves the flag out. */
static const hix_idl_tlv_plan sns_client_req_plan_v01[] = {
    SNS_CLIENT_BYTES_V01(0x01, sns_client_req_tlvs_v01 + 1, SNS_CLIENT_REQ_V01, payload,
                         payload_len, offsetof(SNS_CLIENT_REQ_V01, use_jumbo_report_valid)),
    SNS_CLIENT_OPTIONAL_PLAIN_V01(0x10, sns_client_req_tlvs_v01 + 8, SNS_CLIENT_REQ_V01,
                                  use_jumbo_report, use_jumbo_report_valid),
};

/* The list entries start at bytes 0, 5 and 9, which puts the descriptors at 1, 7 and 11. Changing
   the length of one entry shifts the positions after it. */
static const hix_idl_tlv_plan sns_client_resp_plan_v01[] = {
    SNS_CLIENT_ELEMENT_V01(0x02, sns_client_resp_tlvs_v01 + 1, SNS_CLIENT_RESP_V01, resp),
    SNS_CLIENT_OPTIONAL_PLAIN_V01(0x10, sns_client_resp_tlvs_v01 + 7, SNS_CLIENT_RESP_V01,
                                  client_id, client_id_valid),
    SNS_CLIENT_OPTIONAL_PLAIN_V01(0x11, sns_client_resp_tlvs_v01 + 11, SNS_CLIENT_RESP_V01, result,
                                  result_valid),
};

/* The tail runs to the end of the struct, 1016, and so takes in the four padding bytes behind the
   payload's end at 1012. */
static const hix_idl_tlv_plan sns_client_report_ind_plan_v01[] = {
    SNS_CLIENT_PLAIN_V01(0x01, sns_client_report_ind_tlvs_v01 + 1, SNS_CLIENT_REPORT_IND_V01,
                         client_id),
    SNS_CLIENT_BYTES_V01(0x02, sns_client_report_ind_tlvs_v01 + 4, SNS_CLIENT_REPORT_IND_V01,
                         payload, payload_len, sizeof(SNS_CLIENT_REPORT_IND_V01)),
};

/* The list positions match the plain report, but the pointers must lead into the jumbo list, whose
   payload descriptor allows 62000 bytes instead of 1000. */
static const hix_idl_tlv_plan sns_client_jumbo_report_ind_plan_v01[] = {
    SNS_CLIENT_PLAIN_V01(0x01, sns_client_jumbo_report_ind_tlvs_v01 + 1,
                         SNS_CLIENT_JUMBO_REPORT_IND_V01, client_id),
    SNS_CLIENT_BYTES_V01(0x02, sns_client_jumbo_report_ind_tlvs_v01 + 4,
                         SNS_CLIENT_JUMBO_REPORT_IND_V01, payload, payload_len,
                         sizeof(SNS_CLIENT_JUMBO_REPORT_IND_V01)),
};

/* mandatory has bit n set for TLV type n, so it reaches types below 32; the indications need types
   1 and 2, which gives 0x6. The array argument and the slots number the TLV plans from 1, because
   a slot left unnamed is initialised to 0; the response has no byte array and passes 0. tlv_plans
   must be an array, not a pointer, for the tlv_count quotient to hold. */
#define SNS_CLIENT_PLAN_V01(index, record, tlv_plans, mandatory_types, array_entry, ...)           \
    {                                                                                              \
        .table = &sns_client_type_table_v01, .msg = &sns_client_message_table_v01[index],          \
        .tlvs = tlv_plans, .c_size = sizeof(record),                                               \
        .tlv_count = sizeof tlv_plans / sizeof tlv_plans[0], .mandatory = mandatory_types,         \
        .array = array_entry, .slot = {                                                            \
            __VA_ARGS__                                                                            \
        }                                                                                          \
    }

/* Indexed as sns_client_message_table_v01; the slots map TLV types to entries. */
static const hix_idl_message_plan sns_client_plans_v01[] = {
    SNS_CLIENT_PLAN_V01(0, SNS_CLIENT_REQ_V01, sns_client_req_plan_v01, 1u << 0x01,
                        1, [0x01] = 1, [0x10] = 2),
    SNS_CLIENT_PLAN_V01(1, SNS_CLIENT_RESP_V01, sns_client_resp_plan_v01, 1u << 0x02,
                        0, [0x02] = 1, [0x10] = 2, [0x11] = 3),
    SNS_CLIENT_PLAN_V01(2, SNS_CLIENT_REPORT_IND_V01, sns_client_report_ind_plan_v01,
                        1u << 0x01 | 1u << 0x02, 2, [0x01] = 1, [0x02] = 2),
    SNS_CLIENT_PLAN_V01(3, SNS_CLIENT_JUMBO_REPORT_IND_V01, sns_client_jumbo_report_ind_plan_v01,
                        1u << 0x01 | 1u << 0x02, 2, [0x01] = 1, [0x02] = 2),
};

/* Id tables, ascending by id: message reference (table in bits 12-15,
 * message in bits 0-11) and largest wire length. */
static const hix_idl_service_message_table_entry sns_client_service_command_messages_v01[] = {
    {COMMON_QUERY_MSG_ID_V01, 0x1000, 0},
    {SNS_CLIENT_MSG_ID_REQ_V01, 0x0000, 1009},
};

/* The lengths are sums over the TLVs, each with 3 bytes of type and length: resp 3 + 4, client_id
   3 + 8 and result 3 + 4 make 25. The 32-byte struct is larger because it also holds flags and
   padding. */
static const hix_idl_service_message_table_entry sns_client_service_response_messages_v01[] = {
    {COMMON_QUERY_MSG_ID_V01, 0x1001, 8204},
    {SNS_CLIENT_MSG_ID_RESP_V01, 0x0001, 25},
};

/* The lengths equal the struct sizes only by coincidence: 3 + 8 for client_id and 3 + 2 + 1000 for
   the payload make 1016, and with 62000 payload bytes 62016. */
static const hix_idl_service_message_table_entry sns_client_service_indication_messages_v01[] = {
    {SNS_CLIENT_MSG_ID_REPORT_IND_V01, 0x0002, 1016},
    {SNS_CLIENT_MSG_ID_JUMBO_REPORT_IND_V01, 0x0003, 62016},
};

/* Works on arrays only: a pointer argument would compile and yield a wrong count. */
#define SNS_CLIENT_COUNT_V01(table) (sizeof table / sizeof table[0])

/* Each table holds two ids; one that outgrows the limit stops the build here. */
static_assert(
    SNS_CLIENT_COUNT_V01(sns_client_service_command_messages_v01) <= HIX_IDL_PLAN_MAX_IDS &&
        SNS_CLIENT_COUNT_V01(sns_client_service_response_messages_v01) <= HIX_IDL_PLAN_MAX_IDS &&
        SNS_CLIENT_COUNT_V01(sns_client_service_indication_messages_v01) <= HIX_IDL_PLAN_MAX_IDS,
    "id tables the plan set resolves");

/* The plan sets the coders follow (hix_idl_plan.h): this service's, then
 * the end. */
const hix_idl_plan_set hix_idl_plan_sets[] = {
    {
        .table = &sns_client_type_table_v01,
        .plans = sns_client_plans_v01,
        .count = SNS_CLIENT_COUNT_V01(sns_client_plans_v01),
        .ids = {sns_client_service_command_messages_v01, sns_client_service_response_messages_v01,
                sns_client_service_indication_messages_v01},
        .id_counts = {SNS_CLIENT_COUNT_V01(sns_client_service_command_messages_v01),
                      SNS_CLIENT_COUNT_V01(sns_client_service_response_messages_v01),
                      SNS_CLIENT_COUNT_V01(sns_client_service_indication_messages_v01)},
        /* The plans of the id tables' entries; message 0x001E is the common table's. */
        .id_plans = {{NULL, &sns_client_plans_v01[0]},
                     {NULL, &sns_client_plans_v01[1]},
                     {&sns_client_plans_v01[2], &sns_client_plans_v01[3]}},
    },
    {.table = NULL},
};

/* message_counts are literals, unlike the counts in hix_idl_plans, and must be changed together
   with the id tables. max_service_len is the greatest length in those tables, that of the jumbo
   indication. */
hix_idl_service_object SNS_CLIENT_SVC_hix_idl_service_object_v01 = {
    .codec_version = SNS_CLIENT_V01_IDL_CODEC_VERS,
    .idl_version = SNS_CLIENT_V01_IDL_MAJOR_VERS,
    .service_id = SNS_CLIENT_V01_SERVICE_ID,
    .max_service_len = 62016,
    .message_counts = {2, 2, 2},
    .message_id_tables = {sns_client_service_command_messages_v01,
                          sns_client_service_response_messages_v01,
                          sns_client_service_indication_messages_v01},
    .type_table = &sns_client_type_table_v01,
    .idl_minor_version = SNS_CLIENT_V01_IDL_MINOR_VERS,
    .inherited_object = NULL,
};

/* Hands out the service object only if the versions the caller expects agree with those compiled
   in here; NULL reports a mismatch, so check the result before use. */
hix_idl_service_object *SNS_CLIENT_SVC_get_service_object_internal_v01(uint32_t major,
                                                                       uint32_t minor,
                                                                       uint32_t codec_version)
{
    /* The comparison is exact, for the minor version too: with IDL 1.2 here, a caller asking for
       1.1 is refused just as one asking for 2.2. */
    if (major != SNS_CLIENT_V01_IDL_MAJOR_VERS || minor != SNS_CLIENT_V01_IDL_MINOR_VERS ||
        codec_version != SNS_CLIENT_V01_IDL_CODEC_VERS)
        return NULL;
    /* Each successful call returns the same static object, so the caller must not free it. */
    return &SNS_CLIENT_SVC_hix_idl_service_object_v01;
}
