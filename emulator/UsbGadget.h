#pragma once
// A USB gadget made in configfs (the kernel's USB gadget framework) with a
// MIDI function: plugged into a USB device controller under a product name,
// and pulled out again. Linux only.

#include <memory>
#include <string>

namespace Emulator {

class CUsbGadget {
public:
    /// The gadget at `path` (a folder under usb_gadget in configfs) and its
    /// first MIDI function. Null, with the reason in `error`, when there is
    /// none.
    static std::unique_ptr<CUsbGadget> Find(const std::string& path, std::string& error);

    /// The sound card id the MIDI function's card takes while plugged in.
    const std::string& CardId() const { return m_cardId; }
    const std::string& Path() const { return m_path; }

    /// Plugs the gadget into the first USB device controller under the
    /// product name `name`, unplugged first if it was plugged in: the
    /// computer enumerates it anew. False, with the reason in `error`.
    bool Plug(const std::string& name, std::string& error);
    /// Pulls it out, if it is plugged in; false, with the reason in
    /// `error`, when it stays.
    bool Unplug(std::string& error);

private:
    CUsbGadget() = default;
    std::string m_path;
    std::string m_cardId;
};

}  // namespace Emulator
