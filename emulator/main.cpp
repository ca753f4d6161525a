// kettlor-emulator: a stand-in Kettlor that other programs reach through
// MIDI ports of its own, for dry runs of an update and for tests.

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <pthread.h>

#include "emulator/Emulator.h"
#include "emulator/ServiceLink.h"
#include "platform/midi/MidiService.h"
#include "platform/midi/VirtualBus.h"
#include "tools/sysex/Catalog.h"

namespace {

constexpr int kUsageError = 2;

void Usage()
{
    std::fputs(
        "usage: kettlor-emulator [options]\n"
        "  --name NAME             MIDI port name (default \"Kettlor Emulator\")\n"
        "  --mode 0|4              program running at start: 0 the OS, 4 the update program (default 0)\n"
        "  --os-version V          version of the OS in flash at start, in hundredths (default 200)\n"
        "  --os-build B            its build (default 100)\n"
        "  --updater-version V     version of the update program (default 100)\n"
        "  --updater-build B       its build (default 1)\n"
        "  --reboot-ms MS          silence after a reboot request (default 1000)\n"
        "  --erase-unit BYTES      erase unit (default 4096)\n"
        "  --flash-base ADDR       first flash address (default 0)\n"
        "  --flash-size BYTES      flash size (default 0x80000); the OS begins at 0x8000\n"
        "  --display ENTRIES       display entries F:S:T,... or none (default 0:2:1)\n"
        "  --baud BITS             pace every byte both ways at this link speed (31250 for MIDI)\n"
        "  --fault KIND[@N[+]]:ACTION[=VALUE]\n"
        "                          answer fault, repeatable; ACTION drop, negative[=R], badcrc,\n"
        "                          foreign, delay=MS, duplicate, wrongkind\n"
        "  --stay-in-os            a reboot into the update program leaves the OS running\n"
        "  --never-return          silent for good after a reboot request\n"
        "  --no-it                 the update program lists no image-transfer protocol\n"
        "  --display-v2            the display is listed in version 2\n"
        "  --display-silent        the display never answers\n"
        "  --erase-unit-zero       the memory information names an erase unit of 0\n"
        "  --first-list-count N    count of the first memory information list (0 or 17 for faults)\n"
        "  --stale MS              every answer this much late\n"
        "  --state FILE            load flash and versions at start (if the file exists), save them\n"
        "                          after each section, each reboot and at exit\n"
        "  --trace                 print each frame: '-> drum' arriving, '<- drum' answered\n"
        "  --ready-file FILE       written once the ports exist (a line \"ready\" goes to stdout too)\n",
        stderr);
}

bool Number(const char* text, unsigned long max, unsigned long& out)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(text, &end, 0);
    if (errno || end == text || *end || v > max || text[0] == '-')
        return false;
    out = v;
    return true;
}

bool ParseEntries(const std::string& text, std::vector<Emulator::CDisplayEntry>& entries)
{
    entries.clear();
    if (text == "none")
        return true;
    size_t at = 0;
    while (at <= text.size()) {
        const size_t comma = std::min(text.find(',', at), text.size());
        unsigned f = 0, s = 0, t = 0;
        char tail = 0;
        const std::string item = text.substr(at, comma - at);
        if (std::sscanf(item.c_str(), "%u:%u:%u%c", &f, &s, &t, &tail) != 3 || f > 0x7F || s > 0x7F ||
            t > 0x7F)
            return false;
        entries.push_back({static_cast<uint8_t>(f), static_cast<uint8_t>(s), static_cast<uint8_t>(t)});
        at = comma + 1;
    }
    return !entries.empty();
}

struct CArgs {
    Emulator::COptions options;
    std::string statePath;
    std::string readyFile;
    bool trace = false;
};

bool Parse(int argc, char** argv, CArgs& args)
{
    auto& o = args.options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        unsigned long n = 0;
        const auto number = [&](unsigned long max) {
            if (!value || !Number(value, max, n)) {
                std::fprintf(stderr, "kettlor-emulator: %s needs a number up to %lu\n", a.c_str(), max);
                return false;
            }
            ++i;
            return true;
        };
        const auto text = [&]() -> const char* {
            if (!value) {
                std::fprintf(stderr, "kettlor-emulator: %s needs a value\n", a.c_str());
                return nullptr;
            }
            ++i;
            return value;
        };
        if (a == "--name") {
            const char* v = text();
            if (!v)
                return false;
            o.deviceName = v;
        } else if (a == "--mode") {
            if (!number(4) || (n != 0 && n != 4))
                return false;
            o.mode = static_cast<int>(n);
        } else if (a == "--os-version" || a == "--os-build" || a == "--updater-version" ||
                   a == "--updater-build") {
            if (!number(0xFFFF))
                return false;
            auto& field = a == "--os-version"        ? o.osVersion
                          : a == "--os-build"        ? o.osBuild
                          : a == "--updater-version" ? o.updaterVersion
                                                     : o.updaterBuild;
            field = static_cast<uint16_t>(n);
        } else if (a == "--reboot-ms") {
            if (!number(3600000))
                return false;
            o.rebootTime = std::chrono::milliseconds(n);
        } else if (a == "--erase-unit") {
            if (!number(0x1000000) || n == 0)
                return false;
            o.eraseUnit = static_cast<uint32_t>(n);
        } else if (a == "--flash-base") {
            if (!number(0xFFFFFFFF))
                return false;
            o.flashBase = static_cast<uint32_t>(n);
        } else if (a == "--flash-size") {
            if (!number(0x4000000))
                return false;
            o.flashSize = static_cast<uint32_t>(n);
        } else if (a == "--display") {
            const char* v = text();
            if (!v || !ParseEntries(v, o.displayEntries)) {
                std::fputs("kettlor-emulator: --display takes F:S:T,... (bytes below 128) or none\n", stderr);
                return false;
            }
        } else if (a == "--baud") {
            if (!number(100000000))
                return false;
            o.baud = static_cast<unsigned>(n);
        } else if (a == "--fault") {
            const char* v = text();
            const auto f = v ? Emulator::ParseFault(v) : std::nullopt;
            if (!f) {
                std::fprintf(stderr, "kettlor-emulator: not a fault: %s\n", v ? v : "");
                return false;
            }
            o.faults.push_back(*f);
        } else if (a == "--stay-in-os") {
            o.instrumentFaults.stayInOs = true;
        } else if (a == "--never-return") {
            o.instrumentFaults.neverReturns = true;
        } else if (a == "--no-it") {
            o.instrumentFaults.noImageTransfer = true;
        } else if (a == "--display-v2") {
            o.instrumentFaults.displayVersion2 = true;
        } else if (a == "--display-silent") {
            o.instrumentFaults.displaySilent = true;
        } else if (a == "--erase-unit-zero") {
            o.instrumentFaults.eraseUnitZero = true;
        } else if (a == "--first-list-count") {
            if (!number(0xFFFF))
                return false;
            o.instrumentFaults.firstListCount = static_cast<int>(n);
        } else if (a == "--stale") {
            if (!number(3600000))
                return false;
            o.instrumentFaults.staleMs = static_cast<unsigned>(n);
        } else if (a == "--state") {
            const char* v = text();
            if (!v)
                return false;
            args.statePath = v;
        } else if (a == "--ready-file") {
            const char* v = text();
            if (!v)
                return false;
            args.readyFile = v;
        } else if (a == "--trace") {
            args.trace = true;
        } else {
            if (a != "--help" && a != "-h")
                std::fprintf(stderr, "kettlor-emulator: unknown option %s\n", a.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    CArgs args;
    if (!Parse(argc, argv, args)) {
        Usage();
        return kUsageError;
    }

    // Every thread started from here on leaves these signals to sigwait below.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    Platform::MIDI::SetClientName("Kettlor Emulator");
    auto published = Platform::MIDI::Virtual::Publish(args.options.deviceName);
    if (!published) {
        std::fputs("ERROR: no MIDI system can offer ports here: neither a JACK server runs nor the ALSA "
                   "sequencer is there.\n",
                   stderr);
        return 1;
    }

    std::mutex printLock;
    auto print = [&](const std::string& line) {
        std::lock_guard lock(printLock);
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };

    // The link and the instrument feed each other; the lock lets the
    // instrument's thread stop sending before the link goes.
    std::mutex linkLock;
    Emulator::CServiceLink* linkPtr = nullptr;
    std::atomic<Emulator::CEmulator*> emuPtr{nullptr};

    auto& o = args.options;
    o.attachToBus = false;
    o.statePath = args.statePath;
    o.output = [&](const std::vector<uint8_t>& frame) {
        std::lock_guard lock(linkLock);
        if (linkPtr)
            linkPtr->Send(frame);
    };
    if (args.trace)
        o.trace = [&](bool incoming, const std::vector<uint8_t>& frame) {
            print(std::string(incoming ? "-> drum " : "<- drum ") + SysEx::Decode(frame).line);
        };
    auto emulator = std::make_unique<Emulator::CEmulator>(o);
    if (!args.statePath.empty() && std::filesystem::exists(args.statePath) &&
        !emulator->LoadState(args.statePath)) {
        std::fprintf(stderr, "ERROR: %s is not a state of an instrument with this flash.\n",
                     args.statePath.c_str());
        return 1;
    }

    std::string error;
    auto link = Emulator::CServiceLink::Open(
        o.deviceName, "virtual",
        [&](const uint8_t* bytes, size_t length) {
            if (auto* e = emuPtr.load())
                e->Receive(bytes, length);
        },
        error);
    if (!link) {
        std::fprintf(stderr, "ERROR: %s\n", error.c_str());
        return 1;
    }
    emuPtr = emulator.get();
    {
        std::lock_guard lock(linkLock);
        linkPtr = link.get();
    }

    print("ready: \"" + o.deviceName + "\" on " + published->Api());
    if (!args.readyFile.empty())
        std::ofstream(args.readyFile) << "ready\n";

    int signal = 0;
    sigwait(&stopSignals, &signal);

    {
        std::lock_guard lock(linkLock);
        linkPtr = nullptr;
    }
    link.reset();
    emuPtr = nullptr;
    std::string saveError;
    if (!args.statePath.empty() && !emulator->SaveState(args.statePath, &saveError))
        std::fprintf(stderr, "ERROR: the state could not be saved: %s.\n", saveError.c_str());
    print(emulator->Summary());
    emulator.reset();
    published.reset();
    return 0;
}
