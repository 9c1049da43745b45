// Rings and fan-out in the references GUI files and scripts make the library follow (base looks,
// child widgets, named areas, property links, layout imports, window aliases and mappings): each ring
// is refused with a line naming the file and the look, layout or type, and the GUI goes on; loads
// that would make more windows than the bound are refused.
#include "gui/GuiManagerFixture.h"
#include "gui/looks/GuiReferences.h"

#include <CEGUI/Window.h>
#include <CEGUI/falagard/WidgetLookManager.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// A look with nothing to draw, and the mapping that makes windows of a type with it.
std::string Look(const std::string& name, const std::string& body = "", const std::string& inherits = "") {
    // Builds one look element; an empty `inherits` leaves the attribute out altogether, so a look
    // without a base never names an empty one. Nothing is escaped: `body` goes in as raw XML, and
    // names must hold no quotes or angle brackets.
    return "<WidgetLook name=\"" + name + "\"" + (inherits.empty() ? "" : " inherits=\"" + inherits + "\"") + ">" +
           body + "</WidgetLook>";
}
// `type` is a window type, not a look: a child reaches a look only through the Mapping() of its
// type. The tests stay readable by giving a type and its look the same name. Siblings in one look
// need different suffixes, since the suffix is what tells their names apart.
std::string Child(const std::string& type, const std::string& suffix) {
    return "<Child type=\"" + type + "\" nameSuffix=\"" + suffix + "\"/>";
}
// Takes any number of Look() results joined together, so one file can hold both looks of a ring.
std::string Looks(const std::string& looks) {
    return "<Falagard version=\"7\">" + looks + "</Falagard>";
}
// Ties a window type to a look on top of `target`, the existing type the windows are built as. The
// default suits looks that draw nothing; the tooltip test passes 'CEGUI/Tooltip', because its
// windows have to be tooltips.
std::string Mapping(const std::string& type, const std::string& look, const std::string& target = "DefaultWindow") {
    return "<FalagardMapping windowType=\"" + type + "\" targetType=\"" + target +
           "\" renderer=\"Core/Default\" lookNFeel=\"" + look + "\"/>";
}
std::string Scheme(const std::string& name, const std::string& body) {
    return "<GUIScheme version=\"5\" name=\"" + name + "\">" + body + "</GUIScheme>";
}
std::string Layout(const std::string& body) {
    return "<GUILayout version=\"4\">" + body + "</GUILayout>";
}

// Writes GUI files into the test's data folders, then drives the library from Lua through Try()
// and checks two things: the outcome the script sees and the line in the log. The Lua globals set
// in SetUp() (`wm`, `looks`, `schemes`, `factories`, `root`) are shared by the snippets of a test,
// so a file must be written before the snippet that loads it, and later snippets see what earlier
// ones left behind.
class GuiReferenceCyclesTest : public TaharezSheetTest {
protected:
    void SetUp() override {
        TaharezSheetTest::SetUp();
        // A fatal failure in the base SetUp() only returns from that function, so without this
        // check the Lua below would run against a GUI that was not set up.
        if (HasFatalFailure())
            return;
        // Defines the Lua function try() that Try() calls; Run() gives an empty string when the
        // code ran without an error.
        ASSERT_EQ(Run(kLuaTry), "");
        // The names are assigned without `local`, so they outlive this chunk and can be used by
        // each later Run().
        ASSERT_EQ(Run(R"(
            wm = CEGUI.WindowManager:getSingleton()
            looks = CEGUI.WidgetLookManager:getSingleton()
            schemes = CEGUI.SchemeManager:getSingleton()
            factories = CEGUI.WindowFactoryManager:getSingleton()
            root = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow()
        )"),
                  "");
    }

    // `file` is the bare name, the same one the scripts later pass to the parse call and the log
    // lines begin with.
    void WriteLooks(const std::string& file, const std::string& looks) {
        tmp.write("gamedata/gui/looknfeel/" + file, Looks(looks));
    }
    void WriteScheme(const std::string& file, const std::string& name, const std::string& body) {
        tmp.write("gamedata/gui/schemes/" + file, Scheme(name, body));
    }
    void WriteLayout(const std::string& file, const std::string& body) {
        tmp.write("gamedata/gui/layouts/" + file, Layout(body));
    }

    // The GUI's log so far.
    std::string Log() {
        // Reads the whole file again from its start on each call, so a search also finds lines
        // logged by earlier steps of the same test. An expected line should therefore carry
        // something of its own, such as the file name. A log that can't be opened gives an empty
        // string.
        std::ifstream in(docs + "/cegui.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Runs `code` (a function's body) through try(): "ok" or the error.
    std::string Try(const std::string& code) {
        // The code becomes the body of a Lua function: its `local` names end with the call, while
        // plain assignments such as `kept = ...` stay for later snippets and for Global(). The
        // closing `end)` follows on the same line, so a Lua comment at the end of `code` would
        // swallow it.
        const std::string error = Run("outcome = try(function() " + code + " end)");
        // An error from Run() itself, such as a syntax error in the snippet, means that `outcome`
        // was not set by this call and may hold the previous result. The "run: " prefix keeps it
        // from matching an expected "ok" or "error in function".
        return error.empty() ? Global("outcome") : "run: " + error;
    }
};

// Each ring a look file can make: the line names the file and the look; the look without the ring
// (or the one before it) is what windows get, and making windows of the types goes on.
TEST_F(GuiReferenceCyclesTest, LookRingsAreRefusedWithALineAndTheGuiGoesOn) {
    // The area 'Text' of 'T/Area' takes its rectangle from the area 'Text' of the same look, the
    // shortest ring there can be.
    const std::string kNamedAreaSelf =
        "<NamedArea name=\"Text\"><Area><NamedAreaSource look=\"T/Area\" name=\"Text\"/></Area></NamedArea>";
    // Both areas are in one look: A leads to B and B back to A, so the ring shows only when the
    // source is followed for more than one step.
    const std::string kNamedAreaPair =
        "<NamedArea name=\"A\"><Area><NamedAreaSource look=\"T/Areas\" name=\"B\"/></Area></NamedArea>"
        "<NamedArea name=\"B\"><Area><NamedAreaSource look=\"T/Areas\" name=\"A\"/></Area></NamedArea>";
    // `what` only labels a failure. `line` and `outcome` may be beginnings or parts of the full
    // text: `line` is searched for in the log, and `outcome` is compared with the start of what
    // Try() gives. Inheritance rings end in "ok" because the look is still read, without its base;
    // the other rings refuse the look, so making a window of its type fails.
    struct Case {
        const char* what;
        std::string looks;
        std::string make;  // the type of a window made afterwards
        std::string line;  // in the log
        std::string outcome;
    } cases[] = {
        {"a look inheriting itself", Look("T/Self", "", "T/Self"), "T/Self",
         "self.looknfeel: the look 'T/Self' inherits itself (T/Self -> T/Self): the look is read without its base look",
         "ok"},
        {"two looks inheriting each other", Look("T/One", "", "T/Two") + Look("T/Two", "", "T/One"), "T/Two",
         "pair.looknfeel: the look 'T/Two' inherits itself (T/Two -> T/One -> T/Two)", "ok"},
        {"a named area taken from itself", Look("T/Area", kNamedAreaSelf), "T/Area",
         "area.looknfeel: the named area 'Text' of the look 'T/Area' is taken from itself (T/Area/Text -> "
         "T/Area/Text): the look 'T/Area' is refused",
         "error in function 'createWindow'"},
        {"two named areas taken from each other", Look("T/Areas", kNamedAreaPair), "T/Areas",
         "areas.looknfeel: the named area 'A' of the look 'T/Areas' is taken from itself", "error in function"},
        {"a property link to itself",
         Look("T/Link", "<PropertyLinkDefinition name=\"Shown\" targetProperty=\"Shown\" initialValue=\"a\"/>"),
         "T/Link", "link.looknfeel: the property link 'Shown' of the look 'T/Link' leads back to itself",
         "error in function"},
        {"two property links to each other",
         Look("T/Links", "<PropertyLinkDefinition name=\"A\" targetProperty=\"B\" initialValue=\"a\"/>"
                         "<PropertyLinkDefinition name=\"B\" targetProperty=\"A\" initialValue=\"b\"/>"),
         "T/Links", "links.looknfeel: the property link 'A' of the look 'T/Links' leads back to itself",
         "error in function"},
        {"an event link to itself",
         Look("T/Event",
              "<EventLinkDefinition name=\"Poked\"><EventLinkTarget event=\"Poked\"/></EventLinkDefinition>"),
         "T/Event", "event.looknfeel: the event link 'Poked' of the look 'T/Event' leads back to itself",
         "error in function"},
    };
    // The mappings of all cases go into one scheme, loaded after every look file has been read.
    // One scheme must therefore load even though some of its types name looks that were refused.
    std::string mappings;
    for (const Case& c : cases)
        mappings += Mapping(c.make, c.make);
    WriteScheme("rings.scheme", "Rings", mappings);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file name comes from the type: "T/Self" loses its first two characters, becomes
        // "self" and then "self.looknfeel", the name the expected log line starts with.
        std::string file = c.make.substr(2);
        // std::tolower is undefined for negative values, which a plain char can have, hence the
        // cast to unsigned char first.
        for (char& ch : file)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // The case with two looks makes 'T/Two' but its expected line names pair.looknfeel, so the
        // derived name is replaced.
        if (file == "one" || file == "two")
            file = "pair";
        file += ".looknfeel";
        WriteLooks(file, c.looks);
        // A refused look does not fail the parse call: the script gets "ok" and the log line is
        // the only sign of the ring.
        EXPECT_EQ(Try("looks:parseLookNFeelSpecificationFromFile('" + file + "')"), "ok");
        EXPECT_NE(Log().find(c.line), std::string::npos) << Log();
    }
    EXPECT_EQ(Try("schemes:createFromFile('rings.scheme')"), "ok");
    // Windows are made in a second loop, once the looks are read and the types are registered by
    // the scheme.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string outcome = Try("root:addChild(wm:createWindow('" + c.make + "'))");
        // Compares only as many characters as the case gives, so the rest of a long error is free
        // to change. The full text is printed when they differ.
        EXPECT_EQ(outcome.substr(0, c.outcome.size()), c.outcome) << outcome;
    }
    // The windows made are drawn, laid out and destroyed without end.
    Draw();
    // Counts down because destroying a child takes it out of the root and shifts the ones after
    // it; going up would skip every second child and run past the end.
    EXPECT_EQ(Try("for i = root:getChildCount() - 1, 0, -1 do wm:destroyWindow(root:getChildAtIdx(i)) end"), "ok");
    Draw();
}

// A look defined again with a ring keeps its earlier definition, and the windows using it keep it.
TEST_F(GuiReferenceCyclesTest, ALookRedefinedWithARingKeepsItsEarlierDefinition) {
    // The value of 'Mark' tells which definition is in force: "first" from this file, "second"
    // from the next one.
    WriteLooks("good.looknfeel", Look("T/Kept", "<PropertyDefinition name=\"Mark\" initialValue=\"first\"/>"));
    // The changed 'Mark' is sound by itself and only 'Loop' makes the ring. Reading "first"
    // afterwards proves that the definition was refused as a whole, not merely stripped of its
    // link.
    WriteLooks("bad.looknfeel",
               Look("T/Kept", "<PropertyDefinition name=\"Mark\" initialValue=\"second\"/>"
                              "<PropertyLinkDefinition name=\"Loop\" targetProperty=\"Loop\" initialValue=\"x\"/>"));
    WriteScheme("kept.scheme", "Kept", Mapping("T/Kept", "T/Kept"));
    // `kept` is made before the bad file is read, so the test covers a window that already uses
    // the look when the redefinition is refused.
    ASSERT_EQ(Try("looks:parseLookNFeelSpecificationFromFile('good.looknfeel') schemes:createFromFile('kept.scheme')"
                  " kept = wm:createWindow('T/Kept') root:addChild(kept)"),
              "ok");
    EXPECT_EQ(Try("looks:parseLookNFeelSpecificationFromFile('bad.looknfeel')"), "ok");
    EXPECT_NE(Log().find("bad.looknfeel: the property link 'Loop' of the look 'T/Kept' leads back to itself: the look "
                         "'T/Kept' is refused and keeps its earlier definition"),
              std::string::npos);
    // Two windows are asked: `kept` from before the bad file and `other` made after it. The first
    // shows that existing windows are undisturbed, the second that new ones still get the earlier
    // look.
    EXPECT_EQ(Try("mark = kept:getProperty('Mark') other = wm:createWindow('T/Kept'):getProperty('Mark')"), "ok");
    EXPECT_EQ(Global("mark"), "first");
    EXPECT_EQ(Global("other"), "first");
}

// Child widgets whose types come back to the look that makes them, through one look or a chain, and
// the same through a tooltip type: refused where the window would be made, by a script or a layout.
TEST_F(GuiReferenceCyclesTest, ChildWidgetRingsAreRefusedWhereWindowsAreMade) {
    // T/Kid makes itself directly, T/Up and T/Down make each other, and T/Tip comes back through
    // its tooltip type rather than a child. T/Calm has no ring yet; a script below redefines it
    // with one.
    WriteLooks("kids.looknfeel", Look("T/Kid", Child("T/Kid", "__inner")) + Look("T/Up", Child("T/Down", "__down")) +
                                     Look("T/Down", Child("T/Up", "__up")) +
                                     Look("T/Tip", "<Property name=\"TooltipType\" value=\"T/Tip\"/>") +
                                     Look("T/Calm"));
    WriteScheme("kids.scheme", "Kids",
                Mapping("T/Kid", "T/Kid") + Mapping("T/Up", "T/Up") + Mapping("T/Down", "T/Down") +
                    Mapping("T/Tip", "T/Tip", "CEGUI/Tooltip") + Mapping("T/Calm", "T/Calm"));
    // The looks are read before the scheme maps their types, and the read succeeds. The rings are
    // complete only once the mappings exist, so the refusals come from the calls that would make
    // or set up windows.
    ASSERT_EQ(Try("looks:parseLookNFeelSpecificationFromFile('kids.looknfeel') schemes:createFromFile('kids.scheme')"),
              "ok");
    // The ring sits one level below a harmless DefaultWindow, so the load has to be refused for a
    // window inside the layout, not for its root.
    WriteLayout("kid.layout",
                "<Window type=\"DefaultWindow\" name=\"top\"><Window type=\"T/Up\" name=\"up\"/></Window>");
    // The cases share one GUI and run in order. Adding 'T/SA' passes while its base 'T/SB' does
    // not exist; adding 'T/SB' closes the ring, so the error names 'T/SB'. Looks built by a script
    // have no file name in their messages, unlike those from kids.looknfeel.
    struct Case {
        std::string code;
        std::string outcome;
    } cases[] = {
        {"wm:createWindow('T/Kid')",
         "error in function 'createWindow': the look 'T/Kid' (kids.looknfeel) makes a window (of type 'T/Kid') with "
         "the same look inside itself (T/Kid -> T/Kid)"},
        {"root:createChild('T/Up', 'up')",
         "error in function 'createChild': the look 'T/Up' (kids.looknfeel) makes a window (of type 'T/Up') with the "
         "same look inside itself (T/Up -> T/Down -> T/Up)"},
        {"wm:createWindow('T/Tip')", "error in function 'createWindow': the look 'T/Tip' (kids.looknfeel) makes"},
        {"root:setTooltipType('T/Kid')", "error in function 'setTooltipType': the look 'T/Kid'"},
        {"root:setProperty('TooltipType', 'T/Down')", "error in function 'setProperty': the look 'T/Down'"},
        {"wm:createWindow('DefaultWindow'):setLookNFeel('T/Kid')",
         "error in function 'setLookNFeel': the look 'T/Kid'"},
        {"looks:addWidgetLook(CEGUI.WidgetLookFeel:new('T/Script', 'T/Script'))",
         "error in function 'addWidgetLook': the look 'T/Script' inherits itself (T/Script -> T/Script)"},
        {"looks:addWidgetLook(CEGUI.WidgetLookFeel:new('T/SA', 'T/SB')) "
         "looks:addWidgetLook(CEGUI.WidgetLookFeel:new('T/SB', 'T/SA'))",
         "error in function 'addWidgetLook': the look 'T/SB' inherits itself (T/SB -> T/SA -> T/SB)"},
        {"local kid = CEGUI.WidgetComponent:new('T/Calm', '', '__c', '', true) "
         "local look = CEGUI.WidgetLookFeel:new('T/Calm', '') look:addWidgetComponent(kid) looks:addWidgetLook(look)",
         "error in function 'addWidgetLook': the look 'T/Calm' makes a window (of type 'T/Calm') with the same look "
         "inside itself (T/Calm -> T/Calm)"},
        {"wm:loadLayoutFromFile('kid.layout')",
         "error in function 'loadLayoutFromFile': CEGUI::InvalidRequestException: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const std::string outcome = Try(c.code);
        EXPECT_EQ(outcome.substr(0, c.outcome.size()), c.outcome) << outcome;
    }
    // The script's error is checked only up to the exception's name; the log is where the layout,
    // the look's own file and the whole path of the ring are pinned down.
    EXPECT_NE(Log().find("kid.layout: the look 'T/Up' (kids.looknfeel) makes a window (of type 'T/Up') with the same "
                         "look inside itself (T/Up -> T/Down -> T/Up): the load is refused"),
              std::string::npos)
        << Log();
    // An ordinary window must still be made and drawn after all the refusals.
    EXPECT_EQ(Try("root:addChild(wm:createWindow('DefaultWindow', 'after'))"), "ok");
    Draw();
}

// The context makes its default tooltip when a window first asks for it, a window's destruction among them:
// a default tooltip type that makes no window, in either form, is refused where it is set, and windows still go.
// A window's own tooltip type makes a tooltip: one whose windows are no tooltips was taken as one unchecked.
TEST_F(GuiReferenceCyclesTest, TooltipTypesThatMakeNoTooltipAreRefused) {
    // Order matters here: the three refused defaults come first, and the plain create and destroy
    // after them shows that a refused type was not stored. The number -5 arrives as the type name
    // '-5' and is refused like any unknown name.
    struct Case {
        std::string code;
        std::string outcome;
    } cases[] = {
        {"CEGUI.System:getSingleton():getDefaultGUIContext():setDefaultTooltipType('Window/TextChanged')",
         "error in function 'setDefaultTooltipType': no window type 'Window/TextChanged' is registered to make the "
         "default tooltip of"},
        {"CEGUI.System:getSingleton():setDefaultTooltip('Nope')",
         "error in function 'setDefaultTooltip': no window type 'Nope' is registered"},
        {"CEGUI.System:getSingleton():getDefaultGUIContext():setDefaultTooltipType(-5)",
         "error in function 'setDefaultTooltipType': no window type '-5' is registered"},
        {"wm:destroyWindow(root:createChild('DefaultWindow'))", "ok"},
        {"CEGUI.System:getSingleton():getDefaultGUIContext():setDefaultTooltipType('TaharezLook/Tooltip') "
         "wm:destroyWindow(root:createChild('DefaultWindow'))",
         "ok"},
        {"root:createChild('DefaultWindow'):setTooltipType('TaharezLook/StaticImage')",
         "error in function 'setTooltipType': the window type 'TaharezLook/StaticImage' makes no tooltip (a "
         "'DefaultWindow')"},
        {"root:createChild('DefaultWindow'):setProperty('TooltipType', 'TaharezLook/TabContentPane')",
         "error in function 'setProperty': the window type 'TaharezLook/TabContentPane' makes no tooltip"},
        {"local w = root:createChild('DefaultWindow') w:setTooltipType('TaharezLook/Tooltip') wm:destroyWindow(w)",
         "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const std::string outcome = Try(c.code);
        EXPECT_EQ(outcome.substr(0, c.outcome.size()), c.outcome) << outcome;
    }
    Draw();
}

// A layout importing itself, or a ring of layouts: the load is refused with a line naming the layouts.
TEST_F(GuiReferenceCyclesTest, LayoutImportRingsAreRefused) {
    // The import sits inside the layout's own window, so each round would add another window below
    // the last.
    WriteLayout("self.layout", "<Window type=\"DefaultWindow\" name=\"s\"><LayoutImport filename=\"self.layout\"/>"
                               "</Window>");
    // Loading a.layout imports b.layout, which imports a.layout again: the ring is reported under
    // the layout the script asked for, with the path a -> b -> a.
    WriteLayout("a.layout", "<Window type=\"DefaultWindow\" name=\"a\"><LayoutImport filename=\"b.layout\"/></Window>");
    WriteLayout("b.layout", "<Window type=\"DefaultWindow\" name=\"b\"><LayoutImport filename=\"a.layout\"/></Window>");
    struct Case {
        const char* layout;
        std::string line;
    } cases[] = {
        {"self.layout", "self.layout: the layout imports itself (self.layout -> self.layout): the load is refused"},
        {"a.layout", "a.layout: the layout imports itself (a.layout -> b.layout -> a.layout): the load is refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        // `c.layout` is a char pointer, and two such pointers can't be joined with +, so the first
        // literal is made a std::string.
        const std::string outcome = Try(std::string("wm:loadLayoutFromFile('") + c.layout + "')");
        // 38 is the length of the expected text, "error in function 'loadLayoutFromFile'"; change
        // both together.
        EXPECT_EQ(outcome.substr(0, 38), "error in function 'loadLayoutFromFile'") << outcome;
        EXPECT_NE(Log().find(c.line), std::string::npos) << Log();
    }
    // A layout importing itself names the ring in the script's error too.
    EXPECT_NE(Try("wm:loadLayoutFromFile('self.layout')").find(cases[0].line), std::string::npos);
    EXPECT_EQ(Try("root:addChild(wm:createWindow('DefaultWindow', 'after'))"), "ok");
}

// Window aliases and Falagard mappings that name themselves, from a scheme or a script.
TEST_F(GuiReferenceCyclesTest, AliasAndMappingRingsAreRefused) {
    // Entries are taken in order. 'T/Other' -> 'TaharezLook/Checkbox' is accepted, so the next
    // alias is the one that closes the ring and is left out. That is why windows of both names can
    // still be made below, while 'T/Mapped' has no other definition to fall back on.
    WriteScheme("alias.scheme", "Alias",
                "<WindowAlias alias=\"TaharezLook/Button\" target=\"TaharezLook/Button\"/>"
                "<WindowAlias alias=\"T/Other\" target=\"TaharezLook/Checkbox\"/>"
                "<WindowAlias alias=\"TaharezLook/Checkbox\" target=\"T/Other\"/>" +
                    Mapping("T/Mapped", "TaharezLook/Button", "T/Mapped"));
    // The same kind of ring ends differently by its source: a scheme loads with "ok" and leaves
    // the entry out with a log line, whereas a script's call gets an error.
    struct Case {
        std::string code;
        std::string outcome;
    } cases[] = {
        {"schemes:createFromFile('alias.scheme')", "ok"},
        {"factories:addWindowTypeAlias('TaharezLook/Editbox', 'TaharezLook/Editbox')",
         "error in function 'addWindowTypeAlias': the window type 'TaharezLook/Editbox' names itself through its "
         "aliases and mappings (TaharezLook/Editbox -> TaharezLook/Editbox)"},
        {"factories:addFalagardWindowMapping('T/Script', 'T/Script', 'TaharezLook/Button', 'Core/Button')",
         "error in function 'addFalagardWindowMapping': the window type 'T/Script' names itself"},
        {"root:addChild(wm:createWindow('TaharezLook/Button'))", "ok"},
        {"root:addChild(wm:createWindow('TaharezLook/Checkbox'))", "ok"},
        {"root:addChild(wm:createWindow('T/Other'))", "ok"},
        {"wm:createWindow('T/Mapped')", "error in function 'createWindow'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const std::string outcome = Try(c.code);
        EXPECT_EQ(outcome.substr(0, c.outcome.size()), c.outcome) << outcome;
    }
    // The path in each line starts and ends with the type whose alias or mapping was left out, so
    // the entry that closed the ring can be read from it.
    for (const char* line : {
             "alias.scheme: the window type 'TaharezLook/Button' names itself through its aliases and mappings "
             "(TaharezLook/Button -> TaharezLook/Button): the window alias 'TaharezLook/Button' -> "
             "'TaharezLook/Button' is left out",
             "alias.scheme: the window type 'TaharezLook/Checkbox' names itself through its aliases and mappings "
             "(TaharezLook/Checkbox -> T/Other -> TaharezLook/Checkbox)",
             "alias.scheme: the window type 'T/Mapped' names itself through its aliases and mappings (T/Mapped -> "
             "T/Mapped): the Falagard mapping 'T/Mapped' -> 'T/Mapped' is left out",
         })
        EXPECT_NE(Log().find(line), std::string::npos) << line;
}

// Fan-out without a ring: the windows one createWindow or one layout load makes are bounded.
TEST_F(GuiReferenceCyclesTest, WindowsOneLoadOrCreateWindowMakesAreBounded) {
    // Looks T/L0 .. T/L8, each making eight windows of the level below.
    std::string looks = Look("T/L0");
    std::string mappings = Mapping("T/L0", "T/L0");
    // One window of level n makes itself and eight of the level below: 1, 9, 73, 585, 4,681, then
    // 37,449 at level 5. Level 4 is thus the last that fits under the bound of 10,000.
    for (int level = 1; level <= 8; ++level) {
        std::string children;
        for (int i = 0; i < 8; ++i)
            children += Child("T/L" + std::to_string(level - 1), "__" + std::to_string(i));
        looks += Look("T/L" + std::to_string(level), children);
        mappings += Mapping("T/L" + std::to_string(level), "T/L" + std::to_string(level));
    }
    WriteLooks("levels.looknfeel", looks);
    WriteScheme("levels.scheme", "Levels", mappings);
    // The looks are read while their types are not yet registered, so even T/L5 to T/L8 are
    // accepted here and refused only when a window is asked for.
    ASSERT_EQ(Try("looks:parseLookNFeelSpecificationFromFile('levels.looknfeel') "
                  "schemes:createFromFile('levels.scheme')"),
              "ok");
    // A look read once the types exist, with twelve children of 4,681 windows each: refused as it is read.
    std::string wide;
    // 12 times 4,681 is 56,172 windows, well past the bound, whereas T/Narrow in the same file
    // makes 4,682 and must be kept.
    for (int i = 0; i < 12; ++i)
        wide += Child("T/L4", "__w" + std::to_string(i));
    WriteLooks("wide.looknfeel", Look("T/Wide", wide) + Look("T/Narrow", Child("T/L4", "__n")));
    // The booleans are turned into strings so that both can be read with Global() and compared at
    // once: "falsetrue" means the wide look was refused and its neighbour in the file was not.
    EXPECT_EQ(Try("looks:parseLookNFeelSpecificationFromFile('wide.looknfeel') "
                  "wide = tostring(looks:isWidgetLookAvailable('T/Wide')) "
                  "narrow = tostring(looks:isWidgetLookAvailable('T/Narrow'))"),
              "ok");
    EXPECT_EQ(Global("wide") + Global("narrow"), "falsetrue");
    EXPECT_NE(Log().find("wide.looknfeel: the look 'T/Wide' (wide.looknfeel) makes more than 10000 windows: the look "
                         "'T/Wide' is refused"),
              std::string::npos);
    // 22 layouts, each importing the next twice: 2^22 windows asked for.
    for (int i = 0; i < 22; ++i) {
        // The last layout, fan21, imports nothing, which ends the chain: this is fan-out, not a
        // ring.
        const std::string next =
            i == 21 ? std::string() : "<LayoutImport filename=\"fan" + std::to_string(i + 1) + ".layout\"/>";
        // Each file has three windows and places the next file in two of them: fan21 makes 3,
        // fan20 makes 3 + 2 * 3 = 9, fan19 makes 21, and fan0 would make over 12 million.
        WriteLayout("fan" + std::to_string(i) + ".layout",
                    "<Window type=\"DefaultWindow\" name=\"f\"><Window type=\"DefaultWindow\" name=\"a\">" + next +
                        "</Window><Window type=\"DefaultWindow\" name=\"b\">" + next + "</Window></Window>");
    }
    // Each child alone is allowed, and two together make 9,362 windows; the third brings the
    // layout to 14,044. The bound has to hold for the sum over the layout, not for each window in
    // it.
    WriteLayout("levels.layout", "<Window type=\"DefaultWindow\" name=\"l\"><Window type=\"T/L4\" name=\"a\"/>"
                                 "<Window type=\"T/L4\" name=\"b\"/><Window type=\"T/L4\" name=\"c\"/></Window>");
    // `made` is a Lua global, so the window from the first case can be destroyed in the last one.
    // For T/L8 the expected text stops at 'T/L', leaving open which level the error names.
    struct Case {
        std::string code;
        std::string outcome;
    } cases[] = {
        // 5 levels of 8: 4,681 windows.
        {"made = wm:createWindow('T/L4') root:addChild(made)", "ok"},
        {"wm:createWindow('T/L5')",
         "error in function 'createWindow': the look 'T/L5' (levels.looknfeel) makes more than 10000 windows"},
        {"wm:createWindow('T/L8')", "error in function 'createWindow': the look 'T/L"},
        {"wm:loadLayoutFromFile('fan0.layout')", "error in function 'loadLayoutFromFile'"},
        {"wm:loadLayoutFromFile('levels.layout')", "error in function 'loadLayoutFromFile'"},
        {"wm:destroyWindow(made)", "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const std::string outcome = Try(c.code);
        EXPECT_EQ(outcome.substr(0, c.outcome.size()), c.outcome) << outcome;
    }
    for (const char* line :
         {"fan0.layout: importing fan21.layout: the layout makes more than 10000 windows (its imports and their looks' "
          "child widgets included; the last in fan21.layout): the load is refused",
          "levels.layout: the layout makes more than 10000 windows"})
        EXPECT_NE(Log().find(line), std::string::npos) << line << "\n" << Log();
    Draw();
    // Counts the windows the manager still knows. `made` with its 4,681 windows is already
    // destroyed, so what is left should be little more than the fixture's own; the limit of 100
    // leaves room for those but not for a load abandoned halfway.
    size_t windows = 0;
    for (auto w = Windows().getIterator(); !w.isAtEnd(); ++w)
        ++windows;
    EXPECT_LT(windows, 100u) << "the refused loads left their windows behind";
}

// An animation's speed, length or step that a frame could not step: a script error.
TEST_F(GuiReferenceCyclesTest, AnimationSizesAFrameCannotStepAreRefused) {
    // `anim`, `instance` and `target` are globals for the cases below. The animation loops and is
    // started on a live window, so later time pulses really step it.
    ASSERT_EQ(Try(R"(
        local animations = CEGUI.AnimationManager:getSingleton()
        anim = animations:createAnimation("spin")
        anim:setDuration(1)
        anim:setReplayMode(CEGUI.Animation.RM_Loop)
        local affector = anim:createAffector("Alpha", "float")
        affector:createKeyFrame(0, "0")
        affector:createKeyFrame(1, "1")
        target = wm:createWindow("DefaultWindow", "animated")
        root:addChild(target)
        instance = animations:instantiateAnimation(anim)
        instance:setTargetWindow(target)
        instance:start()
    )"),
              "ok");
    // Refused values must leave the old ones in place, and setSpeed(2) is the one accepted speed,
    // which the end of the test reads back. For 0/0 the expected text stops at "the value" because
    // the printed form of a NaN differs between platforms. The lower limit on the length matters
    // for loops: at 1e-30 s, one frame of 1/30 s would span about 3e28 rounds.
    struct Case {
        std::string code;
        std::string outcome;
    } cases[] = {
        {"instance:setSpeed(1e30)", "error in function 'setSpeed': the speed 1e+30 is past the largest, 100"},
        {"instance:setSpeed(math.huge)", "error in function 'setSpeed': the value inf is not a finite number"},
        {"instance:setSpeed(0/0)", "error in function 'setSpeed': the value"},
        {"instance:setSpeed(2)", "ok"},
        {"anim:setDuration(1e-30)",
         "error in function 'setDuration': the length 1e-30 s is outside 0.001 s to 86400 s"},
        {"anim:setDuration(1e30)", "error in function 'setDuration': the length 1e+30 s is outside"},
        {"anim:setDuration(0.5)", "ok"},
        {"instance:step(1e30)", "error in function 'step': a step of 1e+30 s is past the longest, 10 s"},
        {"instance:step(0.25)", "ok"},
        {"CEGUI.System:getSingleton():injectTimePulse(1e30)", "error in function 'injectTimePulse': a step of"},
        {"CEGUI.AnimationManager:getSingleton():autoStepInstances(1/0)", "error in function 'autoStepInstances'"},
        {"instance:setPosition(0/0)", "error in function 'setPosition': the value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const std::string outcome = Try(c.code);
        EXPECT_EQ(outcome.substr(0, c.outcome.size()), c.outcome) << outcome;
    }
    // An animation file's definitions with lengths a frame could not step are left out; the others load.
    tmp.write("gamedata/gui/animations/tiny.anims",
              "<Animations><AnimationDefinition name=\"tiny\" duration=\"1e-30\" replayMode=\"loop\">"
              "<Affector property=\"Alpha\" interpolator=\"float\"><KeyFrame position=\"0\" value=\"0\"/></Affector>"
              "</AnimationDefinition><AnimationDefinition name=\"huge\" duration=\"inf\" replayMode=\"loop\"/>"
              "<AnimationDefinition name=\"fine\" duration=\"2\" replayMode=\"loop\"/></Animations>");
    // getAnimation raises an error for an unknown name, and pcall turns that into false. The
    // method is taken as a plain function here, so `animations` is passed to it by hand. The load
    // itself gives "ok" although two of its three definitions are left out.
    EXPECT_EQ(Try("local animations = CEGUI.AnimationManager:getSingleton() "
                  "animations:loadAnimationsFromXML('tiny.anims', 'animations') "
                  "tiny = tostring(pcall(animations.getAnimation, animations, 'tiny')) "
                  "huge = tostring(pcall(animations.getAnimation, animations, 'huge')) "
                  "fine = tostring(pcall(animations.getAnimation, animations, 'fine'))"),
              "ok");
    EXPECT_EQ(Global("tiny") + Global("huge") + Global("fine"), "falsefalsetrue");
    // Each line names the file, the animation and the reason, so the two failures are told apart:
    // "tiny" is finite but too short, "huge" is not a finite number.
    for (const char* line : {"tiny.anims: the animation 'tiny': the length 1e-30 s is outside 0.001 s to 86400 s (or "
                             "0): it is left out",
                             "tiny.anims: the animation 'huge': the value inf is not a finite number: it is left out"})
        EXPECT_NE(Log().find(line), std::string::npos) << line;
    // The frames go on, stepping the animation at the speed it kept.
    for (int frame = 0; frame < 3; ++frame)
        gui->InjectTimePulse(1.0f / 30);
    // 2 comes from the only setSpeed call that was accepted; any refused speed that had been
    // stored would show here.
    EXPECT_EQ(Try("speed = instance:getSpeed()"), "ok");
    EXPECT_EQ(Global("speed"), "2");
}

}  // namespace
