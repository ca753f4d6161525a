#pragma once
// Messages as text, " Name=Value" per field in wire order: for traces, the
// analyzer and tests. Integers in decimal, byte arrays as contiguous hex,
// texts in double quotes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "tarn/port/Message.h"

namespace Tarn::Port {

/// "0102FF": uppercase pairs with nothing between.
std::string ContiguousHex(const uint8_t* bytes, size_t length);

/// Text between double quotes, with \" \\ and \xNN for everything else that
/// is not printable ASCII.
std::string Quote(const char* text, size_t length);

/// A field visitor that appends " Name=Value" for each field it is shown.
class CFieldPrinter {
public:
    explicit CFieldPrinter(std::string& out) : m_out(out) {}

    template <class T>
    void Raw(const char* name, const T& v, RawMask = RawMask::None)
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

}  // namespace Tarn::Port
