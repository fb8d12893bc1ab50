// The SeedLink collection loop: connects, negotiates, keeps the link alive,
// reconnects, and hands out one 520-byte packet at a time straight from the
// description's receive buffer.
#include "seedlink/slprivate.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <poll.h>

namespace {

const int kContinue = -1;  // a pass ended without a packet and without an end

int updateStream(slcd_s *slcd, const char *packet, bool quiet);

uint16_t be16(const char *p)
{
    const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
    return static_cast<uint16_t>((u[0] << 8) | u[1]);
}

uint16_t le16(const char *p)
{
    const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
    return static_cast<uint16_t>((u[1] << 8) | u[0]);
}

bool isInfo(const char *packet)
{
    return strncmp(packet, "SLINFO", 6) == 0;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

const char *identOf(const slcd_s *slcd)
{
    return slcd->server_address ? slcd->server_address : "";
}

void disconnect(slcd_s *slcd)
{
    if (slcd->socket != -1)
        slcd->socket = sl_disconnect(slcd);
    slcd->state->link_state = SL_LINK_DOWN;
}

// Progress clock of one sl_collect call: the user time-out counts from the
// last receive or negotiation (or from the first failure).
struct Progress {
    double limit = -1.0;  // seconds without progress; below 0: the user control's
    bool set = false;
    bool restarted = false;  // the first failed attempt since the last progress restarted the clock
    double last = 0.0;

    void now()
    {
        last = sl_dtime();
        set = true;
        restarted = false;
    }
    // Counts a failed attempt; true when the user's time-out has run out.
    // A link that carried data is reconnected only after the reconnect
    // delay, which may be longer than the time-out: the first attempt that
    // fails then restarts the clock, so that a server being restarted gets
    // another attempt a delay later instead of ending the job.
    bool failed(const SLuserctl *uc, bool dataSeen)
    {
        if (!uc)
            return false;
        if (uc->counter)
            ++*uc->counter;
        if (!set)
            now();
        if (dataSeen && !restarted) {
            last = sl_dtime();
            restarted = true;
            return false;
        }
        return sl_dtime() - last > (limit >= 0.0 ? limit : uc->timeout);
    }
};

// The server closed its side of the connection: nothing more can come.
bool peerClosed(int socket)
{
    char c;
    return socket != -1 && recv(socket, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

bool stopRequested(const SLuserctl *uc)
{
    // Another thread may set the flag while the loop runs.
    return uc && uc->stop && __atomic_load_n(uc->stop, __ATOMIC_SEQ_CST) != 0;
}

void sendInfo(slcd_s *slcd, const char *level, bool clearOnFailure)
{
    SLconnstate *st = slcd->state;
    if (sl_send_info(slcd, level, 1) != -1) {
        st->query_kind = SL_QUERY_INFO;
        st->info_expected = 1;
    } else {
        st->query_kind = SL_QUERY_NONE;
        if (clearOnFailure)
            st->info_expected = 0;
    }
    slcd->pending_info = nullptr;
}

// Bytes a packet start must have for resynchronising on it: the header and
// the beginning of its record.
const int kStartBytes = SL_HEADER_SIZE + 7;

// Where framing was lost, a packet start has to be more than "SL" and six
// hexadecimal digits, which stray bytes could give: an INFO header, or a
// data header followed by the beginning of a record.
bool packetStart(const char *p)
{
    if (isInfo(p))
        return true;
    return sl_sequence(p) >= 0 && sl_recordstart(p + SL_HEADER_SIZE);
}

// The framing is found again (or the buffer was emptied): the stretch passed
// over is reported once, and each packet's length of it counted as a packet
// that may have been lost in it.
void endResync(slcd_s *slcd, int packetSize)
{
    SLconnstate *st = slcd->state;
    if (!st->resyncing)
        return;
    st->resyncing = 0;
    if (st->lost_bytes > 0) {
        sl_log_r(slcd, 2, 0, "%lld bytes that were no SeedLink packets skipped\n",
                 static_cast<long long>(st->lost_bytes));
        slcd->skipped_bytes += st->lost_bytes;
        slcd->bad_packets += static_cast<int>(st->lost_bytes / packetSize);
    }
    st->lost_bytes = 0;
}

// The framing broke right behind the last packet: bytes removed from it
// made it take the next packet's beginning. Where the next packet begins
// inside it, its bytes from there on are put back in front of buf_pos, so
// that the packet behind it is read whole. Returns true when it did.
bool resumeInsideLast(slcd_s *slcd, int packetSize)
{
    SLconnstate *st = slcd->state;
    if (st->last_size != packetSize)
        return false;
    const int avail = st->buf_end - st->buf_pos;
    // The last packet but its first byte, then the first bytes behind it.
    char joined[SL_BUF_SIZE + kStartBytes];
    const int tail = avail < kStartBytes ? avail : kStartBytes;
    memcpy(joined, st->last_packet + 1, static_cast<size_t>(packetSize - 1));
    memcpy(joined + packetSize - 1, st->packet_buf + st->buf_pos, static_cast<size_t>(tail));
    const int length = packetSize - 1 + tail;
    for (int i = 0; i < packetSize - 1 && i + kStartBytes <= length; ++i) {
        if (!packetStart(joined + i))
            continue;
        const int back = packetSize - 1 - i;
        if (st->buf_pos >= back) {
            st->buf_pos -= back;
        } else {
            if (st->buf_end + back > SL_BUF_SIZE)
                return false;
            memmove(st->packet_buf + back, st->packet_buf + st->buf_pos, static_cast<size_t>(avail));
            st->buf_pos = 0;
            st->buf_end = avail + back;
        }
        memcpy(st->packet_buf + st->buf_pos, joined + i, static_cast<size_t>(back));
        st->last_size = 0;
        return true;
    }
    return false;
}

// The bytes left after the last packet handed out begin no packet, and
// too few are buffered to look for the next one (a packet cut short may
// have been the last before the server's END): where the next packet
// begins inside the last one, it is put back in front. Returns true when
// it was.
bool resumeBehindCut(slcd_s *slcd, int packetSize)
{
    SLconnstate *st = slcd->state;
    if (st->resyncing || st->buf_end - st->buf_pos < kStartBytes || packetStart(st->packet_buf + st->buf_pos) ||
        !resumeInsideLast(slcd, packetSize))
        return false;
    ++slcd->framing_breaks;
    memset(slcd->skipped_record, 0, sizeof slcd->skipped_record);
    return true;
}

// The bytes at buf_pos are no packet: passes over them up to the next packet
// start, or, when none is buffered yet, up to the last bytes that could
// still begin one.
void resync(slcd_s *slcd, int packetSize)
{
    SLconnstate *st = slcd->state;
    if (!st->resyncing) {
        ++slcd->framing_breaks;
        memset(slcd->skipped_record, 0, sizeof slcd->skipped_record);
        if (resumeInsideLast(slcd, packetSize))
            return;
    }
    st->last_size = 0;
    const int from = st->resyncing ? 0 : 1;
    const char *p = st->packet_buf + st->buf_pos;
    const int avail = st->buf_end - st->buf_pos;
    if (!st->resyncing) {
        // A record that begins right behind the damaged header is named
        // by the caller's notice of the stretch.
        const bool named = avail >= SL_HEADER_SIZE + SL_FIXED_HEADER && sl_recordstart(p + SL_HEADER_SIZE);
        if (named)
            memcpy(slcd->skipped_record, p + SL_HEADER_SIZE, sizeof slcd->skipped_record);
    }
    st->resyncing = 1;
    for (int i = from; i + kStartBytes <= avail; ++i) {
        if (packetStart(p + i)) {
            st->buf_pos += i;
            st->lost_bytes += i;
            endResync(slcd, packetSize);
            return;
        }
    }
    int skip = avail - (kStartBytes - 1);
    if (skip < from)
        skip = from;
    st->buf_pos += skip;
    st->lost_bytes += skip;
}

// Step 1 of a pass: connection management. Returns kContinue, or the value
// sl_collect is to return.
// The longest one connection may wait on the server before the budget is
// asked again: the connect (10 s), a reply line (30 s) and the user
// time-out of the callers (20 s).
constexpr int64_t kAttemptMsec = 60000;
// One wait of the data phase for the server's next bytes.
constexpr int kPollMsec = 500;

int manageConnection(slcd_s *slcd, const SLuserctl *uc, Progress &progress, bool nonBlocking)
{
    SLconnstate *st = slcd->state;
    if (slcd->terminate) {
        if (slcd->socket != -1)
            slcd->socket = sl_disconnect(slcd);
        // The non-blocking pass still hands out what is buffered.
        st->link_state = nonBlocking ? SL_LINK_DATA : SL_LINK_DOWN;
        return kContinue;
    }
    if (slcd->socket == -1)
        st->link_state = SL_LINK_DOWN;

    if (stopRequested(uc) || sl_stopasked(slcd)) {
        // A stop the user asked for is no error.
        sl_log_r(slcd, 1, 1, "stopping data transmission by user's request\n");
        disconnect(slcd);
        return 0;
    }

    if (st->link_state == SL_LINK_DATA) {
        if (slcd->net_timeout != 0 && st->timeout_trigger == 1) {
            sl_log_r(slcd, 1, 0, "network timeout (%ds), reconnecting in %ds\n", slcd->net_timeout,
                     slcd->reconnect_delay);
            disconnect(slcd);
            st->timeout_trigger = -1;
            st->delay_trigger = -1;
        }
    }
    if (st->link_state == SL_LINK_DATA && !st->info_expected) {
        if (slcd->keepalive_interval != 0 && st->keepalive_trigger == 1) {
            sl_log_r(slcd, 1, 2, "sending keepalive request\n");
            if (sl_send_info(slcd, "ID", 3) != -1) {
                st->query_kind = SL_QUERY_KEEPALIVE;
                st->info_expected = 1;
                st->keepalive_trigger = -1;
            }
        }
    }
    if (st->link_state == SL_LINK_DATA && !st->info_expected && slcd->pending_info)
        sendInfo(slcd, slcd->pending_info, false);

    if (st->link_state == SL_LINK_DOWN) {
        if (st->delay_trigger > 0) {
            // A shortened delay is waited out in steps of its own size.
            if (!nonBlocking)
                sl_pause(slcd, slcd->reconnect_wait > 0.0 && slcd->reconnect_wait < 1.0
                                   ? static_cast<unsigned long>(slcd->reconnect_wait * 500000)
                                   : 500000);
        } else if (st->delay_trigger == 0) {
            // An accepted connection is not progress by itself: a server
            // that accepts and then refuses every request would otherwise
            // be retried for ever. Progress comes with the negotiation, and
            // every connection takes from the retry budget, which only
            // samples stored give back.
            if (!budgetTake(slcd->budget, kAttemptMsec)) {
                sl_log_r(slcd, 1, 1, "retry budget spent, giving up the server\n");
                disconnect(slcd);
                return -2;
            }
            const int timeoutsBefore = slcd->reply_timeouts;
            if (sl_connect(slcd, 1) != -1) {
                st->link_state = SL_LINK_UP;
            } else {
                // Connected, but the greeting failed: the server either
                // never answered or closed the connection.
                budgetNoteFailure(slcd->budget, slcd->connect_errno != 0              ? slcd->connect_errno
                                                : slcd->reply_timeouts != timeoutsBefore ? ETIMEDOUT
                                                                                        : ECONNRESET);
                if (progress.failed(uc, slcd->data_seen != 0)) {
                    // Every caller reports -2 in its own words, naming the
                    // server; here the time-outs are diagnostics, as a job
                    // that ends complete after one must not show an error.
                    sl_log_r(slcd, 1, 1, "user timeout while connecting to seedlink server\n");
                    disconnect(slcd);
                    return -2;
                }
            }
            st->timeout_trigger = -1;
            st->delay_trigger = -1;
            st->keepalive_trigger = -1;
        }
    }

    if (st->link_state == SL_LINK_UP) {
        if (slcd->pending_info && !slcd->streams) {
            sendInfo(slcd, slcd->pending_info, true);
            endResync(slcd, SL_PACKET_SIZE);
            st->buf_end = st->buf_pos = st->last_size = 0;
            st->link_state = SL_LINK_DATA;
            progress.now();
        } else {
            const int timeoutsBefore = slcd->reply_timeouts;
            int rc = sl_configlink(slcd);
            st->info_expected = 0;
            if (rc == -1) {
                sl_log_r(slcd, 2, 0, "negotiation with remote SeedLink failed\n");
                budgetNoteFailure(slcd->budget, slcd->reply_timeouts != timeoutsBefore ? ETIMEDOUT
                                                : peerClosed(slcd->socket)               ? ECONNRESET
                                                                                         : ECONNABORTED);
                disconnect(slcd);
                if (slcd->refused_all) {
                    // The server refused every station; asking again after
                    // the reconnect delay would only get the same answer.
                    sl_log_r(slcd, 2, 0, "every station refused by the server: %s\n", slcd->refusal);
                    return 0;
                }
                st->delay_trigger = -1;
                if (progress.failed(uc, slcd->data_seen != 0)) {
                    sl_log_r(slcd, 1, 1, "user timeout while trying to negotiate with server\n");
                    return -2;
                }
            } else {
                endResync(slcd, SL_PACKET_SIZE);
                st->buf_end = st->buf_pos = st->last_size = 0;
                st->link_state = SL_LINK_DATA;
                progress.now();
            }
        }
    }
    return kContinue;
}

// Step 2: hands out the next complete packet. Returns 1 with *packet set, or
// 0 when less than one packet is left.
int handOut(slcd_s *slcd, char **packet, int packetSize)
{
    SLconnstate *st = slcd->state;
    while (st->buf_end - st->buf_pos >= packetSize) {
        char *p = st->packet_buf + st->buf_pos;
        if (st->resyncing || (!isInfo(p) && sl_sequence(p) == -1)) {
            // Bytes inserted, lost or overwritten shift every later packet:
            // the next one is looked for instead of rejecting them all.
            resync(slcd, packetSize);
            continue;
        }
        st->buf_pos += packetSize;
        memcpy(st->last_packet, p, static_cast<size_t>(packetSize));
        st->last_size = packetSize;
        if (!isInfo(p)) {
            // The header is readable here: with hand_unmatched every data
            // packet goes to the caller, matched or not.
            if (updateStream(slcd, p, slcd->hand_unmatched != 0) != -1 || slcd->hand_unmatched) {
                *packet = p;
                return 1;
            }
            continue;
        }
        bool give = false;
        if (st->info_expected) {
            if (p[7] != '*')
                st->info_expected = 0;
            if (st->query_kind == SL_QUERY_KEEPALIVE) {
                if (p[7] == '*')
                    sl_log_r(slcd, 2, 0, "non-terminated keep-alive packet received!?!\n");
                else
                    sl_log_r(slcd, 1, 2, "keepalive packet received\n");
            } else {
                give = true;
            }
        } else {
            sl_log_r(slcd, 2, 0, "unexpected INFO packet received, skipping\n");
        }
        st->query_kind = SL_QUERY_NONE;
        if (give) {
            *packet = p;
            return 1;
        }
    }
    return 0;
}

bool residueIs(const SLconnstate *st, const char *text)
{
    const size_t n = strlen(text);
    return st->buf_end == static_cast<int>(n) && memcmp(st->packet_buf, text, n) == 0;
}

// Stray bytes straight before the server's closing reply would hide it,
// and the collection would wait out its time-out. Only bytes that are
// surely no packet count as stray: the framing is lost, or they do not
// begin as a packet does; part of a packet may well end in "END", unless
// the link has been quiet since (quiet): a packet cut short, its rest lost,
// then lies before the reply.
void passStrayBytesBeforeReply(slcd_s *slcd, int packetSize, bool quiet = false)
{
    SLconnstate *st = slcd->state;
    if (!quiet && !st->resyncing && (st->buf_end < kStartBytes || packetStart(st->packet_buf)))
        return;
    for (const char *reply : {"ERROR\r\n", "END\r\n", "ERROR", "END"}) {
        const int n = static_cast<int>(strlen(reply));
        if (st->buf_end > n && memcmp(st->packet_buf + st->buf_end - n, reply, static_cast<size_t>(n)) == 0) {
            if (!st->resyncing) {
                ++slcd->framing_breaks;
                memset(slcd->skipped_record, 0, sizeof slcd->skipped_record);
                // A packet cut short: its record is named by the caller's
                // notice of the stretch.
                const int stray = st->buf_end - n;
                if (stray >= kStartBytes && packetStart(st->packet_buf)) {
                    ++slcd->cut_short;
                    if (stray >= SL_HEADER_SIZE + SL_FIXED_HEADER && !isInfo(st->packet_buf))
                        memcpy(slcd->skipped_record, st->packet_buf + SL_HEADER_SIZE, sizeof slcd->skipped_record);
                }
            }
            st->resyncing = 1;
            st->last_size = 0;
            st->lost_bytes += st->buf_end - n;
            memmove(st->packet_buf, st->packet_buf + st->buf_end - n, static_cast<size_t>(n));
            st->buf_end = n;
            endResync(slcd, packetSize);
            return;
        }
    }
}

// Bytes removed from the last packet made it take the beginning of the
// server's closing reply: the rest of the reply is all that is left. The
// reply is put back whole. Returns true when it was.
bool replyBehindCut(slcd_s *slcd, int packetSize)
{
    SLconnstate *st = slcd->state;
    if (st->resyncing || st->buf_pos != 0 || st->last_size != packetSize)
        return false;
    for (const char *reply : {"ERROR\r\n", "END\r\n", "ERROR", "END"}) {
        const int n = static_cast<int>(strlen(reply));
        for (int taken = 1; taken < n && taken <= packetSize; ++taken) {
            if (st->buf_end != n - taken || memcmp(st->packet_buf, reply + taken, static_cast<size_t>(n - taken)) != 0 ||
                memcmp(st->last_packet + packetSize - taken, reply, static_cast<size_t>(taken)) != 0)
                continue;
            memcpy(st->packet_buf, reply, static_cast<size_t>(n));
            st->buf_end = n;
            st->last_size = 0;
            ++slcd->framing_breaks;
            return true;
        }
    }
    return false;
}

// Bytes lost from the last packets made the last one handed out take the
// whole of the server's closing reply as its end, and nothing came since:
// the reply is put back, so that it ends the exchange. Asked only once the
// link is quiet, as part of a packet may well end in "END" when more
// follows. Returns true when it was.
bool replyTakenWhole(slcd_s *slcd, int packetSize)
{
    SLconnstate *st = slcd->state;
    if (st->resyncing || st->buf_pos != 0 || st->buf_end != 0 || st->last_size != packetSize)
        return false;
    for (const char *reply : {"END\r\n", "END"}) {
        const int n = static_cast<int>(strlen(reply));
        if (memcmp(st->last_packet + packetSize - n, reply, static_cast<size_t>(n)) != 0)
            continue;
        memcpy(st->packet_buf, reply, static_cast<size_t>(n));
        st->buf_end = n;
        st->last_size = 0;
        ++slcd->framing_breaks;
        memset(slcd->skipped_record, 0, sizeof slcd->skipped_record);
        return true;
    }
    return false;
}

// Step 3.3: a bare reply instead of a packet ends the exchange. Returns 1
// when it did.
int endOfExchange(slcd_s *slcd, bool nonBlocking)
{
    SLconnstate *st = slcd->state;
    const bool error = residueIs(st, "ERROR\r\n") || (!nonBlocking && residueIs(st, "ERROR"));
    const bool end = residueIs(st, "END") || (!nonBlocking && residueIs(st, "END\r\n"));
    if (!error && !end)
        return 0;
    if (error)
        sl_log_r(slcd, 2, 0, "SeedLink server reported an error with the last command\n");
    else
        sl_log_r(slcd, 1, 1, "End of buffer or selected time window\n");
    disconnect(slcd);
    st->buf_end = st->buf_pos = st->last_size = 0;
    return 1;
}

// Steps 2 and 3.1 to 3.3: a packet (1), the end of the exchange (0), or
// kContinue with the remaining bytes moved to the front of the buffer.
int drain(slcd_s *slcd, char **packet, int packetSize, bool nonBlocking)
{
    if (handOut(slcd, packet, packetSize))
        return 1;
    if (slcd->terminate)
        return 0;
    SLconnstate *st = slcd->state;
    memmove(st->packet_buf, st->packet_buf + st->buf_pos, static_cast<size_t>(st->buf_end - st->buf_pos));
    st->buf_end -= st->buf_pos;
    st->buf_pos = 0;
    if (resumeBehindCut(slcd, packetSize) && handOut(slcd, packet, packetSize))
        return 1;
    replyBehindCut(slcd, packetSize);
    passStrayBytesBeforeReply(slcd, packetSize);
    if (endOfExchange(slcd, nonBlocking))
        return 0;
    return kContinue;
}

void receive(slcd_s *slcd, Progress &progress, bool *received, bool nonBlocking)
{
    SLconnstate *st = slcd->state;
    // A packet's length is left free where it can be, for the bytes of a
    // packet cut short that are put back when the framing breaks.
    int room = SL_BUF_SIZE - SL_PACKET_SIZE - st->buf_end;
    if (room <= 0)
        room = SL_BUF_SIZE - st->buf_end;
    int n = sl_recvdata(slcd, st->packet_buf + st->buf_end, static_cast<size_t>(room), identOf(slcd));
    if (n < 0) {
        if (!nonBlocking || !slcd->terminate) {
            // The beginning of a packet the link broke in is thrown away
            // with the connection: its number tells whether the server
            // sends it again.
            // Bytes that begin no packet are a stretch passed over, counted
            // when the next connection begins.
            const char *rest = st->packet_buf + st->buf_pos;
            const int left = st->buf_end - st->buf_pos;
            if (!st->resyncing && left >= SL_HEADER_SIZE && !isInfo(rest) && sl_sequence(rest) >= 0) {
                ++slcd->link_cut_packets;
                slcd->link_cut_sequence = sl_sequence(rest);
            } else if (st->resyncing || (left >= SL_HEADER_SIZE && !isInfo(rest))) {
                if (!st->resyncing)
                    ++slcd->framing_breaks;
                st->resyncing = 1;
                st->lost_bytes += left;
                st->buf_pos = st->buf_end;
            }
            ++slcd->link_drops;
            budgetNoteFailure(slcd->budget, ECONNRESET);
            disconnect(slcd);
            st->delay_trigger = -1;
        }
    } else if (n > 0) {
        slcd->data_seen = 1;
        st->buf_end += n;
        st->timeout_trigger = -1;
        st->keepalive_trigger = -1;
        progress.now();
        *received = true;
    }
}

// A reconnect delay of 0 leaves the delay timer alone.
void updateTimers(slcd_s *slcd)
{
    SLconnstate *st = slcd->state;
    const double now = sl_dtime();
    if (slcd->net_timeout != 0) {
        if (st->timeout_trigger == -1) {
            st->timeout_start = now;
            st->timeout_trigger = 0;
        } else if (st->timeout_trigger == 0 && now - st->timeout_start > slcd->net_timeout) {
            st->timeout_trigger = 1;
        }
    }
    if (slcd->keepalive_interval != 0) {
        if (st->keepalive_trigger == -1) {
            st->keepalive_start = now;
            st->keepalive_trigger = 0;
        } else if (st->keepalive_trigger == 0 && now - st->keepalive_start > slcd->keepalive_interval) {
            st->keepalive_trigger = 1;
        }
    }
    if (slcd->reconnect_delay != 0) {
        if (st->delay_trigger == -1) {
            st->delay_start = now;
            st->delay_trigger = 1;
        } else if (st->delay_trigger == 1 &&
                   now - st->delay_start > (slcd->reconnect_wait > 0.0 ? slcd->reconnect_wait : slcd->reconnect_delay)) {
            st->delay_trigger = 0;
        }
    }
}

// Checks the description at the start of a call. Returns 0 when it is
// unusable.
bool startCollect(slcd_s *slcd)
{
    SLconnstate *st = slcd->state;
    if (slcd->pending_info)
        st->query_kind = SL_QUERY_INFO;
    if (slcd->socket == -1) {
        if (sl_checkslcd(slcd) < 0) {
            sl_log_r(slcd, 2, 0, "problems with the connection description\n");
            return false;
        }
        st->timeout_trigger = -1;
        st->keepalive_trigger = -1;
    }
    return true;
}

}  // namespace

int sl_collect(slcd_s *slcd, char **packet, SLuserctl *uc)
{
    *packet = nullptr;
    // The user's flag reaches the waits inside connecting and negotiating.
    if (slcd->stop == nullptr && uc != nullptr)
        slcd->stop = uc->stop;
    if (!startCollect(slcd))
        return 0;
    SLconnstate *st = slcd->state;
    Progress progress;
    if (slcd->quiet_wait > 0.0)
        progress.limit = slcd->quiet_wait;
    for (;;) {
        int rc = manageConnection(slcd, uc, progress, false);
        if (rc != kContinue)
            return rc;

        rc = drain(slcd, packet, SL_PACKET_SIZE, false);
        if (rc != kContinue)
            return rc;

        if (st->link_state == SL_LINK_DATA) {
            // Bytes are no progress by themselves: keep-alive answers,
            // records of streams not asked for or damaged ones would hold
            // the job for ever. Only stored samples refill the budget.
            if (!budgetAllows(slcd->budget, kPollMsec)) {
                budgetNoteFailure(slcd->budget, ETIMEDOUT);
                sl_log_r(slcd, 1, 1, "retry budget spent, no new samples from the server\n");
                disconnect(slcd);
                return -2;
            }
            pollfd p = {slcd->socket, POLLIN, 0};
            // A shortened quiet spell is looked for in steps of its own size.
            const int pollMsec = slcd->quiet_wait > 0.0 && slcd->quiet_wait < 1.0
                                     ? static_cast<int>(slcd->quiet_wait * 500)
                                     : kPollMsec;
            int ready = poll(&p, 1, pollMsec);
            if (ready == 0 && slcd->quiet)
                slcd->quiet(slcd->quiet_arg);
            if (ready == 0 && st->buf_pos == 0 && st->buf_end < SL_PACKET_SIZE) {
                replyTakenWhole(slcd, SL_PACKET_SIZE);
                passStrayBytesBeforeReply(slcd, SL_PACKET_SIZE, true);
                if (endOfExchange(slcd, false))
                    return 0;
            }
            bool received = false;
            if (ready > 0) {
                receive(slcd, progress, &received, false);
            } else if (ready < 0 && errno != EINTR) {
                sl_log_r(slcd, 2, 0, "select() error: %s\n", slp_strerror());
                if (!slcd->terminate) {
                    disconnect(slcd);
                    st->delay_trigger = -1;
                }
            }
            if (!received && progress.failed(uc, false)) {
                sl_log_r(slcd, 1, 1, "user timeout while trying to receive data (socket empty during timeout)\n");
                disconnect(slcd);
                return -2;
            }
        }

        updateTimers(slcd);
    }
}

int sl_collect_nb_size(slcd_s *slcd, char **packet, int recsize)
{
    *packet = nullptr;
    const int packetSize = recsize + SL_HEADER_SIZE;
    if (recsize <= 0 || packetSize > SL_BUF_SIZE) {
        sl_log_r(slcd, 2, 0, "sl_collect_nb_size(): record size %d is not usable\n", recsize);
        return 0;
    }
    if (!startCollect(slcd))
        return 0;
    SLconnstate *st = slcd->state;
    Progress progress;
    int rc = manageConnection(slcd, nullptr, progress, true);
    if (rc != kContinue)
        return rc;

    rc = drain(slcd, packet, packetSize, true);
    if (rc != kContinue)
        return rc;

    if (st->link_state == SL_LINK_DATA) {
        bool received = false;
        receive(slcd, progress, &received, true);
    }
    updateTimers(slcd);
    return -1;
}

int sl_collect_nb(slcd_s *slcd, char **packet)
{
    return sl_collect_nb_size(slcd, packet, SL_RECORD_SIZE);
}

int sl_packettype(const char *packet)
{
    if (isInfo(packet))
        return packet[7] == '*' ? SLPKT_INFO : SLPKT_INFO_LAST;

    const char *rec = packet + SL_HEADER_SIZE;
    // Headers are big-endian as a rule; a record whose year only makes sense
    // read the other way round (the range update_stream tests too) is
    // little-endian, and reading it as big-endian would type every such data
    // record "other" and so lose it.
    const bool little = be16(rec + 20) - 1900u > 150u && le16(rec + 20) - 1900u <= 150u;
    auto u16 = [little](const char *p) { return little ? le16(p) : be16(p); };
    unsigned offset = u16(rec + 46);
    bool opaque = false;
    for (;;) {
        if (offset > 128)
            return SLPKT_OTHER;
        const unsigned type = u16(rec + offset);
        const unsigned next = u16(rec + offset + 2);
        if (type >= 200 && type <= 299)
            return SLPKT_DETECTION;
        if (type >= 300 && type <= 399)
            return SLPKT_CALIBRATION;
        if (type >= 500 && type <= 599)
            return SLPKT_TIMING;
        if (type == 2000)
            opaque = true;
        // A chain must move forward; one that loops back ends here.
        if (next == 0 || next <= offset)
            break;
        offset = next;
    }
    if (static_cast<int16_t>(u16(rec + 32)) != 0)
        return SLPKT_DATA;
    if (u16(rec + 30) != 0)
        return SLPKT_MESSAGE;
    if (opaque)
        return SLPKT_BLOCKETTE;
    return SLPKT_DATA;
}

namespace {

// The avail bytes at p begin a bare reply (which comes only after the last
// packet): 1 with all of it there, 0 with only its beginning so far, -1
// where they begin none.
int replyAhead(const char *p, int avail)
{
    for (const char *reply : {"END", "ERROR"}) {
        const int n = static_cast<int>(strlen(reply));
        if (strncmp(p, reply, static_cast<size_t>(avail < n ? avail : n)) == 0)
            return avail >= n ? 1 : 0;
    }
    return -1;
}

}  // namespace

int sl_nextframed(const slcd_s *slcd)
{
    const SLconnstate *st = slcd->state;
    if (st == nullptr)
        return -1;
    const char *p = st->packet_buf + st->buf_pos;
    const int avail = st->buf_end - st->buf_pos;
    const int reply = replyAhead(p, avail);
    if (reply >= 0)
        return reply > 0 ? 1 : -1;
    if (avail < SL_HEADER_SIZE)
        return -1;
    return isInfo(p) || sl_sequence(p) >= 0 ? 1 : 0;
}

int sl_nextsequence(const slcd_s *slcd)
{
    const SLconnstate *st = slcd->state;
    if (st == nullptr)
        return -1;
    const char *p = st->packet_buf + st->buf_pos;
    const int avail = st->buf_end - st->buf_pos;
    const int reply = replyAhead(p, avail);
    if (reply >= 0)
        return reply > 0 ? -2 : -1;
    if (avail < SL_HEADER_SIZE)
        return -1;
    const int seq = isInfo(p) ? -1 : sl_sequence(p);
    return seq >= 0 ? seq : -2;
}

int sl_nextbytes(const slcd_s *slcd, const char **bytes)
{
    const SLconnstate *st = slcd->state;
    if (st == nullptr || bytes == nullptr || st->buf_end <= st->buf_pos)
        return 0;
    *bytes = st->packet_buf + st->buf_pos;
    return st->buf_end - st->buf_pos;
}

int sl_recordstart(const char *record)
{
    for (int i = 0; i < 6; ++i) {
        const char c = record[i];
        if (!((c >= '0' && c <= '9') || c == ' ' || c == '\0'))
            return 0;
    }
    const char q = record[6];
    return q == 'D' || q == 'R' || q == 'Q' || q == 'M';
}

int sl_sequence(const char *packet)
{
    if (isInfo(packet))
        return 0;
    if (strncmp(packet, "SL", 2) != 0)
        return -1;
    int seq = 0;
    for (int i = 2; i < SL_HEADER_SIZE; ++i) {
        int v = hexValue(packet[i]);
        if (v < 0)
            return -1;
        seq = seq * 16 + v;
    }
    return seq;
}

double sl_packet_starttime(const char *packet)
{
    const char *rec = packet + SL_HEADER_SIZE;
    uint16_t year, doy, fract;
    int32_t correction;
    memcpy(&year, rec + 20, 2);
    memcpy(&doy, rec + 22, 2);
    memcpy(&fract, rec + 28, 2);
    memcpy(&correction, rec + 40, 4);
    if (year < 1900 || year > 2050) {
        sl_gswap2(&year);
        sl_gswap2(&doy);
        sl_gswap2(&fract);
        sl_gswap4(&correction);
    }
    const unsigned char activity = static_cast<unsigned char>(rec[36]);
    double t = (year - 1970) * 31536000.0 + ((year - 1969) / 4) * 86400.0 + (doy - 1) * 86400.0 +
               static_cast<unsigned char>(rec[24]) * 3600.0 + static_cast<unsigned char>(rec[25]) * 60.0 +
               static_cast<unsigned char>(rec[26]) + fract / 10000.0;
    // Activity flag bit 1 set: the correction is already in the start time.
    if (!(activity & 0x02))
        t += correction / 10000.0;
    return t;
}

namespace {

// Keeps the start of the last record of the record's stream in the entry.
void noteStream(slstation_s *s, const char *rec, double start)
{
    slstream_s *r = s->received;
    for (; r; r = r->next)
        if (memcmp(r->loc, rec + 13, 2) == 0 && memcmp(r->chan, rec + 15, 3) == 0)
            break;
    if (!r) {
        r = static_cast<slstream_s *>(calloc(1, sizeof(slstream_s)));
        if (!r)
            return;  // the resume then goes back to the window's begin
        memcpy(r->loc, rec + 13, 2);
        memcpy(r->chan, rec + 15, 3);
        r->next = s->received;
        s->received = r;
    }
    r->start = start;
}

}  // namespace

int update_stream(slcd_s *slcd, const char *packet)
{
    return updateStream(slcd, packet, false);
}

namespace {

// update_stream; quiet: a record of no requested station is not logged, as
// the caller names it.
int updateStream(slcd_s *slcd, const char *packet, bool quiet)
{
    const int seqnum = sl_sequence(packet);
    if (seqnum == -1) {
        sl_log_r(slcd, 2, 0, "update_stream(): could not determine sequence number\n");
        return -1;
    }
    const char *rec = packet + SL_HEADER_SIZE;
    uint16_t year, doy;
    memcpy(&year, rec + 20, 2);
    memcpy(&doy, rec + 22, 2);
    if (year < 1900 || year > 2050) {
        sl_gswap2(&year);
        sl_gswap2(&doy);
    }
    const int hour = static_cast<unsigned char>(rec[24]);
    const int min = static_cast<unsigned char>(rec[25]);
    const int sec = static_cast<unsigned char>(rec[26]);

    char net[3], sta[6];
    sl_strncpclean(net, rec + 18, 2);
    sl_strncpclean(sta, rec + 8, 5);

    // A start that is no calendar time gives no resume time: resuming then
    // goes by the sequence number alone.
    char timestamp[40] = "";  // room for any field values; they are checked below
    int month, mday;
    if (hour < 24 && min < 60 && sec < 61 && year >= 1900 && year <= 2100 && doy >= 1 && doy <= 366 &&
        sl_doy2md(year, doy, &month, &mday) == 0)
        snprintf(timestamp, sizeof timestamp, "%04d,%02d,%02d,%02d,%02d,%02d", year, month, mday, hour, min, sec);

    slstation_s *s = slcd->streams;
    if (s && !slcd->multi_station && strcmp(s->net, "XX") == 0 && strcmp(s->sta, "UNI") == 0) {
        s->seqnum = seqnum;
        memcpy(s->timestamp, timestamp, sizeof s->timestamp);
        return 0;
    }
    const double start = sl_packet_starttime(packet);
    bool matched = false;
    for (; s; s = s->next) {
        if (sl_globmatch(net, s->net) && sl_globmatch(sta, s->sta)) {
            s->seqnum = seqnum;
            memcpy(s->timestamp, timestamp, sizeof s->timestamp);
            noteStream(s, rec, start);
            matched = true;
        }
    }
    if (!matched) {
        if (!quiet)
            sl_log_r(slcd, 2, 0, "unexpected data received: %.2s %.6s\n", net, sta);
        return -1;
    }
    return 0;
}

}  // namespace
