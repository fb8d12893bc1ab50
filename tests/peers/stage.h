// For the stop tests of the protocol clients: where a client stands, seen
// from outside it (its socket's state, a server-side event), and a stop
// sent once it stands there. Every wait is bounded.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace peers {

// TCP states as /proc/net/tcp writes them.
constexpr const char *kTcpEstablished = "01";
constexpr const char *kTcpSynSent = "02";  // connecting: its SYN unanswered
constexpr const char *kTcpCloseWait = "08";  // the peer has closed, this side not yet

// Sockets of this process to 127.0.0.1:port in the given state. Only the
// process's own sockets count: another program's client that tries the
// same port number must not pass for ours.
int ownSocketsTo(int port, const char *state);

// The calling thread's id, for threadWaitsInPoll.
long currentThreadId();
// Whether thread tid of this process is blocked in a readiness wait
// (poll, ppoll, select or pselect), as /proc shows it: a client's wait on a
// socket, seen from outside the client.
bool threadWaitsInPoll(long tid);

// Polls reached until it holds or limitMs passes; whether it held.
bool waitFor(const std::function<bool()> &reached, int limitMs);

// Runs stop on a thread of its own as soon as reached holds (polled, at
// most limitMs), and notes when. When the stage is not reached in time the
// stop is still sent, so that nothing hangs, and reached() says false.
class StopWhen {
public:
    StopWhen(std::function<bool()> reached, std::function<void()> stop, int limitMs = 20000);
    ~StopWhen();
    StopWhen(const StopWhen &) = delete;
    StopWhen &operator=(const StopWhen &) = delete;
    // Waits for the thread; then reached() tells whether the stage was
    // reached and msFromStopTo(end) how long after the stop end came.
    void join();
    bool reached() const { return reached_.load(); }
    long msFromStopTo(std::chrono::steady_clock::time_point end) const;

private:
    std::atomic<bool> reached_{false};
    std::chrono::steady_clock::time_point stoppedAt_;
    std::thread thread_;
};

}  // namespace peers
