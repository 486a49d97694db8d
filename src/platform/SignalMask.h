// The calling thread's signal mask, changed for a scope: signals blocked on
// entry and the mask found restored on exit, whatever happens between.
#pragma once

#include <csignal>
#include <initializer_list>

namespace zufall::platform {

/// Blocks signals on the calling thread for its lifetime (pthread_sigmask);
/// the destructor restores the mask the constructor found, so blocks nest.
/// Create and destroy it on the same thread.
class [[nodiscard]] SignalBlock {
public:
    /// Blocks every signal number in `signals` (each 1..SIGRTMAX; others
    /// are ignored).
    explicit SignalBlock(std::initializer_list<int> signals) noexcept;
    ~SignalBlock();
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

    /// Whether `signal` was blocked already before this block.
    [[nodiscard]] bool WasBlocked(int signal) const noexcept;

private:
    sigset_t m_previous{};
};

/// Whether `signal` waits for delivery to the calling thread or the process
/// (sigpending). False when the system cannot say.
[[nodiscard]] bool IsPending(int signal) noexcept;

/// Takes a pending `signal` back without delivering it, if one waits. The
/// signal must be blocked on this thread (a SignalBlock), else it would
/// have been delivered.
void DiscardPending(int signal) noexcept;

} // namespace zufall::platform
