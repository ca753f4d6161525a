/*
 * Turns Name=Value text into message fields. CFieldArgs holds the arguments and moves each one
 * taken into a second map. CFieldParser pulls values from it by field name and keeps only the
 * first error. Callers Parse first, then run a message's field list over a parser, then ask Left
 * for the names no field took.
 */
#include "tools/sysex/FieldText.h"

namespace SysEx {

// Inside the quotes, a backslash before x and two hex digits gives that byte, and any other
// backslash gives the next character as it stands. A backslash just before the closing quote is
// kept. Example: "a\x41\"b" in quotes yields aA"b.
std::string Unquote(const std::string& value)
{
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        return value;
    const size_t last = value.size() - 1;  // index of the closing quote
    std::string out;
    for (size_t i = 1; i < last; ++i) {
        if (value[i] != '\\' || i + 1 >= last) {
            out += value[i];
            continue;
        }
        // i + 3 < last keeps both hex digits inside the quotes; otherwise, or on bad digits, the x
        // is kept literally and the digits follow as plain text.
        if (value[i + 1] == 'x' && i + 3 < last) {
            if (const auto b = ParseHex(value.substr(i + 2, 2)); b && b->size() == 1) {
                out += static_cast<char>((*b)[0]);
                i += 3;
                continue;
            }
        }
        out += value[++i];
    }
    return out;
}

bool CFieldArgs::Parse(const std::vector<std::string>& args, std::string& error)
{
    for (const std::string& arg : args) {
        const size_t eq = arg.find('=');
        if (eq == std::string::npos || eq == 0) {
            error = "expected Field=Value, got '" + arg + "'";
            return false;
        }
        const std::string name = arg.substr(0, eq);
        // emplace refuses a name already present, which catches repeats; an empty value after '='
        // is accepted.
        if (!m_values.emplace(name, arg.substr(eq + 1)).second) {
            error = "field " + name + " given twice";
            return false;
        }
    }
    return true;
}

const std::string* CFieldArgs::Take(const char* name)
{
    const auto it = m_values.find(name);
    if (it == m_values.end())
        return nullptr;
    // Moving the value into m_taken keeps the returned pointer valid after the entry leaves
    // m_values; a second Take of the same name returns nullptr.
    auto taken = m_taken.insert_or_assign(it->first, it->second).first;
    m_values.erase(it);
    return &taken->second;
}

std::vector<std::string> CFieldArgs::Left() const
{
    std::vector<std::string> names;
    for (const auto& [name, value] : m_values)
        names.push_back(name);
    return names;
}

// Returns false both when the name is absent and when its value is bad, so callers leave the field
// unchanged; only the bad case sets an error.
bool CFieldParser::Number(const char* name, uint64_t max, uint64_t& out)
{
    const std::string* value = m_args.Take(name);
    if (!value)
        return false;
    const auto n = ParseUnsigned(*value, max);
    if (!n) {
        if (m_error.empty())
            m_error = "bad value for " + std::string(name) + ": '" + *value + "'";
        return false;
    }
    out = *n;
    return true;
}

// Data sets the bytes first, then Length defaults to their count unless given. Example:
// Data=0102FF with Length=5 gives length 5, three bytes and LengthMatches false, which routes
// EncodeFlat through the loose writer. Without Data, the earlier m_data is used.
void CFieldParser::Bytes(const char* lengthName, uint32_t& length, const char* dataName, const uint8_t*& data)
{
    if (const std::string* hex = m_args.Take(dataName)) {
        const auto bytes = ParseHex(*hex);
        if (!bytes) {
            if (m_error.empty())
                m_error = "bad hex for " + std::string(dataName) + ": '" + *hex + "'";
            return;
        }
        m_data = *bytes;
    }
    length = static_cast<uint32_t>(m_data.size());
    U32(lengthName, length);
    m_lengthMatches = length == m_data.size();
    data = m_data.data();
}

}  // namespace SysEx
