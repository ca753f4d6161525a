// The far end of the JACK test: a stand-in drum on its own JACK client
// ("Drum", ports "Drum In" and "Drum Out") that answers every whole SysEx
// message with the same bytes. Anything that is not one whole message is
// counted; the exit status reports it. Stops on SIGTERM or SIGINT.

#include <rtmidi/RtMidi.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <mutex>
#include <vector>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int)
{
    g_stop = 1;
}

struct Inbox {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<std::vector<unsigned char>> messages;
};

void OnMessage(double, std::vector<unsigned char>* message, void* context)
{
    auto* inbox = static_cast<Inbox*>(context);
    {
        std::lock_guard guard(inbox->lock);
        inbox->messages.push_back(*message);
    }
    inbox->arrived.notify_one();
}

} // namespace

int main()
{
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);

    Inbox inbox;
    unsigned echoed = 0;
    unsigned broken = 0;
    try {
        RtMidiIn in(RtMidi::UNIX_JACK, "Drum");
        RtMidiOut out(RtMidi::UNIX_JACK, "Drum");
        in.ignoreTypes(false, true, true);
        in.setCallback(OnMessage, &inbox);
        out.openVirtualPort("Drum Out");
        in.openVirtualPort("Drum In");
        std::printf("drum peer ready\n");
        std::fflush(stdout);

        while (!g_stop) {
            std::unique_lock guard(inbox.lock);
            inbox.arrived.wait_for(guard, std::chrono::milliseconds(100), [&] { return !inbox.messages.empty(); });
            while (!inbox.messages.empty()) {
                std::vector<unsigned char> message = std::move(inbox.messages.front());
                inbox.messages.pop_front();
                guard.unlock();
                if (message.size() >= 2 && message.front() == 0xF0 && message.back() == 0xF7) {
                    out.sendMessage(&message);
                    ++echoed;
                } else {
                    ++broken;
                }
                guard.lock();
            }
        }
    } catch (const RtMidiError& e) {
        std::fprintf(stderr, "drum peer: %s\n", e.getMessage().c_str());
        return 2;
    }
    std::printf("drum peer: %u echoed, %u broken\n", echoed, broken);
    return broken == 0 ? 0 : 1;
}
