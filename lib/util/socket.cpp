// Sockets, IPv4 host addresses, peers, whole-file locks and file tests.
//
// Name look-ups go through getaddrinfo and getnameinfo, which keep no
// shared answer, so the clients of several threads may look up at once.
#include "util/util.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

// Wraps the socket calls for IPv4 together with POSIX file locks and simple file tests.
// utilSetHostAddr turns a host and port into an address; the peer calls go the other way, taking
// the address from peerOf and the name from reverseName. The lock calls on a stream all run
// through wholeFileLock and util_lock to fcntl. No set-up call is needed first, as this one just
// returns true. The only writable state kept is the fallback buffer of utilDotDecimalString.
bool utilNetworkInit(void)
{
    return true;
}

// The result is -1 in every case, so sd = utilCloseSocket(sd) closes and marks the descriptor in
// one step, and a repeated call does nothing.
int utilCloseSocket(int sd)
{
    if (sd != -1)
        close(sd);
    return -1;
}

int utilSetNonBlockingSocket(int sd)
{
    return fcntl(sd, F_SETFL, O_NONBLOCK);
}

// The host name of an IPv4 address from a reverse look-up.
static bool reverseName(const struct in_addr *in, char *name, size_t size)
{
    struct sockaddr_in sin;
    memset(&sin, 0, sizeof sin);
    sin.sin_family = AF_INET;
    sin.sin_addr = *in;
    // NI_NAMEREQD makes a missing name a failure instead of returning the dotted text, which both
    // callers depend on.
    return getnameinfo((struct sockaddr *)&sin, sizeof sin, name, (socklen_t)size, nullptr, 0, NI_NAMEREQD) == 0;
}

bool utilSetHostAddr(struct sockaddr_in *addr, const char *host, int port)
{
    if (addr == nullptr) {
        errno = EINVAL;
        return false;
    }
    memset(addr, 0, sizeof *addr);
    addr->sin_family = AF_INET;
    addr->sin_port = htons((UINT16)port);
    if (host == nullptr)
        return true;

    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    // Asking for AF_INET only is what makes the cast of ai_addr to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo *res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) == 0 && res != nullptr) {
        addr->sin_addr = ((struct sockaddr_in *)res->ai_addr)->sin_addr;
        freeaddrinfo(res);
        return true;
    }
    if (res != nullptr)
        freeaddrinfo(res);

    // A dotted address counts when its reverse look-up knows it.
    struct in_addr in;
    char name[NI_MAXHOST];
    if (inet_pton(AF_INET, host, &in) == 1 && reverseName(&in, name, sizeof name)) {
        addr->sin_addr = in;
        return true;
    }
    // getaddrinfo reports through its return value, so errno is set here. The family and port are
    // already filled in at this point, so callers must go by the result.
    errno = ENOENT;
    return false;
}

// Fails for an unconnected socket and for any peer that is not IPv4. The storage type has room for
// every address family, so the family can be checked before copying.
static bool peerOf(int sd, struct sockaddr_in *peer)
{
    struct sockaddr_storage ss;
    socklen_t len = sizeof ss;
    if (getpeername(sd, (struct sockaddr *)&ss, &len) != 0 || ss.ss_family != AF_INET)
        return false;
    memcpy(peer, &ss, sizeof *peer);
    return true;
}

// The peer's host name, or its dotted address, cut to size - 1 characters.
static bool peerHostName(int sd, char *buffer, int size)
{
    struct sockaddr_in peer;
    if (!peerOf(sd, &peer))
        return false;
    char name[NI_MAXHOST];
    if (!reverseName(&peer.sin_addr, name, sizeof name))
        inet_ntop(AF_INET, &peer.sin_addr, name, sizeof name);
    snprintf(buffer, (size_t)size, "%s", name);
    return true;
}

char *utilPeerAddr(int sd, char *buffer, int length)
{
    struct sockaddr_in peer;
    if (buffer == nullptr || length < INET_ADDRSTRLEN || !peerOf(sd, &peer))
        return nullptr;
    inet_ntop(AF_INET, &peer.sin_addr, buffer, (socklen_t)length);
    return buffer;
}

char *utilPeerName(int sd, char *buffer, int length)
{
    if (buffer == nullptr || length < 1024)
        return nullptr;
    return peerHostName(sd, buffer, length) ? buffer : nullptr;
}

// Accepts shorter buffers than utilPeerName and cuts the name to fit. The failure text is stored
// first, so the buffer is readable even when a failed look-up returns null.
char *util_peer(int sd, char *buffer, int length)
{
    static const char failed[] = "<util_getpeer failed>";
    if (buffer == nullptr || length < (int)sizeof failed)
        return nullptr;
    memcpy(buffer, failed, sizeof failed);
    return peerHostName(sd, buffer, length) ? buffer : nullptr;
}

int utilPeerPort(int sd)
{
    struct sockaddr_in peer;
    if (!peerOf(sd, &peer))
        return -1;
    return ntohs(peer.sin_port);
}

// Takes the address in host byte order: 0x7f000001 gives 127.0.0.1. A caller's buffer needs 16
// bytes, 15 for the longest text and one for the terminator.
char *utilDotDecimalString(UINT32 address, char *buffer)
{
    static char shared[16];
    if (buffer == nullptr)
        buffer = shared;
    sprintf(buffer, "%d.%d.%d.%d", (int)((address >> 24) & 0xff), (int)((address >> 16) & 0xff),
            (int)((address >> 8) & 0xff), (int)(address & 0xff));
    return buffer;
}

int util_lock(int fd, int command, int type, off_t start, int whence, off_t length)
{
    struct flock lock;
    memset(&lock, 0, sizeof lock);
    lock.l_type = (short)type;
    lock.l_start = start;
    lock.l_whence = (short)whence;
    // A length of 0 locks up to the end of the file, however far it grows.
    lock.l_len = length;
    return fcntl(fd, command, &lock);
}

static bool wholeFileLock(FILE *stream, int command, int type)
{
    if (stream == nullptr) {
        errno = EINVAL;
        return false;
    }
    int fd = fileno(stream);
    int result;
    do {
        result = util_lock(fd, command, type, 0, SEEK_SET, 0);
    } while (result == -1 && errno == EINTR && command == F_SETLKW);
    return result != -1;
}

bool utilWriteLockWait(FILE *stream)
{
    return wholeFileLock(stream, F_SETLKW, F_WRLCK);
}

bool utilReadLockWait(FILE *stream)
{
    return wholeFileLock(stream, F_SETLKW, F_RDLCK);
}

bool utilWriteLockTry(FILE *stream)
{
    return wholeFileLock(stream, F_SETLK, F_WRLCK);
}

bool utilReadLockTry(FILE *stream)
{
    return wholeFileLock(stream, F_SETLK, F_RDLCK);
}

// Nothing is flushed here, so a writer should call fflush first, or buffered data may reach the
// file after the lock is gone.
void utilReleaseLock(FILE *stream)
{
    if (stream != nullptr)
        wholeFileLock(stream, F_SETLK, F_UNLCK);
}

bool utilCheckStat(const char *path, int mask)
{
    struct stat st;
    if (path == nullptr || stat(path, &st) != 0)
        return false;
    // One matching bit of the mask is enough; they need not all be set.
    return (st.st_mode & (mode_t)(mask & 0xffff)) != 0;
}

bool utilDeleteFile(const char *path)
{
    return path != nullptr && unlink(path) == 0;
}
