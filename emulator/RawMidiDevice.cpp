/*
 * Keeps a card's raw MIDI device open from a reader thread started at construction. The thread
 * finds the sound card by its sysfs id and opens /dev/snd/midiC<N>D0 non-blocking. It hands what
 * it reads to the callback on that thread, and on a hangup or failed read it closes the device and
 * retries every kReopenMs. The descriptor and its path are shared under m_lock with Send and
 * AwaitOpen. The destructor sets the stop flag and joins, which the thread sees within one poll or
 * retry sleep.
 */
#include "emulator/RawMidiDevice.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace Emulator {

namespace {

namespace fs = std::filesystem;

constexpr int kPollMs = 50;
constexpr int kReopenMs = 20;
constexpr int kWriteStallMs = 1000;

// The number of the card whose id is `id`, or -1.
int CardNumber(const std::string& id)
{
    // Each /sys/class/sound/cardN holds the card's id on the first line of its id file, so a
    // matching card1 gives 1. A missing directory leaves ec set and no entries, so the result is
    // -1.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/sys/class/sound", ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("card"))
            continue;
        std::ifstream file(entry.path() / "id");
        std::string line;
        std::getline(file, line);
        if (line != id)
            continue;
        int number = -1;
        if (std::sscanf(name.c_str() + 4, "%d", &number) == 1)
            return number;
    }
    return -1;
}

}  // namespace

CRawMidiDevice::CRawMidiDevice(std::string cardId, Bytes received)
    : m_cardId(std::move(cardId)), m_received(std::move(received))
{
    m_reader = std::thread([this] { Run(); });
}

CRawMidiDevice::~CRawMidiDevice()
{
    m_stop = true;
    m_reader.join();
}

std::string CRawMidiDevice::AwaitOpen(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_lock);
    m_opened.wait_for(lock, timeout, [this] { return m_fd >= 0; });
    return m_fd >= 0 ? m_path : std::string();
}

void CRawMidiDevice::Send(const std::vector<uint8_t>& bytes)
{
    std::lock_guard lock(m_lock);
    size_t sent = 0;
    // Send writes under m_lock so Close cannot release the descriptor mid-frame, and with no
    // device open nothing is sent. On a full buffer the non-blocking write returns EAGAIN, and the
    // loop waits up to kWriteStallMs for room, holding the lock. If no room comes, the rest of the
    // frame is dropped.
    while (m_fd >= 0 && sent < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            return;  // unplugged: the reader closes it
        pollfd p{m_fd, POLLOUT, 0};
        if (::poll(&p, 1, kWriteStallMs) <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return;
    }
}

int CRawMidiDevice::OpenCard()
{
    const int card = CardNumber(m_cardId);
    if (card < 0)
        return -1;
    const std::string path = "/dev/snd/midiC" + std::to_string(card) + "D0";
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    {
        std::lock_guard lock(m_lock);
        m_fd = fd;
        m_path = path;
    }
    // The notification comes after the lock is released, so the woken AwaitOpen can take the lock
    // at once.
    m_opened.notify_all();
    return fd;
}

// An unplugged card waits for every file of it to close before it goes:
// the gadget's unplug waits for this.
void CRawMidiDevice::Close(int fd)
{
    {
        std::lock_guard lock(m_lock);
        m_fd = -1;
        m_path.clear();
    }
    ::close(fd);
}

void CRawMidiDevice::Run()
{
    int fd = -1;
    uint8_t buffer[4096];
    while (!m_stop) {
        if (fd < 0) {
            fd = OpenCard();
            if (fd < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(kReopenMs));
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, kPollMs);
        if (ready < 0 && errno != EINTR) {
            Close(fd);
            fd = -1;
            continue;
        }
        // An interrupted poll also lands here and polls again. A hangup or error without POLLIN,
        // or a read of 0 bytes, falls through to the close below.
        if (ready <= 0)
            continue;
        if (p.revents & POLLIN) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                m_received(buffer, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
        }
        // Gone with the card, or a read that failed for good.
        Close(fd);
        fd = -1;
    }
    if (fd >= 0)
        Close(fd);
}

}  // namespace Emulator
