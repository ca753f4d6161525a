#pragma once
// Messages from text: a parser that walks a message's field list the way
// the codec does, and a writer that lets a byte array's Length disagree with
// the bytes given, so malformed frames can be made on purpose.

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tarn/port/Message.h"
#include "tools/sysex/Hex.h"

namespace SysEx {

/// The reverse of Tarn::Port::Quote for a value in quotes; any other value
/// is taken as it stands.
std::string Unquote(const std::string& value);

/// The Name=Value arguments of one encode request.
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

/// Sets the fields named in the arguments; omitted ones keep their value.
class CFieldParser {
public:
    CFieldParser(CFieldArgs& args, std::string& error) : m_args(args), m_error(error) {}

    template <class T>
    void Raw(const char* name, T& v, Tarn::Port::RawMask = Tarn::Port::RawMask::None)
    {
        uint64_t n;
        if (Number(name, 0xFF, n))
            v = static_cast<T>(n);
    }
    void U16(const char* name, uint16_t& v)
    {
        uint64_t n;
        if (Number(name, 0xFFFF, n))
            v = static_cast<uint16_t>(n);
    }
    void U32(const char* name, uint32_t& v)
    {
        uint64_t n;
        if (Number(name, 0xFFFFFFFF, n))
            v = static_cast<uint32_t>(n);
    }
    void PlainU32(const char* name, uint32_t& v) { U32(name, v); }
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

    /// Bytes given for the array field (its Length may say otherwise).
    const std::vector<uint8_t>& Data() const { return m_data; }
    /// False when a Length was given that differs from the bytes given.
    bool LengthMatches() const { return m_lengthMatches; }
    bool Number(const char* name, uint64_t max, uint64_t& out);

private:
    CFieldArgs& m_args;
    std::string& m_error;
    std::vector<uint8_t> m_data;
    bool m_lengthMatches = true;
};

/// The codec's writer, except that a byte array writes the bytes given,
/// whatever its Length says.
class CLooseWriter : public Tarn::Port::CFieldWriter {
public:
    CLooseWriter(Tarn::Port::CBitStream& stream, bool packed, const std::vector<uint8_t>& data)
        : CFieldWriter(stream, packed), m_data(data)
    {}

    void Bytes(const char* lengthName, const uint32_t& length, const char*, const uint8_t* const&)
    {
        U32(lengthName, length);
        Tarn::Port::WriteByteArray(Stream(), m_data.data(), static_cast<uint32_t>(m_data.size()), Packed());
    }

private:
    const std::vector<uint8_t>& m_data;
};

}  // namespace SysEx
