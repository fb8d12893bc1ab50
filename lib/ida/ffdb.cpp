// The flat-file configuration database: plain text files under a home
// folder, read into memory by idaffInit.
#include "ida/ida.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

// Loads a set of text tables from the etc folder under a home directory into one IDAFF block and
// answers look-ups from it. idaffInit runs the loaders in turn; each builds its path with ff_path,
// has read_lines feed it one line at a time, and appends entries with grow. A loader that fails
// makes idaffInit release everything through idaffDestroy and return NULL. The global settings
// come last and cannot make the load fail. Look-ups are linear scans in file order, so the earlier
// of two matching lines wins.
#define FF_LINELEN 128
#define FF_SYSLINELEN 1024
#define FF_CFGLINELEN 256
#define FF_MAXTOKENS 32

// ---- Helpers ---------------------------------------------------------------------

// Builds "<home>/etc/<name>" (and a further component when given) with
// bounded formatting; false when the path does not fit.
static bool ff_path(char *dst, size_t size, const char *home, const char *name, const char *more = nullptr)
{
    // snprintf returns the length the full path would need, so a result equal to size already
    // means that the last character was cut off. The comparison below therefore demands strictly
    // less than size.
    int n = more != nullptr ? snprintf(dst, size, "%s%cetc%c%s%c%s", home, '/', '/', name, '/', more)
                            : snprintf(dst, size, "%s%cetc%c%s", home, '/', '/', name);
    return n >= 0 && static_cast<size_t>(n) < size;
}

// Accepts the text only when all of it is one number that fits an int; *value stays untouched
// otherwise. Base 0 lets the prefix choose the radix: "16", "0x10" and "020" all give 16.
static bool parse_int(const char *text, int *value)
{
    char *end = nullptr;
    // strtol reports overflow only through errno and never clears it, so an old error would
    // otherwise reject a good number.
    errno = 0;
    long v = strtol(text, &end, 0);
    if (end == text || *end != 0 || errno != 0 || v < -2147483647L - 1 || v > 2147483647L)
        return false;
    *value = static_cast<int>(v);
    return true;
}

// Copies at most size - 1 characters and terminates.
static void copy_bounded(char *dst, size_t size, const char *src)
{
    // size must be at least 1, since size - 1 is computed unsigned. A longer source is cut without
    // notice, so callers that need the whole text check its length first.
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = 0;
}

// Grows a table by one entry; NULL when memory runs out.
template <typename T>
static T *grow(T *&table, int &count)
{
    // The result goes to a separate pointer because a failed realloc leaves the old block alive.
    // Table and count then still agree, and idaffDestroy can free what was loaded so far.
    T *bigger = static_cast<T *>(realloc(table, sizeof(T) * static_cast<size_t>(count + 1)));
    if (bigger == nullptr)
        return nullptr;
    table = bigger;
    // The new entry starts zeroed. Growing may move the whole table, so pointers to earlier
    // entries do not survive the next call.
    memset(&table[count], 0, sizeof(T));
    return &table[count++];
}

// Reads path line by line (comment character, lines of at most linelen
// characters) and hands each line to parse, which returns false for a line
// it cannot take. With a step name a file that cannot be opened and a bad
// line are logged; without one (map files) they are not. False when the
// file cannot be read whole.
template <typename Parse>
static bool read_lines(const char *fid, const char *path, char comment, size_t linelen, Parse parse)
{
    FILE *fp = fopen(path, "r");
    if (fp == nullptr) {
        if (fid != nullptr)
            util_log(1, "%s: fopen: %s: %s", fid, path, strerror(errno));
        return false;
    }
    // Two bytes beyond linelen are allocated, and the same total is passed to utilGetLine as the
    // buffer size.
    char *line = static_cast<char *>(malloc(linelen + 2));
    if (line == nullptr) {
        fclose(fp);
        return false;
    }
    int lineno = 0, rc;
    bool ok = true;
    // Zero from utilGetLine means that a line was delivered; any other value ends the loop and is
    // judged after the cleanup.
    while ((rc = utilGetLine(fp, line, static_cast<int>(linelen + 2), comment, &lineno)) == 0) {
        // A false from parse can mean a malformed line or a table that could not grow. Either one
        // stops the file at once, but entries already added stay in the table for the caller to
        // release.
        if (!parse(line)) {
            if (fid != nullptr)
                util_log(1, "%s: error at %s line %d", fid, path, lineno);
            ok = false;
            break;
        }
    }
    free(line);
    fclose(fp);
    // Only 1 counts as a regular end of the file. Leaving on a bad line has rc still at 0 and ok
    // false, and a read error gives another rc, so both report failure.
    return ok && rc == 1;
}

// Splits a line at blanks and tabs.
static int split(char *line, char **tokens)
{
    return utilParse(line, tokens, " \t", FF_MAXTOKENS, 0);
}

// ---- The files ---------------------------------------------------------------------

static bool load_revs(IDAFF *ff, const char *home)
{
    char path[1100];
    if (!ff_path(path, sizeof path, home, "revs"))
        return false;
    // A line holds a decimal revision number, then blanks, then free text. "9  Old format" gives
    // value 9 and description "Old format"; a number directly followed by a letter, as in "9a", is
    // refused.
    return read_lines("idaffInit:LoadRevs", path, '#', FF_LINELEN, [ff](char *line) {
        char *end = nullptr;
        long value = strtol(line, &end, 10);
        if (end == line || (*end != 0 && *end != ' ' && *end != '\t'))
            return false;
        while (*end == ' ' || *end == '\t')
            end++;
        size_t len = strlen(end);
        // Files with CR LF line ends would otherwise keep the carriage return as the last
        // character of the description.
        if (len > 0 && end[len - 1] == '\r')
            end[len - 1] = 0;
        IDA_REV *rev = grow(ff->rev.entry, ff->rev.count);
        if (rev == nullptr)
            return false;
        rev->value = static_cast<int>(value);
        // Descriptions longer than IDA_REVDESCLEN (64) characters are shortened, not rejected.
        copy_bounded(rev->description, sizeof rev->description, end);
        return true;
    });
}

// One map file; false leaves the map out.
static bool load_one_map(IDAFF_CHANMAP *map, const char *path)
{
    // The columns are filter, channel number, mode, one that is not read, the joined name and at
    // least one more. Note that filter comes before channel. Entries added before a bad line stay
    // in map->entry, which the caller frees.
    return read_lines(nullptr, path, '#', FF_LINELEN, [map](char *line) {
        char *tokens[FF_MAXTOKENS];
        int n = split(line, tokens);
        IDA_CHNLOCMAP e;
        memset(&e, 0, sizeof e);
        if (n < 6 || !parse_int(tokens[0], &e.filter) || !parse_int(tokens[1], &e.chan) ||
            !parse_int(tokens[2], &e.mode) || strlen(tokens[4]) > IDA_CNAMLEN)
            return false;
        // The joined name is divided after three characters: "BHZ00" gives chn "BHZ" and loc "00",
        // while "BHZ" leaves loc empty. The memset above supplies the terminators, as chn and loc
        // each have one byte more than is copied.
        memcpy(e.chn, tokens[4], strnlen(tokens[4], 3));
        if (strlen(tokens[4]) > 3)
            memcpy(e.loc, tokens[4] + 3, strnlen(tokens[4] + 3, 2));
        IDA_CHNLOCMAP *slot = grow(map->entry, map->nentry);
        if (slot == nullptr)
            return false;
        *slot = e;
        return true;
    });
}

// Every regular file in etc/maps that parses becomes a map named after the file. A file that
// cannot be read or parsed is left out and the scan goes on; a folder that cannot be opened or a
// table that cannot grow fails the load.
static bool load_chanmaps(IDAFF *ff, const char *home)
{
    static const char *fid = "idaffInit:LoadChanmap";
    char dir[1100];
    if (!ff_path(dir, sizeof dir, home, "maps"))
        return false;
    DIR *d = opendir(dir);
    if (d == nullptr) {
        util_log(1, "%s: opendir: %s: %s", fid, dir, strerror(errno));
        return false;
    }
    bool ok = true;
    struct dirent *de;
    while (ok && (de = readdir(d)) != nullptr) {
        // The leading dot test also drops the "." and ".." entries. Names over 31 characters are
        // skipped because a shortened one could no longer be matched by isidbChnLocMapList.
        if (de->d_name[0] == '.' || strlen(de->d_name) > IDA_MAPNAMLEN)
            continue;
        char path[1400];
        if (!ff_path(path, sizeof path, home, "maps", de->d_name))
            continue;
        struct stat st;
        if (stat(path, &st) != 0) {
            util_log(1, "%s: dirls: stat: %s: %s", fid, path, strerror(errno));
            continue;
        }
        if (!S_ISREG(st.st_mode))
            continue;
        IDAFF_CHANMAP map;
        memset(&map, 0, sizeof map);
        copy_bounded(map.name, sizeof map.name, de->d_name);
        // The Assignments file read by load_stamap lies in the same folder and is tried here too.
        // Its two-column lines fail the six-column test, which leaves it out.
        if (!load_one_map(&map, path)) {
            free(map.entry);
            continue;
        }
        // Copying the struct into the slot hands map.entry over to the table, and idaffDestroy
        // frees it from then on. Until that point each exit has to free it here.
        IDAFF_CHANMAP *slot = grow(ff->chanmap.map, ff->chanmap.count);
        if (slot == nullptr) {
            free(map.entry);
            ok = false;
            break;
        }
        *slot = map;
    }
    closedir(d);
    return ok;
}

static bool load_tqual(IDAFF *ff, const char *home)
{
    char path[1100];
    if (!ff_path(path, sizeof path, home, "tqual"))
        return false;
    // The comment character is ';' in this file, unlike the '#' of the other tables.
    return read_lines("idaffInit:LoadTqual", path, ';', FF_LINELEN, [ff](char *line) {
        char *tokens[FF_MAXTOKENS];
        int n = split(line, tokens);
        int code = 0, value = 0;
        if (n < 2 || !parse_int(tokens[1], &value))
            return false;
        // A single character is the code itself; anything longer is its number.
        if (strlen(tokens[0]) == 1)
            code = static_cast<unsigned char>(tokens[0][0]);
        else if (!parse_int(tokens[0], &code))
            return false;
        IDA_TQUAL *q = grow(ff->tqual.entry, ff->tqual.count);
        if (q == nullptr)
            return false;
        // By the length rule above, "5" is stored as the character '5', which is 53 in ASCII,
        // while "0x35" goes through parse_int and gives the same code.
        q->code = static_cast<char>(code);
        q->value = value;
        return true;
    });
}

static bool load_sint(IDAFF *ff, const char *home)
{
    char path[1100];
    if (!ff_path(path, sizeof path, home, "sint"))
        return false;
    // Exactly five columns are required: station, channel and three integers. A station of "-" is
    // the default that idaffLookupSintmap turns to when a station has no line of its own.
    return read_lines("idaffInit:LoadSint", path, '#', FF_LINELEN, [ff](char *line) {
        char *tokens[FF_MAXTOKENS];
        int n = split(line, tokens);
        IDA_SINTMAP e;
        memset(&e, 0, sizeof e);
        if (n != 5 || strlen(tokens[0]) > IDA_SNAMLEN || strlen(tokens[1]) > IDA_CNAMLEN ||
            !parse_int(tokens[2], &e.value[0]) || !parse_int(tokens[3], &e.value[1]) ||
            !parse_int(tokens[4], &e.value[2]))
            return false;
        copy_bounded(e.sta, sizeof e.sta, tokens[0]);
        copy_bounded(e.chn, sizeof e.chn, tokens[1]);
        // The table grows only after the whole line has been checked, so a rejected line leaves no
        // half-filled entry.
        IDA_SINTMAP *slot = grow(ff->sint.entry, ff->sint.count);
        if (slot == nullptr)
            return false;
        *slot = e;
        return true;
    });
}

static bool load_stamap(IDAFF *ff, const char *home)
{
    char path[1100];
    if (!ff_path(path, sizeof path, home, "maps", "Assignments"))
        return false;
    // The first two columns are station and map name, and further ones are ignored. Whether the
    // map exists is not checked here; a missing one shows up when isidbChnLocMapList returns NULL.
    return read_lines("idaffInit:LoadStamap", path, '#', FF_LINELEN, [ff](char *line) {
        char *tokens[FF_MAXTOKENS];
        int n = split(line, tokens);
        if (n < 2 || strlen(tokens[0]) > IDA_SNAMLEN || strlen(tokens[1]) > IDA_MAPNAMLEN)
            return false;
        IDAFF_STAMAP *slot = grow(ff->stamap.entry, ff->stamap.count);
        if (slot == nullptr)
            return false;
        copy_bounded(slot->sta, sizeof slot->sta, tokens[0]);
        copy_bounded(slot->map, sizeof slot->map, tokens[1]);
        return true;
    });
}

// The systems file is optional.
static bool load_systems(IDAFF *ff, const char *home)
{
    char path[1100];
    if (!ff_path(path, sizeof path, home, "Systems"))
        return false;
    struct stat st;
    // A failed stat counts as no file, leaving the table empty and the load successful. Once the
    // file is there, a failure to read it does fail idaffInit.
    if (stat(path, &st) != 0)
        return true;
    // The whole line is the name, without splitting, and is cut to IDA_SNAMLEN (7) characters.
    return read_lines(nullptr, path, '#', FF_SYSLINELEN, [ff](char *line) {
        char(*slot)[IDA_SNAMLEN + 1] = grow(ff->systems.name, ff->systems.count);
        if (slot == nullptr)
            return false;
        copy_bounded(*slot, sizeof *slot, line);
        return true;
    });
}

// ---- Global settings ---------------------------------------------------------------

void idaffDefaultGlob(IDAFF_GLOB *glob)
{
    memset(glob, 0, sizeof *glob);
    const char *home = getenv(IDAFF_HOME_ENV);
    // The environment variable wins over the built-in folder whenever it is set, even to an empty
    // string. A home line in the settings file can still replace it later.
    copy_bounded(glob->home, sizeof glob->home, home != nullptr ? home : IDAFF_DEFAULT_HOME);
    glob->trecs = IDAFF_DEFAULT_TRECS;
    glob->debug.pkt = glob->debug.ttag = glob->debug.bwd = glob->debug.dl = glob->debug.lock = IDAFF_DEFAULT_DEBUG;
}

static void unquote(char *token)
{
    size_t n = strlen(token);
    // The length test keeps a lone quote from being taken as both ends. For a four-character token
    // "ab" with its quotes, two characters move down and the terminator goes to index 2.
    if (n >= 2 && token[0] == '"' && token[n - 1] == '"') {
        memmove(token, token + 1, n - 2);
        token[n - 2] = 0;
    }
}

// Defaults are filled in first, so glob is usable whatever is returned. A bad line is logged,
// counted and skipped while the good ones still take effect; false therefore does not mean that
// glob was left at its defaults. A NULL path asks for the defaults alone.
bool idaffReadGlobalInitFile(const char *path, IDAFF_GLOB *glob)
{
    static const char *fid = "idaffReadGlobalInitFile";
    idaffDefaultGlob(glob);
    if (path == nullptr)
        return true;
    FILE *fp = fopen(path, "r");
    if (fp == nullptr) {
        util_log(1, "%s: fopen: %s: %s", fid, path, strerror(errno));
        return false;
    }
    char line[FF_CFGLINELEN + 2];
    char *tokens[FF_MAXTOKENS];
    int lineno = 0, rc, problems = 0;
    while ((rc = utilGetLine(fp, line, sizeof line, '#', &lineno)) == 0) {
        // Blank, tab and '=' all separate, so "trecs=3000" and "trecs 3000" give the same two
        // tokens.
        int n = utilParse(line, tokens, " =\t", FF_MAXTOKENS, '"');
        if (n <= 0) {
            util_log(1, "%s: wrong number of args at line %d", fid, lineno);
            ++problems;
            continue;
        }
        for (int i = 0; i < n; i++)
            unquote(tokens[i]);
        const char *token = tokens[0];
        int want = -1;
        if (strcmp(token, "home") == 0 || strcmp(token, "root") == 0 || strcmp(token, "trecs") == 0)
            want = 2;
        else if (strcmp(token, "debug") == 0)
            want = 3;
        else if (strcmp(token, "dbid") == 0)
            continue;
        else {
            util_log(1, "%s: unrecognized token '%s' ignored", fid, token);
            ++problems;
            continue;
        }
        // want counts the keyword too: two tokens for home, root and trecs, three for debug with
        // its module and level. This check must precede any use of tokens[1] or tokens[2].
        if (n != want) {
            util_log(1, "%s: wrong number of args for token '%s', line %d", fid, token, lineno);
            ++problems;
            continue;
        }
        // The first letter is enough here because only home, root, trecs and debug get this far;
        // dbid has already been passed over. A new keyword sharing one of these letters would need
        // a fuller test.
        if (token[0] == 'h' || token[0] == 'r') {
            copy_bounded(glob->home, sizeof glob->home, tokens[1]);
        } else if (token[0] == 't') {
            int value;
            if (!parse_int(tokens[1], &value) || value < 0) {
                util_log(1, "%s: bad trecs value '%s'", fid, tokens[1]);
                ++problems;
            } else {
                glob->trecs = value;
            }
        } else {
            int level = logioSeverityStringToInt(tokens[2]);
            INT32 *slot = nullptr;
            if (strcasecmp(tokens[1], "pkt") == 0)
                slot = &glob->debug.pkt;
            else if (strcasecmp(tokens[1], "ttag") == 0)
                slot = &glob->debug.ttag;
            else if (strcasecmp(tokens[1], "bwd") == 0)
                slot = &glob->debug.bwd;
            else if (strcasecmp(tokens[1], "dl") == 0)
                slot = &glob->debug.dl;
            else if (strcasecmp(tokens[1], "lock") == 0)
                slot = &glob->debug.lock;
            // The level is tested before the module, so a line with both wrong logs only the level
            // and counts as one problem.
            if (level < 0) {
                util_log(1, "%s: logioSeverityString: %s unknown", fid, tokens[2]);
                ++problems;
            } else if (slot == nullptr) {
                util_log(1, "%s: unknown debug module code '%s'", fid, tokens[1]);
                ++problems;
            } else {
                *slot = level;
            }
        }
    }
    // The message is written before fclose, which may change errno. Settings read before the error
    // remain in glob.
    if (rc < 0) {
        util_log(1, "%s: utilGetLine: %s", fid, strerror(errno));
        fclose(fp);
        return false;
    }
    fclose(fp);
    return problems == 0;
}

// ---- Loading and look-ups ---------------------------------------------------------

void idaffDestroy(IDAFF *ff)
{
    // A partly loaded block is fine here: idaffInit allocates it zeroed, and free accepts the NULL
    // of a table that was never filled.
    if (ff == nullptr)
        return;
    free(ff->rev.entry);
    // The entries of each map are separate allocations and must go before the array that holds
    // their pointers.
    for (int i = 0; i < ff->chanmap.count; i++)
        free(ff->chanmap.map[i].entry);
    free(ff->chanmap.map);
    free(ff->tqual.entry);
    free(ff->sint.entry);
    free(ff->stamap.entry);
    free(ff->systems.name);
    free(ff);
}

IDAFF *idaffInit(const char *home)
{
    if (home == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    IDAFF *ff = static_cast<IDAFF *>(calloc(1, sizeof(IDAFF)));
    if (ff == nullptr)
        return nullptr;
    // The chain stops at the first loader that fails, and later ones do not run.
    if (!load_revs(ff, home) || !load_chanmaps(ff, home) || !load_tqual(ff, home) || !load_sint(ff, home) ||
        !load_stamap(ff, home) || !load_systems(ff, home)) {
        idaffDestroy(ff);
        return nullptr;
    }
    char path[1100];
    struct stat st;
    // The settings file is optional, and its result is not looked at because glob holds valid
    // values either way. glob.home is taken from that file or the defaults, not from the home
    // argument.
    if (ff_path(path, sizeof path, home, "isi.cfg") && stat(path, &st) == 0 && S_ISREG(st.st_mode))
        idaffReadGlobalInitFile(path, &ff->glob);
    else
        idaffDefaultGlob(&ff->glob);
    return ff;
}

// True means that the question was valid, not that the code was found: an unlisted code gives
// IDA_TQUAL_UNKNOWN (-9) and still returns true.
bool idaffLookupTqual(IDAFF *ff, char code, int *value)
{
    if (ff == nullptr || value == nullptr)
        return false;
    *value = IDA_TQUAL_UNKNOWN;
    for (int i = 0; i < ff->tqual.count; i++) {
        if (ff->tqual.entry[i].code == code) {
            *value = ff->tqual.entry[i].value;
            break;
        }
    }
    return true;
}

// Only entry->value is written, and only on a match, so a failed first search leaves entry fit for
// the second. Names compare without regard to case.
static bool sint_match(IDAFF *ff, const char *sta, const char *chn, IDA_SINTMAP *entry)
{
    for (int i = 0; i < ff->sint.count; i++) {
        const IDA_SINTMAP *e = &ff->sint.entry[i];
        if (strcasecmp(e->sta, sta) == 0 && strcasecmp(e->chn, chn) == 0) {
            memcpy(entry->value, e->value, sizeof entry->value);
            return true;
        }
    }
    return false;
}

bool idaffLookupSintmap(IDAFF *ff, IDA_SINTMAP *entry)
{
    if (ff == nullptr || entry == nullptr)
        return false;
    char chn[IDA_CNAMLEN + 1];
    // Trimming is done on a local copy, so the caller's channel field keeps its padding.
    copy_bounded(chn, sizeof chn, entry->chn);
    utilTrimString(chn);
    // The station's own line takes precedence over a "-" line wherever the two stand in the file.
    return sint_match(ff, entry->sta, chn, entry) || sint_match(ff, "-", chn, entry);
}

// The result points into the table of ff and is valid until idaffDestroy; NULL means that the
// station has no assignment or an argument was NULL.
const char *idaffLookupStamap(IDAFF *ff, const char *station)
{
    if (ff == nullptr || station == nullptr)
        return nullptr;
    for (int i = 0; i < ff->stamap.count; i++) {
        if (strcasecmp(ff->stamap.entry[i].sta, station) == 0)
            return ff->stamap.entry[i].map;
    }
    return nullptr;
}

void idaffLookupGlob(IDAFF *ff, IDAFF_GLOB *dst)
{
    // The settings are copied whole, so later changes to dst do not reach the database. With a
    // NULL ff, dst is left as it was.
    if (ff != nullptr && dst != nullptr)
        *dst = ff->glob;
}
