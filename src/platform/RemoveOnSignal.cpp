#include "platform/RemoveOnSignal.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>

#include <unistd.h>

namespace zufall::platform {

namespace {

// A slot is written only while it is free and read by the handler only
// once marked used, so the handler needs no lock.
struct Slot {
    std::atomic<bool> used{false};
    char path[PATH_MAX];
};

Slot g_slots[RemoveOnSignal::Capacity];
std::mutex g_claim; // between threads claiming slots; never taken by the handler

constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void RemoveAndEnd(int signal)
{
    for (Slot& slot : g_slots)
        if (slot.used.load(std::memory_order_acquire))
            ::unlink(slot.path);
    // The signal is blocked while its handler runs: raised again with the
    // default action, it ends the process once the handler returns.
    std::signal(signal, SIG_DFL);
    ::raise(signal);
}

void InstallOnce()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        for (const int signal : Signals) {
            struct sigaction previous {};
            if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
                continue;
            // A handler someone else installed is theirs to keep.
            if (previous.sa_handler != SIG_DFL || (previous.sa_flags & SA_SIGINFO) != 0)
                continue;
            struct sigaction action {};
            action.sa_handler = RemoveAndEnd;
            sigemptyset(&action.sa_mask);
            for (const int other : Signals)
                sigaddset(&action.sa_mask, other);
            ::sigaction(signal, &action, nullptr);
        }
    });
}

} // namespace

RemoveOnSignal::RemoveOnSignal(const std::string& path) noexcept
{
    if (path.empty() || path.size() >= PATH_MAX)
        return;
    InstallOnce();
    const std::lock_guard<std::mutex> lock(g_claim);
    for (int k = 0; k < Capacity; ++k) {
        if (g_slots[k].used.load(std::memory_order_relaxed))
            continue;
        std::memcpy(g_slots[k].path, path.c_str(), path.size() + 1);
        g_slots[k].used.store(true, std::memory_order_release);
        m_slot = k;
        return;
    }
}

RemoveOnSignal::~RemoveOnSignal()
{
    Release();
}

void RemoveOnSignal::Release() noexcept
{
    if (m_slot < 0)
        return;
    const std::lock_guard<std::mutex> lock(g_claim);
    g_slots[m_slot].used.store(false, std::memory_order_release);
    m_slot = -1;
}

} // namespace zufall::platform
