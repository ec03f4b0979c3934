/*
 * Decodes the input as a message body of every message of the sensor
 * client service (every kind, every id of its id tables, and an unknown
 * id), into records of exactly the message's size and one byte short.
 * What decodes is encoded again and the encoded bytes decoded once more:
 * the two records must match. The input is also encoded as a record.
 */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "sns_client_api_v01.h"

#define UNKNOWN_ID 0x0001u

static void check(int ok)
{
    if (!ok)
        abort();
}

static void decode_as(const hix_idl_service_object *svc, uint32_t kind, uint16_t id,
                      const uint8_t *data, size_t size)
{
    uint32_t c_size = 0, max_len = 0;
    if (hix_idl_get_message_c_struct_len(svc, kind, id, &c_size) != HIX_IDL_NO_ERR) {
        uint8_t record[8];
        check(hix_idl_message_decode(svc, kind, id, data, (uint32_t)size, record, sizeof record) ==
              HIX_IDL_ERR_MSG_ID_NOT_FOUND);
        return;
    }
    check(hix_idl_get_max_message_len(svc, kind, id, &max_len) == HIX_IDL_NO_ERR);

    /* Exact sizes, so that the sanitizer sees any access past the end. */
    uint8_t *record = malloc(c_size);
    uint8_t *again = malloc(c_size);
    uint8_t *short_record = malloc(c_size - 1 ? c_size - 1 : 1);
    uint8_t *wire = malloc(max_len ? max_len : 1);
    check(record && again && short_record && wire);

    check(hix_idl_message_decode(svc, kind, id, data, (uint32_t)size, short_record, c_size - 1) ==
          HIX_IDL_ERR_BUFFER_TOO_SMALL);

    if (hix_idl_message_decode(svc, kind, id, data, (uint32_t)size, record, c_size) ==
        HIX_IDL_NO_ERR) {
        uint32_t written = 0;
        check(hix_idl_message_encode(svc, kind, id, record, c_size, wire, max_len, &written) ==
              HIX_IDL_NO_ERR);
        check(written <= max_len);
        check(hix_idl_message_decode(svc, kind, id, wire, written, again, c_size) ==
              HIX_IDL_NO_ERR);
        check(memcmp(record, again, c_size) == 0);
    }

    /* The input as a record: any status, no access outside. */
    memset(record, 0, c_size);
    memcpy(record, data, size < c_size ? size : c_size);
    uint32_t written = 0;
    (void)hix_idl_message_encode(svc, kind, id, record, c_size, wire, max_len, &written);

    free(wire);
    free(short_record);
    free(again);
    free(record);
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const hix_idl_service_object *svc = &SNS_CLIENT_SVC_hix_idl_service_object_v01;
    if (size > UINT32_MAX)
        return 0;
    for (uint32_t kind = HIX_IDL_REQUEST; kind <= HIX_IDL_INDICATION; kind++) {
        for (uint32_t i = 0; i < svc->message_counts[kind]; i++)
            decode_as(svc, kind, svc->message_id_tables[kind][i].message_id, data, size);
        decode_as(svc, kind, UNKNOWN_ID, data, size);
    }
    return 0;
}
