// Over a real ALSA sequencer, where there is one (the test machine of
// `make test-usb`; these are skipped elsewhere): the sequencer says nothing
// to a program about the ports it uses, only its announce port tells of
// ports that start and exit. A port of another client (here ports published
// under another client name) that starts or exits reaches the device lists'
// watchers, and one that exits while open is told gone to who has it open,
// both ways.

#include "platform/midi/DeviceList.h"
#include "platform/midi/MidiService.h"
#include "platform/midi/VirtualBus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <unistd.h>

using namespace Platform::MIDI;
using namespace std::chrono_literals;

namespace {

bool Within(std::chrono::milliseconds limit, const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

struct CGoneNotes {
    std::atomic<int> inGone{0};
    std::atomic<int> outGone{0};

    static void In(InDevice*, InMsg msg, void* self, uintptr_t p1, uintptr_t)
    {
        if (msg == InMsg::Close && p1 == kGone)
            ++static_cast<CGoneNotes*>(self)->inGone;
    }
    static void Out(OutDevice*, OutMsg msg, void* self, uintptr_t p1, uintptr_t)
    {
        if (msg == OutMsg::Close && p1 == kGone)
            ++static_cast<CGoneNotes*>(self)->outGone;
    }
};

void Count(void* notices) { ++*static_cast<std::atomic<int>*>(notices); }

}  // namespace

TEST(AlsaSequencer, PortsThatStartAndExitAreToldToWatchersAndToWhoHasThemOpen)
{
    if (access("/dev/snd/seq", R_OK | W_OK) != 0)
        GTEST_SKIP() << "no ALSA sequencer here";
    // Ports offered by this process are listed as another program's: they
    // belong to a client of another name.
    ASSERT_EQ(SetClientName("Kettlor Sequencer Test"), kNoError);
    InGetNumDevs();  // the first look starts the watch
    std::atomic<int> notices{0};
    WatchDevices(&Count, &notices);

    ASSERT_EQ(SetClientName("Kettlor Announced"), kNoError);
    auto published = Virtual::Publish("Drum");
    ASSERT_NE(published, nullptr);
    ASSERT_EQ(published->Api(), "alsa") << "a JACK server answers here; it would carry the ports";
    ASSERT_EQ(SetClientName("Kettlor Sequencer Test"), kNoError);
    EXPECT_TRUE(Within(2s, [&] { return notices > 0; })) << "the new ports were not told";

    const int in = FindDevice(Direction::In, "Kettlor Announced:Drum");
    const int out = FindDevice(Direction::Out, "Kettlor Announced:Drum");
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    CGoneNotes gone;
    InDevice* input = nullptr;
    OutDevice* output = nullptr;
    ASSERT_EQ(InOpen(&input, static_cast<unsigned>(in), &CGoneNotes::In, &gone), kNoError);
    ASSERT_EQ(OutOpen(&output, static_cast<unsigned>(out), &CGoneNotes::Out, &gone), kNoError);
    ASSERT_EQ(InStart(input), kNoError);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(gone.inGone, 0);
    EXPECT_EQ(gone.outGone, 0);

    notices = 0;
    published.reset();
    EXPECT_TRUE(Within(2s, [&] { return gone.inGone == 1 && gone.outGone == 1; }))
        << "input told gone " << gone.inGone << " times, output " << gone.outGone;
    EXPECT_TRUE(Within(2s, [&] { return notices > 0; })) << "the ports' exit was not told";
    EXPECT_EQ(FindDevice(Direction::Out, "Kettlor Announced:Drum"), -1);

    UnwatchDevices(&Count, &notices);
    EXPECT_EQ(InReset(input), kNoError);
    EXPECT_EQ(InClose(input), kNoError);
    EXPECT_EQ(OutReset(output), kNoError);
    EXPECT_EQ(OutClose(output), kNoError);
}
