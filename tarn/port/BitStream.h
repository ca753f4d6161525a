#pragma once
// Bit cursor over a message buffer and the field codec of the SysEx frame.
//
// Every read or write is bounded by the stream's size. An access that would
// leave the buffer does nothing, returns zero and marks the stream failed;
// the mark is sticky, so a caller checks Failed() once after a whole message.

#include <cstddef>
#include <cstdint>

namespace Tarn::Port {

/// A buffer's size in whole bytes. A stream learns the size of its buffer
/// only through this type, so that a count of bits cannot pass for one.
class CByteCount {
public:
    constexpr explicit CByteCount(std::size_t bytes) : m_bytes(bytes) {}
    constexpr std::size_t Get() const { return m_bytes; }

private:
    std::size_t m_bytes;
};

/// Cursor over a byte buffer that it does not own. Positions count bits from
/// the first byte, most significant bit of each byte first.
class CBitStream {
public:
    /// Stream for encoding into the `size` bytes at `data`.
    CBitStream(uint8_t* data, CByteCount size);
    /// Read-only stream over the `size` received bytes at `data`; every
    /// write fails.
    CBitStream(const uint8_t* data, CByteCount size);

    uint32_t GetPos() const { return m_pos; }
    /// Moves the cursor and returns the previous position.
    uint32_t SetPos(uint32_t bits);
    uint8_t* GetData() const { return m_data; }
    /// Size in bits.
    uint32_t GetSize() const { return m_size; }

    /// True once any access has fallen outside the buffer (or a write hit a
    /// read-only stream, or a decoder rejected a length).
    bool Failed() const { return m_failed; }
    void Fail() { m_failed = true; }
    /// Streams over received bytes refuse every write.
    bool IsReadOnly() const { return m_readOnly; }

    /// 1 to 8 bits at the position. A write keeps the bits before the
    /// position in the first byte it touches and clears those after the field.
    uint32_t ReadBits(unsigned n);
    void WriteBits(uint32_t value, unsigned n);

    /// Up to 32 bits at `pos`, without moving the position.
    uint32_t ReadBitsAt(uint32_t pos, unsigned n);
    void WriteBitsAt(uint32_t pos, uint32_t value, unsigned n);

    /// Plain forms, most significant byte first.
    uint8_t ReadU8();
    void WriteU8(uint8_t v);
    uint16_t ReadU16();
    void WriteU16(uint16_t v);
    uint32_t ReadU32();
    void WriteU32(uint32_t v);

    /// Whole bytes left from the position's byte to the end of the buffer.
    uint32_t BytesLeft() const;
    /// Advances by `bytes` whole bytes; fails when that passes the end.
    void Skip(uint32_t bytes);

private:
    bool Fits(uint32_t pos, unsigned n) const;
    bool Writable(uint32_t pos, unsigned n);

    uint32_t m_pos = 0;
    uint8_t* m_data;
    uint32_t m_size;
    bool m_readOnly;
    bool m_failed = false;
};

/// A bit sequence laid seven bits to a byte (bits 6..0; bit 7 always 0),
/// opened at the current byte of a CBitStream.
class CPacked7Stream {
public:
    explicit CPacked7Stream(CBitStream& stream);

    bool ReadBit();
    void WriteBit(bool b);
    uint32_t ReadBits(unsigned n);
    void WriteBits(uint32_t v, unsigned n);
    uint8_t ReadByte() { return static_cast<uint8_t>(ReadBits(8)); }
    void WriteByte(uint8_t b) { WriteBits(b, 8); }
    /// Writes zero bits until the count is a multiple of seven.
    void PadGroup();
    /// Reads and drops bits until the count is a multiple of seven.
    void SkipPad();
    uint32_t GetByteCount() const { return m_count / 7; }
    bool Failed() const { return m_failed; }

private:
    uint32_t m_count = 0;
    uint8_t* m_data;
    uint32_t m_remaining;
    bool m_readOnly;
    bool m_failed = false;
};

/// Packed fields: 16 bits in 3 bytes, 32 bits in 5 bytes, n bytes in
/// ceil(8n/7) bytes. Each advances the stream by the bytes it covered.
void WritePacked16(CBitStream& s, uint16_t v);
uint16_t ReadPacked16(CBitStream& s);
void WritePacked32(CBitStream& s, uint32_t v);
uint32_t ReadPacked32(CBitStream& s);

/// Size of the buffer that every packed byte array is decoded into.
inline constexpr uint32_t kDecodeBufferSize = 1024;

/// Bytes a packed array of n bytes takes on the wire.
constexpr uint32_t PackedArraySize(uint32_t n) { return static_cast<uint32_t>((8ull * n + 6) / 7); }

void WriteByteArray(CBitStream& s, const uint8_t* bytes, uint32_t n, bool packed);
/// Plain: a pointer to the n bytes inside the stream's buffer. Packed: the
/// bytes decoded into the thread's decode buffer, valid until the next packed
/// array is read on that thread. Returns nullptr and fails the stream when n exceeds the
/// decode buffer or the bytes left in the frame.
const uint8_t* ReadByteArray(CBitStream& s, uint32_t n, bool packed);

}  // namespace Tarn::Port
