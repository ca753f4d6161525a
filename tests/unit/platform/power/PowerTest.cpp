// Run by tests/support/logind_buses.py, which starts a private bus with
// python-dbusmock's logind (KETTLOR_LOGIND_BUS) and a bare bus with no logind
// (KETTLOR_BARE_BUS).

#include "platform/power/Power.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "tests/support/LogindInhibitors.h"

namespace {

using namespace LogindTest;

class KeepSystemAwake : public ::testing::Test {
protected:
    void UseBus(const char* variable)
    {
        m_address = std::getenv(variable);
        if (m_address == nullptr) {
            GTEST_SKIP() << variable << " is not set; logind_buses.py starts the buses";
        }
        setenv("DBUS_SYSTEM_BUS_ADDRESS", m_address, 1);
    }
    void TearDown() override { Platform::Power::KeepSystemAwake(true); }

    const char* m_address = nullptr;
};

TEST_F(KeepSystemAwake, HoldsOneLogindInhibitorUntilAllowed)
{
    UseBus("KETTLOR_LOGIND_BUS");

    Platform::Power::KeepSystemAwake(false);
    EXPECT_EQ(ListInhibitors(m_address), std::vector<Inhibitor>{kOurs});
    // Already held: no second lock. Inhibit lists a lock before it returns,
    // so a second one would show at once.
    Platform::Power::KeepSystemAwake(false);
    EXPECT_EQ(ListInhibitors(m_address), std::vector<Inhibitor>{kOurs});

    Platform::Power::KeepSystemAwake(true);
    EXPECT_TRUE(InhibitorsOnceSettled(m_address, 0).empty());
    Platform::Power::KeepSystemAwake(true);

    // The next update takes it again.
    Platform::Power::KeepSystemAwake(false);
    EXPECT_EQ(ListInhibitors(m_address), std::vector<Inhibitor>{kOurs});
    Platform::Power::KeepSystemAwake(true);
    EXPECT_TRUE(InhibitorsOnceSettled(m_address, 0).empty());
}

TEST_F(KeepSystemAwake, QuietWithoutLogindOrBus)
{
    UseBus("KETTLOR_BARE_BUS");
    for (const char* address : {m_address, "unix:path=/nonexistent/kettlor-no-bus", "not an address"}) {
        SCOPED_TRACE(address);
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address, 1);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        Platform::Power::KeepSystemAwake(false);
        Platform::Power::KeepSystemAwake(false);
        Platform::Power::KeepSystemAwake(true);
        Platform::Power::KeepSystemAwake(true);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

}  // namespace
