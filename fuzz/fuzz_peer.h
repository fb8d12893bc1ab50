// A server that has already said everything: the fuzzer's bytes are written
// whole into one end of a socket pair and that end is shut for writing, so
// the client under test reads them and then meets the end of the stream
// instead of waiting for more. fds[0] is the client's end (non-blocking when
// asked); the caller closes both ends.
#pragma once

#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>
#include <unistd.h>

static inline bool fuzzPeer(const uint8_t *data, size_t size, int fds[2], bool nonblocking)
{
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return false;
    int big = 1 << 20;
    setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    // Never block here: bytes that do not fit make the input useless, not a hang.
    fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    size_t done = 0;
    while (done < size) {
        ssize_t n = send(fds[1], data + done, size - done, MSG_NOSIGNAL);
        if (n <= 0) {
            close(fds[0]);
            close(fds[1]);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    shutdown(fds[1], SHUT_WR);
    if (nonblocking)
        fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    return true;
}
