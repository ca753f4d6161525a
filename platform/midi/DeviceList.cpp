/*
 * Lists the devices of one direction by asking the service for a count and then each index's caps,
 * and finds a device by exact name within that list.
 */
#include "platform/midi/DeviceList.h"

#include "platform/midi/MidiService.h"

namespace Platform::MIDI {

std::vector<ListedDevice> ListDevices(Direction direction)
{
    const bool in = direction == Direction::In;
    const unsigned count = in ? InGetNumDevs() : OutGetNumDevs();
    std::vector<ListedDevice> devices;
    devices.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        // The entry is added before its caps are looked up, so a failed lookup still leaves a
        // place with an empty name and system and the vector index stays equal to the service's
        // number.
        ListedDevice& device = devices.emplace_back();
        device.index = i;
        DeviceCaps caps{};
        if ((in ? InGetDevCaps(i, &caps) : OutGetDevCaps(i, &caps)) != kNoError)
            continue;
        // Both fields are terminated inside their arrays before being read as C strings.
        caps.productName[kMaxNameLength] = '\0';
        caps.api[sizeof caps.api - 1] = '\0';
        device.name = caps.productName;
        device.system = caps.api;
    }
    return devices;
}

int FindDevice(Direction direction, const std::string& name)
{
    // Checking for an empty name first keeps entries left empty by a vanished device from ever
    // matching.
    if (name.empty())
        return -1;
    // The first match in index order wins, so the lowest index is returned.
    for (const ListedDevice& device : ListDevices(direction))
        if (device.name == name)
            return static_cast<int>(device.index);
    return -1;
}

}  // namespace Platform::MIDI
