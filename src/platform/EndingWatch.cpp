#include "platform/EndingWatch.h"

#include "platform/EndGrace.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

namespace {

// Reads a small /proc file without stdio: the report is written while another thread may hold
// the standard streams' locks.
std::string ReadSmall(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    char buffer[256];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    std::string text(buffer, n > 0 ? static_cast<size_t>(n) : 0);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0'))
        text.pop_back();
    return text;
}

void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

std::atomic<EndingWatch*> g_processWatch{nullptr};
std::atomic<EndingWatch*> g_startWatch{nullptr};

// The report to the standard error, and the process ends at once: whatever holds it up would hold
// up an ordered end too.
void ReportAndEnd(const std::string& report) {
    WriteAll(STDERR_FILENO, report);
    _exit(1);
}

}  // namespace

EndingWatch::EndingWatch(std::chrono::milliseconds bound, std::function<void(const std::string&)> expire,
                         const char* goal, const char* since)
    : m_bound(bound), m_expire(std::move(expire)), m_goal(goal), m_since(since) {}

EndingWatch::~EndingWatch() {
    Finish();
    if (m_thread.joinable())
        m_thread.join();
}

void EndingWatch::Stage(const char* stage) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_finished)
        return;
    if (!m_stage)
        m_began = std::chrono::steady_clock::now();
    m_stage = stage;
    if (!m_thread.joinable())
        m_thread = std::thread(&EndingWatch::Watch, this);
}

void EndingWatch::StageBeforeThreads(const char* stage) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_finished)
        return;
    if (!m_stage)
        m_began = std::chrono::steady_clock::now();
    m_stage = stage;
}

void EndingWatch::Finish() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
    }
    m_changed.notify_all();
}

void EndingWatch::Watch() {
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto deadline = m_began + m_bound;
    if (m_changed.wait_until(lock, deadline, [this] { return m_finished; }))
        return;
    char bound[32];
    std::snprintf(bound, sizeof bound, "%.1f", m_bound.count() / 1000.0);
    std::string report = std::string("The client has not ") + m_goal + " " + bound + " s after " + m_since +
                         ": it is still in " + (m_stage ? m_stage : "?") + ".\n";
    lock.unlock();
    report += "Its threads:\n" + DescribeThreads();
    m_expire(report);
}

std::string EndingWatch::DescribeThreads() {
    std::string out;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return out;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string task = std::string("/proc/self/task/") + entry->d_name;
        // The state is the field after the name in parentheses, which may itself hold spaces.
        const std::string stat = ReadSmall(task + "/stat");
        const size_t close = stat.rfind(')');
        const std::string state =
            close != std::string::npos && close + 2 < stat.size() ? stat.substr(close + 2, 1) : "?";
        std::string wchan = ReadSmall(task + "/wchan");
        if (wchan.empty() || wchan == "0")
            wchan = "-";
        out += "  " + std::string(entry->d_name) + " " + ReadSmall(task + "/comm") + " state " + state +
               " waiting in " + wchan + "\n";
    }
    closedir(tasks);
    return out;
}

void EndingWatch::EnableForProcess(std::chrono::milliseconds bound) {
    if (g_processWatch.load())
        return;
    // Never destroyed: it must outlast the exit-time handlers it watches.
    g_processWatch.store(new EndingWatch(bound, ReportAndEnd));
}

void EndingWatch::ProcessStage(const char* stage) {
    Started();
    if (EndingWatch* watch = g_processWatch.load())
        watch->Stage(stage);
}

void EndingWatch::EnableStartForProcess(std::chrono::milliseconds bound) {
    if (g_startWatch.load())
        return;
    // Never destroyed, as the end's watch: a process may end while it still watches.
    EndingWatch* watch = new EndingWatch(bound, ReportAndEnd, "shown its first frame", "it started");
    watch->StageBeforeThreads("starting");
    g_startWatch.store(watch);
}

void EndingWatch::StartStage(const char* stage) {
    // Threads may run from here: the end grace's starts with the first.
    StartEndGrace();
    if (EndingWatch* watch = g_startWatch.load())
        watch->Stage(stage);
}

void EndingWatch::StartStageBeforeThreads(const char* stage) {
    if (EndingWatch* watch = g_startWatch.load())
        watch->StageBeforeThreads(stage);
}

void EndingWatch::Started() {
    if (EndingWatch* watch = g_startWatch.load())
        watch->Finish();
}

}  // namespace platform
