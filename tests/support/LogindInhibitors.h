#pragma once
// What logind holds, asked over a bus that tests/support/logind_buses.py
// started: python-dbusmock's logind lists the inhibitors it was given. For
// tests that link GIO and GoogleTest.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace LogindTest {

using Inhibitor = std::tuple<std::string, std::string, std::string, std::string>;  // what, who, why, mode

/// The one the tool takes while it updates.
inline const Inhibitor kOurs{"sleep:idle", "Kettlor OS Update", "Updating the instrument's OS", "block"};

/// The inhibitors logind on the bus at `address` holds now; a failure to ask
/// fails the test and answers none.
inline std::vector<Inhibitor> ListInhibitors(const char* address)
{
    std::vector<Inhibitor> list;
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

/// logind drops an inhibitor when it sees its fd closed, in its own time;
/// nothing tells the test when, so this asks until `expected` show or 5 s
/// pass.
inline std::vector<Inhibitor> InhibitorsOnceSettled(const char* address, std::size_t expected)
{
    auto list = ListInhibitors(address);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (list.size() != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        list = ListInhibitors(address);
    }
    return list;
}

}  // namespace LogindTest
