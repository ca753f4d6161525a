#pragma once
// A pair of devices of the numbered MIDI service, opened by name: whole
// SysEx messages out, every SysEx byte that comes in handed on.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Emulator {

class CServiceLink {
public:
    /// Receives the bytes of each completed input buffer, on the service's thread.
    using Bytes = std::function<void(const uint8_t* bytes, size_t length)>;

    /// Opens the input and the output device called `name` whose API is
    /// `api` ("virtual", "alsa", "jack"; empty for any). Null, with the
    /// reason in `error`, when either is missing or will not open.
    static std::unique_ptr<CServiceLink> Open(const std::string& name, const std::string& api, Bytes onBytes,
                                              std::string& error);
    ~CServiceLink();
    CServiceLink(const CServiceLink&) = delete;
    CServiceLink& operator=(const CServiceLink&) = delete;

    /// Queues one whole SysEx message; returns at once.
    void Send(const std::vector<uint8_t>& message);

private:
    CServiceLink() = default;
    struct CState;
    std::unique_ptr<CState> m_state;
};

}  // namespace Emulator
