/*
 * Lookup: what a call of the codec names. The service object's codec
 * version and its inheritance chain; a message found by kind and id
 * through the id tables and resolved in the type tables; and the plan of
 * a compiled message (hix_idl_plan.h). Inline, for the coders' sake.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "hix_idl_codec.h"
#include "hix_idl_exit.h"
#include "hix_idl_plan.h"

#define HIX_IDL_MIN_CODEC_VERSION 1u
#define HIX_IDL_MAX_CODEC_VERSION 6u
/* Minor version and inheritance exist from this table format on. */
#define HIX_IDL_INHERIT_CODEC_VERSION 5u

/* Inheritance levels walked beyond the object itself, at most. */
#define HIX_IDL_MAX_INHERITANCE 16u

#define HIX_IDL_REF_TABLE_SHIFT 12u
#define HIX_IDL_REF_INDEX_MASK  0x0FFFu

static inline int hix_idl_version_supported(const hix_idl_service_object *svc)
{
    return svc->codec_version >= HIX_IDL_MIN_CODEC_VERSION &&
           svc->codec_version <= HIX_IDL_MAX_CODEC_VERSION;
}

/* Argument and version checks shared by the decoder, the encoder and the
 * accessors that take a kind. */
static inline void hix_idl_check_args(const hix_idl_service_object *svc, uint32_t kind,
                                      const void *in, uint32_t in_len, const void *out,
                                      uint32_t out_len, hix_idl_exit *err)
{
    if (svc == NULL || kind > HIX_IDL_INDICATION || (in == NULL && in_len != 0) ||
        (out == NULL && out_len != 0))
        hix_idl_fail(err, HIX_IDL_ERR_BAD_PARAMETER);
    if (!hix_idl_version_supported(svc))
        hix_idl_fail(err, HIX_IDL_ERR_VERSION_UNSUPPORTED);
}

static inline const hix_idl_service_object *hix_idl_inherited(const hix_idl_service_object *svc)
{
    if (svc == NULL || svc->codec_version < HIX_IDL_INHERIT_CODEC_VERSION)
        return NULL;
    return svc->inherited_object;
}

/* The next object of the chain, or null past its end or past the bound
 * that keeps a cycle of hand-built objects from being walked forever. */
static inline const hix_idl_service_object *hix_idl_chain_next(const hix_idl_service_object *svc,
                                                               unsigned *level)
{
    if (++*level > HIX_IDL_MAX_INHERITANCE)
        return NULL;
    return hix_idl_inherited(svc);
}

/* Bits 12-15 of a message reference pick the table from the service type
 * table's list, bits 0-11 the message in it. */
static inline const hix_idl_message_table_entry *
hix_idl_resolve_message(const hix_idl_service_object *svc, uint16_t message_ref, hix_idl_exit *err,
                        const hix_idl_type_table_object **out_table)
{
    const hix_idl_type_table_object *table = NULL;
    if (svc->type_table != NULL && svc->type_table->tables != NULL)
        table = svc->type_table->tables[message_ref >> HIX_IDL_REF_TABLE_SHIFT];
    if (table == NULL || table->messages == NULL)
        hix_idl_fail(err, HIX_IDL_ERR_BAD_PARAMETER);
    if (out_table != NULL)
        *out_table = table;
    return &table->messages[message_ref & HIX_IDL_REF_INDEX_MASK];
}

/* Binary search of the kind's id table, sorted ascending by id. */
static inline const hix_idl_service_message_table_entry *
hix_idl_search_ids(const hix_idl_service_object *svc, uint32_t kind, uint16_t message_id)
{
    const hix_idl_service_message_table_entry *ids = svc->message_id_tables[kind];
    int32_t low = 0;
    int32_t high = (int32_t)svc->message_counts[kind] - 1;
    if (ids == NULL)
        return NULL;
    while (low <= high) {
        int32_t middle = (low + high) / 2;
        if (ids[middle].message_id < message_id)
            low = middle + 1;
        else if (ids[middle].message_id > message_id)
            high = middle - 1;
        else
            return &ids[middle];
    }
    return NULL;
}

/* The message of that kind and id in the object or the objects it
 * inherits from, nearest first. */
static inline const hix_idl_message_table_entry *
hix_idl_lookup(const hix_idl_service_object *svc, uint32_t kind, uint16_t message_id,
               hix_idl_exit *err, const hix_idl_type_table_object **out_table)
{
    unsigned level = 0;
    if (svc == NULL || kind > HIX_IDL_INDICATION)
        hix_idl_fail(err, HIX_IDL_ERR_BAD_PARAMETER);
    for (const hix_idl_service_object *o = svc; o != NULL; o = hix_idl_chain_next(o, &level)) {
        const hix_idl_service_message_table_entry *id = hix_idl_search_ids(o, kind, message_id);
        if (id != NULL)
            return hix_idl_resolve_message(o, id->message_ref, err, out_table);
    }
    hix_idl_fail(err, HIX_IDL_ERR_MSG_ID_NOT_FOUND);
}

/* The plan of the message, found without the error exit: null unless the
 * arguments are sound, the object holds the type table and id tables of a
 * plan set and itself lists the message (no inheritance), the message has
 * a plan and the record is long enough. On null the general path looks
 * the message up again and reports. */
HIX_IDL_INLINE const hix_idl_message_plan *hix_idl_find_plan(const hix_idl_service_object *svc,
                                                             uint32_t kind, uint16_t message_id,
                                                             const void *in, uint32_t in_len,
                                                             const void *out, uint32_t out_len,
                                                             uint32_t record_len)
{
    if (svc == NULL || kind > HIX_IDL_INDICATION || (in == NULL && in_len != 0) ||
        (out == NULL && out_len != 0) || !hix_idl_version_supported(svc))
        return NULL;
    const hix_idl_plan_set *set = hix_idl_plan_set_of(svc->type_table);
    if (set == NULL)
        return NULL;
    const hix_idl_service_message_table_entry *ids = svc->message_id_tables[kind];
    uint32_t count = set->id_counts[kind];
    if (ids != set->ids[kind] || svc->message_counts[kind] != count)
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
