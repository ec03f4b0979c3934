/*
 * The walks over the tables that the decoder and the encoder share: past
 * an element descriptor, and to the structure type of a type reference.
 * The descriptor readers are inline in the header.
 */
#include "hix_idl_element.h"

#include <stddef.h>

#include "hix_idl_bounds.h"

const uint8_t *hix_idl_next_element(const uint8_t *desc)
{
    hix_idl_element el;
    if (*desc == HIX_IDL_END_MARKER)
        return desc + 1;
    return hix_idl_read_element(desc, &el);
}

const hix_idl_type_table_entry *hix_idl_enter_type(const hix_idl_type_table_object *table,
                                                   const hix_idl_element *el, hix_idl_exit *err,
                                                   unsigned *depth,
                                                   const hix_idl_type_table_object **out_table)
{
    const hix_idl_type_table_object *ref = NULL;
    if (++*depth > HIX_IDL_MAX_NESTING)
        hix_idl_fail(err, HIX_IDL_ERR_BAD_PARAMETER);
    if (table != NULL && table->tables != NULL)
        ref = table->tables[el->table_index];
    if (ref == NULL || ref->types == NULL || ref->types[el->type_index].elements == NULL)
        hix_idl_fail(err, HIX_IDL_ERR_BAD_PARAMETER);
    *out_table = ref;
    return &ref->types[el->type_index];
}
