// The winmm backend: winmm's devices with their product names as UTF-8, an
// open finds its device again by name when the numbers have moved, and
// winmm words its own error codes.

#include "platform/midi/Backend.h"

#include "platform/midi/winmm/Devices.h"
#include "platform/midi/winmm/WinMM.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <system_error>
#include <utility>

namespace Platform::MIDI::Detail {

namespace {

using WinMM::CFunctions;

// A text of winmm's, at most `capacity` UTF-16 units up to its zero, as
// UTF-8. winmm's W forms throughout: the A forms give the system's ANSI code
// page, in which a localised text is no UTF-8.
std::string Utf8(const WCHAR* wide, size_t capacity)
{
    const int units = static_cast<int>(wcsnlen(wide, capacity));  // a driver may leave out the zero
    if (units == 0)
        return {};
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return {};
    std::string text(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, units, text.data(), bytes, nullptr, nullptr);
    return text;
}

// Windows 11's MIDI service passes on failures of its own (a send it gave
// up on: E_ABORT) as HRESULTs, which winmm has no words for.
bool IsHResult(Result code) { return (code & 0x80000000u) != 0; }

// Windows' own words for an HRESULT, without the line end they come with;
// its number where Windows has none.
void HResultText(Result code, WCHAR* wide, DWORD capacity)
{
    DWORD units = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                 wide, capacity, nullptr);
    while (units > 0 && (wide[units - 1] == L'\r' || wide[units - 1] == L'\n' || wide[units - 1] == L' '))
        wide[--units] = L'\0';
    if (units == 0)
        swprintf(wide, capacity, L"Windows error 0x%08X", code);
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
        name = Utf8(caps.szPname, MAXPNAMELEN);  // the service cuts it to its own length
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

// winmm hands each message on as it comes: there is no graph with a period.
void AskSystemForPeriod(unsigned) {}
bool PeriodAsked() { return false; }
void SetUpdateRunning(bool) {}

Result SystemErrorText(bool input, Result code, char* text, unsigned size)
{
    if (!text || size == 0)
        return kInvalidParam;
    const CFunctions& winmm = WinMM::Functions();
    WCHAR wide[MAXERRORLENGTH] = {};
    const MMRESULT result = input ? winmm.midiInGetErrorTextW(code, wide, MAXERRORLENGTH)
                                  : winmm.midiOutGetErrorTextW(code, wide, MAXERRORLENGTH);
    if (result != MMSYSERR_NOERROR) {
        if (!IsHResult(code))
            return result;
        HResultText(code, wide, MAXERRORLENGTH);
    }
    std::string words = Utf8(wide, MAXERRORLENGTH);
    // Words that do not convert are no text: the service's own serve then.
    if (words.empty())
        return kError;
    words = CutUtf8(std::move(words), size - 1);
    std::memcpy(text, words.data(), words.size());
    text[words.size()] = '\0';
    return kNoError;
}

}  // namespace Platform::MIDI::Detail
