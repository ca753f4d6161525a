// The port dialog through the launcher: what the lists hold and preselect,
// when OK closes, what is stored, and the stream that comes back.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/config.h>
#include <wx/listbox.h>
#include <wx/sizer.h>

#include "GuiTest.h"
#include "brisa/midi/DlgMIDIBase.h"
#include "brisa/midi/Launcher.h"
#include "brisa/midi/Settings.h"
#include "brisa/midi/Stream.h"
#include "platform/midi/VirtualBus.h"

namespace GuiTest {
// Gives the test main a plain wxApp; these tests add no application behaviour of their own.
wxApp* MakeApp() { return new wxApp; }
}  // namespace GuiTest

namespace {

using namespace GuiTest;
using Brisa::MIDI::CDlgMIDIBase;
using Brisa::MIDI::CMIDILauncher;
using Brisa::MIDI::CStream;
namespace Virtual = Platform::MIDI::Virtual;

// Each test starts with an empty settings store and an empty log, and with one virtual input and
// one virtual output present, so the dialog's lists have known entries.
class DialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The settings store is identified before it is fetched and cleared, so each test starts
        // with nothing stored, whatever an earlier test wrote.
        Brisa::MIDI::CSettingsStore::Identify(*wxTheApp);
        Config()->DeleteAll();
        // Drops anything logged before this test, so TearDown judges only what this test caused.
        TakeLog();
        m_in = Virtual::CreateInput("Kettlor Test In");
        // The callback ignores the bytes that are sent; only the port's presence in the output
        // list matters here.
        m_out = Virtual::CreateOutput("Kettlor Test Out", [](const uint8_t*, size_t) {});
    }
    // Any warning box or failed toolkit assertion during the test ends up in the log and fails the
    // test here.
    void TearDown() override { EXPECT_EQ(TakeLog(), std::vector<std::string>{}); }

    // With true, wx creates the global config object on demand if none is set yet.
    static wxConfigBase* Config() { return wxConfigBase::Get(true); }

    static void Store(const wxString& in, const wxString& out)
    {
        Config()->Write("/MIDI/In/Name", in);
        Config()->Write("/MIDI/Out/Name", out);
    }

    // Reports "(none)" when nothing is selected, so expectations compare plain strings.
    static wxString Selected(wxListBox* list)
    {
        const int i = list->GetSelection();
        return i == wxNOT_FOUND ? wxString("(none)") : list->GetString(static_cast<unsigned>(i));
    }

    static void Select(wxListBox* list, const wxString& item)
    {
        // An exact, case-sensitive match. ASSERT_NE returns only from Select, so a missing item
        // fails the test but the caller carries on.
        const int i = list->FindString(item, true);
        ASSERT_NE(i, wxNOT_FOUND) << item;
        list->SetSelection(i);
    }

    // Downcasts the dialog the driver hands over, to reach its input and output lists.
    static CDlgMIDIBase* Ports(wxDialog* d) { return dynamic_cast<CDlgMIDIBase*>(d); }

    /// The borders of every item under `sizer`, depth first.
    static std::vector<int> Borders(wxSizer* sizer)
    {
        std::vector<int> borders;
        for (wxSizerItem* item : sizer->GetChildren()) {
            borders.push_back(item->GetBorder());
            // A nested sizer's items follow right after its own entry, so the order stays the same
            // between two walks of an unchanged layout.
            if (wxSizer* inner = item->GetSizer()) {
                const std::vector<int> more = Borders(inner);
                borders.insert(borders.end(), more.begin(), more.end());
            }
        }
        return borders;
    }

    std::unique_ptr<CStream> Launch()
    {
        // The launcher runs the modal dialog, and the driver's queued step acts on it from inside
        // that dialog's loop. The caller owns the returned stream, which is null on cancel; -1
        // comes back as the stream's id.
        return std::unique_ptr<CStream>(CMIDILauncher::Instance()->SelectMIDIStream(&m_handler, -1));
    }

    // As a modal dialog hook, it routes every modal dialog of the test through its queued steps.
    CDialogDriver m_driver;
    wxEvtHandler m_handler;
    std::unique_ptr<Virtual::CSource> m_in;
    std::unique_ptr<Virtual::COutput> m_out;
};

TEST_F(DialogTest, ListsStartWithDisabledAndPreselectTheStoredPortsIgnoringCase)
{
    struct Case {
        const char* what;
        bool stored;
        const char* in;
        const char* out;
        const char* expectIn;
        const char* expectOut;
    };
    // When the stored input is not listed, neither list is preselected, even when the stored
    // output is listed. Matching is against the whole item, so "Kettlor" does not select "Kettlor
    // Test Out".
    const Case cases[] = {
        {"first start", false, "", "", "(none)", "(none)"},
        {"both disabled", true, "<Disabled>", "<Disabled>", "<Disabled>", "<Disabled>"},
        {"other letter case", true, "KETTLOR test in", "kettlor TEST OUT", "Kettlor Test In",
         "Kettlor Test Out"},
        {"input missing stops the transfer", true, "Unplugged", "Kettlor Test Out", "(none)", "(none)"},
        {"output missing", true, "Kettlor Test In", "Unplugged", "Kettlor Test In", "(none)"},
        {"whole item only", true, "Kettlor Test", "Kettlor", "(none)", "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so a case with nothing stored really sees a first start.
        Config()->DeleteAll();
        if (c.stored)
            Store(c.in, c.out);
        wxString in, out, title, firstIn, firstOut;
        wxSize size;
        // The step reads everything while the dialog is up, then cancels, so Launch must return
        // null.
        m_driver.Then([&](wxDialog* d) {
            CDlgMIDIBase* ports = Ports(d);
            in = Selected(ports->GetInputList());
            out = Selected(ports->GetOutputList());
            firstIn = ports->GetInputList()->GetString(0);
            firstOut = ports->GetOutputList()->GetString(0);
            title = d->GetTitle();
            size = d->GetSize();
            Press(d, wxID_CANCEL);
        });
        EXPECT_EQ(Launch(), nullptr);
        EXPECT_EQ(in, c.expectIn);
        EXPECT_EQ(out, c.expectOut);
        EXPECT_EQ(firstIn, "<Disabled>");
        EXPECT_EQ(firstOut, "<Disabled>");
        EXPECT_EQ(title, "MIDI Interfaces");
        EXPECT_EQ(size, wxSize(400, 200));
        // No warning box about the failed preselection, nothing stored.
        EXPECT_EQ(TakeLog(), std::vector<std::string>{});
        // Cancel leaves the store as it was: the stored input name, or no entry at all.
        EXPECT_EQ(Config()->Read("/MIDI/In/Name", "absent"), c.stored ? c.in : "absent");
    }
    // Each of the six launches used exactly one queued step.
    EXPECT_EQ(m_driver.Unexpected(), 0);
}

TEST_F(DialogTest, OkClosesOnlyWithBothListsSetThenStoresTheChoiceAndOpensTheStream)
{
    bool stayedOpen = false;
    wxString storedBeforeOk = "unset";
    // Read from the empty store before the dialog runs, for comparison with the figures OK writes
    // out.
    Brisa::MIDI::CMIDISettings read;  // as the launcher reads them from an empty store
    read.Load();
    m_driver.Then([&](wxDialog* d) {
        CDlgMIDIBase* ports = Ports(d);
        Select(ports->GetInputList(), "Kettlor Test In");
        // OK with only the input chosen must not close the dialog.
        Press(d, wxID_OK);
        // Only one list set: the dialog stays, nothing is stored yet.
        d->CallAfter([&, d, ports] {
            stayedOpen = d->IsModal();
            storedBeforeOk = Config()->Read("/MIDI/In/Name", "absent");
            Select(ports->GetOutputList(), "Kettlor Test Out");
            Press(d, wxID_OK);
        });
    });
    std::unique_ptr<CStream> stream = Launch();
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(storedBeforeOk, "absent");
    EXPECT_TRUE(stream->HasInput());
    EXPECT_TRUE(stream->HasOutput());
    EXPECT_EQ(stream->GetHandler(), &m_handler);
    EXPECT_EQ(stream->GetId(), -1);

    EXPECT_EQ(Config()->Read("/MIDI/In/Name", ""), "Kettlor Test In");
    EXPECT_EQ(Config()->Read("/MIDI/Out/Name", ""), "Kettlor Test Out");
    // The buffer figures are stored as they were read, and read back the same.
    EXPECT_TRUE(Config()->HasEntry("/MIDI/In/BufferCnt"));
    EXPECT_TRUE(Config()->HasEntry("/MIDI/In/BufferSize"));
    Brisa::MIDI::CMIDISettings stored;
    stored.Load();
    EXPECT_EQ(stored.m_inName, "Kettlor Test In");
    EXPECT_EQ(stored.m_bufferCount, read.m_bufferCount);
    EXPECT_EQ(stored.m_bufferSize, read.m_bufferSize);
    // Where the toolkit keeps them: the XDG file, or the registry.
    Config()->Flush();
    EXPECT_TRUE(SettingsStored());
}

TEST_F(DialogTest, OkStoresTheNameAsListedAndCarriesTheBufferFiguresThrough)
{
    // The lowercase name still preselects "Kettlor Test In", because preselection ignores case.
    Store("kettlor test in", "<Disabled>");
    Config()->Write("/MIDI/In/BufferCnt", 3L);
    Config()->Write("/MIDI/In/BufferSize", 512L);
    // Pressing OK at once accepts the preselected pair.
    m_driver.Then([](wxDialog* d) { Press(d, wxID_OK); });
    std::unique_ptr<CStream> stream = Launch();
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(stream->HasInput());
    EXPECT_FALSE(stream->HasOutput());
    // What gets stored is the spelling shown in the list, not the spelling that was stored before.
    EXPECT_EQ(Config()->Read("/MIDI/In/Name", ""), "Kettlor Test In");
    EXPECT_EQ(Config()->Read("/MIDI/Out/Name", ""), "<Disabled>");
    EXPECT_EQ(Config()->ReadLong("/MIDI/In/BufferCnt", 0), 3);
    EXPECT_EQ(Config()->ReadLong("/MIDI/In/BufferSize", 0), 512);
}

TEST_F(DialogTest, CancelAfterChoosingStoresNothing)
{
    Store("<Disabled>", "<Disabled>");
    m_driver.Then([](wxDialog* d) {
        Select(Ports(d)->GetInputList(), "Kettlor Test In");
        Select(Ports(d)->GetOutputList(), "Kettlor Test Out");
        Press(d, wxID_CANCEL);
    });
    EXPECT_EQ(Launch(), nullptr);
    EXPECT_EQ(Config()->Read("/MIDI/In/Name", ""), "<Disabled>");
    EXPECT_EQ(Config()->Read("/MIDI/Out/Name", ""), "<Disabled>");
    // No buffer figures are written either; the store keeps only what was in it before.
    EXPECT_FALSE(Config()->HasEntry("/MIDI/In/BufferCnt"));
}

TEST_F(DialogTest, DevicesWithTheSameNameAreEachListedAndStoredByName)
{
    auto twinA = Virtual::CreateOutput("Twin", [](const uint8_t*, size_t) {});
    auto twinB = Virtual::CreateOutput("Twin", [](const uint8_t*, size_t) {});
    int twins = 0;
    m_driver.Then([&](wxDialog* d) {
        wxListBox* out = Ports(d)->GetOutputList();
        for (unsigned i = 0; i < out->GetCount(); ++i)
            twins += out->GetString(i) == "Twin";
        Select(Ports(d)->GetInputList(), "<Disabled>");
        // Takes the index after the first "Twin", which is the second one when the two are listed
        // next to each other.
        out->SetSelection(out->FindString("Twin") + 1);  // the second one
        Press(d, wxID_OK);
    });
    std::unique_ptr<CStream> stream = Launch();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(twins, 2);
    // Only the name is stored, so it cannot tell which of the twins was chosen.
    EXPECT_EQ(Config()->Read("/MIDI/Out/Name", ""), "Twin");
    EXPECT_TRUE(stream->HasOutput());
    EXPECT_FALSE(stream->HasInput());
}

// A store with nothing in it gives a record as a fresh one, whatever the
// record held before: no figure of an earlier read survives.
TEST_F(DialogTest, SettingsReadDefaultsWhenNothingIsStored)
{
    const Brisa::MIDI::CMIDISettings fresh;
    Brisa::MIDI::CMIDISettings s;
    // Each figure is set one past the default, so a Load that kept an earlier value would be
    // caught.
    s.m_bufferCount = fresh.m_bufferCount + 1;
    s.m_bufferSize = fresh.m_bufferSize + 1;
    s.Load();
    EXPECT_EQ(s.m_inName, "<no name>");
    EXPECT_EQ(s.m_outName, "<no name>");
    EXPECT_EQ(s.m_bufferCount, fresh.m_bufferCount);
    EXPECT_EQ(s.m_bufferSize, fresh.m_bufferSize);
}

TEST_F(DialogTest, ValidatorLeavesTheNameEmptyWhenNothingIsSelected)
{
    // Built directly, not through the launcher, and never shown modally, so no driver step is
    // used.
    auto* dialog = new CDlgMIDIBase(nullptr, CDlgMIDIBase::ID_DIALOG, "t", wxDefaultPosition,
                                    wxSize(400, 200), wxDEFAULT_DIALOG_STYLE);
    Brisa::MIDI::CMIDISettings s;
    s.m_inName = "Kettlor Test In";
    s.m_outName = "Kettlor Test Out";
    dialog->SetSettings(s);
    EXPECT_TRUE(dialog->TransferDataToWindow());
    // Clearing only the output selection makes the validator refuse the transfer.
    dialog->GetOutputList()->SetSelection(wxNOT_FOUND);
    EXPECT_FALSE(dialog->TransferDataFromWindow());
    dialog->GetSettings(s);
    EXPECT_EQ(s.m_inName, "Kettlor Test In");
    // The failed transfer still wrote the input name and left the output name empty.
    EXPECT_EQ(s.m_outName, "");
    dialog->Destroy();
}

TEST_F(DialogTest, BordersFollowTheDialogToAMonitorOfAnotherScale)
{
    std::vector<int> before, after;
    m_driver.Then([&](wxDialog* d) {
        before = Borders(d->GetSizer());
        // A move from 96 to 192 DPI doubles the scale, so a border of 5 should become 10.
        wxDPIChangedEvent moved(wxSize(96, 96), wxSize(192, 192));
        moved.SetEventObject(d);
        // Processed synchronously, so the borders read right after it already show the handler's
        // work.
        d->GetEventHandler()->ProcessEvent(moved);
        after = Borders(d->GetSizer());
        Press(d, wxID_CANCEL);
    });
    EXPECT_EQ(Launch(), nullptr);
    // With an empty sizer, before and after would be equal without proving anything.
    ASSERT_FALSE(before.empty());
    std::vector<int> twice;
    for (int border : before)
        twice.push_back(2 * border);
    EXPECT_EQ(after, twice);
}

}  // namespace
