/*
 * Turns the three messages whose payload is not a flat field list into text: the control protocol
 * list, the image-transfer memory lists and the display entries. Each gathers its items as vectors
 * of numbers. ListText joins them after the count, and CFieldPrinter writes the named field into
 * the returned string.
 */
#include "tarn/protocol/MessageText.h"

namespace Tarn::Protocol {

// The count is printed as given, not as items.size(). For example, count 3 with items {2,1},{6,1}
// gives "3,2:1,6:1", and count 4 with no items gives "4".
std::string ListText(uint64_t count, const std::vector<std::vector<uint64_t>>& items)
{
    std::string out = std::to_string(count);
    for (const auto& item : items) {
        out += ',';
        for (size_t i = 0; i < item.size(); ++i) {
            if (i > 0)
                out += ':';
            out += std::to_string(item[i]);
        }
    }
    return out;
}

std::string FieldsText(const Ctrl::CRpyProtocol& msg)
{
    std::vector<std::vector<uint64_t>> pairs;
    // Types run 0 to 14, so the pairs come out in ascending type order. Each version is cut to its
    // low byte, as an encode writes it.
    for (int type = 0; type < Ctrl::CRpyProtocol::kTypeCount; ++type)
        if (msg.IsSupported(type))
            pairs.push_back(
                {static_cast<uint64_t>(type), static_cast<uint64_t>(msg.GetVersion(type) & 0xFF)});
    std::string out;
    Tarn::Port::CFieldPrinter(out).Put("Protocols", ListText(pairs.size(), pairs));
    return out;
}

std::string FieldsText(const IT::CRpyInfo& msg)
{
    std::string out;
    Tarn::Port::CFieldPrinter printer(out);
    for (int i = 0; i < IT::CRpyInfo::kListCount; ++i) {
        const IT::CMemoryList& list = msg.Lists[i];
        std::vector<std::vector<uint64_t>> items;
        // A list without descriptors prints only its Count.
        if (list.HasDescriptors())
            for (uint32_t k = 0; k < list.Count; ++k)
                items.push_back(
                    {list.Descriptors[k].Value0, list.Descriptors[k].Value1, list.Descriptors[k].EraseUnit});
        printer.Put(("List" + std::to_string(i)).c_str(), ListText(list.Count, items));
    }
    return out;
}

std::string FieldsText(const UI::CRpyInfo& msg)
{
    std::vector<std::vector<uint64_t>> items;
    // The items come from EntryCount(msg.Count) entries, while the count printed is msg.Count
    // itself.
    for (uint32_t k = 0; k < UI::CRpyInfo::EntryCount(msg.Count); ++k) {
        const UI::CUIInfoEntry& e = msg.Entries[k];
        items.push_back({static_cast<uint64_t>(e.First & 0xFF), static_cast<uint64_t>(e.Second & 0xFF),
                         static_cast<uint64_t>(e.Third & 0xFF)});
    }
    std::string out;
    Tarn::Port::CFieldPrinter printer(out);
    printer.Put("Result", std::to_string(msg.Result));
    printer.Put("Entries", ListText(msg.Count, items));
    return out;
}

}  // namespace Tarn::Protocol
