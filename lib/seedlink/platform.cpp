// Platform layer of the SeedLink client: thin wrappers over the POSIX
// socket, file, time and sleep calls.
#include "seedlink/seedlink.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

int slp_sockstartup(void)
{
    return 0;
}

int slp_sockconnect(int sock, const struct sockaddr *inetaddr, int addrlen)
{
    if (connect(sock, inetaddr, static_cast<socklen_t>(addrlen)) == 0)
        return 0;
    // A non-blocking connect goes on in the background.
    if (errno == EINPROGRESS || errno == EINTR)
        return 0;
    return -1;
}

int slp_sockclose(int sock)
{
    return close(sock);
}

int slp_socknoblock(int sock)
{
    int flags = fcntl(sock, F_GETFL, 0);
    if (flags < 0)
        return -1;
    return fcntl(sock, F_SETFL, flags | O_NONBLOCK) < 0 ? -1 : 0;
}

int slp_noblockcheck(void)
{
    return errno == EWOULDBLOCK || errno == EAGAIN ? 0 : -1;
}

int slp_getaddrinfo(const char *nodename, const char *nodeport, struct sockaddr *addr, size_t *addrlen)
{
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *result = nullptr;
    int rc = getaddrinfo(nodename, nodeport, &hints, &result);
    if (rc != 0)
        return rc;
    rc = EAI_FAMILY;
    for (addrinfo *ai = result; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addrlen <= sizeof(sockaddr_in)) {
            memcpy(addr, ai->ai_addr, ai->ai_addrlen);
            *addrlen = ai->ai_addrlen;
            rc = 0;
            break;
        }
    }
    freeaddrinfo(result);
    return rc;
}

int slp_openfile(const char *filename, char perm)
{
    if (perm == 'w')
        return open(filename, O_RDWR | O_CREAT, 0644);
    return open(filename, O_RDONLY);
}

const char *slp_strerror(void)
{
    // Per thread, so that retrieval threads may report errors at once.
    static thread_local char text[128];
    int err = errno;
    const char *s = strerror_r(err, text, sizeof text);
    return s;
}

double slp_dtime(void)
{
    timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1000000.0;
}

int slp_usleep(unsigned long int useconds)
{
    timespec ts;
    ts.tv_sec = static_cast<time_t>(useconds / 1000000);
    ts.tv_nsec = static_cast<long>(useconds * 1000 - static_cast<unsigned long>(ts.tv_sec) * 1000000000UL);
    return nanosleep(&ts, nullptr) == 0 ? 0 : -1;
}
