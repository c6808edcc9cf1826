// One message of the catalog as the catalog sources declare it.
#pragma once

namespace msgcat {

struct CatalogEntry {
    int identity;  // the program's catalog, or 0 for texts every program shares
    int set;
    int subset;
    int number;
    const char *text;
};

struct CatalogIdentity {
    int identity;
    const char *tag;  // first word of every identity text of that catalog
};

// The whole catalog, gathered from catalog/*.def at build time.
const CatalogEntry *catalog_entries(int *count);
const CatalogIdentity *catalog_identities(int *count);

}  // namespace msgcat
