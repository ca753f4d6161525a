#pragma once

#include <cstdint>
#include <string>

/// The OS image embedded in the program as resource "BIN" 101, mapped
/// read-only for the life of the process; nothing is copied or freed.
/// When a step fails, ok stays false and the error names the step.
class ImageResource {
public:
    static constexpr const char* kType = "BIN";
    static constexpr int kId = 101;

    ImageResource();

    bool IsOk() const { return m_ok; }
    /// "Unknown error" until a step fails. In English; the texts are in the
    /// message catalog, and whoever shows one translates it.
    std::string GetError() const { return m_error; }
    /// 0 unless ok.
    std::uint32_t GetSize() const { return m_size; }
    /// nullptr unless ok.
    const std::uint8_t* GetData() const { return m_data; }

private:
    bool m_ok = false;
    std::string m_error = "Unknown error";
    std::uint32_t m_size = 0;
    const std::uint8_t* m_data = nullptr;
};
