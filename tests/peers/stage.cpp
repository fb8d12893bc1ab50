#include "peers/stage.h"

#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace peers {

namespace {

// The inodes of the sockets this process has open.
std::set<std::string> ownSocketInodes()
{
    std::set<std::string> inodes;
    DIR *dir = opendir("/proc/self/fd");
    if (dir == nullptr)
        return inodes;
    while (dirent *e = readdir(dir)) {
        char target[64];
        const std::string path = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        const std::string link(target, static_cast<size_t>(n));
        if (link.compare(0, 8, "socket:[") == 0 && link.back() == ']')
            inodes.insert(link.substr(8, link.size() - 9));
    }
    closedir(dir);
    return inodes;
}

}  // namespace

int ownSocketsTo(int port, const char *state)
{
    const std::set<std::string> inodes = ownSocketInodes();
    char remote[32];
    snprintf(remote, sizeof remote, "0100007F:%04X", static_cast<unsigned>(port));
    std::ifstream f("/proc/net/tcp");
    std::string line;
    std::getline(f, line);  // the heading
    int n = 0;
    while (std::getline(f, line)) {
        // sl local remote st tx:rx tr:when retrnsmt uid timeout inode
        std::istringstream in(line);
        std::string sl, local, rem, st, queues, timer, retr, uid, timeout, inode;
        if (in >> sl >> local >> rem >> st >> queues >> timer >> retr >> uid >> timeout >> inode && rem == remote &&
            st == state && inodes.count(inode) != 0)
            ++n;
    }
    return n;
}

long currentThreadId()
{
    return static_cast<long>(syscall(SYS_gettid));
}

bool threadWaitsInPoll(long tid)
{
    // The first field is the number of the system call the thread is
    // blocked in ("running" while it runs).
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    if (!(f >> number))
        return false;
    return number == SYS_poll || number == SYS_ppoll || number == SYS_select || number == SYS_pselect6;
}

bool waitFor(const std::function<bool()> &reached, int limitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        if (reached())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

StopWhen::StopWhen(std::function<bool()> reached, std::function<void()> stop, int limitMs)
{
    thread_ = std::thread([this, reached, stop, limitMs] {
        reached_ = waitFor(reached, limitMs);
        stoppedAt_ = std::chrono::steady_clock::now();
        stop();
    });
}

StopWhen::~StopWhen()
{
    join();
}

void StopWhen::join()
{
    if (thread_.joinable())
        thread_.join();
}

long StopWhen::msFromStopTo(std::chrono::steady_clock::time_point end) const
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(end - stoppedAt_).count());
}

}  // namespace peers
