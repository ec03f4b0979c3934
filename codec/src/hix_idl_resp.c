/* The standard response TLV that opens every response message:
 * type 0x02, length 4, then result and error as uint16 each. */
#include <stddef.h>

#include "hix_idl_codec.h"
#include "hix_idl_wire.h"

#define HIX_IDL_STD_RESP_VALUE_LEN 4u

int32_t hix_idl_encode_resp_tlv(uint16_t result, uint16_t error, uint8_t *buf, uint32_t buf_len)
{
    if (buf == NULL || buf_len < HIX_IDL_STD_RESP_TLV_LEN)
        return HIX_IDL_ERR_BAD_PARAMETER;
    buf[0] = HIX_IDL_STD_RESP_TYPE;
    hix_idl_put16(buf + 1, HIX_IDL_STD_RESP_VALUE_LEN);
    hix_idl_put16(buf + 3, result);
    hix_idl_put16(buf + 5, error);
    return HIX_IDL_NO_ERR;
}

uint32_t hix_idl_get_std_resp_tlv_len(void)
{
    return HIX_IDL_STD_RESP_TLV_LEN;
}
