// Run by power_test.py, which starts a private bus with python-dbusmock's
// logind (KETTLOR_LOGIND_BUS) and a bare bus with no logind (KETTLOR_BARE_BUS).

#include "platform/power/Power.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using Inhibitor = std::tuple<std::string, std::string, std::string, std::string>;  // what, who, why, mode

// Connects to the given address itself, not through DBUS_SYSTEM_BUS_ADDRESS, asks logind's Manager
// for ListInhibitors and keeps only what, who, why and mode of each lock, dropping uid and pid so
// that the lists compare the same from run to run. If the connection or the call fails, it records
// a non-fatal failure and returns the list as it stands (empty), so the test goes on and its own
// comparison fails too.
std::vector<Inhibitor> ListInhibitors(const char* address)
{
    std::vector<Inhibitor> list;
    // MESSAGE_BUS_CONNECTION makes gio do the bus handshake, which is needed before a named
    // service such as login1 can be called.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (bus == nullptr) {
        ADD_FAILURE() << "cannot connect to " << address;
        return list;
    }
    GError* error = nullptr;
    // With a reply type given, gio fails the call when logind answers with another signature; the
    // call waits at most 5000 ms.
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                                                  "org.freedesktop.login1.Manager", "ListInhibitors", nullptr,
                                                  G_VARIANT_TYPE("(a(ssssuu))"), G_DBUS_CALL_FLAGS_NONE, 5000,
                                                  nullptr, &error);
    if (reply == nullptr) {
        ADD_FAILURE() << "ListInhibitors: " << error->message;
        g_error_free(error);
    } else {
        GVariantIter* it = nullptr;
        g_variant_get(reply, "(a(ssssuu))", &it);
        const gchar *what, *who, *why, *mode;
        guint32 uid, pid;
        // "&s" borrows strings that live inside reply, so emplace_back copies them into
        // std::string before reply is released below.
        while (g_variant_iter_next(it, "(&s&s&s&suu)", &what, &who, &why, &mode, &uid, &pid)) {
            list.emplace_back(what, who, why, mode);
        }
        g_variant_iter_free(it);
        g_variant_unref(reply);
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return list;
}

// logind drops an inhibitor when it sees its fd closed, in its own time;
// nothing tells this process when, so ask until it shows or 5 s pass.
std::vector<Inhibitor> InhibitorsOnceSettled(const char* address, std::size_t expected)
{
    // Asks once at once, then every 20 ms until the count matches or the deadline passes. Either
    // way it returns the last list, so a lock that never goes shows up in the caller's check.
    auto list = ListInhibitors(address);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (list.size() != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        list = ListInhibitors(address);
    }
    return list;
}

class KeepSystemAwake : public ::testing::Test {
protected:
    void UseBus(const char* variable)
    {
        m_address = std::getenv(variable);
        if (m_address == nullptr) {
            GTEST_SKIP() << variable << " is not set; power_test.py starts the buses";
        }
        // The lock from KeepSystemAwake is expected on m_address, so the system bus variable is
        // pointed there for the code under test.
        setenv("DBUS_SYSTEM_BUS_ADDRESS", m_address, 1);
    }
    // Lets go of any lock a failed test left behind, so that the next test starts from none.
    void TearDown() override { Platform::Power::KeepSystemAwake(true); }

    const char* m_address = nullptr;
};

TEST_F(KeepSystemAwake, HoldsOneLogindInhibitorUntilAllowed)
{
    UseBus("KETTLOR_LOGIND_BUS");
    // In tuple order: what, who, why, mode.
    const Inhibitor ours{"sleep:idle", "Kettlor OS Update", "Updating the instrument's OS", "block"};

    Platform::Power::KeepSystemAwake(false);
    EXPECT_EQ(ListInhibitors(m_address), std::vector<Inhibitor>{ours});
    // Already held: no second lock. Inhibit lists a lock before it returns,
    // so a second one would show at once.
    Platform::Power::KeepSystemAwake(false);
    EXPECT_EQ(ListInhibitors(m_address), std::vector<Inhibitor>{ours});

    Platform::Power::KeepSystemAwake(true);
    // Release reaches logind in its own time, so this waits for the count to fall to 0 rather than
    // asking once.
    EXPECT_TRUE(InhibitorsOnceSettled(m_address, 0).empty());
    // Allowing sleep again with nothing held must do nothing and raise no error.
    Platform::Power::KeepSystemAwake(true);

    // The next update takes it again.
    Platform::Power::KeepSystemAwake(false);
    EXPECT_EQ(ListInhibitors(m_address), std::vector<Inhibitor>{ours});
    Platform::Power::KeepSystemAwake(true);
    EXPECT_TRUE(InhibitorsOnceSettled(m_address, 0).empty());
}

TEST_F(KeepSystemAwake, QuietWithoutLogindOrBus)
{
    UseBus("KETTLOR_BARE_BUS");
    // Three cases: a bus with no logind, a socket path that does not exist, and text that is no
    // bus address. Each must pass all four calls without a word.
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
