#pragma once
// MIDI messages out of bytes as they come off the wire, in any chunking: a
// System Exclusive message byte by byte from its 0xF0 to its 0xF7, short
// messages whole (running status included), real-time bytes as they come,
// also from inside a SysEx message. The assembler keeps no SysEx bytes of its
// own and so bounds no message: where the bytes go, and how many fit, is its
// receiver's business.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Platform::MIDI {

/// The status bytes that frame System Exclusive.
inline constexpr uint8_t kSysExStart = 0xF0;
inline constexpr uint8_t kSysExEnd = 0xF7;
/// From here up every byte is a real-time message of its own.
inline constexpr uint8_t kFirstRealTime = 0xF8;

/// Data bytes that follow `status` (a byte with its top bit set) in a short
/// message; -1 for one that starts none: SysEx, an undefined status, real
/// time.
int ShortMessageDataLength(uint8_t status);

class CMessageAssembler {
public:
    /// What the assembler makes of the bytes; called from inside Feed and
    /// Break, on the caller's thread.
    class IReceiver {
    public:
        /// Bytes of a SysEx message, in order from its 0xF0 to its 0xF7, a
        /// run at a time. Returns how many it took: fewer than `length`
        /// refuses the rest for want of room, and then the rest of the
        /// message is passed over and neither its end nor a break is
        /// reported.
        virtual size_t SysExBytes(const uint8_t* bytes, size_t length) = 0;
        /// The byte taken last was the message's 0xF7.
        virtual void SysExEnd() = 0;
        /// The message ends without its 0xF7: a status byte, a new 0xF0 or
        /// Break came first.
        virtual void SysExBroken() = 0;
        /// A whole short message, packed status | data1 << 8 | data2 << 16;
        /// a real-time byte comes this way too, alone.
        virtual void ShortMessage(uint32_t packed) = 0;
        /// Bytes that make no message, packed the same way: a short message
        /// cut short by a status byte (with the data it had), a data byte
        /// with no status to run on, an undefined status, a 0xF7 outside
        /// SysEx.
        virtual void Invalid(uint32_t packed) = 0;

    protected:
        ~IReceiver() = default;
    };

    explicit CMessageAssembler(IReceiver& receiver) : m_receiver(receiver) {}
    CMessageAssembler(const CMessageAssembler&) = delete;
    CMessageAssembler& operator=(const CMessageAssembler&) = delete;

    void Feed(uint8_t byte);
    void Feed(const uint8_t* bytes, size_t length);

    /// The stream broke off (input reset, device gone): a SysEx message in
    /// progress is reported broken; a short message in progress and the
    /// running status are forgotten.
    void Break();

private:
    enum class SysEx { None, Taking, PassingOver };

    void TakeSysEx(const uint8_t* bytes, size_t length);
    void EndSysEx();
    void BreakSysEx();
    void TakeShort(uint8_t byte);
    void DropShort();
    uint32_t Packed() const;

    IReceiver& m_receiver;
    SysEx m_sysex = SysEx::None;
    uint8_t m_status = 0;  // of the short message being collected; 0 for none
    uint8_t m_need = 0;    // its data bytes
    uint8_t m_have = 0;
    uint8_t m_data[2] = {0, 0};
};

/// Whole SysEx messages of at most `maxLength` bytes (0xF0 and 0xF7
/// included) out of bytes in any chunking, for a reader that wants nothing
/// else: short and real-time messages are passed over, and so is a message
/// that is broken off or longer than `maxLength`.
class CSysExReader final : private CMessageAssembler::IReceiver {
public:
    explicit CSysExReader(size_t maxLength) : m_maxLength(maxLength) {}

    /// Appends to `messages` every message that `bytes` complete.
    void Feed(const uint8_t* bytes, size_t length, std::vector<std::vector<uint8_t>>& messages);

private:
    size_t SysExBytes(const uint8_t* bytes, size_t length) override;
    void SysExEnd() override;
    void SysExBroken() override;
    void ShortMessage(uint32_t) override {}
    void Invalid(uint32_t) override {}

    const size_t m_maxLength;
    std::vector<uint8_t> m_message;
    std::vector<std::vector<uint8_t>>* m_messages = nullptr;  // while feeding
    CMessageAssembler m_assembler{*this};
};

}  // namespace Platform::MIDI
