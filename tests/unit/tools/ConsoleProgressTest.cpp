// kettlor-flash's progress: a line per value for scripts, a bar redrawn in
// place on a terminal, both with the rate and the time left once the
// transfer has run a while. The clock and the byte count are the test's.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tools/flash/ConsoleProgress.h"

namespace {

using namespace std::chrono_literals;

class ConsoleProgressTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(m_file, nullptr); }
    void TearDown() override { std::fclose(m_file); }

    std::unique_ptr<CConsoleProgress> Make(bool terminal)
    {
        auto progress = std::make_unique<CConsoleProgress>(m_file, terminal, [this] { return m_now; });
        progress->CountTransfer([this] { return m_count; });
        return progress;
    }

    // `percent` reported at `at` after the start, with `sent` of 10000 bytes.
    void Report(CConsoleProgress& progress, int percent, std::chrono::milliseconds at, uint64_t sent)
    {
        m_now = CTransferRate::TimePoint{} + at;
        m_count = {sent, 10000};
        progress.SetProgress(percent);
    }

    std::string Written()
    {
        std::fflush(m_file);
        std::rewind(m_file);
        std::string text;
        for (int c; (c = std::fgetc(m_file)) != EOF;)
            text += static_cast<char>(c);
        return text;
    }

    std::FILE* m_file = std::tmpfile();
    CTransferRate::TimePoint m_now;
    CTransferCount m_count;
};

TEST_F(ConsoleProgressTest, LinesGainRateAndTimeLeftOnceBytesHaveFlowedForAWhile)
{
    auto progress = Make(false);
    Report(*progress, 5, 0ms, 0);         // erasing: nothing sent yet
    Report(*progress, 10, 1000ms, 1000);  // the first block: no rate from one sample
    Report(*progress, 50, 3000ms, 5000);  // 4000 bytes in 2 s; 5000 left
    Report(*progress, 50, 3500ms, 5500);  // same value: no line
    progress->ShowStatus("Verifying...");
    Report(*progress, 99, 5500ms, 10000);   // 9000 bytes in 4.5 s
    Report(*progress, 100, 9000ms, 10000);  // the restart: no bytes, same rate
    EXPECT_EQ(Written(), "progress 5%\n"
                         "progress 10%\n"
                         "progress 50% 2000 B/s 3 s left\n"
                         "Verifying...\n"
                         "progress 99% 2000 B/s 0 s left\n"
                         "progress 100% 2000 B/s 0 s left\n");
}

TEST_F(ConsoleProgressTest, TheBarIsRedrawnInPlaceAndAShorterOneBlanksTheRest)
{
    auto progress = Make(true);
    Report(*progress, 10, 0ms, 1000);
    Report(*progress, 50, 2000ms, 5000);     // 2000 B/s, 3 s left
    Report(*progress, 60, 10000ms, 6000);    // 500 B/s, 8 s left: a shorter line
    Report(*progress, 61, 5100000ms, 6100);  // 1 B/s: hours left
    progress->ShowStatus("Done.");
    const std::string bar50 = "\r[####################....................]  50%  2.0 KiB/s  0:03 left";
    const std::string bar60 = "\r[########################................]  60%  500 B/s  0:08 left";
    EXPECT_EQ(Written(), "\r[####....................................]  10%" + bar50 + bar60 +
                             std::string(bar50.size() - bar60.size(), ' ') +
                             "\r[########################................]  61%  1 B/s  1:05:00 left" +
                             "\nDone.\n");
}

}  // namespace
