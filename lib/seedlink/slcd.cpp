// The SeedLink connection description and its station chain.
#include "seedlink/slprivate.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// A null text gives a null result, and so does a failed strdup, so callers that passed a real text
// must compare input and copy to spot a failure.
char *copyText(const char *text)
{
    return text ? strdup(text) : nullptr;
}

// Works on a half-built station too: the structs come from calloc, so members never filled are
// null, which free ignores. The caller must already hold the next pointer, since the struct itself
// goes last.
void freeStation(slstation_s *s)
{
    free(s->net);
    free(s->sta);
    free(s->selectors);
    for (slstream_s *r = s->received; r;) {
        slstream_s *next = r->next;
        free(r);
        r = next;
    }
    free(s);
}

// Clears the buffer first, so a null timestamp erases an earlier one when sl_setuniparams updates
// an existing station. Longer texts are cut to fit the array.
void setTimestamp(slstation_s *s, const char *timestamp)
{
    s->timestamp[0] = '\0';
    if (timestamp)
        snprintf(s->timestamp, sizeof s->timestamp, "%s", timestamp);
}

// Recognises the placeholder codes that sl_setuniparams gives its single station. A station added
// under the same codes through sl_addstream looks identical, which is why callers also look at
// multi_station.
bool isUniStation(const slstation_s *s)
{
    return s && strcmp(s->net, "XX") == 0 && strcmp(s->sta, "UNI") == 0;
}

}  // namespace

slcd_s *sl_newslcd(void)
{
    slcd_s *slcd = static_cast<slcd_s *>(calloc(1, sizeof(slcd_s)));
    SLconnstate *state = static_cast<SLconnstate *>(calloc(1, sizeof(SLconnstate)));
    // Either allocation may have failed alone, so both pointers are freed before giving up. There
    // is no description to log through yet, hence sl_log instead of sl_log_r.
    if (!slcd || !state) {
        free(slcd);
        free(state);
        sl_log(2, 0, "new_slconn(): error allocating memory\n");
        return nullptr;
    }
    slcd->resume = 1;
    slcd->resume_with_time = 1;
    slcd->net_timeout = 600;
    slcd->reconnect_delay = 30;
    slcd->server_version = 0.0f;
    // The zero left by calloc would be a valid descriptor number, so the unconnected state needs
    // an explicit -1.
    slcd->socket = -1;
    slcd->state = state;

    state->timeout_trigger = -1;
    state->keepalive_trigger = -1;
    state->link_state = SL_LINK_DOWN;
    return slcd;
}

// Releases the description with its whole station chain; null is accepted. The socket is not
// closed here, and pending_info is not freed because sl_request_info stores the caller's pointer
// instead of a copy.
void sl_freeslcd(slcd_s *slcd)
{
    if (!slcd)
        return;
    slstation_s *s = slcd->streams;
    while (s) {
        slstation_s *next = s->next;
        freeStation(s);
        s = next;
    }
    free(slcd->server_address);
    free(slcd->window_begin);
    free(slcd->window_end);
    free(slcd->state);
    free(slcd->log);
    free(slcd->buf);
    free(slcd);
}

// Appends one station in multi-station mode, copying all texts, so the caller keeps ownership of
// its arguments. Null selectors are allowed. Duplicate stations are not looked for: adding the
// same codes twice makes two entries.
int sl_addstream(slcd_s *slcd, const char *net, const char *sta, const char *selectors, int seqnum,
                 const char *timestamp)
{
    // Only the head needs testing, as uni-station mode holds a single entry. The multi_station
    // test lets a chain that really starts with these codes keep growing.
    if (isUniStation(slcd->streams) && !slcd->multi_station) {
        sl_log_r(slcd, 2, 0, "sl_addstream(): uni-station mode already configured!\n");
        return -1;
    }
    if (!net || !sta) {
        sl_log_r(slcd, 2, 0, "sl_addstream(): network and station codes are needed\n");
        return -1;
    }
    slstation_s *s = static_cast<slstation_s *>(calloc(1, sizeof(slstation_s)));
    if (s) {
        s->net = copyText(net);
        s->sta = copyText(sta);
        s->selectors = copyText(selectors);
    }
    // Null selectors are a legal input, so a null copy counts as a failure only when selectors
    // were given. Nothing is linked into the chain before this point, so an error leaves the
    // description unchanged.
    if (!s || !s->net || !s->sta || (selectors && !s->selectors)) {
        if (s)
            freeStation(s);
        sl_log_r(slcd, 2, 0, "sl_addstream(): error allocating memory\n");
        return -1;
    }
    s->seqnum = seqnum;
    setTimestamp(s, timestamp);

    // Walks the links rather than the nodes, so an empty chain needs no special case: tail then
    // still points at the head pointer. Appending at the end keeps the stations in the order they
    // were added.
    slstation_s **tail = &slcd->streams;
    while (*tail)
        tail = &(*tail)->next;
    *tail = s;
    slcd->multi_station = 1;
    return 0;
}

// Sets up the single station of uni-station mode, or updates it in place when called again. A
// chain built by sl_addstream is refused.
int sl_setuniparams(slcd_s *slcd, const char *selectors, int seqnum, const char *timestamp)
{
    slstation_s *s = slcd->streams;
    if (s && (slcd->multi_station || !isUniStation(s))) {
        sl_log_r(slcd, 2, 0, "sl_setuniparams(): multi-station mode already configured!\n");
        return -1;
    }
    // The copy is made before anything is changed, so running out of memory leaves an existing
    // station with its old selectors.
    char *sel = nullptr;
    if (selectors && !(sel = strdup(selectors))) {
        sl_log_r(slcd, 2, 0, "sl_setuniparams(): error allocating memory\n");
        return -1;
    }
    if (!s) {
        s = static_cast<slstation_s *>(calloc(1, sizeof(slstation_s)));
        if (s) {
            s->net = strdup("XX");
            s->sta = strdup("UNI");
        }
        if (!s || !s->net || !s->sta) {
            if (s)
                freeStation(s);
            free(sel);
            sl_log_r(slcd, 2, 0, "sl_setuniparams(): error allocating memory\n");
            return -1;
        }
        slcd->streams = s;
    }
    // From here nothing can fail. The station takes over sel, and the old selectors, null for a
    // new station, are released first.
    free(s->selectors);
    s->selectors = sel;
    s->seqnum = seqnum;
    setTimestamp(s, timestamp);
    slcd->multi_station = 0;
    return 0;
}

// Returns the number of stations added, 0 if the list yields none, or -1 if a piece was bad. On
// -1, stations added before the bad piece stay in the chain.
int sl_parse_streamlist(slcd_s *slcd, const char *streamlist, const char *defselect)
{
    int count = 0;
    bool bad = false;
    SLstrlist *pieces = nullptr;
    if (streamlist)
        sl_strparse(streamlist, ",", &pieces);
    for (SLstrlist *piece = pieces; piece; piece = piece->next) {
        // NET_STA[:selectors]; the selectors are everything after the colon.
        char *text = piece->element;
        char *colon = strchr(text, ':');
        // Cuts the piece in place, which is fine because the list owns its text. "GE_WLF:BH?.D"
        // becomes "GE_WLF", with "BH?.D" starting at colon + 1.
        if (colon)
            *colon = '\0';
        SLstrlist *codes = nullptr;
        int n = sl_strparse(text, "_", &codes);
        // The count is tested first because codes has two elements only when n is 2. "GE" gives 1
        // and "A_B_C" gives 3, while "GE_" gives 2 with an empty station code, caught by the
        // element tests. A trailing comma in the list makes an empty piece, which also fails here.
        if (n != 2 || !codes->element[0] || !codes->next->element[0]) {
            sl_log_r(slcd, 2, 0, "not in NET_STA format: %s\n", text);
            bad = true;
        } else {
            const char *selectors = defselect;
            if (colon) {
                selectors = colon + 1;
                if (!*selectors) {
                    sl_log_r(slcd, 2, 0, "empty selector: %s\n", text);
                    bad = true;
                }
            }
            // After the first bad piece nothing more is added, but the loop goes on so that later
            // format errors are logged as well.
            if (!bad) {
                if (sl_addstream(slcd, codes->element, codes->next->element, selectors, -1, nullptr) == 0)
                    ++count;
                else
                    bad = true;
            }
        }
        sl_strparse(nullptr, nullptr, &codes);
    }
    sl_strparse(nullptr, nullptr, &pieces);

    if (bad)
        return -1;
    if (count == 0) {
        sl_log_r(slcd, 2, 0, "no streams defined in stream list\n");
        return 0;
    }
    sl_log_r(slcd, 1, 2, "Parsed %d streams from stream list\n", count);
    return count;
}

int sl_read_streamlist(slcd_s *slcd, const char *streamfile, const char *defselect)
{
    int fd = slp_openfile(streamfile, 'r');
    if (fd < 0) {
        if (errno == ENOENT)
            sl_log_r(slcd, 2, 0, "could not find stream list file: %s\n", streamfile);
        else
            sl_log_r(slcd, 2, 0, "opening stream list file, %s\n", slp_strerror());
        return -1;
    }
    sl_log_r(slcd, 1, 1, "Reading stream list from %s\n", streamfile);

    char line[100];
    int linenum = 1;
    int added = 0;
    // A blank line returns 0 and must not stop the loop; only -1, for end of file or a read error,
    // does.
    while (sl_readline(fd, line, sizeof line) >= 0) {
        char net[3] = "";
        char sta[6] = "";
        char selectors[100] = "";
        // Each width is one less than its array, leaving room for the terminator. The last set
        // includes the blank, so "GE WLF BH?.D HH?.D" gives three fields with both selectors in
        // one string, while "GE WLF" gives two and takes defselect. A blank line gives a negative
        // result.
        int fields = sscanf(line, "%2s %5s %99[a-zA-Z0-9!?. ]", net, sta, selectors);
        if (fields <= 0 || net[0] == '#' || net[0] == '*') {
            // blank line or comment
        } else if (fields < 2) {
            sl_log_r(slcd, 2, 0, "cannot parse line %d of stream list\n", linenum);
        } else {
            const char *sel = fields == 3 ? selectors : defselect;
            if (sl_addstream(slcd, net, sta, sel, -1, nullptr) == 0)
                ++added;
        }
        ++linenum;
    }

    if (added == 0)
        sl_log_r(slcd, 2, 0, "no streams defined in %s\n", streamfile);
    else
        sl_log_r(slcd, 1, 2, "Read %d streams from %s\n", added, streamfile);
    if (close(fd) != 0) {
        sl_log_r(slcd, 2, 0, "closing stream list file, %s\n", slp_strerror());
        return -1;
    }
    return linenum;
}

// Keeps the pointer itself, so infostr must stay valid for as long as the request is pending. Only
// one request can wait at a time.
int sl_request_info(slcd_s *slcd, const char *infostr)
{
    if (slcd->pending_info) {
        sl_log_r(slcd, 2, 0, "Cannot make '%.15s' INFO request, one is already pending\n", infostr);
        return -1;
    }
    slcd->pending_info = infostr;
    return 0;
}

// Only raises a flag; the socket and the stations are left as they are.
void sl_terminate(slcd_s *slcd)
{
    sl_log_r(slcd, 1, 1, "Terminating connection\n");
    slcd->terminate = 1;
}

int sl_checkrequest(const slcd_s *slcd)
{
    for (const slstation_s *s = slcd->streams; s; s = s->next) {
        if (!sl_checktext(s->net, 0) || !sl_checktext(s->sta, 0)) {
            sl_log_r(slcd, 2, 0, "station or network code holds a blank or control character\n");
            return -1;
        }
        // Selectors may hold blanks, since one string can list several of them, and may be missing
        // altogether. Codes and times may not hold blanks. An unset timestamp is an empty text and
        // passes.
        if (s->selectors && !sl_checktext(s->selectors, 1)) {
            sl_log_r(slcd, 2, 0, "selectors of %s_%s hold a control character\n", s->net, s->sta);
            return -1;
        }
        if (!sl_checktext(s->timestamp, 0)) {
            sl_log_r(slcd, 2, 0, "resume time of %s_%s holds a blank or control character\n", s->net, s->sta);
            return -1;
        }
    }
    if ((slcd->window_begin && !sl_checktext(slcd->window_begin, 0)) ||
        (slcd->window_end && !sl_checktext(slcd->window_end, 0))) {
        sl_log_r(slcd, 2, 0, "time window holds a blank or control character\n");
        return -1;
    }
    if (slcd->pending_info && !sl_checktext(slcd->pending_info, 0)) {
        sl_log_r(slcd, 2, 0, "INFO level holds a blank or control character\n");
        return -1;
    }
    return 0;
}

// Either a station or an INFO request is enough to give the connection something to do. The text
// checks run last, and their result is passed on.
int sl_checkslcd(const slcd_s *slcd)
{
    if (!slcd->streams && !slcd->pending_info) {
        sl_log_r(slcd, 2, 0, "sl_checkslconn(): stream chain AND info type are empty\n");
        return -1;
    }
    // Without a delay a dropped connection would never be re-opened and the
    // collection loop would spin.
    if (slcd->reconnect_delay < 1) {
        sl_log_r(slcd, 2, 0, "sl_checkslconn(): reconnect delay must be at least 1 second\n");
        return -1;
    }
    return sl_checkrequest(slcd);
}
