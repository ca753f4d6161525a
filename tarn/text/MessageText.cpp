/*
 * Gives the text forms of the three replies whose payloads are counted lists rather than flat
 * field lists; every other message uses the header's templates. Each printer builds a CList and
 * prints it with ListText under the message's list field name. Each parser reads the list with
 * CFieldParser::List, checks it against the message's limits and fills the message. When the given
 * count and items disagree, the parser records a wire count so that Encode writes the count as
 * given.
 */
#include "tarn/text/MessageText.h"

namespace Tarn::Text {

namespace Ctrl = Tarn::Protocol::Ctrl;
namespace IT = Tarn::Protocol::IT;
namespace UI = Tarn::Protocol::UI;

std::string FieldsText(const Ctrl::CRpyProtocol& msg)
{
    CList list;
    // Only supported types become items, in ascending type order, with the version cut to its low
    // byte. The count is the number of items, so a printed list always agrees with itself.
    for (int type = 0; type < Ctrl::CRpyProtocol::kTypeCount; ++type)
        if (msg.IsSupported(type))
            list.items.push_back(
                {static_cast<uint64_t>(type), static_cast<uint64_t>(msg.GetVersion(type) & 0xFF)});
    list.count = list.items.size();
    std::string out;
    CFieldPrinter(out).Put(Ctrl::CRpyProtocol::kListField, ListText(list));
    return out;
}

std::string FieldsText(const IT::CRpyInfo& msg)
{
    std::string out;
    CFieldPrinter printer(out);
    for (int i = 0; i < IT::CRpyInfo::kListCount; ++i) {
        const IT::CMemoryList& memory = msg.Lists[i];
        // The stored count is printed even when it carries no descriptors; such a list then prints
        // with no items.
        CList list{memory.Count, {}};
        if (memory.HasDescriptors())
            for (uint32_t k = 0; k < memory.Count; ++k)
                list.items.push_back({memory.Descriptors[k].Value0, memory.Descriptors[k].Value1,
                                      memory.Descriptors[k].EraseUnit});
        printer.Put(IT::CRpyInfo::kListFields[i], ListText(list));
    }
    return out;
}

std::string FieldsText(const UI::CRpyInfo& msg)
{
    CList list{msg.Count, {}};
    for (uint32_t k = 0; k < UI::CRpyInfo::EntryCount(msg.Count); ++k) {
        const UI::CUIInfoEntry& e = msg.Entries[k];
        list.items.push_back({static_cast<uint64_t>(e.First & 0xFF), static_cast<uint64_t>(e.Second & 0xFF),
                              static_cast<uint64_t>(e.Third & 0xFF)});
    }
    std::string out;
    CFieldPrinter printer(out);
    printer.Put("Result", std::to_string(msg.Result));
    printer.Put(UI::CRpyInfo::kListField, ListText(list));
    return out;
}

void FieldsFromText(Ctrl::CRpyProtocol& msg, CFieldParser& parser)
{
    const char* const name = Ctrl::CRpyProtocol::kListField;
    // Count at most 0xFF, two numbers per item, each at most 0xFF.
    const auto list = parser.List(name, 0xFF, 2, 0xFF);
    if (!list)
        return;
    int last = -1;
    for (const auto& item : list->items) {
        const auto type = static_cast<int>(item[0]);
        // Types must strictly increase and stay below kTypeCount. "2,3:1,3:0" fails at the second
        // pair because 3 is not above the last type, 3. Pairs before the bad one stay set.
        if (type <= last || type >= Ctrl::CRpyProtocol::kTypeCount) {
            parser.Fail("the pairs of " + std::string(name) + " name types 0 to " +
                        std::to_string(Ctrl::CRpyProtocol::kTypeCount - 1) +
                        ", each once, in ascending order");
            return;
        }
        msg.SetSupported(type, static_cast<int>(item[1]));
        last = type;
    }
    // "3,2:1" sets one pair and writes 3 as the count on the wire.
    if (list->count != list->items.size())
        parser.AddWireCount(name, static_cast<uint32_t>(list->count));
}

void FieldsFromText(IT::CRpyInfo& msg, CFieldParser& parser)
{
    for (int i = 0; i < IT::CRpyInfo::kListCount; ++i) {
        const char* const name = IT::CRpyInfo::kListFields[i];
        const auto list = parser.List(name, 0xFFFF, 3, 0xFFFFFFFF);
        if (!list)
            continue;
        const size_t n = list->items.size();
        if (n > IT::CMemoryList::kMaxDescriptors) {
            parser.Fail(std::string(name) + " holds at most " +
                        std::to_string(IT::CMemoryList::kMaxDescriptors) + " descriptors");
            return;
        }
        IT::CMemoryList& memory = msg.Lists[i];
        // If the given count does not carry descriptors, zero items are expected. When count and
        // items agree the count is stored as given. Otherwise the message holds the items given
        // and the given count goes on the wire: count 2 with three items stores Count 3 and writes
        // 2.
        const bool carried = IT::CMemoryList::Carries(static_cast<uint32_t>(list->count));
        if ((carried ? list->count : 0) == n) {
            memory.Count = static_cast<uint32_t>(list->count);
        } else {
            memory.Count = static_cast<uint32_t>(n);
            parser.AddWireCount(name, static_cast<uint32_t>(list->count));
        }
        for (size_t k = 0; k < n; ++k)
            memory.Descriptors[k] = {static_cast<uint32_t>(list->items[k][0]),
                                     static_cast<uint32_t>(list->items[k][1]),
                                     static_cast<uint32_t>(list->items[k][2])};
    }
}

void FieldsFromText(UI::CRpyInfo& msg, CFieldParser& parser)
{
    // Result is read before the list, so it is set even when the list is missing or refused.
    parser.PlainU32("Result", msg.Result);
    const char* const name = UI::CRpyInfo::kListField;
    const auto list = parser.List(name, 0xFF, 3, 0xFF);
    if (!list)
        return;
    const size_t n = list->items.size();
    if (n > UI::CRpyInfo::kMaxEntries) {
        parser.Fail(std::string(name) + " holds at most " + std::to_string(UI::CRpyInfo::kMaxEntries) +
                    " entries");
        return;
    }
    // EntryCount decides how many entries the given count stands for. When that differs from the
    // items given, the message holds the items and the count goes on the wire as given.
    if (UI::CRpyInfo::EntryCount(static_cast<uint32_t>(list->count)) == n) {
        msg.Count = static_cast<uint32_t>(list->count);
    } else {
        msg.Count = static_cast<uint32_t>(n);
        parser.AddWireCount(name, static_cast<uint32_t>(list->count));
    }
    for (size_t k = 0; k < n; ++k)
        msg.Entries[k] = {static_cast<int>(list->items[k][0]), static_cast<int>(list->items[k][1]),
                          static_cast<int>(list->items[k][2])};
}

}  // namespace Tarn::Text
