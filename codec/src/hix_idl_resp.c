/* The standard response TLV shared by every response message. */
#include "hix_idl_codec.h"

uint32_t hix_idl_get_std_resp_tlv_len(void)
{
    return HIX_IDL_STD_RESP_TLV_LEN;
}
