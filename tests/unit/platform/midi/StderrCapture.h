/*
 * Redirects descriptor 2 into a temporary file while the capture lives, keeping the old descriptor
 * to put back. Text restores it first and then reads back everything written meanwhile.
 */
#pragma once
// Everything the program writes to its standard error while a capture lives.

#include <cstdio>
#include <string>
#include <unistd.h>

namespace Platform::MIDI::Test {

class CStderrCapture {
public:
    CStderrCapture() : m_file(std::tmpfile())
    {
        // Flushing first sends anything already buffered to the real stderr, not into the capture.
        std::fflush(stderr);
        m_saved = dup(2);
        dup2(fileno(m_file), 2);
    }
    ~CStderrCapture()
    {
        Restore();
        std::fclose(m_file);
    }
    CStderrCapture(const CStderrCapture&) = delete;
    CStderrCapture& operator=(const CStderrCapture&) = delete;

    std::string Text()
    {
        Restore();
        std::string text;
        std::rewind(m_file);
        for (int c; (c = std::fgetc(m_file)) != EOF;)
            text += static_cast<char>(c);
        return text;
    }

private:
    void Restore()
    {
        // A negative saved descriptor means stderr is already restored, so calling Text and then
        // the destructor restores only once.
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        dup2(m_saved, 2);
        close(m_saved);
        m_saved = -1;
    }
    std::FILE* m_file;
    int m_saved = -1;
};

}  // namespace Platform::MIDI::Test
