/*
 * Plan lookup: the compiled message (hix_idl_plan.h) that a call of the
 * coders names, if any. Inline, for the coders' sake.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "hix_idl_codec.h"
#include "hix_idl_internal.h"
#include "hix_idl_message_lookup.h"
#include "hix_idl_plan.h"

/* The plan of the message, found without the error exit: null unless the
 * arguments are sound, the object holds the id tables and type table of a
 * plan set and itself lists the message (no inheritance), the message has
 * a plan and the record is long enough. On null the general path looks
 * the message up again and reports. */
HIX_IDL_INLINE const hix_idl_message_plan *hix_idl_find_plan(const hix_idl_service_object *svc,
                                                             uint32_t kind, uint16_t message_id,
                                                             const void *in, uint32_t in_len,
                                                             const void *out, uint32_t out_len,
                                                             uint32_t record_len)
{
    const hix_idl_plan_set *set = &hix_idl_plans;
    if (svc == NULL || kind > HIX_IDL_INDICATION || (in == NULL && in_len != 0) ||
        (out == NULL && out_len != 0) || !hix_idl_version_supported(svc))
        return NULL;
    const hix_idl_service_message_table_entry *ids = svc->message_id_tables[kind];
    uint32_t count = set->id_counts[kind];
    if (ids != set->ids[kind] || svc->message_counts[kind] != count ||
        svc->type_table != set->table)
        return NULL;
    /* The ids ascend, so this finds the entry the binary search finds. */
    for (uint32_t i = 0; i < count; i++) {
        if (ids[i].message_id == message_id) {
            const hix_idl_message_plan *plan = set->id_plans[kind][i];
            return plan != NULL && plan->c_size <= record_len ? plan : NULL;
        }
    }
    return NULL;
}
