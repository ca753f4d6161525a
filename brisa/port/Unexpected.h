#pragma once
// What a protocol client says of an event its state does not expect.

#include <wx/string.h>

namespace Brisa::Port {

/// What arrived that the state did not expect: a message of the protocol, or
/// a call from another part of the tool.
enum class EUnexpected { Message, Call };

/// "Unexpected CRpyVersion message. State seems broken (12)." for a message,
/// "Unexpected ITProtocolFinished. State seems broken (1)." for a call: the
/// name, and the number of the state the client was in.
wxString UnexpectedText(EUnexpected kind, const char* name, int state);

}  // namespace Brisa::Port
