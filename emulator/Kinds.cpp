/*
 * A fixed table of the protocols' message kinds (type number, id, protocol short name, class name)
 * with lookups over it. Each lookup scans the table and returns a pointer into it or null: by type
 * and id, by name, from a query or request to its answer, and from an answer to another answer of
 * its protocol.
 */
#include "emulator/Kinds.h"

#include <string>

namespace Emulator::Detail {

namespace {

// Rows run in ascending id within each protocol; OtherAnswer relies on that order to find both the
// next higher and the lowest answer id.
constexpr CKind kKinds[] = {
    {7, 0, "ctrl", "CQryVersion"},
    {7, 1, "ctrl", "CRpyVersion"},
    {7, 2, "ctrl", "CQryProtocol"},
    {7, 3, "ctrl", "CRpyProtocol"},
    {7, 4, "ctrl", "CReqReboot"},
    {7, 5, "ctrl", "CReqBoot"},
    {7, 6, "ctrl", "CQryVersionSpec"},
    {7, 7, "ctrl", "CRpyVersionSpec"},
    {7, 8, "ctrl", "CReqSetSerial"},
    {7, 9, "ctrl", "CAckSetSerial"},
    {2, 0, "it", "CQryInfo"},
    {2, 1, "it", "CRpyInfo"},
    {2, 2, "it", "CReqXfrBegin"},
    {2, 3, "it", "CAckXfrBegin"},
    {2, 4, "it", "CReqXfrData"},
    {2, 5, "it", "CAckXfrData"},
    {2, 6, "it", "CReqXfrEnd"},
    {2, 7, "it", "CAckXfrEnd"},
    {2, 8, "it", "CReqErase"},
    {2, 9, "it", "CAckErase"},
    {2, 10, "it", "CReqReset"},
    {2, 11, "it", "CAckReset"},
    {2, 12, "it", "CReqChecksum"},
    {2, 13, "it", "CRpyChecksum"},
    {2, 14, "it", "CReqMemDump"},
    {2, 15, "it", "CAckMemDump"},
    {2, 16, "it", "CReqMemWrite"},
    {2, 17, "it", "CAckMemWrite"},
    {2, 18, "it", "CReqUpdRefChecksum"},
    {2, 19, "it", "CAckUpdRefChecksum"},
    {6, 0, "ui", "CReqBegin"},
    {6, 1, "ui", "CAckBegin"},
    {6, 2, "ui", "CReqEnd"},
    {6, 3, "ui", "CAckEnd"},
    {6, 4, "ui", "CQryInfo"},
    {6, 5, "ui", "CRpyInfo"},
    {6, 6, "ui", "CReqText"},
    {6, 7, "ui", "CReqProgress"},
};

bool IsAnswer(const CKind& k)
{
    const std::string_view n = k.name;
    return n.starts_with("CRpy") || n.starts_with("CAck");
}

const CKind* ByName(std::string_view proto, std::string_view name)
{
    for (const auto& k : kKinds)
        if (proto == k.proto && name == k.name)
            return &k;
    return nullptr;
}

}  // namespace

const CKind* FindKind(unsigned type, unsigned id)
{
    for (const auto& k : kKinds)
        if (k.type == type && k.id == id)
            return &k;
    return nullptr;
}

const CKind* FindKind(std::string_view name)
{
    const auto dot = name.find('.');
    if (dot != std::string_view::npos)
        return ByName(name.substr(0, dot), name.substr(dot + 1));
    // A bare name shared by two protocols resolves to nothing. "CRpyInfo" is both it.CRpyInfo and
    // ui.CRpyInfo, so only the qualified form finds it.
    const CKind* found = nullptr;
    for (const auto& k : kKinds) {
        if (name == k.name) {
            if (found)
                return nullptr;  // a namesake: the protocol must be named
            found = &k;
        }
    }
    return found;
}

const CKind* AnswerOf(const CKind& kind)
{
    if (IsAnswer(kind))
        return &kind;
    const std::string_view n = kind.name;
    std::string answer;
    // The answer's name swaps the prefix, so it.CReqErase gives it.CAckErase. ui.CReqText and
    // ui.CReqProgress have no CAck row, so ByName finds nothing and they have no answer.
    if (n.starts_with("CQry"))
        answer = "CRpy" + std::string(n.substr(4));
    else if (n.starts_with("CReq"))
        answer = "CAck" + std::string(n.substr(4));
    else
        return nullptr;
    return ByName(kind.proto, answer);
}

const CKind& OtherAnswer(const CKind& answer)
{
    // The next answer of the protocol in id order, wrapping round.
    const CKind* first = nullptr;
    const CKind* next = nullptr;
    // For it.CAckReset (id 11) the next answer is CRpyChecksum (13). For it.CAckUpdRefChecksum
    // (19) no id is higher, so it wraps to CRpyInfo (1). A protocol with no other answer gives
    // back the answer itself.
    for (const auto& k : kKinds) {
        if (k.type != answer.type || !IsAnswer(k) || k.id == answer.id)
            continue;
        if (!first)
            first = &k;
        if (!next && k.id > answer.id)
            next = &k;
    }
    return next ? *next : first ? *first : answer;
}

}  // namespace Emulator::Detail
