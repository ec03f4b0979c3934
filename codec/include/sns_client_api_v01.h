/*
 * The HIX sensor client service (service id 400, IDL version 1.2): its
 * message ids, the records that carry its messages, and its service object.
 */
#ifndef SNS_CLIENT_API_V01_H
#define SNS_CLIENT_API_V01_H

#include <stdint.h>

#include "hix_idl_codec.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SNS_CLIENT_V01_IDL_MAJOR_VERS 0x01u
#define SNS_CLIENT_V01_IDL_MINOR_VERS 0x02u
#define SNS_CLIENT_V01_IDL_CODEC_VERS 0x06u
#define SNS_CLIENT_V01_SERVICE_ID     400u

#define SNS_CLIENT_REQ_PAYLOAD_MAX_V01    1000u
#define SNS_CLIENT_REPORT_PAYLOAD_MAX_V01 1000u
#define SNS_CLIENT_JUMBO_PAYLOAD_MAX_V01  62000u
#define COMMON_QUERY_DATA_MAX_V01         8192u

/* Message ids. */
#define COMMON_QUERY_MSG_ID_V01                0x001Eu
#define SNS_CLIENT_MSG_ID_REQ_V01              0x0020u
#define SNS_CLIENT_MSG_ID_RESP_V01             0x0020u
#define SNS_CLIENT_MSG_ID_REPORT_IND_V01       0x0021u
#define SNS_CLIENT_MSG_ID_JUMBO_REPORT_IND_V01 0x0022u

/* Standard response carried in TLV 0x02 of every response. */
typedef struct hix_response_type_v01 {
    int32_t result;
    int32_t error;
} hix_response_type_v01;

/* Request 0x0020: one serialized sns_client_request_msg. */
typedef struct SNS_CLIENT_REQ_V01 {
    uint32_t payload_len;
    uint8_t payload[SNS_CLIENT_REQ_PAYLOAD_MAX_V01];
    uint8_t use_jumbo_report_valid;
    uint8_t use_jumbo_report;
} SNS_CLIENT_REQ_V01;

/* Response 0x0020. */
typedef struct SNS_CLIENT_RESP_V01 {
    hix_response_type_v01 resp;
    uint8_t client_id_valid;
    uint64_t client_id;
    uint8_t result_valid;
    uint32_t result;
} SNS_CLIENT_RESP_V01;

/* Indication 0x0021: one serialized sns_client_event_msg of up to 1000 bytes. */
typedef struct SNS_CLIENT_REPORT_IND_V01 {
    uint64_t client_id;
    uint32_t payload_len;
    uint8_t payload[SNS_CLIENT_REPORT_PAYLOAD_MAX_V01];
} SNS_CLIENT_REPORT_IND_V01;

/* Indication 0x0022: one serialized sns_client_event_msg of up to 62000 bytes. */
typedef struct SNS_CLIENT_JUMBO_REPORT_IND_V01 {
    uint64_t client_id;
    uint32_t payload_len;
    uint8_t payload[SNS_CLIENT_JUMBO_PAYLOAD_MAX_V01];
} SNS_CLIENT_JUMBO_REPORT_IND_V01;

/* Common request 0x001E: no TLVs. */
typedef struct COMMON_QUERY_REQ_V01 {
    char __placeholder;
} COMMON_QUERY_REQ_V01;

/* Common response 0x001E. */
typedef struct COMMON_QUERY_RESP_V01 {
    hix_response_type_v01 resp;
    uint8_t data_valid;
    uint32_t data_len;
    uint8_t data[COMMON_QUERY_DATA_MAX_V01];
} COMMON_QUERY_RESP_V01;

extern hix_idl_service_object SNS_CLIENT_SVC_hix_idl_service_object_v01;
extern const hix_idl_type_table_object common_hix_idl_type_table_object_v01;

/* The service object for exactly (1, 2, 6); null for any other triple. */
hix_idl_service_object *SNS_CLIENT_SVC_get_service_object_internal_v01(uint32_t major,
                                                                       uint32_t minor,
                                                                       uint32_t codec_version);

#ifdef __cplusplus
}
#endif

#endif /* SNS_CLIENT_API_V01_H */
