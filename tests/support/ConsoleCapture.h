#pragma once
// A program run in the test's own process, its standard output and error
// each into a file of its own under a folder of the test's, read back as
// lines once restored.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace ConsoleTest {

/// Standard output and error, each into a file of its own, until restored.
class CCapture {
public:
    explicit CCapture(const std::filesystem::path& dir) : m_out(dir / "out"), m_err(dir / "err")
    {
        std::fflush(nullptr);
        m_savedOut = dup(STDOUT_FILENO);
        m_savedErr = dup(STDERR_FILENO);
        Redirect(m_out, STDOUT_FILENO);
        Redirect(m_err, STDERR_FILENO);
    }
    ~CCapture() { Restore(); }

    void Restore()
    {
        if (m_savedOut < 0)
            return;
        std::fflush(nullptr);
        dup2(m_savedOut, STDOUT_FILENO);
        dup2(m_savedErr, STDERR_FILENO);
        close(m_savedOut);
        close(m_savedErr);
        m_savedOut = m_savedErr = -1;
    }

    std::vector<std::string> Out() const { return Lines(m_out); }
    std::vector<std::string> Err() const { return Lines(m_err); }

private:
    static void Redirect(const std::filesystem::path& file, int fd)
    {
        std::FILE* f = std::fopen(file.string().c_str(), "w");
        ASSERT_NE(f, nullptr);
        dup2(fileno(f), fd);
        std::fclose(f);
    }
    static std::vector<std::string> Lines(const std::filesystem::path& file)
    {
        std::ifstream in(file);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    std::filesystem::path m_out, m_err;
    int m_savedOut = -1, m_savedErr = -1;
};

/// A program's output as a failed check shows it: the lines of each stream
/// indented under its name.
inline std::string Dump(const std::vector<std::string>& out, const std::vector<std::string>& err)
{
    std::string text = "stdout:\n";
    for (const auto& l : out)
        text += "  " + l + "\n";
    text += "stderr:\n";
    for (const auto& l : err)
        text += "  " + l + "\n";
    return text;
}

/// Calls a program's main with `args` as its command line (args[0] its name).
template <class Main>
int RunMain(Main main, std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return main(static_cast<int>(args.size()), argv.data());
}

}  // namespace ConsoleTest
