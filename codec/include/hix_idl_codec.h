/*
 * HIX IDL message codec: table-driven conversion between the in-memory
 * record of a HIX message and its TLV wire form.
 *
 * The layouts below are shared with the HIX client library, which is handed
 * the same service objects: offsets and widths are fixed (LP64, little-endian).
 */
#ifndef HIX_IDL_CODEC_H
#define HIX_IDL_CODEC_H

#include <setjmp.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Message kinds. */
#define HIX_IDL_REQUEST    0u
#define HIX_IDL_RESPONSE   1u
#define HIX_IDL_INDICATION 2u

/* Status codes; 0 is success. */
#define HIX_IDL_NO_ERR                       0
#define HIX_IDL_ERR_BUFFER_TOO_SMALL         (-41)
#define HIX_IDL_ERR_ARRAY_TOO_LONG           (-42)
#define HIX_IDL_ERR_MSG_ID_NOT_FOUND         (-43)
#define HIX_IDL_ERR_TLV_REPEATED             (-44)
#define HIX_IDL_ERR_LENGTH_MISMATCH          (-45)
#define HIX_IDL_ERR_MANDATORY_TLV_MISSING    (-46)
#define HIX_IDL_ERR_BAD_PARAMETER            (-47)
#define HIX_IDL_ERR_VERSION_UNSUPPORTED      (-48)
#define HIX_IDL_ERR_UNEXPECTED_MANDATORY_TLV (-49)
#define HIX_IDL_ERR_VERSION_TOO_OLD          (-50)
#define HIX_IDL_ERR_RANGE_CHECK              (-51)

/* Length of the standard response TLV (type 2, length 4, result, error). */
#define HIX_IDL_STD_RESP_TLV_LEN 7u

/* Id table entry: bits 0-11 of message_ref index the messages of the type
 * table found at bits 12-15 in the service type table's `tables` list. */
typedef struct __attribute__((packed)) hix_idl_service_message_table_entry {
    uint16_t message_id;
    uint16_t message_ref;
    uint16_t max_length;
} hix_idl_service_message_table_entry;

/* Structure type: its size and its element-descriptor list (END-terminated). */
typedef struct hix_idl_type_table_entry {
    uint32_t c_size;
    const uint8_t *elements;
} hix_idl_type_table_entry;

/* Message: its record size and its TLV list (null for no TLVs). */
typedef struct hix_idl_message_table_entry {
    uint32_t c_size;
    const uint8_t *tlvs;
} hix_idl_message_table_entry;

/* Range check of one element held in an 8-byte scratch value. */
typedef int8_t (*hix_idl_range_check_fn)(void *scratch);

typedef struct hix_idl_type_table_object {
    uint16_t type_count;
    uint16_t message_count;
    uint8_t table_count;
    const hix_idl_type_table_entry *types;
    const hix_idl_message_table_entry *messages;
    const struct hix_idl_type_table_object *const *tables; /* [0] is this table */
    const hix_idl_range_check_fn *range_checks;
} hix_idl_type_table_object;

typedef struct hix_idl_service_object {
    uint32_t codec_version;
    uint32_t idl_version;
    uint32_t service_id;
    uint32_t max_service_len;
    uint16_t message_counts[3];
    const hix_idl_service_message_table_entry *message_id_tables[3];
    const hix_idl_type_table_object *type_table;
    uint32_t idl_minor_version;
    const struct hix_idl_service_object *inherited_object;
} hix_idl_service_object;

/* Accessors. The out value is written only on success. */
int32_t hix_idl_get_idl_version(const hix_idl_service_object *svc, uint32_t *out);
int32_t hix_idl_get_idl_minor_version(const hix_idl_service_object *svc, uint32_t *out);
int32_t hix_idl_get_service_id(const hix_idl_service_object *svc, uint32_t *out);
int32_t hix_idl_get_max_service_len(const hix_idl_service_object *svc, uint32_t *out);
int32_t hix_idl_get_max_message_len(const hix_idl_service_object *svc, uint32_t kind,
                                    uint16_t message_id, uint32_t *out);
int32_t hix_idl_get_message_c_struct_len(const hix_idl_service_object *svc, uint32_t kind,
                                         uint16_t message_id, uint32_t *out);
int32_t hix_idl_get_max_c_struct_len(const hix_idl_service_object *svc, uint32_t *out);

const hix_idl_service_object *
hix_idl_get_inherited_service_object(const hix_idl_service_object *svc);
int32_t hix_idl_inherit_service_object(hix_idl_service_object *child,
                                       const hix_idl_service_object *parent);

int32_t hix_idl_encode_resp_tlv(uint16_t result, uint16_t error, uint8_t *buf, uint32_t buf_len);
uint32_t hix_idl_get_std_resp_tlv_len(void);

/* Message lookup; leaves through `err` on failure. */
const hix_idl_message_table_entry *hix_idl_find_msg(const hix_idl_service_object *svc,
                                                    uint32_t kind, uint16_t message_id,
                                                    jmp_buf *err,
                                                    const hix_idl_type_table_object **out_table);

/* Decoding. */
int32_t hix_idl_message_decode(const hix_idl_service_object *svc, uint32_t kind,
                               uint16_t message_id, const void *wire, uint32_t wire_len,
                               void *record, uint32_t record_len);
void hix_idl_message_decode_v6(const hix_idl_service_object *svc, uint32_t kind,
                               uint16_t message_id, const void *wire, uint32_t wire_len,
                               void *record, uint32_t record_len, jmp_buf *err);
const uint8_t *hix_idl_decode_find_tlv(const uint8_t *tlv_list, uint8_t type,
                                       uint32_t *presence_distance);
void hix_idl_decode_verify_mandatory(const uint8_t *tlv_list, const uint8_t *seen, jmp_buf *err);

/* Encoding; out_written is set on success only and must not be null. */
int32_t hix_idl_message_encode(const hix_idl_service_object *svc, uint32_t kind,
                               uint16_t message_id, const void *record, uint32_t record_len,
                               void *out, uint32_t out_len, uint32_t *out_written);

#ifdef __cplusplus
}
#endif

#endif /* HIX_IDL_CODEC_H */
