/*
 * Turns a fault's text into a CAnswerFault. It splits at the first colon into kind and action,
 * takes an @N or @N+ occurrence off the kind, and checks that the kind resolves to an answer. It
 * then matches the action and the value after its first '='. The kind is kept as written, so
 * "CReqXfrData@5+:drop" yields kind "CReqXfrData", occurrence 5, onwards and Drop.
 */
#include "emulator/Faults.h"
#include "emulator/detail/Kinds.h"
#include "tarn/text/Number.h"

namespace Emulator {

namespace {

constexpr uint64_t kMaxOccurrence = 1000000;
// One hour in milliseconds caps a delay.
constexpr uint64_t kMaxDelayMs = 3600000;
// A result stays a valid raw byte in every field form.
constexpr uint64_t kMaxResult = 0x7F;

// The value of an action that takes one: a number from 1 (0 when `zeroTaken`) to `max`.
std::optional<unsigned> Value(std::string_view text, uint64_t max, bool zeroTaken)
{
    const auto v = Tarn::Text::ParseUnsigned(text, max);
    // Zero is refused where not taken, so "@0" is malformed. A fault on every occurrence is
    // written with no @ at all, which leaves occurrence at 0.
    if (!v || (*v == 0 && !zeroTaken))
        return std::nullopt;
    return static_cast<unsigned>(*v);
}

}  // namespace

std::optional<CAnswerFault> ParseFault(std::string_view text)
{
    const auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::string_view kind = text.substr(0, colon);
    std::string_view action = text.substr(colon + 1);
    CAnswerFault f;
    if (const auto at = kind.find('@'); at != std::string_view::npos) {
        std::string_view n = kind.substr(at + 1);
        kind = kind.substr(0, at);
        if (n.ends_with('+')) {
            f.onwards = true;
            n.remove_suffix(1);
        }
        const auto occurrence = Value(n, kMaxOccurrence, false);
        if (!occurrence)
            return std::nullopt;
        f.occurrence = *occurrence;
    }
    const Detail::CKind* k = Detail::FindKind(kind);
    const Detail::CKind* answer = k ? Detail::AnswerOf(*k) : nullptr;
    if (!answer)
        return std::nullopt;
    f.kind = std::string(kind);

    std::string_view value;
    if (const auto eq = action.find('='); eq != std::string_view::npos) {
        value = action.substr(eq + 1);
        action = action.substr(0, eq);
    }
    if (action == "drop" && value.empty())
        f.action = FaultAction::Drop;
    else if (action == "negative") {
        f.action = FaultAction::Negative;
        // Without a value the result keeps its default of 1; "negative=0" is refused.
        if (!value.empty()) {
            const auto result = Value(value, kMaxResult, false);
            if (!result)
                return std::nullopt;
            f.result = static_cast<uint16_t>(*result);
        }
    } else if (action == "badcrc" && value.empty())
        f.action = FaultAction::BadChecksum;
    else if (action == "foreign" && value.empty())
        f.action = FaultAction::Foreign;
    else if (action == "delay") {
        // A delay of 0 is accepted, unlike the other values.
        const auto ms = Value(value, kMaxDelayMs, true);
        if (!ms)
            return std::nullopt;
        f.action = FaultAction::Delay;
        f.delayMs = *ms;
    } else if (action == "duplicate" && value.empty())
        f.action = FaultAction::Duplicate;
    else if (action == "wrongkind") {
        f.action = FaultAction::WrongKind;
        if (!value.empty()) {
            const Detail::CKind* instead = Detail::FindKind(value);
            // The replacement must resolve to an answer of the same protocol type, other than the
            // one hit. With kind CReqXfrData, "wrongkind=CAckReset" passes, while
            // "wrongkind=CRpyInfo" fails because the bare name is ambiguous.
            if (!instead || Detail::AnswerOf(*instead) != instead || instead->type != answer->type ||
                instead == answer)
                return std::nullopt;
            f.instead = std::string(value);
        }
    } else
        return std::nullopt;
    return f;
}

}  // namespace Emulator
