/*
 * Collects encoded answers and hands them over in a batch.
 */
#include "emulator/detail/Replies.h"

namespace Emulator::Detail {

std::vector<CAnswer> CReplies::Take()
{
    std::vector<CAnswer> answers;
    answers.swap(m_answers);
    return answers;
}

void CReplies::Add(std::vector<uint8_t> frame, const CAnswerFaults::CHits& hits)
{
    CAnswer answer{std::move(frame), std::chrono::milliseconds(m_instrumentFaults.staleMs), 1};
    // Apply may drop an answer, which then never reaches the list.
    if (CAnswerFaults::Apply(hits, answer))
        m_answers.push_back(std::move(answer));
}

}  // namespace Emulator::Detail
