/*
 * Formats field values as text for CFieldPrinter: byte arrays as uppercase hex pairs, texts quoted
 * with escapes, and each field appended as a space, its name, an equals sign and its value.
 */
#include "tarn/port/FieldText.h"

#include <cstdio>

namespace Tarn::Port {

std::string ContiguousHex(const uint8_t* bytes, size_t length)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xF];
    }
    return out;
}

std::string Quote(const char* text, size_t length)
{
    std::string out = "\"";
    for (size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Quote and backslash get a leading backslash so they cannot end or disturb the quoted
        // text.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char esc[5];
            // Five characters hold the four of the escape and the terminating NUL.
            std::snprintf(esc, sizeof esc, "\\x%02X", c);
            out += esc;
        }
    }
    return out + '"';
}

void CFieldPrinter::Put(const char* name, const std::string& value)
{
    m_out += ' ';
    m_out += name;
    m_out += '=';
    m_out += value;
}

}  // namespace Tarn::Port
