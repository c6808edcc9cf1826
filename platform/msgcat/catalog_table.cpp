// The catalog table: every MC_TEXT and MC_IDENTITY line of catalog/*.def.
#include "platform/msgcat/catalog_entry.h"

namespace msgcat {
namespace {

// The sources are included twice with different macros. This pass turns MC_TEXT lines into table
// rows and MC_IDENTITY lines into nothing, so both kinds can stand mixed in one source.
#define MC_TEXT(identity, set, subset, number, text) {identity, set, subset, number, text},
#define MC_IDENTITY(identity, tag)
const CatalogEntry entries[] = {
#include "catalog_sources.inc"
};
#undef MC_TEXT
#undef MC_IDENTITY

// The second pass swaps the roles and keeps only the identity rows.
#define MC_TEXT(identity, set, subset, number, text)
#define MC_IDENTITY(identity, tag) {identity, tag},
const CatalogIdentity identities[] = {
#include "catalog_sources.inc"
};
#undef MC_TEXT
#undef MC_IDENTITY

}  // namespace

const CatalogEntry *catalog_entries(int *count) {
    *count = static_cast<int>(sizeof entries / sizeof entries[0]);
    return entries;
}

const CatalogIdentity *catalog_identities(int *count) {
    *count = static_cast<int>(sizeof identities / sizeof identities[0]);
    return identities;
}

}  // namespace msgcat
