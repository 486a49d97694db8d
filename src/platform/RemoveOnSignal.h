// Names removed when the process is ended by a signal it can catch, so
// that an interrupted run leaves no file of its own behind.
#pragma once

#include <string>

namespace zufall::platform {

/// While alive, `path` is unlinked should the process be ended by SIGINT,
/// SIGTERM, SIGHUP or SIGQUIT; the signal then ends the process as it
/// would have (the shell sees 130 for ^C). Signals the process ignores
/// (SIGHUP under nohup) stay ignored. The handlers are installed by the
/// first guard and stay. At most `Capacity` names are kept at once and
/// each up to PATH_MAX bytes; a further or longer one is not kept
/// (Kept() says so). Nothing is removed when the guard goes.
class [[nodiscard]] RemoveOnSignal {
public:
    static constexpr int Capacity = 16;

    explicit RemoveOnSignal(const std::string& path) noexcept;
    ~RemoveOnSignal();
    RemoveOnSignal(const RemoveOnSignal&) = delete;
    RemoveOnSignal& operator=(const RemoveOnSignal&) = delete;

    /// Whether the name is kept for removal.
    [[nodiscard]] bool Kept() const noexcept { return m_slot >= 0; }
    /// Stops keeping the name (it was removed, or is to stay).
    void Release() noexcept;

private:
    int m_slot = -1;
};

} // namespace zufall::platform
