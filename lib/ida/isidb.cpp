// The database front over the flat-file data: look-ups and lists.
#include "ida/ida.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

// Checks the database and arguments, then answers from the flat-file tables, either as single
// values or as lists built by make_list. The public functions all pass through this check first: a
// NULL argument is logged and sets errno to EINVAL, while an unsupported or unloaded database
// gives a plain false. Returned lists belong to the caller, who ends them with listDestroy.
static bool usable(ISIDB *db, bool inputs, const char *fid)
{
    if (db == nullptr || !inputs) {
        logioMsg(db != nullptr ? db->lp : nullptr, LOG_DEBUG, "%s: NULL input(s)", fid);
        errno = EINVAL;
        return false;
    }
    // Databases of other kinds are not read by this library.
    return db->type != ISIDB_TYPE_UNSUPPORTED && db->ff != nullptr;
}

// An unlisted code still returns true with -9 in *value; false points to the arguments or the
// database.
bool isidbLookupTqual(ISIDB *db, char code, int *value)
{
    if (!usable(db, value != nullptr, "isidbLookupTqual"))
        return false;
    return idaffLookupTqual(db->ff, code, value);
}

bool isidbLookupStamap(ISIDB *db, const char *station, UINT32 when, char *dst, int size)
{
    (void)when;
    // A size of at least 1 is required so that snprintf can terminate dst. The time argument has
    // no influence on the result.
    if (!usable(db, station != nullptr && dst != nullptr && size > 0, "isidbLookupStamap"))
        return false;
    const char *map = idaffLookupStamap(db->ff, station);
    if (map == nullptr)
        return false;
    snprintf(dst, static_cast<size_t>(size), "%s", map);
    return true;
}

// The first entry with this number is copied whole; *out stays untouched when there is none.
bool isidbLookupRev(ISIDB *db, int rev, IDA_REV *out)
{
    if (!usable(db, out != nullptr, "isidbLookupRev"))
        return false;
    for (int i = 0; i < db->ff->rev.count; i++) {
        if (db->ff->rev.entry[i].value == rev) {
            *out = db->ff->rev.entry[i];
            return true;
        }
    }
    return false;
}

// A list of count items of size bytes each, set to array view.
static LIST_HANDLE *make_list(ISIDB *db, const void *items, int count, size_t size, const char *fid)
{
    LIST_HANDLE *list = listCreate();
    if (list == nullptr) {
        logioMsg(db->lp, LOG_ERR, "%s: listCreate: %s", fid, strerror(errno));
        return nullptr;
    }
    const char *p = static_cast<const char *>(items);
    for (int i = 0; i < count; i++) {
        // The table is walked by bytes because the item type is unknown here: with 8-byte items,
        // item 3 starts at byte 24.
        if (!listAppend(list, p + static_cast<size_t>(i) * size, static_cast<UINT32>(size))) {
            logioMsg(db->lp, LOG_ERR, "%s: listAppend: %s", fid, strerror(errno));
            // A partly filled list is discarded, so the caller gets either all the items or NULL.
            listDestroy(list);
            return nullptr;
        }
    }
    // Done once after the last append, so that the view covers the complete list.
    if (!listSetArrayView(list)) {
        logioMsg(db->lp, LOG_ERR, "%s: listSetArrayView: %s", fid, strerror(errno));
        listDestroy(list);
        return nullptr;
    }
    return list;
}

LIST_HANDLE *isidbTqualList(ISIDB *db)
{
    static const char *fid = "isidbTqualList";
    if (!usable(db, true, fid))
        return nullptr;
    return make_list(db, db->ff->tqual.entry, db->ff->tqual.count, sizeof(IDA_TQUAL), fid);
}

LIST_HANDLE *isidbRevList(ISIDB *db)
{
    static const char *fid = "isidbRevList";
    if (!usable(db, true, fid))
        return nullptr;
    return make_list(db, db->ff->rev.entry, db->ff->rev.count, sizeof(IDA_REV), fid);
}

LIST_HANDLE *isidbChnLocMapList(ISIDB *db, const char *name)
{
    static const char *fid = "isidbChnLocMapList";
    if (!usable(db, name != nullptr, fid))
        return nullptr;
    for (int i = 0; i < db->ff->chanmap.count; i++) {
        const IDAFF_CHANMAP *map = &db->ff->chanmap.map[i];
        // Map names must match in case, unlike station names in idaffLookupStamap. An unknown name
        // returns NULL without a message here; idaSetChnLocMap logs it.
        if (strcmp(map->name, name) == 0)
            return make_list(db, map->entry, map->nentry, sizeof(IDA_CHNLOCMAP), fid);
    }
    return nullptr;
}
