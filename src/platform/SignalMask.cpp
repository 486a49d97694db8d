#include "platform/SignalMask.h"

#include <cerrno>
#include <ctime>

#include <pthread.h>

namespace zufall::platform {

SignalBlock::SignalBlock(std::initializer_list<int> signals) noexcept
{
    sigset_t block;
    sigemptyset(&block);
    for (const int signal : signals)
        (void)sigaddset(&block, signal);
    ::pthread_sigmask(SIG_BLOCK, &block, &m_previous);
}

SignalBlock::~SignalBlock()
{
    ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

bool SignalBlock::WasBlocked(int signal) const noexcept
{
    return sigismember(&m_previous, signal) == 1;
}

bool IsPending(int signal) noexcept
{
    sigset_t pending;
    sigemptyset(&pending);
    return ::sigpending(&pending) == 0 && sigismember(&pending, signal) == 1;
}

void DiscardPending(int signal) noexcept
{
    if (!IsPending(signal))
        return;
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    // A zero timeout: take the one that waits, never wait for one.
    const timespec now{};
    while (::sigtimedwait(&only, nullptr, &now) < 0 && errno == EINTR) {
    }
}

} // namespace zufall::platform
