#pragma once
// The answer faults in force: which answers they hit, counted by kind from
// the instrument's start, and what they do to an answer's frame.

#include <array>
#include <optional>
#include <vector>

#include "emulator/Faults.h"
#include "emulator/detail/Answer.h"
#include "emulator/detail/Kinds.h"

namespace Emulator::Detail {

class CAnswerFaults {
public:
    /// The faults that hit one answer.
    struct CHits {
        unsigned type = 0;
        unsigned id = 0;
        std::vector<const CAnswerFault*> faults;  // valid until the faults are replaced

        /// The result a Negative fault puts into the answer (the last one listed wins).
        std::optional<uint16_t> NegativeResult() const;
    };

    /// Replaces the faults; occurrences keep counting from the start.
    /// Faults whose kind names no answer are left out.
    void Arm(const std::vector<CAnswerFault>& faults);

    /// Counts one more answer of `type` and `id` produced and returns the
    /// faults that hit it.
    CHits Hit(unsigned type, unsigned id);

    /// Does to `answer`, a whole encoded frame, what the faults that hit it
    /// say; false when one of them drops it.
    static bool Apply(const CHits& hits, CAnswer& answer);

private:
    struct CArmed {
        CAnswerFault fault;
        unsigned slot;
    };
    std::vector<CArmed> m_armed;
    std::array<unsigned, kKindSlots> m_produced{};
};

}  // namespace Emulator::Detail
