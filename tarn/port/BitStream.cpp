/*
 * Implements a bounded bit cursor over a caller's buffer and the SysEx field codec built on it.
 * CBitStream reads and writes fields most significant bit first, checks every access against its
 * size in bits, and sets a sticky failure flag instead of touching memory out of range.
 * CPacked7Stream opens at the cursor's next whole byte and lays bits seven to a byte. The Packed
 * helper runs one such field and then skips the CBitStream past the bytes it covered, so the two
 * cursors stay in step. Byte arrays use a faster accumulator form of the same layout, and packed
 * reads decode into a per-thread buffer.
 */
#include "tarn/port/BitStream.h"

namespace Tarn::Port {

namespace {
// One per thread: the instrument's side and the tool's side may decode in
// the same process (emulator, tests) on different threads.
thread_local uint8_t g_decodeBuffer[kDecodeBufferSize];

// Positions count bits in 32 bits: a larger buffer is used up to what they
// can reach, never beyond its end.
uint32_t BitsOf(CByteCount size)
{
    // Capping the byte count before multiplying keeps the bit count inside 32 bits: 536870911
    // bytes give 4294967288 bits, and any larger buffer is treated as that long.
    constexpr std::size_t kMaxBytes = UINT32_MAX / 8u;
    return static_cast<uint32_t>((size.Get() < kMaxBytes ? size.Get() : kMaxBytes) * 8u);
}

}  // namespace

CBitStream::CBitStream(uint8_t* data, CByteCount size) : m_data(data), m_size(BitsOf(size)), m_readOnly(false)
{}

// The received bytes are never written: the flag turns any write into a
// failure, so casting the pointer for storage is safe.
CBitStream::CBitStream(const uint8_t* data, CByteCount size)
    : m_data(const_cast<uint8_t*>(data)), m_size(BitsOf(size)), m_readOnly(true)
{}

// The cursor is set without a bound check; an out-of-range position only makes later accesses fail
// through Fits.
uint32_t CBitStream::SetPos(uint32_t bits)
{
    const uint32_t previous = m_pos;
    m_pos = bits;
    return previous;
}

bool CBitStream::Fits(uint32_t pos, unsigned n) const
{
    // Testing n against m_size - pos after pos <= m_size avoids computing pos + n, which could
    // wrap; a null buffer never fits.
    return m_data != nullptr && pos <= m_size && n <= m_size - pos;
}

bool CBitStream::Writable(uint32_t pos, unsigned n)
{
    if (m_readOnly || !Fits(pos, n)) {
        m_failed = true;
        return false;
    }
    return true;
}

uint32_t CBitStream::ReadBitsAt(uint32_t pos, unsigned n)
{
    if (n == 0 || n > 32 || !Fits(pos, n)) {
        m_failed = true;
        return 0;
    }
    uint32_t value = 0;
    // Bits are gathered byte by byte: reading 5 bits at position 6 takes the low 2 bits of byte 0,
    // then the top 3 of byte 1, shifting each chunk into value.
    while (n > 0) {
        const unsigned offset = pos & 7u;
        const unsigned take = (8u - offset) < n ? (8u - offset) : n;
        const uint8_t byte = m_data[pos >> 3];
        const uint32_t chunk = (static_cast<uint32_t>(byte) >> (8u - offset - take)) & ((1u << take) - 1u);
        value = (value << take) | chunk;
        pos += take;
        n -= take;
    }
    return value;
}

void CBitStream::WriteBitsAt(uint32_t pos, uint32_t value, unsigned n)
{
    if (n == 0 || n > 32 || !Writable(pos, n))
        return;
    while (n > 0) {
        const unsigned offset = pos & 7u;
        const unsigned take = (8u - offset) < n ? (8u - offset) : n;
        const uint32_t chunk = (value >> (n - take)) & ((1u << take) - 1u);
        const unsigned shift = 8u - offset - take;
        uint8_t& byte = m_data[pos >> 3];
        // Unlike WriteBits, only the field's own bits change; each step masks just the take bits
        // at shift and leaves the neighbouring bits of the byte intact.
        const uint8_t mask = static_cast<uint8_t>(((1u << take) - 1u) << shift);
        byte = static_cast<uint8_t>((byte & ~mask) | (chunk << shift));
        pos += take;
        n -= take;
    }
}

uint32_t CBitStream::ReadBits(unsigned n)
{
    if (n == 0 || n > 8) {
        m_failed = true;
        return 0;
    }
    if (!Fits(m_pos, n)) {
        m_failed = true;
        return 0;
    }
    // ReadBitsAt leaves m_pos alone, so the cursor advances only here and only after a read that
    // fit.
    const uint32_t v = ReadBitsAt(m_pos, n);
    m_pos += n;
    return v;
}

void CBitStream::WriteBits(uint32_t value, unsigned n)
{
    // Writable already marks failure for a read-only or overfull stream; setting the flag here
    // also covers n outside 1 to 8.
    if (n == 0 || n > 8 || !Writable(m_pos, n)) {
        m_failed = true;
        return;
    }
    const unsigned offset = m_pos & 7u;
    const unsigned end = offset + n;
    uint8_t* byte = &m_data[m_pos >> 3];
    const uint32_t v = value & ((1u << n) - 1u);
    // Keep the bits before the field, clear everything after it.
    if (end <= 8) {
        const uint8_t keep = static_cast<uint8_t>(0xFFu << (8u - offset));
        byte[0] = static_cast<uint8_t>((byte[0] & keep) | (v << (8u - end)));
    } else {
        const uint8_t keep = static_cast<uint8_t>(0xFFu << (8u - offset));
        byte[0] = static_cast<uint8_t>((byte[0] & keep) | (v >> (end - 8u)));
        byte[1] = static_cast<uint8_t>(v << (16u - end));
    }
    m_pos += n;
}

uint8_t CBitStream::ReadU8()
{
    // An aligned cursor copies the byte directly; an unaligned one falls back to ReadBits, which
    // spans two bytes.
    if ((m_pos & 7u) == 0 && Fits(m_pos, 8)) {
        const uint8_t v = m_data[m_pos >> 3];
        m_pos += 8;
        return v;
    }
    return static_cast<uint8_t>(ReadBits(8));
}

void CBitStream::WriteU8(uint8_t v)
{
    if ((m_pos & 7u) == 0) {
        if (!Writable(m_pos, 8))
            return;
        m_data[m_pos >> 3] = v;
        m_pos += 8;
        return;
    }
    // An unaligned byte goes through WriteBits, which also clears the rest of the second byte it
    // touches.
    WriteBits(v, 8);
}

uint16_t CBitStream::ReadU16()
{
    // Checking all 16 bits first makes a short buffer fail before either half is read, so the
    // cursor does not stop between the bytes.
    if (!Fits(m_pos, 16)) {
        m_failed = true;
        return 0;
    }
    // The high byte is read in its own statement so the two reads happen in wire order.
    const uint16_t hi = ReadU8();
    return static_cast<uint16_t>((hi << 8) | ReadU8());
}

void CBitStream::WriteU16(uint16_t v)
{
    if (!Writable(m_pos, 16))
        return;
    WriteU8(static_cast<uint8_t>(v >> 8));
    WriteU8(static_cast<uint8_t>(v));
}

uint32_t CBitStream::ReadU32()
{
    if (!Fits(m_pos, 32)) {
        m_failed = true;
        return 0;
    }
    const uint32_t hi = ReadU16();
    return (hi << 16) | ReadU16();
}

void CBitStream::WriteU32(uint32_t v)
{
    if (!Writable(m_pos, 32))
        return;
    WriteU16(static_cast<uint16_t>(v >> 16));
    WriteU16(static_cast<uint16_t>(v));
}

uint32_t CBitStream::BytesLeft() const
{
    // A partly used byte is rounded up: position 9 counts from byte 2, so a 4-byte buffer has 2
    // bytes left.
    const uint32_t byte = (m_pos + 7u) / 8u;
    const uint32_t total = m_size / 8u;
    return byte < total ? total - byte : 0;
}

void CBitStream::Skip(uint32_t bytes)
{
    if (bytes > BytesLeft()) {
        m_failed = true;
        // On overrun the cursor is parked at the end, so every later access fails as well.
        m_pos = m_size;
        return;
    }
    // The cursor is first rounded up to a byte boundary, the same round-up that CPacked7Stream and
    // the byte-array functions use to find their start byte.
    m_pos = ((m_pos + 7u) & ~7u) + bytes * 8u;
}

// ---------------------------------------------------------------------------

CPacked7Stream::CPacked7Stream(CBitStream& stream)
    : m_data(stream.GetData() ? stream.GetData() + (stream.GetPos() + 7u) / 8u : nullptr),
      m_remaining(stream.GetData() ? stream.BytesLeft() : 0), m_readOnly(stream.IsReadOnly())
{}

void CPacked7Stream::WriteBits(uint32_t v, unsigned n)
{
    // Once failed, further writes are refused, so a field never resumes after a gap.
    if (n > 32 || m_failed || m_readOnly) {
        m_failed = true;
        return;
    }
    while (n > 0) {
        // m_count counts data bits; bit k lands in byte k / 7 at bit 6 - k % 7, so 16 bits fill
        // bytes 0 and 1 and the top two data bits of byte 2.
        const uint32_t index = m_count / 7u;
        if (index >= m_remaining) {
            m_failed = true;
            return;
        }
        const unsigned used = m_count % 7u;
        const unsigned room = 7u - used;
        const unsigned take = room < n ? room : n;
        const uint32_t chunk = (v >> (n - take)) & ((1u << take) - 1u);
        uint8_t& byte = m_data[index];
        if (used == 0)
            byte = 0;  // a fresh byte: bit 7 and the bits still to come are zero
        // Masking with 0x7F keeps bit 7 zero, so every wire byte stays a MIDI data byte.
        byte = static_cast<uint8_t>((byte & 0x7Fu) | (chunk << (room - take)));
        m_count += take;
        n -= take;
    }
}

uint32_t CPacked7Stream::ReadBits(unsigned n)
{
    if (n > 32 || m_failed) {
        m_failed = true;
        return 0;
    }
    uint32_t value = 0;
    while (n > 0) {
        const uint32_t index = m_count / 7u;
        if (index >= m_remaining) {
            m_failed = true;
            return 0;
        }
        const unsigned used = m_count % 7u;
        const unsigned room = 7u - used;
        const unsigned take = room < n ? room : n;
        // Only bits room-1 down to room-take are extracted, so bit 7 of the wire byte never
        // reaches the value.
        const uint32_t chunk = (static_cast<uint32_t>(m_data[index]) >> (room - take)) & ((1u << take) - 1u);
        value = (value << take) | chunk;
        m_count += take;
        n -= take;
    }
    return value;
}

bool CPacked7Stream::ReadBit() { return ReadBits(1) != 0; }

void CPacked7Stream::WriteBit(bool b) { WriteBits(b ? 1u : 0u, 1); }

void CPacked7Stream::PadGroup()
{
    // Bits still needed to finish the current seven-bit byte: after 16 bits this is 5, and at a
    // multiple of 7 it is 0.
    const unsigned rest = (7u - m_count % 7u) % 7u;
    if (rest != 0)
        WriteBits(0, rest);
}

void CPacked7Stream::SkipPad()
{
    const unsigned rest = (7u - m_count % 7u) % 7u;
    if (rest != 0)
        ReadBits(rest);
}

// ---------------------------------------------------------------------------

namespace {

// Runs one packed field and moves the stream past the bytes it covered.
template <class Body>
auto Packed(CBitStream& s, Body body)
{
    CPacked7Stream p(s);
    // The packed cursor keeps its own count, so the byte stream moves only once the body is done;
    // a failed body fails the stream without moving it.
    auto result = body(p);
    if (p.Failed())
        s.Fail();
    else
        s.Skip(p.GetByteCount());
    return result;
}

}  // namespace

namespace {

// A packed value of T's width: its bits, then padding to the byte end.
template <class T>
void WritePackedValue(CBitStream& s, T v)
{
    Packed(s, [v](CPacked7Stream& p) {
        // 16 bits plus 5 padding bits fill 3 bytes; 32 bits plus 3 fill 5.
        p.WriteBits(v, sizeof(T) * 8);
        p.PadGroup();
        return 0;
    });
}

template <class T>
T ReadPackedValue(CBitStream& s)
{
    return Packed(s, [](CPacked7Stream& p) {
        const auto v = static_cast<T>(p.ReadBits(sizeof(T) * 8));
        p.SkipPad();
        // A failed field gives zero, like the plain reads do for an out-of-frame access.
        return p.Failed() ? T{0} : v;
    });
}

}  // namespace

void WritePacked16(CBitStream& s, uint16_t v) { WritePackedValue(s, v); }

uint16_t ReadPacked16(CBitStream& s) { return ReadPackedValue<uint16_t>(s); }

void WritePacked32(CBitStream& s, uint32_t v) { WritePackedValue(s, v); }

uint32_t ReadPacked32(CBitStream& s) { return ReadPackedValue<uint32_t>(s); }

void WriteByteArray(CBitStream& s, const uint8_t* bytes, uint32_t n, bool packed)
{
    // A null pointer is accepted only for an empty array.
    if (n > 0 && bytes == nullptr) {
        s.Fail();
        return;
    }
    if (!packed) {
        for (uint32_t i = 0; i < n && !s.Failed(); ++i)
            s.WriteU8(bytes[i]);
        return;
    }
    // The same bits as WriteByte per byte and PadGroup, through a small
    // accumulator: a full data block is on the transfer's hot path.
    const uint32_t size = PackedArraySize(n);
    // The whole wire size is checked up front because the loop writes through a raw pointer
    // without per-byte bounds.
    if (s.GetData() == nullptr || s.IsReadOnly() || size > s.BytesLeft()) {
        s.Fail();
        return;
    }
    uint8_t* out = s.GetData() + (s.GetPos() + 7u) / 8u;
    uint32_t acc = 0;
    unsigned held = 0;
    for (uint32_t i = 0; i < n; ++i) {
        acc = (acc << 8) | bytes[i];
        held += 8;
        // For the single byte 0xAB: held reaches 8, one byte 0x55 is emitted, the last bit stays
        // in acc and later becomes the tail byte 0x40, two bytes in all as PackedArraySize(1)
        // gives.
        while (held >= 7) {
            held -= 7;
            *out++ = static_cast<uint8_t>((acc >> held) & 0x7Fu);
        }
        // Only bits not yet emitted stay in acc, so it never holds more than 14 bits.
        acc &= (1u << held) - 1u;
    }
    if (held > 0)
        *out = static_cast<uint8_t>((acc << (7u - held)) & 0x7Fu);
    s.Skip(size);
}

const uint8_t* ReadByteArray(CBitStream& s, uint32_t n, bool packed)
{
    if (!packed) {
        if (n > s.BytesLeft() || s.GetData() == nullptr) {
            s.Fail();
            return nullptr;
        }
        // The returned pointer aims into the stream's buffer, so it is valid as long as that
        // buffer is.
        const uint8_t* at = s.GetData() + (s.GetPos() + 7u) / 8u;
        s.Skip(n);
        return at;
    }
    // Capping n at the decode buffer's size also bounds every write to g_decodeBuffer below.
    if (n > kDecodeBufferSize || PackedArraySize(n) > s.BytesLeft()) {
        s.Fail();
        return nullptr;
    }
    // Mirror of the writer; bit 7 of each wire byte is ignored as by ReadBits.
    const uint8_t* in = s.GetData() + (s.GetPos() + 7u) / 8u;
    uint32_t acc = 0;
    unsigned held = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // Seven-bit groups are pulled in until eight bits are held; over the whole loop this
        // consumes exactly PackedArraySize(n) wire bytes.
        while (held < 8) {
            acc = (acc << 7) | (*in++ & 0x7Fu);
            held += 7;
        }
        held -= 8;
        g_decodeBuffer[i] = static_cast<uint8_t>(acc >> held);
        acc &= (1u << held) - 1u;
    }
    s.Skip(PackedArraySize(n));
    return g_decodeBuffer;
}

}  // namespace Tarn::Port
