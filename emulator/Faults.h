#pragma once
// The faults a stand-in instrument can be told to have: on single answers,
// and of the instrument as a whole.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Emulator {

/// What an answer fault does to the answer it hits.
enum class FaultAction {
    Drop,         ///< the answer is not sent (the request itself is carried out)
    Negative,     ///< `Result` carries `result` instead of 0 (answers with a Result only)
    BadChecksum,  ///< the checksum byte is wrong
    Foreign,      ///< the manufacturer byte is another maker's (checksum matching)
    Delay,        ///< the answer leaves `delayMs` later
    Duplicate,    ///< the answer is sent twice
    WrongKind,    ///< another answer of the same protocol goes out in its place (`instead`)
};

/// A fault on one kind of answer, at one occurrence or from one on.
struct CAnswerFault {
    /// The answer's kind as protocol and class ("it.CAckXfrData"), or its
    /// bare class name where that is unique ("CAckXfrData"). A request's
    /// name selects its answer ("CReqXfrData" means "it.CAckXfrData").
    std::string kind;
    /// 1-based count of answers of this kind the instrument produced; 0
    /// hits every one.
    unsigned occurrence = 0;
    /// Hits `occurrence` and every later one.
    bool onwards = false;
    FaultAction action = FaultAction::Drop;
    unsigned delayMs = 0;  ///< Delay
    uint16_t result = 1;   ///< Negative
    /// WrongKind: the answer sent instead, named as `kind` is; empty for the
    /// next answer of the protocol in id order. It goes out well formed,
    /// with its class's defaults and a `Result` of 0 where it has one (or
    /// the result of a Negative fault on the same answer).
    std::string instead;
};

/// Parses "KIND[@N[+]]:ACTION[=VALUE]", ACTION one of drop, negative[=R],
/// badcrc, foreign, delay=MS, duplicate, wrongkind[=KIND] ("CAckXfrData@3:drop",
/// "CReqXfrData@5+:drop", "CAckErase:delay=300", "CReqXfrData@40:wrongkind=CAckReset");
/// numbers in decimal or 0x-hex. Empty when malformed, when a kind is
/// unknown, or when wrongkind names no other answer of the same protocol.
std::optional<CAnswerFault> ParseFault(std::string_view text);

/// Faults of the whole instrument.
struct CInstrumentFaults {
    bool stayInOs = false;         ///< a reboot into the update program leaves the OS running
    bool neverReturns = false;     ///< silent for good after a reboot request
    bool noImageTransfer = false;  ///< the update program lists no type 2 in CRpyProtocol
    bool displayVersion2 = false;  ///< the update program lists the display as type 6 version 2
    bool displaySilent = false;    ///< display queries and requests get no answer
    bool eraseUnitZero = false;    ///< the image-transfer CRpyInfo names an erase unit of 0
    /// The count of the first list of the image-transfer CRpyInfo: -1 as
    /// memory has it (1), else this value (0 and 17 carry no descriptors).
    int firstListCount = -1;
    /// Every answer leaves this much later, so a tool has long given up.
    unsigned staleMs = 0;
    /// Every frame heard goes straight back out ahead of its answers, even
    /// while rebooting, as an instrument with soft thru does.
    bool thru = false;
};

}  // namespace Emulator
