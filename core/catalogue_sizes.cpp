/*
 * Picks the load size by testing the id against single ids and inclusive ranges, with 80 for the
 * rest.
 */
#include "catalogue_sizes.h"

#include "../resources/ids.h"

int CatalogueLoadSize(unsigned id)
{
    if (id == IDS_ELAPSED) return 81;
    if (id == IDS_DIAL_STATE_OTHER ||
        (id >= IDS_DIAL_STATE_FIRST && id <= IDS_DIAL_STATE_LAST))
        return 64;
    if (id >= IDS_INET_ERROR_FIRST && id <= IDS_INET_ERROR_LAST) return 999;
    return 80;
}
