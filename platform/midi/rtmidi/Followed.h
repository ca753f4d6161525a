#pragma once
// Open ports followed until their system says they went, for the watches of
// ALSA and JACK: each told once, on the watch's thread, and forgotten.
// Internal to platform/midi.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace Platform::MIDI::Detail {

/// `Port` is what the watch knows a followed port by.
template <class Port>
class CFollowed {
public:
    /// Follows `port`; `gone` is called once when TellGone finds it gone.
    uint64_t Add(Port port, std::function<void()> gone)
    {
        std::lock_guard lock(m_lock);
        m_ports.emplace(++m_last, CEntry{std::move(port), std::move(gone)});
        return m_last;
    }

    /// Once this returns, the port's `gone` runs no more.
    void Forget(uint64_t id)
    {
        std::lock_guard telling(m_telling);
        std::lock_guard lock(m_lock);
        m_ports.erase(id);
    }

    /// Tells and forgets each port for which `isGone` holds; `isGone` runs
    /// under the list's lock, the `gone` calls after it.
    template <class IsGone>
    void TellGone(IsGone isGone)
    {
        std::lock_guard telling(m_telling);
        std::vector<std::function<void()>> gone;
        {
            std::lock_guard lock(m_lock);
            for (auto it = m_ports.begin(); it != m_ports.end();) {
                if (!isGone(std::as_const(it->second.port))) {
                    ++it;
                    continue;
                }
                gone.push_back(std::move(it->second.gone));
                it = m_ports.erase(it);
            }
        }
        for (const auto& tell : gone)
            tell();
    }

private:
    struct CEntry {
        Port port;
        std::function<void()> gone;
    };

    // Held while `gone` calls run, so that Forget can wait for them.
    std::mutex m_telling;
    std::mutex m_lock;
    std::map<uint64_t, CEntry> m_ports;  // under m_lock
    uint64_t m_last = 0;
};

}  // namespace Platform::MIDI::Detail
