#include "app/kzmemorybudget.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#if defined(__linux__)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kzmemory {

namespace {

constexpr qint64 MB = qint64(1) << 20;
// A limit at or above this is none (cgroup v1 writes "no limit" as the largest page multiple).
constexpr qint64 NoLimit = qint64(1) << 62;

// The memory cgroups the process belongs to, its own first, then each one above it.
struct Cgroups
{
    bool v2 = false;
    std::vector<std::string> levels;  // folders
};

#if defined(__linux__)

// Reads a small file whole into the buffer (NUL-terminated); false when it cannot be read.
bool readSmall(const std::string &path, char *buffer, std::size_t size)
{
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    std::size_t used = 0;
    while (used + 1 < size) {
        const ssize_t read = ::read(file, buffer + used, size - 1 - used);
        if (read <= 0)
            break;
        used += std::size_t(read);
    }
    ::close(file);
    buffer[used] = '\0';
    return used > 0;
}

// The number after "name" at the start of a line of the text; -1 when there is none.
qint64 field(const char *text, const char *name)
{
    const std::size_t length = std::strlen(name);
    for (const char *line = text; line && *line; line = std::strchr(line, '\n'), line = line ? line + 1 : nullptr) {
        if (std::strncmp(line, name, length) == 0 && (line[length] == ' ' || line[length] == ':'))
            return std::strtoll(line + length + 1, nullptr, 10);
    }
    return -1;
}

// The number the file holds; NoLimit for "max" (cgroup v2) and for what cannot be read.
qint64 fileNumber(const std::string &path)
{
    char text[64];
    if (!readSmall(path, text, sizeof(text)) || std::strncmp(text, "max", 3) == 0)
        return NoLimit;
    return std::strtoll(text, nullptr, 10);
}

bool isFolder(const std::string &path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool hasWord(const std::string &list, const std::string &word)
{
    std::stringstream words(list);
    std::string item;
    while (std::getline(words, item, ','))
        if (item == word)
            return true;
    return false;
}

// Where the memory cgroups are mounted (from the mount table; read once).
struct CgroupMounts
{
    std::string v1Root, v1Mount, v2Root, v2Mount;
};

CgroupMounts findMounts()
{
    CgroupMounts found;
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        // id parent major:minor root mount-point options [optional fields] - type source super-options
        std::istringstream in(line);
        std::string id, parent, device, root, mount;
        in >> id >> parent >> device >> root >> mount;
        const std::size_t dash = line.find(" - ");
        if (dash == std::string::npos)
            continue;
        std::istringstream tail(line.substr(dash + 3));
        std::string type, source, options;
        tail >> type >> source >> options;
        if (type == "cgroup" && hasWord(options, "memory") && found.v1Mount.empty()) {
            found.v1Root = root;
            found.v1Mount = mount;
        } else if (type == "cgroup2" && found.v2Mount.empty()) {
            found.v2Root = root;
            found.v2Mount = mount;
        }
    }
    return found;
}

// The folders of the process's memory cgroup and of every one above it, from the process's cgroup
// list (read each time: a process may be moved to another group while it runs).
Cgroups findCgroups()
{
    static const CgroupMounts mounts = findMounts();
    Cgroups found;
    if (mounts.v1Mount.empty() && mounts.v2Mount.empty())
        return found;
    char text[4096];
    if (!readSmall("/proc/self/cgroup", text, sizeof(text)))
        return found;
    std::string path, mount, root;
    std::istringstream list{std::string(text)};
    for (std::string line; std::getline(list, line);) {
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        if (!mounts.v1Mount.empty() && hasWord(controllers, "memory")) {
            path = line.substr(second + 1);
            mount = mounts.v1Mount;
            root = mounts.v1Root;
            found.v2 = false;
            break;
        }
        if (!mounts.v2Mount.empty() && controllers.empty() && line.compare(0, first, "0") == 0) {
            path = line.substr(second + 1);
            mount = mounts.v2Mount;
            root = mounts.v2Root;
            found.v2 = true;
        }
    }
    if (mount.empty())
        return found;
    path = cgroupBelowMount(path, root);
    std::string folder = mount + (path == "/" ? std::string() : path);
    if (!isFolder(folder))
        folder = mount;
    for (;;) {
        found.levels.push_back(folder);
        if (folder.size() <= mount.size())
            break;
        folder = folder.substr(0, folder.rfind('/'));
    }
    return found;
}

// The room under one cgroup's limit: the limit less what the group uses, its file cache counted
// as free.
void measureCgroup(const std::string &folder, bool v2, Budget &budget, qint64 &room)
{
    const qint64 limit = fileNumber(folder + (v2 ? "/memory.max" : "/memory.limit_in_bytes"));
    if (limit <= 0 || limit >= NoLimit)
        return;
    const qint64 usage = fileNumber(folder + (v2 ? "/memory.current" : "/memory.usage_in_bytes"));
    if (usage >= NoLimit)
        return;
    char stat[8192];
    qint64 cache = 0;
    if (readSmall(folder + "/memory.stat", stat, sizeof(stat))) {
        cache = std::max<qint64>(0, field(stat, v2 ? "inactive_file" : "total_inactive_file"))
                + std::max<qint64>(0, field(stat, v2 ? "active_file" : "total_active_file"));
    }
    budget.limit = budget.limit < 0 ? limit : std::min(budget.limit, limit);
    room = std::min(room, limit - std::max<qint64>(0, usage - cache));
}

// The process's size, resident set and data segment in bytes (from /proc/self/statm).
bool processSizes(qint64 &size, qint64 &resident, qint64 &data)
{
    char text[256];
    if (!readSmall("/proc/self/statm", text, sizeof(text)))
        return false;
    long long pages[7] = {};
    if (std::sscanf(text, "%lld %lld %lld %lld %lld %lld", &pages[0], &pages[1], &pages[2], &pages[3], &pages[4],
                    &pages[5])
        < 6)
        return false;
    const qint64 page = sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096;
    size = pages[0] * page;
    resident = pages[1] * page;
    data = pages[5] * page;
    return true;
}

#endif

std::atomic<qint64> s_extraLimit{0};
thread_local int t_scopeDepth = 0;

// The last measurement: what was free above the reserve then, when, and what was asked since.
std::mutex s_cacheMutex;
bool s_unlimited = true;
qint64 s_cachedFree = 0;
qint64 s_askedSince = 0;
std::chrono::steady_clock::time_point s_measuredAt;
bool s_measured = false;

void lowerTo(Budget &budget, qint64 &room, qint64 limit, qint64 left)
{
    budget.limit = budget.limit < 0 ? limit : std::min(budget.limit, limit);
    room = std::min(room, left);
}

} // namespace

std::string cgroupBelowMount(const std::string &path, const std::string &root)
{
    // Inside a cgroup namespace the mount shows the process's own group as its root. Only whole
    // path components match: "/a/bc" does not lie below "/a/b".
    if (root.empty() || root == "/" || path.compare(0, root.size(), root) != 0)
        return path;
    if (path.size() == root.size())
        return "/";
    return path[root.size()] == '/' ? path.substr(root.size()) : path;
}

Budget measureBudget()
{
    Budget budget;
#if defined(__linux__)
    qint64 room = NoLimit;
    qint64 size = 0, resident = 0, data = 0;
    const bool sized = processSizes(size, resident, data);
    rlimit limit{};
    if (sized && getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        lowerTo(budget, room, qint64(limit.rlim_cur), qint64(limit.rlim_cur) - size);
    if (sized && getrlimit(RLIMIT_DATA, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        lowerTo(budget, room, qint64(limit.rlim_cur), qint64(limit.rlim_cur) - data);
    const Cgroups groups = findCgroups();
    for (const std::string &folder : groups.levels)
        measureCgroup(folder, groups.v2, budget, room);
    char meminfo[8192];
    if (readSmall("/proc/meminfo", meminfo, sizeof(meminfo))) {
        // Without a cgroup the system kills a process once memory and swap are used up.
        const qint64 total = field(meminfo, "MemTotal");
        const qint64 available = field(meminfo, "MemAvailable");
        const qint64 swap = std::max<qint64>(0, field(meminfo, "SwapFree"));
        if (total > 0 && available >= 0)
            lowerTo(budget, room, total * 1024, (available + swap) * 1024);
    }
    const qint64 extra = s_extraLimit.load();
    if (extra > 0 && sized)
        lowerTo(budget, room, extra, extra - resident);
    budget.room = budget.limit < 0 ? -1 : std::max<qint64>(0, room);
#endif
    return budget;
}

qint64 budgetReserve(const Budget &budget)
{
    if (budget.limit < 0)
        return 0;
    return std::clamp(budget.limit / 16, 48 * MB, 256 * MB);
}

qint64 roomLeft()
{
    const Budget budget = measureBudget();
    if (budget.limit < 0)
        return -1;
    const qint64 free = budget.room - budgetReserve(budget);
    {
        std::lock_guard<std::mutex> lock(s_cacheMutex);
        s_unlimited = false;
        s_cachedFree = free;
        s_askedSince = 0;
        s_measuredAt = std::chrono::steady_clock::now();
        s_measured = true;
    }
    return std::max<qint64>(0, free);
}

bool hasRoomFor(qint64 bytes)
{
    using namespace std::chrono;
    bytes = std::max<qint64>(0, bytes);
    const steady_clock::time_point now = steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(s_cacheMutex);
        // A recent measurement answers small requests: growth between two measurements a few
        // milliseconds apart stays far below the reserve.
        if (s_measured && bytes < 4 * MB && now - s_measuredAt < milliseconds(5)
            && (s_unlimited || s_askedSince + bytes < s_cachedFree / 2)) {
            s_askedSince += bytes;
            return true;
        }
    }
    const Budget budget = measureBudget();
    const qint64 free = budget.limit < 0 ? -1 : budget.room - budgetReserve(budget);
    std::lock_guard<std::mutex> lock(s_cacheMutex);
    s_unlimited = budget.limit < 0;
    s_cachedFree = free;
    s_askedSince = bytes;
    s_measuredAt = now;
    s_measured = true;
    return budget.limit < 0 || bytes <= free;
}

void requireRoom(qint64 bytes)
{
    if (t_scopeDepth > 0 && !hasRoomFor(bytes))
        throw std::bad_alloc();
}

BudgetScope::BudgetScope()
{
    ++t_scopeDepth;
}

BudgetScope::~BudgetScope()
{
    --t_scopeDepth;
}

int budgetScopeDepth()
{
    return t_scopeDepth;
}

void setBudgetScopeDepth(int depth)
{
    t_scopeDepth = depth;
}

void setExtraLimit(qint64 bytes)
{
    s_extraLimit.store(bytes > 0 ? bytes : 0);
    std::lock_guard<std::mutex> lock(s_cacheMutex);
    s_measured = false;
}

qint64 residentBytes()
{
#if defined(__linux__)
    qint64 size = 0, resident = 0, data = 0;
    if (processSizes(size, resident, data))
        return resident;
#endif
    return 0;
}

} // namespace kzmemory
