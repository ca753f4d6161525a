// kettlor-emulator: a stand-in Kettlor that other programs reach through
// MIDI ports of its own or as a USB MIDI device, for dry runs of an update
// and for tests.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <pthread.h>

#include "emulator/CommandLine.h"
#include "emulator/Emulator.h"
#include "emulator/Ports.h"
#include "platform/midi/MidiService.h"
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

    std::mutex printLock;
    auto print = [&](const std::string& line) {
        std::lock_guard lock(printLock);
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };

    // The ports and the instrument feed each other: the instrument is
    // handed what arrives once it exists, and sends only while the ports
    // may be used.
    std::atomic<Emulator::CEmulator*> emuPtr{nullptr};
    auto received = [&](const uint8_t* bytes, size_t length) {
        if (auto* e = emuPtr.load())
            e->Receive(bytes, length);
    };
    auto& o = args.options;
    Platform::MIDI::SetClientName("Kettlor Emulator");
    std::string error;
    std::unique_ptr<Emulator::IPorts> ports =
        args.usbGadget ? Emulator::OpenGadgetPorts(args.gadgetPath, o.deviceName, received, error)
                       : Emulator::OpenBusPorts(o.deviceName, received, error);
    if (!ports) {
        std::fprintf(stderr, "ERROR: %s\n", error.c_str());
        return 1;
    }

    // The ports leave and come back on the instrument's thread, which also
    // sends through them; the locks keep both away from the end of main.
    std::mutex portsLock;
    bool closing = false;
    std::mutex sendLock;
    Emulator::IPorts* sendTo = nullptr;

    o.attachToBus = false;
    o.portsChanged = [&](const std::string& name) {
        std::lock_guard lock(portsLock);
        if (closing)
            return;
        std::string why;
        if (!ports->Change(name, why)) {
            if (name.empty())
                std::fprintf(stderr, "ERROR: the ports did not go: %s\n", why.c_str());
            else
                std::fprintf(stderr, "ERROR: the ports \"%s\" did not come back: %s\n", name.c_str(),
                             why.c_str());
            return;
        }
        if (name.empty()) {
            print("ports gone");
            return;
        }
        // On the system clock, so that a script can set it beside its own.
        const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch());
        print("ports back: \"" + name + "\" at " + std::to_string(at.count()) + " ms");
    };
    o.statePath = args.statePath;
    o.output = [&](const std::vector<uint8_t>& frame) {
        std::lock_guard lock(sendLock);
        if (sendTo)
            sendTo->Send(frame);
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
    emuPtr = emulator.get();
    {
        std::lock_guard lock(sendLock);
        sendTo = ports.get();
    }

    print("ready: \"" + o.deviceName + "\" on " + ports->Where());
    if (!args.readyFile.empty())
        std::ofstream(args.readyFile) << "ready\n";

    int signal = 0;
    sigwait(&stopSignals, &signal);

    {
        std::lock_guard lock(portsLock);
        closing = true;
    }
    {
        std::lock_guard lock(sendLock);
        sendTo = nullptr;
    }
    ports.reset();
    emuPtr = nullptr;
    std::string saveError;
    if (!args.statePath.empty() && !emulator->SaveState(args.statePath, &saveError))
        std::fprintf(stderr, "ERROR: the state could not be saved: %s.\n", saveError.c_str());
    print(emulator->Summary());
    emulator.reset();
    return 0;
}
