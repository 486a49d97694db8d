#include "platform/Futex.h"

#include <climits>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zufall {

void BlockCounter::Store(std::uint32_t value) noexcept
{
    m_value.store(value, std::memory_order_seq_cst);
    // All of them: each sleeper waits for a value of its own, and a wake-up
    // spent on the wrong one would leave the right one asleep.
    if (m_sleepers.load(std::memory_order_seq_cst) > 0)
        ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&m_value), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr,
                  0);
}

void BlockCounter::Sleep(std::uint32_t value) noexcept
{
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&m_value), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

} // namespace zufall
