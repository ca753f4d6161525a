/*
 * Tests the port layer from the bytes up. It checks the CRC-16 and 16-bit sum checksums, the
 * codecs that write and read packed seven-bit values, plain big-endian values and byte arrays
 * through CBitStream, and the stream's refusal to leave its buffer. It then checks how a capture
 * port verifies a frame, splits header from payload and dispatches to the protocol registered for
 * the frame's type. CRecorder only notes each header and where its payload begins, so these tests
 * see exactly what reached dispatch and through which slot.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tarn/port/BitStream.h"
#include "tarn/port/Checksum.h"
#include "tarn/port/PortCapture.h"

using namespace Tarn::Port;
using Bytes = std::vector<uint8_t>;

namespace {

const uint8_t* Ascii(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

TEST(Checksum, KnownValues)
{
    // 0x29B1 is the well-known check value of the 16-bit CCITT CRC started at 0xFFFF, so this line
    // fixes both polynomial and initial value.
    EXPECT_EQ(Crc16(Ascii("123456789"), 9, 0xFFFF), 0x29B1);
    EXPECT_EQ(Crc16(Ascii("abc"), 3, 0xFFFF), 0x514A);
    // Sum16 just adds the bytes: 0x61 + 0x62 + 0x63 = 0x126.
    EXPECT_EQ(Sum16(Ascii("abc"), 3, 0), 0x0126);
    const Bytes ff(300, 0xFF);
    // The sum wraps at 16 bits: 0xFFFF + 300 × 0xFF = 142035, which modulo 65536 is 0x2AD3; the
    // cast makes the expectation wrap the same way.
    EXPECT_EQ(Sum16(ff.data(), ff.size(), 0xFFFF), static_cast<uint16_t>(0xFFFF + 300 * 0xFF));
}

// Each field form with its wire bytes; every row is checked both ways.
struct FieldCase {
    const char* name;
    // Kind picks the write and read pair: P16 and P32 are packed into seven-bit wire bytes,
    // Plain16 and Plain32 are big-endian whole bytes, and PArray and Array are byte arrays with
    // and without packing.
    enum Kind { P16, P32, Plain16, Plain32, PArray, Array } kind;
    // value feeds the four scalar kinds and array the two array kinds; wire is the exact byte
    // sequence both directions must agree on.
    uint32_t value;
    Bytes array;
    Bytes wire;
};

// Packed values are cut into seven-bit groups from the top bit down, and the last group is padded
// with zeros. For example, 0x1234 gives 0001001, 0001101 and 00 padded to 0000000, so 09 0D 00. A
// 32-bit value takes five bytes, and 99 ends in 0000110 then 0011 padded to 0011000, so 06 18.
// Arrays pack the same way, so 3 bytes need 4 wire bytes and 7 need exactly 8.
const FieldCase kFields[] = {
    {"packed16 0x1234", FieldCase::P16, 0x1234, {}, {0x09, 0x0D, 0x00}},
    {"packed16 0xFFFF", FieldCase::P16, 0xFFFF, {}, {0x7F, 0x7F, 0x60}},
    {"packed16 1", FieldCase::P16, 1, {}, {0x00, 0x00, 0x20}},
    {"packed32 0x8000", FieldCase::P32, 0x8000, {}, {0x00, 0x00, 0x10, 0x00, 0x00}},
    {"packed32 0xFFFFFFFF", FieldCase::P32, 0xFFFFFFFF, {}, {0x7F, 0x7F, 0x7F, 0x7F, 0x78}},
    {"packed32 0x78000", FieldCase::P32, 0x78000, {}, {0x00, 0x01, 0x70, 0x00, 0x00}},
    {"packed32 99", FieldCase::P32, 99, {}, {0x00, 0x00, 0x00, 0x06, 0x18}},
    {"plain16 0x1234", FieldCase::Plain16, 0x1234, {}, {0x12, 0x34}},
    {"plain32 0x8000", FieldCase::Plain32, 0x8000, {}, {0x00, 0x00, 0x80, 0x00}},
    {"array 010203", FieldCase::PArray, 0, {0x01, 0x02, 0x03}, {0x00, 0x40, 0x40, 0x30}},
    {"array FF", FieldCase::PArray, 0, {0xFF}, {0x7F, 0x40}},
    {"array 7xFF", FieldCase::PArray, 0, Bytes(7, 0xFF), Bytes(8, 0x7F)},
    {"array empty", FieldCase::PArray, 0, {}, {}},
    {"plain array", FieldCase::Array, 0, {0x80, 0x01}, {0x80, 0x01}},
};

TEST(FieldCodec, GoldenValuesBothWays)
{
    for (const auto& c : kFields) {
        SCOPED_TRACE(c.name);
        uint8_t buf[32];
        std::memset(buf, 0xAA, sizeof buf);  // stale bytes must not leak through
        CBitStream w(buf, CByteCount(sizeof buf));
        const auto n = static_cast<uint32_t>(c.array.size());
        switch (c.kind) {
        case FieldCase::P16: WritePacked16(w, static_cast<uint16_t>(c.value)); break;
        case FieldCase::P32: WritePacked32(w, c.value); break;
        case FieldCase::Plain16: w.WriteU16(static_cast<uint16_t>(c.value)); break;
        case FieldCase::Plain32: w.WriteU32(c.value); break;
        case FieldCase::PArray: WriteByteArray(w, c.array.data(), n, true); break;
        case FieldCase::Array: WriteByteArray(w, c.array.data(), n, false); break;
        }
        ASSERT_FALSE(w.Failed());
        // GetPos counts bits, so dividing by 8 gives the bytes written; every case here ends on a
        // byte boundary.
        EXPECT_EQ(Bytes(buf, buf + w.GetPos() / 8), c.wire);

        // Reads back from the golden wire bytes rather than the written buffer, so a write mistake
        // cannot hide a matching read mistake.
        CBitStream r(static_cast<const uint8_t*>(c.wire.data()), CByteCount(c.wire.size()));
        switch (c.kind) {
        case FieldCase::P16: EXPECT_EQ(ReadPacked16(r), c.value); break;
        case FieldCase::P32: EXPECT_EQ(ReadPacked32(r), c.value); break;
        case FieldCase::Plain16: EXPECT_EQ(r.ReadU16(), c.value); break;
        case FieldCase::Plain32: EXPECT_EQ(r.ReadU32(), c.value); break;
        case FieldCase::PArray:
        case FieldCase::Array: {
            const uint8_t* got = ReadByteArray(r, n, c.kind == FieldCase::PArray);
            // An empty array may come back null, so a pointer is required only when n is above 0;
            // a range from a pointer to itself is empty either way.
            ASSERT_TRUE(n == 0 || got != nullptr);
            EXPECT_EQ(Bytes(got, got + n), c.array);
            break;
        }
        }
        EXPECT_FALSE(r.Failed());
        // The read must consume the wire exactly, padding bits included.
        EXPECT_EQ(r.GetPos(), c.wire.size() * 8);
    }
}

// The array codec packs whole bytes at once; it must lay the same bits as
// the seven-bit stream does one byte at a time, at any offset and length.
TEST(FieldCodec, ByteArrayMatchesSevenBitStream)
{
    for (uint32_t n = 0; n <= 30; ++n) {
        SCOPED_TRACE(n);
        Bytes data(n);
        for (uint32_t i = 0; i < n; ++i)
            data[i] = static_cast<uint8_t>(i * 151 + 0x5B);

        // The leading 0x42 puts the array after a one-byte prefix in both encoders; the i * 151 +
        // 0x5B pattern gives every byte a distinct value, since 151 is odd.
        uint8_t reference[64] = {0x42};
        CBitStream ref(reference, CByteCount(sizeof reference));
        ref.WriteU8(0x42);
        CPacked7Stream p(ref);
        for (uint8_t b : data)
            p.WriteByte(b);
        p.PadGroup();
        // The reference writer's byte count after PadGroup must equal PackedArraySize(n), the size
        // the array codec is checked against.
        const uint32_t wire = p.GetByteCount();
        ASSERT_EQ(wire, PackedArraySize(n));

        uint8_t buf[64];
        std::memset(buf, 0xAA, sizeof buf);
        CBitStream w(buf, CByteCount(sizeof buf));
        w.WriteU8(0x42);
        WriteByteArray(w, data.data(), n, true);
        ASSERT_FALSE(w.Failed());
        // The position must land just past the prefix and the packed array, and the byte after it
        // must keep 0xAA, so the whole-byte codec writes nothing beyond its last group.
        EXPECT_EQ(w.GetPos(), (1 + wire) * 8);
        EXPECT_EQ(Bytes(buf, buf + 1 + wire), Bytes(reference, reference + 1 + wire));
        EXPECT_EQ(buf[1 + wire], 0xAA);

        // The reader is given exactly 1 + wire bytes, so any over-read would fail the stream.
        CBitStream r(static_cast<const uint8_t*>(buf), CByteCount(1 + wire));
        r.ReadU8();
        const uint8_t* got = ReadByteArray(r, n, true);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(Bytes(got, got + n), data);
        EXPECT_EQ(r.GetPos(), (1 + wire) * 8);

        if (wire > 0) {  // one byte short: refused, nothing written
            std::memset(buf, 0xAA, sizeof buf);
            // With room for only wire − 1 bytes the write fails before touching the buffer: even
            // byte 0 keeps 0xAA.
            CBitStream tight(buf, CByteCount(wire - 1));
            WriteByteArray(tight, data.data(), n, true);
            EXPECT_TRUE(tight.Failed());
            EXPECT_EQ(buf[0], 0xAA);
        }
    }
}

// Bits run from the top of each byte down. Writing 01 at bit 3 of 0xFF keeps 111, puts 01 and
// clears the three later bits, giving 0xE8. Writing 0111 at bit 5 then puts 011 into byte 0 (0xEB)
// and 1 into the top of byte 1, whose other bits are cleared (0x80).
TEST(BitStream, WriteBitsKeepsEarlierBitsAndClearsLater)
{
    uint8_t buf[2] = {0xFF, 0xFF};
    CBitStream s(buf, CByteCount(2));
    s.SetPos(3);
    s.WriteBits(0x1, 2);  // bits 3..4 of byte 0
    EXPECT_EQ(buf[0], 0xE8);
    s.WriteBits(0x7, 4);  // crosses into byte 1
    EXPECT_EQ(buf[0], 0xEB);
    EXPECT_EQ(buf[1], 0x80);
    EXPECT_EQ(s.GetPos(), 9u);

    // WriteBitsAt and ReadBitsAt work at a given bit offset without moving the position, and
    // SetPos returns the position it replaces, here 9.
    s.WriteBitsAt(4, 0x5, 3);
    EXPECT_EQ(s.ReadBitsAt(4, 3), 0x5u);
    EXPECT_EQ(s.GetPos(), 9u);
    EXPECT_EQ(s.SetPos(0), 9u);
}

TEST(BitStream, NeverLeavesItsBuffer)
{
    uint8_t buf[4] = {};
    // The stream is told of only 3 of the 4 bytes; the second 16-bit write would need bytes 2 and
    // 3, so it fails and byte 3 stays 0.
    CBitStream w(buf, CByteCount(3));
    w.WriteU16(0x0102);
    w.WriteU16(0x0304);  // one byte too many
    EXPECT_TRUE(w.Failed());
    EXPECT_EQ(buf[3], 0);

    CBitStream p(buf, CByteCount(4));
    WritePacked32(p, 1);  // needs five bytes
    EXPECT_TRUE(p.Failed());

    const uint8_t frame[3] = {1, 2, 3};
    CBitStream r(frame, CByteCount(3));
    // A failed read returns 0 rather than the three bytes that were there.
    EXPECT_EQ(r.ReadU32(), 0u);
    EXPECT_TRUE(r.Failed());

    // Received bytes are never written, in any form.
    for (int form = 0; form < 3; ++form) {
        CBitStream ro(frame, CByteCount(3));
        if (form == 0)
            ro.WriteU8(9);
        else if (form == 1)
            WritePacked16(ro, 0xFFFF);
        else
            WriteByteArray(ro, frame, 1, true);
        EXPECT_TRUE(ro.Failed()) << form;
        EXPECT_EQ(Bytes(frame, frame + 3), (Bytes{1, 2, 3})) << form;
    }
}

// A packed array one byte longer than kDecodeBufferSize is refused even when every wire byte is
// present, while exactly kDecodeBufferSize is accepted, so the limit is inclusive.
TEST(BitStream, ByteArrayLongerThanFrameOrDecodeBufferIsRefused)
{
    Bytes wire(PackedArraySize(kDecodeBufferSize + 1), 0x7F);
    CBitStream big(wire.data(), CByteCount(wire.size()));
    EXPECT_EQ(ReadByteArray(big, kDecodeBufferSize + 1, true), nullptr);
    EXPECT_TRUE(big.Failed());

    CBitStream fits(wire.data(), CByteCount(wire.size()));
    EXPECT_NE(ReadByteArray(fits, kDecodeBufferSize, true), nullptr);
    EXPECT_FALSE(fits.Failed());

    // 00 40 40 holds 21 bits; a 4-byte array needs 5 wire bytes packed (32 bits in seven-bit
    // groups) or 4 plain, so both forms fail.
    const Bytes shortWire = {0x00, 0x40, 0x40};
    for (bool packed : {true, false}) {
        CBitStream s(shortWire.data(), CByteCount(3));
        EXPECT_EQ(ReadByteArray(s, 4, packed), nullptr);
        EXPECT_TRUE(s.Failed());
    }
}

// ---------------------------------------------------------------------------

class CRecorder final : public CProtocolBase {
public:
    // GetType reports m_type, the frame type this recorder is filed under when registered with a
    // port.
    CRecorder(CPortBase* port, int type) : CProtocolBase(port, 0), m_type(type) {}
    // Records every header it is handed, and turns the stream's bit position into the byte offset
    // where the payload starts.
    void Dispatch(CBitStream& s, const CMsgHeader& h) override
    {
        headers.push_back(h);
        payloadStart = s.GetPos() / 8;
    }
    int GetType() override { return m_type; }
    std::vector<CMsgHeader> headers;
    uint32_t payloadStart = 0;

private:
    int m_type;
};

// Closes a body with its one-byte FrameChecksum, computed over every byte given, and then F7.
Bytes Frame(Bytes body)
{
    body.push_back(Tarn::Port::FrameChecksum(body.data(), body.size()));
    body.push_back(0xF7);
    return body;
}

TEST(PortMIDIBase, ChecksFramesInOrderAndDispatchesByType)
{
    CPortMIDICapture port;
    CRecorder ctrl(&port, 7);
    port.Register(&ctrl);

    // A type-7 query with no payload: seven header bytes, checksum 5F, then F7.
    const Bytes qry = {0xF0, 0x7D, 0x7F, 0x7F, 0x07, 0x00, 0x00, 0x5F, 0xF7};
    EXPECT_EQ(port.Feed(qry), kOK);
    ASSERT_EQ(ctrl.headers.size(), 1u);
    EXPECT_EQ(ctrl.headers[0].PayloadLength, 0);
    EXPECT_TRUE(ctrl.headers[0].Packed);
    EXPECT_EQ(port.GetEncoding(), 1);  // the packed family
    // The sizes the port reports are those it splits frames by.
    EXPECT_EQ(ctrl.payloadStart, 7u);
    EXPECT_EQ(port.GetHeaderSize(), static_cast<int>(ctrl.payloadStart));
    // Header and trailer sizes add up to the whole 9-byte frame, 7 + 2, because this query carries
    // no payload.
    EXPECT_EQ(port.GetHeaderSize() + port.GetTrailerSize(), static_cast<int>(qry.size()));  // no payload

    Bytes other = qry;
    other[1] = 0x41;
    other[7] ^= 0x01;  // a bad checksum too: the manufacturer is reported first
    EXPECT_EQ(port.Feed(other), kNotQuorlin);

    Bytes badCrc = qry;
    badCrc[7] = 0x5E;
    EXPECT_EQ(port.Feed(badCrc), kCrcError);

    // Type 15 gives kUnknownProtocol, while type 3 further down, which has nothing registered, is
    // accepted and goes to the null protocol.
    EXPECT_EQ(port.Feed(Frame({0xF0, 0x7D, 0x7F, 0x7F, 15, 0, 0})), kUnknownProtocol);

    // A frame missing its last byte, and an empty one, both give kBufferSize and dispatch nothing.
    EXPECT_EQ(port.Feed(Bytes(qry.begin(), qry.end() - 1)), kBufferSize);
    EXPECT_EQ(port.Feed({}), kBufferSize);
    EXPECT_EQ(ctrl.headers.size(), 1u);

    // Bytes 0, 2, 3 and the last are not examined.
    Bytes loose = Frame({0x00, 0x7D, 0x11, 0x22, 0x07, 0x03, 0x05, 0x01});
    // The end marker is overwritten after Frame computed the checksum, so the checksum still
    // matches while F7 is gone.
    loose.back() = 0x00;
    EXPECT_EQ(port.Feed(loose), kOK);
    ASSERT_EQ(ctrl.headers.size(), 2u);
    EXPECT_EQ(ctrl.headers[1].Version, 3u);
    EXPECT_EQ(ctrl.headers[1].MsgId, 5u);
    // Worked: 8 body bytes plus checksum and end make 10; 10 − 7 − 2 leaves the single payload
    // byte 0x01.
    EXPECT_EQ(ctrl.headers[1].PayloadLength,
              static_cast<int>(loose.size()) - port.GetHeaderSize() - port.GetTrailerSize());
    EXPECT_EQ(ctrl.headers[1].PayloadLength, 1);

    // A type nobody registered reaches the null protocol.
    EXPECT_EQ(port.Feed(Frame({0xF0, 0x7D, 0x7F, 0x7F, 0x03, 0, 0})), kOK);
    EXPECT_EQ(ctrl.headers.size(), 2u);
}

TEST(PortBase, LaterRegisterWinsAndUnregisterEmptiesTheEntry)
{
    CPortMIDICapture port;
    CRecorder first(&port, 2);
    CRecorder second(&port, 2);
    // Both recorders claim type 2, so the second registration replaces the first.
    port.Register(&first);
    port.Register(&second);
    const Bytes frame = Frame({0xF0, 0x7D, 0x7F, 0x7F, 0x02, 0x01, 0x00});
    port.Feed(frame);
    EXPECT_TRUE(first.headers.empty());
    EXPECT_EQ(second.headers.size(), 1u);

    // Unregistering first, which no longer holds the slot, still returns type 2 to NullProtocol,
    // so second stops receiving frames too.
    port.Unregister(&first);
    EXPECT_EQ(port.GetProtocol(2), NullProtocol());
    port.Feed(frame);
    EXPECT_EQ(second.headers.size(), 1u);
}

// A protocol reads the text of what its port refused from that port: the
// framing's faults and the MIDI port's own in their words, and the same
// words from a protocol that has no port.
TEST(PortBase, AProtocolNamesWhatItsPortRefused)
{
    CPortMIDICapture port;
    CRecorder ctrl(&port, 7);
    port.Register(&ctrl);
    CRecorder alone(nullptr, 7);
    const Bytes good = Frame({0xF0, 0x7D, 0x7F, 0x7F, 0x07, 0x00, 0x00});
    Bytes badCrc = good;
    badCrc[7] ^= 0x01;
    Bytes otherMaker = good;
    otherMaker[1] = 0x41;
    const struct {
        const char* what;
        Bytes frame;
        const char* text;
    } rows[] = {{"good", good, "OK"},
                {"checksum", badCrc, "Message CRC error"},
                {"maker", otherMaker, "Not a Quorlin MIDI Message"},
                {"type", Frame({0xF0, 0x7D, 0x7F, 0x7F, 15, 0, 0}), "Unknown protocol"},
                {"runt", Bytes(good.begin(), good.end() - 1), "Buffer size error"}};
    for (const auto& row : rows) {
        // The code each Feed returns is the one turned into text, so each row checks the port's
        // verdict and its wording together.
        const unsigned code = port.Feed(row.frame);
        EXPECT_STREQ(ctrl.GetErrorText(code), row.text) << row.what;
        EXPECT_STREQ(alone.GetErrorText(code), row.text) << row.what << ", no port";
    }
}

}  // namespace
