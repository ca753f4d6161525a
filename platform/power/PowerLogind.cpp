#include "platform/power/Power.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <mutex>

#include "kettlor/Identity.h"

namespace Platform::Power {

namespace {

constexpr int kCallTimeoutMs = 2000;

std::mutex s_lock;
int s_inhibitFd = -1;  // logind keeps the inhibitor while this stays open

// A private connection: the shared one from g_bus_get() would end the
// process when the bus goes away, and it is not ours to close.
GDBusConnection* ConnectSystemBus()
{
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    if (address == nullptr) {
        return nullptr;
    }
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    return bus;
}

int TakeInhibitor()
{
    GDBusConnection* bus = ConnectSystemBus();
    if (bus == nullptr) {
        return -1;
    }
    GUnixFDList* fds = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", "sleep:idle", Kettlor::Identity::kProduct, "Updating the instrument's OS",
                      "block"),
        G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &fds, nullptr, nullptr);
    int fd = -1;
    if (reply != nullptr && fds != nullptr) {
        gint32 index = -1;
        g_variant_get(reply, "(h)", &index);
        fd = g_unix_fd_list_get(fds, index, nullptr);  // a dup; the list closes its own
    }
    if (reply != nullptr) {
        g_variant_unref(reply);
    }
    if (fds != nullptr) {
        g_object_unref(fds);
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return fd;
}

}  // namespace

void KeepSystemAwake(bool allowSleep)
{
    std::lock_guard guard(s_lock);
    if (allowSleep) {
        if (s_inhibitFd >= 0) {
            close(s_inhibitFd);
            s_inhibitFd = -1;
        }
    } else if (s_inhibitFd < 0) {
        s_inhibitFd = TakeInhibitor();
    }
}

}  // namespace Platform::Power
