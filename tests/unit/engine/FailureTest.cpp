// Updates that must not end as a success: every refusal, time-out and
// unexpected answer, and the faults the tool mends, against the emulator.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/EngineTestSupport.h"

// Rows name only the fields that differ from their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace EngineTest;
using Emulator::CEmulator;
using Emulator::CVersion;

namespace {

std::vector<Emulator::CAnswerFault> Faults(const std::vector<std::string>& texts)
{
    std::vector<Emulator::CAnswerFault> out;
    for (const auto& t : texts) {
        auto f = Emulator::ParseFault(t);
        EXPECT_TRUE(f.has_value()) << t;
        if (f)
            out.push_back(*f);
    }
    return out;
}

CSection Os(uint32_t size = 16384) { return {0, 300, 222, 0x8000, StandInOs(size, 300, 222)}; }

struct FailureCase {
    const char* name;
    int mode = 4;
    std::vector<std::string> faults;
    Emulator::CInstrumentFaults instrument;
    std::vector<CSection> sections = {Os()};
    std::string finalText;
    int engineState = CUpdateEngine::Transferring;
    int driverState = CITProtocol::XfrFailed;  // -1: no driver was made
    std::string earlierText;                   // shown before the final one
    // Rows that wait out a time-out shorten it to 1 s, the version dialogue
    // before the update included; an answer of the dialogue takes
    // milliseconds even under the sanitizers.
    int replyTimeoutMs = 3000;
    bool imageTransferSilent = false;  // nothing of the image-transfer protocol reaches the instrument
    bool installedAnyway = false;      // the instrument runs the image; only the check of it failed
};

Emulator::CInstrumentFaults With(void (*set)(Emulator::CInstrumentFaults&))
{
    Emulator::CInstrumentFaults f;
    set(f);
    return f;
}

const char* const kTimeout = "ERROR: Timeout: No reply from drum. Please try again.";
constexpr int kStopped = CUpdateEngine::Stopped;

class UpdateFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(UpdateFailure, EndsWithItsTextAndNothingDeclaredGood)
{
    const FailureCase& c = GetParam();
    App();
    auto options = EmulatorOptions(c.mode);
    options.faults = Faults(c.faults);
    options.instrumentFaults = c.instrument;
    CEmulator emulator(options);
    CTool tool(BuildImage(c.sections), FastTimings(c.replyTimeoutMs));
    ASSERT_TRUE(tool.Connect());
    const int finishedBefore = App().finished;

    tool.log.events.clear();
    ASSERT_TRUE(tool.Update());
    TestLoop::PumpUntil([&] { return tool.Ended() && tool.log.StatusLine() == c.finalText; }, 10s);

    EXPECT_EQ(tool.log.StatusLine(), c.finalText);
    if (!c.earlierText.empty()) {
        EXPECT_TRUE(tool.log.Saw("message:" + c.earlierText)) << c.earlierText;
    }
    EXPECT_EQ(tool.engine->GetState(), c.engineState);
    EXPECT_EQ(tool.DriverState(), c.driverState);
    EXPECT_EQ(App().finished, finishedBefore);
    EXPECT_FALSE(tool.log.Saw("message:Update completed successfully."));
    EXPECT_EQ(emulator.Mode() == 0 && emulator.InstalledOs() == (CVersion{300, 222}), c.installedAnyway);
    if (c.imageTransferSilent) {
        EXPECT_EQ(emulator.Received("it.CQryInfo"), 0u);
        EXPECT_EQ(emulator.Received("ui.CQryInfo"), 0u);
    }
    // Nothing goes on after the end.
    TestLoop::PumpFor(50ms);
    EXPECT_EQ(tool.log.StatusLine(), c.finalText);
}

std::vector<FailureCase> FailureCases()
{
    std::vector<FailureCase> v;
    auto add = [&](FailureCase c) { v.push_back(std::move(c)); };
    // The engine's own dialogue.
    add({.name = "NoReplyToVersionQuery",
         .faults = {"CRpyVersion@1:drop"},
         .finalText = kTimeout,
         .engineState = kStopped,
         .driverState = -1,
         .replyTimeoutMs = 1000});
    add({.name = "StillInOsAfterReboot",
         .mode = 0,
         .instrument = With([](auto& f) { f.stayInOs = true; }),
         .finalText = "ERROR: Synth is still not in update mode after reboot.",
         .engineState = kStopped,
         .driverState = -1,
         .earlierText = "Rebooting to update mode..."});
    add({.name = "NoImageTransferProtocol",
         .instrument = With([](auto& f) { f.noImageTransfer = true; }),
         .finalText = "ERROR: Instrument does not support IT-protocol.",
         .engineState = kStopped,
         .driverState = -1,
         .imageTransferSilent = true});
    add({.name = "OsDoesNotBoot",
         .sections = {{0, 300, 222, 0x8000, Pattern(16384, 1)}},
         .finalText = "ERROR: Instrument did not boot into OS after update.",
         .engineState = kStopped,
         .driverState = CITProtocol::XfrWaitEnd});
    add({.name = "WrongBuildAfterRestart",
         .sections = {{0, 300, 222, 0x8000, StandInOs(16384, 300, 221)}},
         .finalText = "ERROR: Update seems to have failed. Device has version 300, build 221",
         .engineState = kStopped,
         .driverState = CITProtocol::XfrWaitEnd});
    add({.name = "VersionReplyWhileAskingProtocols",
         .faults = {"CRpyVersion@1:duplicate"},
         .finalText = "Unexpected CRpyProtocol message. State seems broken (1).",
         .engineState = kStopped,
         .driverState = -1,
         .earlierText = "Unexpected CRpyVersion message. State seems broken (10)."});
    add({.name = "ProtocolReplyWhileTransferring",
         .faults = {"CRpyProtocol:duplicate"},
         .finalText = "Unexpected ITProtocolFinished. State seems broken (1).",
         .engineState = kStopped,
         .driverState = CITProtocol::XfrWaitEnd,
         .earlierText = "Unexpected CRpyProtocol message. State seems broken (12)."});
    // The driver's.
    add({.name = "EraseAckAfterTheLastErase",
         .faults = {"CAckErase:duplicate"},
         .sections = {Os(4096)},
         .finalText = "Unexpected CAckXfrBegin message. State seems broken (2).",
         .earlierText = "Unexpected CAckErase message. State seems broken (12)."});
    add({.name = "DataAckAfterTheLastBlock",
         .faults = {"CAckXfrData@42:duplicate"},
         .sections = {Os(4158)},
         .finalText = "Unexpected CAckXfrEnd message. State seems broken (2).",
         .earlierText = "Unexpected CAckXfrData message. State seems broken (15)."});
    add({.name = "InfoReplyTwice",
         .mode = 4,
         .faults = {"it.CRpyInfo:duplicate"},
         .finalText = "Unexpected CAckErase message. State seems broken (2).",
         .earlierText = "Unexpected CRpyInfo message. State seems broken (10)."});
    add({.name = "NoDataAck",
         .faults = {"CAckXfrData@3:drop"},
         .finalText = kTimeout,
         .replyTimeoutMs = 1000});
    add({.name = "AnswerAfterTheTimeOut",
         .faults = {"CAckXfrData@2:delay=2000"},
         .finalText = "Unexpected CAckXfrData message. State seems broken (2).",
         .earlierText = kTimeout,
         .replyTimeoutMs = 1000});
    // An answer of the wrong kind leaves no request without its end: a
    // stray reset acknowledgement is passed over, and the block's own
    // time-out ends the update.
    add({.name = "DataAnsweredWithReset",
         .faults = {"CReqXfrData@3:wrongkind=CAckReset"},
         .finalText = kTimeout,
         .replyTimeoutMs = 1000});
    add({.name = "NewVersionAnsweredWithVersionSpec",
         .faults = {"CQryVersion@2+:wrongkind=CRpyVersionSpec"},
         .finalText = kTimeout,
         .engineState = kStopped,
         .driverState = CITProtocol::XfrWaitEnd,
         .replyTimeoutMs = 1000,
         .installedAnyway = true});
    add({.name = "TransferBeginRefused",
         .faults = {"CAckXfrBegin:negative=1"},
         .finalText = "ERROR: Unable to initiate data transfer."});
    // Mended: refusals and unusable answers that used to stop without a word.
    add({.name = "EraseRefused",
         .faults = {"CAckErase@2:negative=5"},
         .finalText = "ERROR: Instrument refused to erase block 9 (result 5)."});
    add({.name = "DataRefused",
         .faults = {"CAckXfrData@2:negative=3"},
         .finalText = "ERROR: Instrument refused the data up to byte 198 of the section (result 3)."});
    add({.name = "ChecksumRefused",
         .faults = {"CAckXfrEnd:negative=4"},
         .finalText = "ERROR: Instrument refused the checksum of section 1 (result 4)."});
    add({.name = "EmptyMemoryList",
         .instrument = With([](auto& f) { f.firstListCount = 0; }),
         .finalText = "ERROR: Instrument reported 0 memory descriptors; 1 to 16 are needed."});
    add({.name = "TooManyDescriptors",
         .instrument = With([](auto& f) { f.firstListCount = 17; }),
         .finalText = "ERROR: Instrument reported 17 memory descriptors; 1 to 16 are needed."});
    add({.name = "EraseUnitZero",
         .instrument = With([](auto& f) { f.eraseUnitZero = true; }),
         .finalText = "ERROR: Instrument reported an erase unit of 0 bytes."});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Rows, UpdateFailure, ::testing::ValuesIn(FailureCases()),
                         [](const auto& p) { return std::string(p.param.name); });

// Images that do not validate, or hold no section, are refused before
// anything is sent, at start-up (no version shown, so the window never
// enables Update) and when the update starts: no byte outside the image can
// reach the instrument, and it is not rebooted for nothing.
TEST(UpdateImage, InvalidImagesAreRefusedBeforeAnythingIsSent)
{
    App();
    CEmulator emulator(EmulatorOptions(0));
    const Bytes good = DefaultImage(4096);
    CTool tool(good);
    ASSERT_TRUE(tool.Connect());
    const unsigned queriesBefore = emulator.Received("ctrl.CQryVersion");

    Bytes longer = good;  // the entry claims more bytes than follow
    longer[80 - 20 * 4 + 16 + 2] = 0x20;
    Bytes gap = BuildImage({{0, 300, 222, 0x8000, StandInOs(4096, 300, 222)}});
    const Bytes unusedFirst = [&] {  // entry 0 unused, entry 1 used
        Bytes b = gap;
        std::rotate(b.begin(), b.begin() + 20, b.begin() + 40);
        return b;
    }();
    const char* const kNotValid = "ERROR: Resource PNC-file does note validate.";
    const struct {
        const char* what;
        Bytes image;
        const char* message;
    } rows[] = {
        {"shorter than its header", Bytes(good.begin(), good.begin() + 40), kNotValid},
        {"lengths past its size", longer, kNotValid},
        {"unused entry before a used one", unusedFirst, kNotValid},
        // The second section of an id would never be sent, the first twice.
        {"two sections of one id",
         BuildImage(
             {{0, 300, 222, 0x8000, StandInOs(4096, 300, 222)}, {0, 300, 222, 0x10000, Pattern(99, 1)}}),
         kNotValid},
        {"no section", BuildImage({}), "ERROR: The update image holds no section to send."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto size = static_cast<uint32_t>(row.image.size());
        const std::vector<std::string> texts = {"status:ERROR: Resource PNC-file does not validate.",
                                                std::string("message:") + row.message};
        tool.log.events.clear();
        EXPECT_FALSE(tool.engine->CheckImage(row.image.data(), size));
        EXPECT_EQ(tool.log.events, texts);
        tool.log.events.clear();
        EXPECT_FALSE(tool.engine->StartUpdate(row.image.data(), size));
        EXPECT_EQ(tool.log.events, texts);
        EXPECT_EQ(tool.engine->GetState(), CUpdateEngine::Idle);
        EXPECT_FALSE(tool.engine->IsBusy());
    }
    TestLoop::PumpFor(20ms);
    EXPECT_EQ(emulator.Received("ctrl.CQryVersion"), queriesBefore);
    EXPECT_EQ(emulator.Received("ctrl.CReqReboot"), 0u);
    EXPECT_EQ(emulator.Received("it.CQryInfo"), 0u);
}

// Updates that end well although something went wrong on the way.
struct MendedSuccessCase {
    const char* name;
    std::vector<std::string> faults;
    std::vector<CSection> sections;
    std::string earlierText;
    int mode = 4;
};

class MendedSuccess : public ::testing::TestWithParam<MendedSuccessCase> {};

TEST_P(MendedSuccess, UpdateStillCompletes)
{
    const auto& c = GetParam();
    App();
    auto options = EmulatorOptions(c.mode);
    options.faults = Faults(c.faults);
    CEmulator emulator(options);
    CTool tool(BuildImage(c.sections), FastTimings(1000));  // the display client's own time-out too
    ASSERT_TRUE(tool.Connect());
    ASSERT_TRUE(tool.Update());
    TestLoop::PumpUntil([&] { return !tool.engine->IsBusy(); }, 10s);
    EXPECT_EQ(tool.log.StatusLine(), "Update completed successfully.");
    EXPECT_EQ(tool.engine->GetState(), CUpdateEngine::Idle);
    if (!c.earlierText.empty()) {
        EXPECT_TRUE(tool.log.Saw("message:" + c.earlierText));
    }
    for (int p : tool.log.ProgressValues()) {
        EXPECT_GE(p, 0);
        EXPECT_LE(p, 100);
    }
    for (const auto& e : emulator.DisplayLog()) {
        if (e.kind == Emulator::CDisplayEvent::Kind::Progress) {
            EXPECT_LE(e.value, 100);
        }
    }
    EXPECT_EQ(emulator.InstalledOs(), (CVersion{300, 222}));
}

INSTANTIATE_TEST_SUITE_P(Rows, MendedSuccess,
                         ::testing::Values(
                             // A display that never answers is treated as one that refused.
                             MendedSuccessCase{
                                 "DisplayNeverTellsItsEntries", {"ui.CRpyInfo:drop"}, {Os()}, ""},
                             MendedSuccessCase{"DisplayNeverAnswersBegin", {"CAckBegin:drop"}, {Os()}, ""},
                             MendedSuccessCase{"DisplayNeverAnswersEnd", {"CAckEnd:drop"}, {Os()}, ""},
                             // An empty section is complete at once: its share of the bar is full.
                             MendedSuccessCase{"EmptySection", {}, {Os(), {1, 300, 222, 0x2000, {}}}, ""},
                             // A repeated last acknowledgement cannot finish the transfer twice.
                             MendedSuccessCase{"LastAckTwice",
                                               {"CAckXfrEnd:duplicate"},
                                               {Os()},
                                               "Unexpected CAckXfrEnd message. State seems broken (15)."}),
                         [](const auto& p) { return std::string(p.param.name); });

// Answers out of turn that must not spoil a good update.
INSTANTIATE_TEST_SUITE_P(OutOfTurn, MendedSuccess,
                         ::testing::Values(
                             // An answer the display client does not await leaves its time-out running.
                             MendedSuccessCase{
                                 "DisplayAnswersBeginWithEnd", {"CReqBegin:wrongkind=CAckEnd"}, {Os()}, ""},
                             // A repeated reply from before the reboot answers nothing asked after it.
                             MendedSuccessCase{"VersionReplyTwiceBeforeTheReboot",
                                               {"CRpyVersion@1:duplicate"},
                                               {Os()},
                                               "Rebooting to update mode...",
                                               0}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
