#pragma once
// The text form of message fields, both ways: " Name=Value" per field in
// wire order, integers in decimal, byte arrays as contiguous hex, texts in
// double quotes, counted lists as "count,a:b,c:d". A printer and a parser
// walk a message's field list the way the codec does.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tarn/port/Message.h"
#include "tarn/text/Hex.h"

namespace Tarn::Text {

/// Text between double quotes, with \" \\ and \xNN for everything else that
/// is not printable ASCII.
std::string Quote(const char* text, size_t length);

/// The reverse of Quote for a value in quotes; any other value is taken as
/// it stands.
std::string Unquote(const std::string& value);

/// A counted list: the count as given, then items of numbers.
struct CList {
    uint64_t count = 0;
    std::vector<std::vector<uint64_t>> items;
};

/// "count,a:b:c,d:e:f".
std::string ListText(const CList& list);

/// A field visitor that appends " Name=Value" for each field it is shown.
class CFieldPrinter {
public:
    explicit CFieldPrinter(std::string& out) : m_out(out) {}

    template <class T>
    void Raw(const char* name, const T& v, Tarn::Port::RawMask = Tarn::Port::RawMask::None)
    {
        Put(name, std::to_string(static_cast<long long>(v)));
    }
    void U16(const char* name, const uint16_t& v) { Put(name, std::to_string(v)); }
    void U32(const char* name, const uint32_t& v) { Put(name, std::to_string(v)); }
    void PlainU32(const char* name, const uint32_t& v) { Put(name, std::to_string(v)); }
    void Bytes(const char* lengthName, const uint32_t& length, const char* dataName,
               const uint8_t* const& data)
    {
        Put(lengthName, std::to_string(length));
        Put(dataName, data ? ContiguousHex(data, length) : std::string());
    }
    template <size_t N>
    void Text(const char* name, const char (&text)[N])
    {
        Put(name, Quote(text, strnlen(text, N)));
    }

    void Put(const char* name, const std::string& value);

private:
    std::string& m_out;
};

/// The Name=Value arguments of one message.
class CFieldArgs {
public:
    /// Splits "Name=Value" arguments; false (with the error) on a malformed
    /// or repeated one.
    bool Parse(const std::vector<std::string>& args, std::string& error);
    /// Removes and returns the value of `name`, or nullptr when not given.
    const std::string* Take(const char* name);
    /// Names given that no field took.
    std::vector<std::string> Left() const;

private:
    std::map<std::string, std::string> m_values;
    std::map<std::string, std::string> m_taken;
};

/// A field visitor that sets the fields named in the arguments; omitted
/// ones keep their values. A count or Length given that disagrees with the
/// items given becomes a wire count for the encode (Tarn::Port::CWireCount).
/// The first error is kept; later fields are still taken.
class CFieldParser {
public:
    CFieldParser(CFieldArgs& args, std::string& error) : m_args(args), m_error(error) {}

    /// A raw field goes on the wire as one byte: an unmasked one as it
    /// stands, so seven bits at most; a masked one takes a byte, and the
    /// message class clears its bit 7.
    template <class T>
    void Raw(const char* name, T& v, Tarn::Port::RawMask mask = Tarn::Port::RawMask::None)
    {
        if (const auto n = Number(name, mask == Tarn::Port::RawMask::None ? 0x7F : 0xFF))
            v = static_cast<T>(*n);
    }
    void U16(const char* name, uint16_t& v)
    {
        if (const auto n = Number(name, 0xFFFF))
            v = static_cast<uint16_t>(*n);
    }
    void U32(const char* name, uint32_t& v)
    {
        if (const auto n = Number(name, 0xFFFFFFFF))
            v = static_cast<uint32_t>(*n);
    }
    void PlainU32(const char* name, uint32_t& v) { U32(name, v); }
    /// The bytes given (hex), and a Length that differs as a wire count.
    void Bytes(const char* lengthName, uint32_t& length, const char* dataName, const uint8_t*& data);
    template <size_t N>
    void Text(const char* name, char (&text)[N])
    {
        if (const std::string* value = m_args.Take(name)) {
            const std::string s = Unquote(*value);
            std::memset(text, 0, N);
            std::memcpy(text, s.data(), s.size() < N ? s.size() : N);
        }
    }

    /// The number `name` given, at most `max`; nothing when not given or
    /// not a number (an error then).
    std::optional<uint64_t> Number(const char* name, uint64_t max);
    /// The list `name` given: a count up to `countMax`, items of `arity`
    /// numbers up to `itemMax` each; nothing when not given or malformed.
    std::optional<CList> List(const char* name, uint64_t countMax, size_t arity, uint64_t itemMax);
    /// Keeps `error` unless an earlier one is kept.
    void Fail(const std::string& error);
    /// Writes `value` as the count `field` in place of the message's own.
    void AddWireCount(const char* field, uint32_t value) { m_counts.push_back({field, value}); }

    /// The counts that disagree with the items, for Encode.
    Tarn::Port::WireCounts WireCounts() const { return m_counts; }

private:
    CFieldArgs& m_args;
    std::string& m_error;
    std::vector<uint8_t> m_data;
    std::vector<Tarn::Port::CWireCount> m_counts;
};

}  // namespace Tarn::Text
