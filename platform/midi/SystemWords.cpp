// What a MIDI system said of a failure in words only, kept under a code of
// its own: every call of the service returns a code, and the words would
// otherwise be lost on the way up.

#include "platform/midi/Backend.h"

#include <array>
#include <mutex>

namespace Platform::MIDI::Detail {

namespace {

// Enough for every failure that may still be on its way to whoever reads it.
constexpr Result kKept = 64;

struct CKeptWords {
    std::mutex lock;
    std::array<std::string, kKept> words;
    Result next = 0;
};

CKeptWords& Kept()
{
    static auto* kept = new CKeptWords;  // asked from threads that may outlive statics
    return *kept;
}

}  // namespace

Result KeepSystemWords(const std::string& words)
{
    CKeptWords& kept = Kept();
    std::lock_guard guard(kept.lock);
    const Result slot = kept.next;
    kept.next = (kept.next + 1) % kKept;
    kept.words[slot] = words;
    return kSystemWords + slot;
}

bool KeptSystemWords(Result code, std::string& words)
{
    if (code < kSystemWords || code >= kSystemWords + kKept)
        return false;
    CKeptWords& kept = Kept();
    std::lock_guard guard(kept.lock);
    words = kept.words[code - kSystemWords];
    return true;
}

}  // namespace Platform::MIDI::Detail
