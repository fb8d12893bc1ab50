// IDA handles: revision, channel and time-quality maps from the database,
// and the naming of streams from station, channel and filter.
#include "ida/ida.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// Creates and releases handles that tie a station and record revision to its maps, and turns
// channel numbers into stream names. idaCreateHandle fetches the revision, the time-quality list
// and the channel map from the database in that order; the naming functions then search the map
// through find_entry. A handle owns its site string and its three lists, while db and lp are
// borrowed and must outlive it. idaInitHandle only zeroes and frees nothing, so it suits fresh
// memory or a handle whose contents have just been released.
void idaInitHandle(IDA *ida)
{
    if (ida == nullptr)
        return;
    memset(ida, 0, sizeof *ida);
}

void idaClearHandle(IDA *ida)
{
    if (ida == nullptr)
        return;
    free(ida->site);
    if (ida->chnlocmap != nullptr)
        listDestroy(ida->chnlocmap);
    if (ida->tqual != nullptr)
        listDestroy(ida->tqual);
    if (ida->fake != nullptr)
        listDestroy(ida->fake);
    // Zeroing afterwards drops the freed pointers, so clearing the same handle twice does no harm.
    // It also forgets db and lp without closing them.
    idaInitHandle(ida);
}

// Frees the struct itself, so it is meant for handles from idaCreateHandle; one that lives
// elsewhere is emptied with idaClearHandle.
void idaDestroyHandle(IDA *ida)
{
    if (ida == nullptr)
        return;
    idaClearHandle(ida);
    free(ida);
}

static const char *db_name(const ISIDB *db)
{
    if (db == nullptr)
        return "NULL";
    if (db->ff != nullptr)
        return db->ff->glob.home;
    return "unsupported";
}

bool idaSetChnLocMap(IDA *ida, const char *map, UINT32 when)
{
    if (ida == nullptr) {
        errno = EINVAL;
        return false;
    }
    // Channel maps serve revisions up to 9. Above that the call succeeds without loading one, and
    // a new handle keeps a NULL chnlocmap.
    if (ida->rev.value > IDA_MAXREV) {
        snprintf(ida->mapname, sizeof ida->mapname, "%s", "n/a");
        return true;
    }
    // The map name comes from the argument, else from the station's assignment, else from the
    // revision: revision 3 without a site gives "Std.03".
    if (map != nullptr) {
        snprintf(ida->mapname, sizeof ida->mapname, "%s", map);
    } else if (ida->site != nullptr) {
        if (!isidbLookupStamap(ida->db, ida->site, when, ida->mapname, sizeof ida->mapname)) {
            logioMsg(ida->lp, LOG_ERR, "ERROR: can't determine channel map for station '%s'", ida->site);
            return false;
        }
    } else {
        snprintf(ida->mapname, sizeof ida->mapname, "Std.%02d", ida->rev.value);
    }
    // The old map is dropped only once the new name is settled. If loading then fails, the handle
    // is left without a map and find_entry finds nothing.
    if (ida->chnlocmap != nullptr) {
        listDestroy(ida->chnlocmap);
        ida->chnlocmap = nullptr;
    }
    ida->chnlocmap = isidbChnLocMapList(ida->db, ida->mapname);
    if (ida->chnlocmap == nullptr) {
        logioMsg(ida->lp, LOG_ERR, "ERROR: can't load '%s' channel map, db=%s", ida->mapname, db_name(ida->db));
        return false;
    }
    return true;
}

IDA *idaCreateHandle(const char *name, int rev, const char *map, ISIDB *db, LOGIO *lp, int debug)
{
    static const char *fid = "idaCreateHandle";
    if (db == nullptr) {
        logioMsg(lp, LOG_ERR, "%s: NULL database not allowed", fid);
        errno = EINVAL;
        return nullptr;
    }
    IDA *ida = static_cast<IDA *>(malloc(sizeof(IDA)));
    if (ida == nullptr)
        return nullptr;
    // This must come before the first failure exit, because idaDestroyHandle frees whatever
    // pointers it finds.
    idaInitHandle(ida);
    ida->db = db;
    ida->lp = lp;
    ida->debug = debug;
    if (name != nullptr && (ida->site = strdup(name)) == nullptr) {
        idaDestroyHandle(ida);
        return nullptr;
    }
    // The revision has to be in the handle before idaSetChnLocMap runs, which reads it to decide
    // whether and which map to load.
    if (!isidbLookupRev(db, rev, &ida->rev)) {
        logioMsg(lp, LOG_ERR, "%s: unsupported packet rev '%d'", fid, rev);
        idaDestroyHandle(ida);
        // Set after the cleanup, whose calls could change errno.
        errno = EINVAL;
        return nullptr;
    }
    if ((ida->tqual = isidbTqualList(db)) == nullptr) {
        logioMsg(lp, LOG_ERR, "ERROR: can't load time code quality map, db=%s", db_name(db));
        idaDestroyHandle(ida);
        return nullptr;
    }
    // A map name of "-" means the same as none, leaving the choice to the station or the revision.
    if (map != nullptr && strcmp(map, "-") == 0)
        map = nullptr;
    if (!idaSetChnLocMap(ida, map, static_cast<UINT32>(time(nullptr)))) {
        idaDestroyHandle(ida);
        return nullptr;
    }
    return ida;
}

// The map entry for (chan, filter, mode), falling back to mode 0.
static const IDA_CHNLOCMAP *find_entry(IDA *ida, int chan, int filter, int mode)
{
    if (ida == nullptr || ida->chnlocmap == nullptr)
        return nullptr;
    // The first pass wants the exact mode and the second accepts mode 0. A mode 1 request thus
    // finds a mode 0 entry only if no mode 1 entry exists anywhere in the list.
    for (int pass = 0; pass < 2; pass++) {
        int want = pass == 0 ? mode : 0;
        for (LIST_NODE *n = listFirstNode(ida->chnlocmap); n != nullptr; n = listNextNode(n)) {
            const IDA_CHNLOCMAP *e = static_cast<const IDA_CHNLOCMAP *>(n->payload);
            if (e != nullptr && e->chan == chan && e->filter == filter && e->mode == want)
                return e;
        }
        // For mode 0 the second pass would repeat the first.
        if (mode == 0)
            break;
    }
    return nullptr;
}

// Writes channel and location joined, such as "BHZ00", or five question marks when the map has no
// entry. Output is cut to size and terminated.
void idaChnlocName(IDA *ida, int chan, int filter, int mode, char *dst, int size)
{
    if (dst == nullptr || size <= 0)
        return;
    const IDA_CHNLOCMAP *e = find_entry(ida, chan, filter, mode);
    if (e != nullptr)
        snprintf(dst, static_cast<size_t>(size), "%s%s", e->chn, e->loc);
    else
        snprintf(dst, static_cast<size_t>(size), "%s", "?????");
}

void idaBuildStreamName(IDA *ida, const IDA_DHDR *dhead, IDA_STREAM_NAME *name)
{
    memset(name, 0, sizeof *name);
    if (ida != nullptr && ida->site != nullptr)
        snprintf(name->sta, sizeof name->sta, "%s", ida->site);
    const IDA_CHNLOCMAP *e = find_entry(ida, dhead->chan, dhead->filter, dhead->mode);
    if (e != nullptr) {
        snprintf(name->chn, sizeof name->chn, "%s", e->chn);
        snprintf(name->loc, sizeof name->loc, "%s", e->loc);
    } else {
        if (dhead->chan >= -9 && dhead->chan <= 99)
            snprintf(name->chn, sizeof name->chn, "c%02d", dhead->chan);
        else
            snprintf(name->chn, sizeof name->chn, "%s", "???");
        if (dhead->filter >= -9 && dhead->filter <= 99)
            snprintf(name->loc, sizeof name->loc, "%02d", dhead->filter);
        else
            snprintf(name->loc, sizeof name->loc, "%s", "??");
    }
    snprintf(name->chnloc, sizeof name->chnloc, "%s%s", name->chn, name->loc);
}

// The number is the pair's position in the list, which is created on first use. New pairs (1,0)
// and (2,0) get 0 and 1, and asking for (1,0) again gives 0. Numbers hold until the handle is
// cleared; -1 reports failure.
int idaFakeStreamNumber(IDA *ida, int chan, int filter)
{
    if (ida == nullptr)
        return -1;
    if (ida->fake == nullptr && (ida->fake = listCreate()) == nullptr)
        return -1;
    int number = 0;
    for (LIST_NODE *n = listFirstNode(ida->fake); n != nullptr; n = listNextNode(n), number++) {
        const int *pair = static_cast<const int *>(n->payload);
        if (pair[0] == chan && pair[1] == filter)
            return number;
    }
    int pair[2] = {chan, filter};
    if (!listAppend(ida->fake, pair, sizeof pair))
        return -1;
    // After a full search, number equals the old length of the list, which is the position of the
    // pair just appended.
    return number;
}
