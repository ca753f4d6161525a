// kettlor-emulator: a stand-in Kettlor that other programs reach through
// MIDI ports of its own, for dry runs of an update and for tests.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <pthread.h>

#include "emulator/CommandLine.h"
#include "emulator/Emulator.h"
#include "emulator/ServiceLink.h"
#include "platform/midi/MidiService.h"
#include "platform/midi/VirtualBus.h"
#include "tarn/text/FrameText.h"

int main(int argc, char** argv)
{
    Emulator::CCommandLine args;
    if (const auto status = Emulator::ParseCommandLine(argc, argv, args))
        return *status;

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

    // The ports leave and come back on the emulator's thread when it
    // re-enumerates; the lock keeps that away from the end of main.
    std::mutex portsLock;
    bool closing = false;
    std::unique_ptr<Emulator::CServiceLink> link;
    std::function<std::unique_ptr<Emulator::CServiceLink>(const std::string&, std::string&)> openLink;

    auto& o = args.options;
    o.attachToBus = false;
    o.portsChanged = [&](const std::string& name) {
        std::lock_guard ports(portsLock);
        if (closing)
            return;
        {
            std::lock_guard lock(linkLock);
            linkPtr = nullptr;
        }
        link.reset();
        published.reset();
        if (name.empty()) {
            print("ports gone");
            return;
        }
        published = Platform::MIDI::Virtual::Publish(name);
        std::string error;
        if (published)
            link = openLink(name, error);
        if (!link) {
            std::fprintf(stderr, "ERROR: the ports \"%s\" did not come back: %s\n", name.c_str(),
                         error.c_str());
            return;
        }
        {
            std::lock_guard lock(linkLock);
            linkPtr = link.get();
        }
        // On the system clock, so that a script can set it beside its own.
        const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch());
        print("ports back: \"" + name + "\" at " + std::to_string(at.count()) + " ms");
    };
    o.statePath = args.statePath;
    o.output = [&](const std::vector<uint8_t>& frame) {
        std::lock_guard lock(linkLock);
        if (linkPtr)
            linkPtr->Send(frame);
    };
    if (args.trace)
        o.trace = [&](bool incoming, const std::vector<uint8_t>& frame) {
            print(std::string(incoming ? "-> drum " : "<- drum ") + Tarn::Text::DecodeFrame(frame).line);
        };
    auto emulator = std::make_unique<Emulator::CEmulator>(o);
    if (!args.statePath.empty() && std::filesystem::exists(args.statePath) &&
        !emulator->LoadState(args.statePath)) {
        std::fprintf(stderr, "ERROR: %s is not a state of an instrument with this flash.\n",
                     args.statePath.c_str());
        return 1;
    }

    openLink = [&](const std::string& name, std::string& error) {
        return Emulator::CServiceLink::Open(
            name, "virtual",
            [&](const uint8_t* bytes, size_t length) {
                if (auto* e = emuPtr.load())
                    e->Receive(bytes, length);
            },
            error);
    };
    {
        std::lock_guard ports(portsLock);
        std::string error;
        link = openLink(o.deviceName, error);
        if (!link) {
            std::fprintf(stderr, "ERROR: %s\n", error.c_str());
            return 1;
        }
        emuPtr = emulator.get();
        std::lock_guard lock(linkLock);
        linkPtr = link.get();
    }

    print("ready: \"" + o.deviceName + "\" on " + published->Api());
    if (!args.readyFile.empty())
        std::ofstream(args.readyFile) << "ready\n";

    int signal = 0;
    sigwait(&stopSignals, &signal);

    {
        std::lock_guard ports(portsLock);
        closing = true;
        {
            std::lock_guard lock(linkLock);
            linkPtr = nullptr;
        }
        link.reset();
    }
    emuPtr = nullptr;
    std::string saveError;
    if (!args.statePath.empty() && !emulator->SaveState(args.statePath, &saveError))
        std::fprintf(stderr, "ERROR: the state could not be saved: %s.\n", saveError.c_str());
    print(emulator->Summary());
    emulator.reset();
    std::lock_guard ports(portsLock);
    published.reset();
    return 0;
}
