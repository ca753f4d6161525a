// The winmm backend: winmm's devices with their product names as UTF-8, an
// open finds its device again by name when the numbers have moved, and
// winmm words its own error codes.

#include "platform/midi/Backend.h"

#include "platform/midi/winmm/Devices.h"
#include "platform/midi/winmm/WinMM.h"

#include <cwchar>
#include <new>
#include <string>
#include <system_error>

namespace Platform::MIDI::Detail {

namespace {

using WinMM::CFunctions;

// winmm's product name, at most MAXPNAMELEN - 1 UTF-16 units, as UTF-8;
// the service cuts it to its own length. The W form, since the A form
// gives the system's code page.
std::string Utf8(const WCHAR (&name)[MAXPNAMELEN])
{
    const int units = static_cast<int>(wcsnlen(name, MAXPNAMELEN));  // a driver may leave out the zero
    if (units == 0)
        return {};
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, name, units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return {};
    std::string text(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, name, units, text.data(), bytes, nullptr, nullptr);
    return text;
}

// One direction of winmm's devices: its count and the caps with its names.
template <class Caps, auto getNumDevs, auto getDevCaps>
struct CSide {
    static UINT Count(const CFunctions& winmm) { return (winmm.*getNumDevs)(); }
    static bool Name(const CFunctions& winmm, UINT id, std::string& name)
    {
        Caps caps{};
        if ((winmm.*getDevCaps)(id, &caps, sizeof caps) != MMSYSERR_NOERROR)
            return false;
        name = Utf8(caps.szPname);
        return true;
    }
};

using CInputs = CSide<MIDIINCAPSW, &CFunctions::midiInGetNumDevs, &CFunctions::midiInGetDevCapsW>;
using COutputs = CSide<MIDIOUTCAPSW, &CFunctions::midiOutGetNumDevs, &CFunctions::midiOutGetDevCapsW>;

template <class Side>
void List(IBackend* backend, std::vector<PortInfo>& ports)
{
    const CFunctions& winmm = WinMM::Functions();
    const UINT count = Side::Count(winmm);
    for (UINT id = 0; id < count; ++id) {
        std::string name;
        if (Side::Name(winmm, id, name))
            ports.push_back({backend, name, "winmm", name, id});
    }
}

// The device listed as `port`: still at its number, else the first of its
// name (devices renumber when one comes or goes).
template <class Side>
Result Find(const CFunctions& winmm, const PortInfo& port, UINT& id)
{
    const UINT count = Side::Count(winmm);
    std::string name;
    if (port.id < count && Side::Name(winmm, static_cast<UINT>(port.id), name) && name == port.key) {
        id = static_cast<UINT>(port.id);
        return kNoError;
    }
    for (id = 0; id < count; ++id)
        if (Side::Name(winmm, id, name) && name == port.key)
            return kNoError;
    return kBadDeviceId;
}

class CWinMMBackend final : public IBackend {
public:
    void ListInputs(std::vector<PortInfo>& ports) override { List<CInputs>(this, ports); }
    void ListOutputs(std::vector<PortInfo>& ports) override { List<COutputs>(this, ports); }

    Result OpenInput(const PortInfo& port, CInputCore& core, std::unique_ptr<IInputLink>& link) override
    {
        const CFunctions& winmm = WinMM::Functions();
        UINT id = 0;
        if (Result result = Find<CInputs>(winmm, port, id))
            return result;
        return Opened([&] { return WinMM::OpenInput(winmm, id, core, link); });
    }

    Result OpenOutput(const PortInfo& port, std::unique_ptr<IOutputLink>& link) override
    {
        const CFunctions& winmm = WinMM::Functions();
        UINT id = 0;
        if (Result result = Find<COutputs>(winmm, port, id))
            return result;
        return Opened([&] { return WinMM::OpenOutput(winmm, id, link); });
    }

private:
    // The system's failures as results: no events or threads to be had.
    template <class Open>
    static Result Opened(Open open)
    {
        try {
            return open();
        } catch (const std::bad_alloc&) {
            return kNoMemory;
        } catch (const std::system_error&) {
            return kError;
        }
    }
};

}  // namespace

IBackend& SystemBackend()
{
    static auto* backend = new CWinMMBackend;
    return *backend;
}

Result SystemErrorText(bool input, Result code, char* text, unsigned size)
{
    const CFunctions& winmm = WinMM::Functions();
    return input ? winmm.midiInGetErrorTextA(code, text, size) : winmm.midiOutGetErrorTextA(code, text, size);
}

}  // namespace Platform::MIDI::Detail
