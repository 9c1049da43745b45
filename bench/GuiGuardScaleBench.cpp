// What the GUI's guards cost a call while the GUI holds more and more of something else, each beside
// CEGUI's own work for the same call in the same run (sizes 1x / 4x / 16x):
// - createWindow("DefaultWindow") and its destruction, 1,000 / 4,000 / 16,000 window mappings held:
//   the guard's count of the windows a type makes, against the library's create and destroy;
// - an image destroyed that no window uses, 500 / 2,000 / 8,000 static texts alive: the guard's
//   search for a user of the image, against the library making and destroying the image; and the
//   same search for a font;
// - a look defined anew that no window uses, 500 / 2,000 / 8,000 static texts alive: the guard's
//   search for the windows using it, against the library adding and erasing the look;
// - one <Window> of a layout (a TaharezLook static text) and a setLookNFeel, 500 / 2,000 / 8,000
//   mappings held: the guard's checks of the type and of the look, against the library's work;
// - a scheme's mapping admitted, in a scheme of 500 / 2,000 / 8,000: the guard's ring check of each,
//   against the library adding (and removing) the same mappings;
// - setVisible of a window, 250 / 1,000 / 4,000 edit boxes alive: the call with the boxes, against
//   the same call with as many plain windows in their place;
// - a redraw of a window with a link, 100 / 400 / 1,600 windows with links: the link bookkeeping of
//   one window's drawing, against drawing that window (a static text) again;
// - a 0.7-form layout of 2,000 / 4,000 / 8,000 same-named siblings converted, against TinyXML
//   parsing the same layout in today's form;
// - a font no window uses defined anew under its name, 500 / 2,000 / 8,000 static texts alive: the
//   guard giving the new font to what used the old one, against the library defining the font anew;
// - an image destroyed that nothing uses, 200 / 800 / 3,200 looks loaded (half drawing images, half
//   only colours), and 500 / 2,000 / 8,000 items with colour markup in one list (made by a script, as
//   all items are): the guard's search for a user, against the library making and destroying the image;
// - with 80 / 320 / 1,280 static texts whose markup colours them and as many whose markup names a font
//   (parsed by the library's parser): a script making and destroying an image nothing uses, making and
//   destroying a FreeType font nothing uses, and defining a font nothing uses anew under its name
//   (XREA_REPLACE); and making and destroying an image while the script also holds 250 / 1,000 / 4,000
//   imagery components it made. Each whole call as the script makes it (the entry, its guard and the
//   library's work), against the library's own call made directly. (Past some 3,500 static texts the
//   scripts' GUI memory, which charges every window, refuses a new font.)
#include "GuiBenchScene.h"
#include "gui/cegui071/GuiFiles.h"
#include "gui/looks/GuiFileChecks.h"
#include "gui/looks/GuiReferences.h"
#include "gui/looks/LookImageIndex.h"
#include "gui/looks/WindowLooks.h"
#include "gui/richtext/HyperLinkManager.h"
#include "gui/richtext/RichTextWindows.h"
#include "gui/scripting/GuiResourceUse.h"
#include "gui/text/GlyphPageFont.h"

#include <CEGUI/FontManager.h>
#include <CEGUI/ImageManager.h>
#include <CEGUI/PropertyHelper.h>
#include <CEGUI/RenderedStringTextComponent.h>
#include <CEGUI/ScriptModules/Lua/ScriptModule.h>
#include <CEGUI/WindowFactoryManager.h>
#include <CEGUI/XMLAttributes.h>
#include <CEGUI/falagard/WidgetLookFeel.h>
#include <CEGUI/falagard/WidgetLookManager.h>
#include <benchmark/benchmark.h>
#include <lua.hpp>
#include <tinyxml.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

GuiBenchScene& Scene() {
    return SharedGuiBenchScene();
}

const char kStaticText[] = "TaharezLook/StaticText";

CEGUI::WindowManager& Windows() {
    return CEGUI::WindowManager::getSingleton();
}

// `count` Falagard mappings "Bench/Mapped<i>" held while the benchmark runs.
class HeldMappings {
public:
    explicit HeldMappings(int64_t count) : d_count(count) {
        CEGUI::WindowFactoryManager& factories = CEGUI::WindowFactoryManager::getSingleton();
        for (int64_t i = 0; i < d_count; ++i)
            factories.addFalagardWindowMapping(Name(i), "DefaultWindow", "TaharezLook/StaticText", "Core/StaticText");
    }
    ~HeldMappings() {
        CEGUI::WindowFactoryManager& factories = CEGUI::WindowFactoryManager::getSingleton();
        for (int64_t i = 0; i < d_count; ++i)
            factories.removeFalagardWindowMapping(Name(i));
    }
    static CEGUI::String Name(int64_t i) { return "Bench/Mapped" + CEGUI::PropertyHelper<int>::toString(int(i)); }

private:
    int64_t d_count;
};

void CreateAndDestroy(const char* type) {
    CEGUI::Window* window = Windows().createWindow(type);
    Windows().destroyWindow(window);
    Windows().cleanDeadPool();
}

// ---- createWindow ----------------------------------------------------------------------------------------
void BM_CreateWindow_Guard(benchmark::State& state) {
    Scene();
    HeldMappings held(state.range(0));
    for (auto _ : state) {
        std::string fault;
        benchmark::DoNotOptimize(gui::WindowsMadeByType("DefaultWindow", gui::kMaxWindowsPerCreation, fault));
    }
}
void BM_CreateWindow_Library(benchmark::State& state) {
    Scene();
    HeldMappings held(state.range(0));
    for (auto _ : state)
        CreateAndDestroy("DefaultWindow");
}
BENCHMARK(BM_CreateWindow_Guard)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CreateWindow_Library)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMicrosecond);

// ---- Images and looks no window uses --------------------------------------------------------------------
// range(0) TaharezLook static texts with a text, alive while the benchmark runs.
class HeldTexts {
public:
    explicit HeldTexts(int64_t count, const char* text = "text ") {
        d_holder = Windows().createWindow("DefaultWindow");
        Scene().root->addChild(d_holder);
        for (int64_t i = 0; i < count; ++i) {
            CEGUI::Window* window = Windows().createWindow(kStaticText);
            window->setText(text + CEGUI::PropertyHelper<int>::toString(int(i)));
            d_holder->addChild(window);
        }
    }
    ~HeldTexts() {
        Windows().destroyWindow(d_holder);
        Windows().cleanDeadPool();
    }

private:
    CEGUI::Window* d_holder;
};

const char kFreeImage[] = "Bench/Free";

void BM_ImageDestroy_Guard(benchmark::State& state) {
    Scene();
    HeldTexts held(state.range(0));
    CEGUI::Image& image = CEGUI::ImageManager::getSingleton().create("BasicImage", kFreeImage);
    for (auto _ : state) {
        const gui::GuiResourceUse use;
        benchmark::DoNotOptimize(use.ImageUser(image));
    }
    CEGUI::ImageManager::getSingleton().destroy(image);
}
void BM_ImageDestroy_Library(benchmark::State& state) {
    Scene();
    HeldTexts held(state.range(0));
    for (auto _ : state)
        CEGUI::ImageManager::getSingleton().destroy(
            CEGUI::ImageManager::getSingleton().create("BasicImage", kFreeImage));
}
// An image a window shows (as an icon's picture a window holds is asked about at each time pulse),
// among static texts whose markup colours them: the question, answered by the windows' index before
// any text is read, against the library making and destroying an image.
void BM_HeldImageAsked_Guard(benchmark::State& state) {
    Scene();
    HeldTexts held(state.range(0), "[colour='FFFF0000']text ");
    CEGUI::Image& image = CEGUI::ImageManager::getSingleton().create("BasicImage", kFreeImage);
    CEGUI::Window* shown = Windows().createWindow("TaharezLook/StaticImage");
    Scene().root->addChild(shown);
    shown->setProperty("Image", kFreeImage);
    for (auto _ : state) {
        const gui::GuiResourceUse use;
        if (use.ImageUser(image).empty())
            state.SkipWithError("the shown image is not seen as used");
    }
    Windows().destroyWindow(shown);
    Windows().cleanDeadPool();
    CEGUI::ImageManager::getSingleton().destroy(image);
}
void BM_HeldImageAsked_Library(benchmark::State& state) {
    Scene();
    HeldTexts held(state.range(0), "[colour='FFFF0000']text ");
    for (auto _ : state)
        CEGUI::ImageManager::getSingleton().destroy(
            CEGUI::ImageManager::getSingleton().create("BasicImage", kFreeImage));
}
BENCHMARK(BM_HeldImageAsked_Guard)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeldImageAsked_Library)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond);

// The same search for a font no window uses (the library's own work for a font is loading its file).
void BM_FontDestroy_Guard(benchmark::State& state) {
    Scene();
    HeldTexts held(state.range(0));
    CEGUI::Font& font =
        CEGUI::GlyphPageFont::create("Bench/FreeFont", 10.0f, true, "DejaVuSans.ttf", "", CEGUI::ASM_Disabled,
                                     CEGUI::Sizef(640.0f, 480.0f), CEGUI::XREA_RETURN);
    for (auto _ : state) {
        const gui::GuiResourceUse use;
        benchmark::DoNotOptimize(use.FontUser(font));
    }
    CEGUI::FontManager::getSingleton().destroy(font);
}
BENCHMARK(BM_ImageDestroy_Guard)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImageDestroy_Library)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FontDestroy_Guard)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond);

const char kFreeLook[] = "Bench/FreeLook";

void BM_LookAdded_Guard(benchmark::State& state) {
    Scene();
    HeldTexts held(state.range(0));
    for (auto _ : state) {
        std::vector<gui::WindowOffItsLook> off = gui::TakeLookOff(kFreeLook);
        gui::PutLooksBack(off);
    }
}
void BM_LookAdded_Library(benchmark::State& state) {
    Scene();
    HeldTexts held(state.range(0));
    CEGUI::WidgetLookManager& looks = CEGUI::WidgetLookManager::getSingleton();
    const CEGUI::WidgetLookFeel look(kFreeLook, "");
    for (auto _ : state) {
        looks.addWidgetLook(look);
        looks.eraseWidgetLook(kFreeLook);
    }
}
BENCHMARK(BM_LookAdded_Guard)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookAdded_Library)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond);

// ---- A layout's window, setLookNFeel ---------------------------------------------------------------------

void BM_LayoutWindow_Guard(benchmark::State& state) {
    Scene();
    HeldMappings held(state.range(0));
    for (auto _ : state) {
        std::string fault;
        benchmark::DoNotOptimize(gui::WindowsMadeByType(kStaticText, gui::kMaxWindowsPerCreation, fault));
    }
}
void BM_LayoutWindow_Library(benchmark::State& state) {
    Scene();
    HeldMappings held(state.range(0));
    for (auto _ : state)
        CreateAndDestroy(kStaticText);
}
BENCHMARK(BM_LayoutWindow_Guard)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutWindow_Library)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond);

// A look that is the static text's under another name, to set in turns with it.
const char kOtherLook[] = "Bench/StaticText";
void DefineOtherLook() {
    CEGUI::WidgetLookManager& looks = CEGUI::WidgetLookManager::getSingleton();
    if (!looks.isWidgetLookAvailable(kOtherLook))
        looks.parseLookNFeelSpecificationFromString(
            "<Falagard version='7'><WidgetLook name='Bench/StaticText' inherits='TaharezLook/StaticText'/>"
            "</Falagard>");
}

void BM_SetLook_Guard(benchmark::State& state) {
    Scene();
    DefineOtherLook();
    HeldMappings held(state.range(0));
    bool other = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(gui::LookReferenceFault(other ? kOtherLook : kStaticText));
        other = !other;
    }
}
void BM_SetLook_Library(benchmark::State& state) {
    Scene();
    DefineOtherLook();
    HeldMappings held(state.range(0));
    CEGUI::Window* window = Windows().createWindow(kStaticText);
    bool other = true;
    for (auto _ : state) {
        window->setLookNFeel(other ? kOtherLook : kStaticText);
        other = !other;
    }
    Windows().destroyWindow(window);
}
BENCHMARK(BM_SetLook_Guard)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetLook_Library)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond);

// ---- A scheme's mappings ---------------------------------------------------------------------------------
// Time per mapping of a scheme of range(0) mappings.
void PerEntry(benchmark::State& state) {
    state.counters["per_entry"] = benchmark::Counter(
        double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SchemeMapping_Guard(benchmark::State& state) {
    Scene();
    std::vector<CEGUI::XMLAttributes> entries(static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].add("windowType", HeldMappings::Name(int64_t(i)));
        entries[i].add("targetType", "DefaultWindow");
    }
    const CEGUI::String element("FalagardMapping");
    for (auto _ : state) {
        gui::SchemeFileCheck check;
        for (const CEGUI::XMLAttributes& entry : entries)
            benchmark::DoNotOptimize(check.Admit(element, entry));
    }
    PerEntry(state);
}
void BM_SchemeMapping_Library(benchmark::State& state) {
    Scene();
    for (auto _ : state)
        HeldMappings held(state.range(0));
    PerEntry(state);
}
BENCHMARK(BM_SchemeMapping_Guard)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SchemeMapping_Library)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

// ---- setVisible ------------------------------------------------------------------------------------------
// A window hidden and shown again while range(0) windows of `type` are alive.
void SetVisible(benchmark::State& state, const char* type) {
    Scene();
    CEGUI::Window* holder = Windows().createWindow("DefaultWindow");
    Scene().root->addChild(holder);
    for (int64_t i = 0; i < state.range(0); ++i)
        holder->addChild(Windows().createWindow(type));
    CEGUI::Window* window = Windows().createWindow("DefaultWindow");
    Scene().root->addChild(window);
    for (auto _ : state) {
        window->setVisible(false);
        window->setVisible(true);
    }
    Windows().destroyWindow(window);
    Windows().destroyWindow(holder);
    Windows().cleanDeadPool();
}
void BM_SetVisible_EditBoxes(benchmark::State& state) {
    SetVisible(state, "CEGUI/EditboxText");
}
void BM_SetVisible_PlainWindows(benchmark::State& state) {
    SetVisible(state, "DefaultWindow");
}
BENCHMARK(BM_SetVisible_EditBoxes)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetVisible_PlainWindows)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

// ---- A window with a link drawn again --------------------------------------------------------------------
void BM_LinkRedraw_Links(benchmark::State& state) {
    Scene();
    CEGUI::HyperLinkManager& links = CEGUI::HyperLinkManager::getSingleton();
    const int64_t count = state.range(0);
    std::vector<CEGUI::Window*> windows;
    std::vector<std::unique_ptr<CEGUI::RenderedStringTextComponent>> pieces;
    const CEGUI::Rectf area(0, 0, 40, 12);
    for (int64_t i = 0; i < count; ++i) {
        windows.push_back(Windows().createWindow("DefaultWindow"));
        pieces.emplace_back(
            new CEGUI::RenderedStringTextComponent("link " + CEGUI::PropertyHelper<int>::toString(int(i))));
        links.registerRect(windows.back(), pieces.back().get(), area);
    }
    for (auto _ : state) {
        links.beginWindowDrawing(windows.front());
        links.registerRect(windows.front(), pieces.front().get(), area);
        links.endWindowDrawing(windows.front());
    }
    for (CEGUI::Window* window : windows)
        Windows().destroyWindow(window);
    Windows().cleanDeadPool();
}
void BM_LinkRedraw_Library(benchmark::State& state) {
    Scene();
    CEGUI::Window* text = Windows().createWindow(kStaticText);
    text->setArea(CEGUI::URect(CEGUI::UDim(0, 10), CEGUI::UDim(0, 10), CEGUI::UDim(0, 200), CEGUI::UDim(0, 40)));
    text->setText("a line of text");
    Scene().root->addChild(text);
    for (auto _ : state) {
        text->invalidate();
        Scene().gui->Render();
    }
    Windows().destroyWindow(text);
    Windows().cleanDeadPool();
}
BENCHMARK(BM_LinkRedraw_Links)->Arg(100)->Arg(400)->Arg(1600)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinkRedraw_Library)->Arg(100)->Arg(400)->Arg(1600)->Unit(benchmark::kMicrosecond);

// ---- Same-named siblings of a 0.7-form layout ------------------------------------------------------------
std::string SiblingsLayout(int64_t windows, bool earlier) {
    std::string text = earlier ? "<GUILayout><Window Type='DefaultGUISheet' Name='Root'>"
                               : "<GUILayout version='4'><Window type='DefaultWindow' name='Root'>";
    for (int64_t i = 0; i < windows; ++i)
        text += earlier ? "<Window Type='DefaultWindow' Name='Root/item'/>"
                        : "<Window type='DefaultWindow' name='item_" + std::to_string(i) + "'/>";
    return text + "</Window></GUILayout>";
}

void BM_SameNamedSiblings_Convert(benchmark::State& state) {
    const std::string text = SiblingsLayout(state.range(0), true);
    for (auto _ : state) {
        gui::cegui071::GuiFileReading reading =
            gui::cegui071::ReadGuiFile(gui::cegui071::GuiFileKind::Layout, text.data(), text.size());
        benchmark::DoNotOptimize(reading.text.data());
    }
    PerEntry(state);
}
void BM_SameNamedSiblings_ParseToday(benchmark::State& state) {
    const std::string text = SiblingsLayout(state.range(0), false);
    for (auto _ : state) {
        TiXmlDocument document;
        document.Parse(text.c_str());
        benchmark::DoNotOptimize(document.RootElement());
    }
    PerEntry(state);
}
BENCHMARK(BM_SameNamedSiblings_Convert)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SameNamedSiblings_ParseToday)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);

// ---- A font defined anew that no window uses --------------------------------------------------------------
const char kAnewFont[] =
    "<Font version='3' name='Bench/AnewFont' filename='DejaVuSans.ttf' type='FreeType' size='10'/>";

CEGUI::Font& AnewFont() {
    return CEGUI::FontManager::getSingleton().createFromString(kAnewFont, CEGUI::XREA_RETURN);
}

void BM_FontAnew_Guard(benchmark::State& state) {
    Scene();
    HeldTexts held(state.range(0));
    const std::vector<std::pair<const CEGUI::Font*, CEGUI::String>> freed = {{&AnewFont(), "Bench/AnewFont"}};
    for (auto _ : state) {
        // What the guard does around the library's call: the fonts before and after, then what used the
        // freed one takes the new one.
        benchmark::DoNotOptimize(gui::CurrentFonts());
        benchmark::DoNotOptimize(gui::CurrentFonts());
        gui::ReplaceFreedFonts(freed);
    }
}
void BM_FontAnew_Library(benchmark::State& state) {
    Scene();
    HeldTexts held(state.range(0));
    AnewFont();
    for (auto _ : state)
        benchmark::DoNotOptimize(&CEGUI::FontManager::getSingleton().createFromString(kAnewFont, CEGUI::XREA_REPLACE));
}
BENCHMARK(BM_FontAnew_Guard)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FontAnew_Library)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond);

// ---- An image destroyed that no look or list item uses -----------------------------------------------------
// range(0) looks "Bench/Look<i>", every other one drawing an image, the others only colours.
class HeldLooks {
public:
    explicit HeldLooks(int64_t count) : d_count(count) {
        std::string text = "<Falagard version='7'>";
        for (int64_t i = 0; i < count; ++i) {
            text += "<WidgetLook name='Bench/Look" + std::to_string(i) + "'><ImagerySection name='main'>";
            text += i % 2 ? "<ImageryComponent><Area><Dim type='Width'><UnifiedDim scale='1' type='Width'/></Dim>"
                            "<Dim type='Height'><UnifiedDim scale='1' type='Height'/></Dim></Area>"
                            "<Image name='TaharezLook/MouseArrow'/></ImageryComponent>"
                          : "<Colours topLeft='FF000000' topRight='FF000000' bottomLeft='FF000000' "
                            "bottomRight='FF000000'/>";
            text += "</ImagerySection></WidgetLook>";
        }
        CEGUI::WidgetLookManager::getSingleton().parseLookNFeelSpecificationFromString(text + "</Falagard>");
    }
    ~HeldLooks() {
        for (int64_t i = 0; i < d_count; ++i)
            CEGUI::WidgetLookManager::getSingleton().eraseWidgetLook("Bench/Look" + std::to_string(i));
        gui::NoteLooksChanged();
    }

private:
    int64_t d_count;
};

// range(0) list items with colour markup in one list box, made by the GUI's script as a game's are.
class HeldItems {
public:
    explicit HeldItems(int64_t count) {
        auto* module = static_cast<CEGUI::LuaScriptModule*>(CEGUI::System::getSingleton().getScriptingModule());
        lua_State* L = module ? module->getLuaState() : nullptr;
        const std::string code = "local root = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow()\n"
                                 "local list = tolua.cast(root:getChild('BenchList'), 'CEGUI::Listbox')\n"
                                 "for i = 1, " +
                                 std::to_string(count) +
                                 " do list:addItem(CEGUI.createListboxTextItem("
                                 "\"[colour='FFFF0000']item \" .. i)) end";
        d_list = Windows().createWindow("TaharezLook/Listbox", "BenchList");
        Scene().root->addChild(d_list);
        if (!L || luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0)
            std::abort();
    }
    ~HeldItems() {
        Windows().destroyWindow(d_list);
        Windows().cleanDeadPool();
    }

private:
    CEGUI::Window* d_list;
};

template <typename Held>
void ImageDestroyGuard(benchmark::State& state) {
    Scene();
    Held held(state.range(0));
    CEGUI::Image& image = CEGUI::ImageManager::getSingleton().create("BasicImage", kFreeImage);
    for (auto _ : state) {
        const gui::GuiResourceUse use;
        benchmark::DoNotOptimize(use.ImageUser(image));
    }
    CEGUI::ImageManager::getSingleton().destroy(image);
}
template <typename Held>
void ImageDestroyLibrary(benchmark::State& state) {
    Scene();
    Held held(state.range(0));
    for (auto _ : state)
        CEGUI::ImageManager::getSingleton().destroy(
            CEGUI::ImageManager::getSingleton().create("BasicImage", kFreeImage));
}
void BM_ImageDestroyAmongLooks_Guard(benchmark::State& state) {
    ImageDestroyGuard<HeldLooks>(state);
}
void BM_ImageDestroyAmongLooks_Library(benchmark::State& state) {
    ImageDestroyLibrary<HeldLooks>(state);
}
void BM_ImageDestroyAmongItems_Guard(benchmark::State& state) {
    ImageDestroyGuard<HeldItems>(state);
}
void BM_ImageDestroyAmongItems_Library(benchmark::State& state) {
    ImageDestroyLibrary<HeldItems>(state);
}
BENCHMARK(BM_ImageDestroyAmongLooks_Guard)->Arg(200)->Arg(800)->Arg(3200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImageDestroyAmongLooks_Library)->Arg(200)->Arg(800)->Arg(3200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImageDestroyAmongItems_Guard)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImageDestroyAmongItems_Library)->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond);

// ---- The same calls made by a script among texts with markup ------------------------------------------------
lua_State* GuiScripts() {
    auto* module = static_cast<CEGUI::LuaScriptModule*>(CEGUI::System::getSingleton().getScriptingModule());
    return module ? module->getLuaState() : nullptr;
}

void RunScript(const std::string& code) {
    lua_State* L = GuiScripts();
    if (!L || luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0)
        std::abort();
}

// A chunk loaded once and called as often as asked.
class ScriptCall {
public:
    explicit ScriptCall(const std::string& code) : d_state(GuiScripts()) {
        if (!d_state || luaL_loadstring(d_state, code.c_str()) != 0)
            std::abort();
        d_chunk = luaL_ref(d_state, LUA_REGISTRYINDEX);
    }
    ~ScriptCall() { luaL_unref(d_state, LUA_REGISTRYINDEX, d_chunk); }
    // "" when the call succeeds, else its error.
    std::string Call() const {
        lua_rawgeti(d_state, LUA_REGISTRYINDEX, d_chunk);
        if (lua_pcall(d_state, 0, 0, 0) == 0)
            return std::string();
        const char* error = lua_tostring(d_state, -1);
        std::string text = error ? error : "an error that is not a string";
        lua_pop(d_state, 1);
        return text;
    }

private:
    lua_State* d_state;
    int d_chunk;
};

// range(0) static texts coloured by their markup and as many whose markup names the scene's font, each
// parsed by the library's parser (which keeps the fonts and images it names).
class HeldMarkedTexts {
public:
    explicit HeldMarkedTexts(int64_t count) {
        d_holder = Windows().createWindow("DefaultWindow");
        Scene().root->addChild(d_holder);
        const CEGUI::String font = "[font='" + Scene().font->getName() + "']text ";
        for (int64_t i = 0; i < 2 * count; ++i) {
            CEGUI::Window* window = Windows().createWindow(kStaticText);
            CEGUI::SetWindowRichText(window, false);
            window->setText((i % 2 ? font : CEGUI::String("[colour='FFFF0000']text ")) +
                            CEGUI::PropertyHelper<int>::toString(int(i)));
            d_holder->addChild(window);
        }
    }
    ~HeldMarkedTexts() {
        Windows().destroyWindow(d_holder);
        Windows().cleanDeadPool();
    }

private:
    CEGUI::Window* d_holder;
};

// range(0) imagery components a script made, each drawing an image, and the texts above, 80 for 250.
class HeldTextsAndImagery {
public:
    explicit HeldTextsAndImagery(int64_t count) : d_texts(count * 8 / 25) {
        RunScript("bench_imagery = {} for i = 1, " + std::to_string(count) +
                  " do local c = CEGUI.ImageryComponent:new_local() c:setImage('TaharezLook/MouseArrow') "
                  "bench_imagery[i] = c end");
    }
    ~HeldTextsAndImagery() { RunScript("bench_imagery = nil collectgarbage() collectgarbage()"); }

private:
    HeldMarkedTexts d_texts;
};

void ScriptCalls(benchmark::State& state, const char* code) {
    RunScript("images, fonts = CEGUI.ImageManager:getSingleton(), CEGUI.FontManager:getSingleton()");
    const ScriptCall call(code);
    for (auto _ : state) {
        const std::string error = call.Call();
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
}

const char kMakeAndDestroyImage[] = "images:create('BasicImage', 'Bench/Free') images:destroy('Bench/Free')";

void BM_MarkedImageMadeAndDestroyed_Guard(benchmark::State& state) {
    Scene();
    HeldMarkedTexts held(state.range(0));
    ScriptCalls(state, kMakeAndDestroyImage);
}
void BM_MarkedImageMadeAndDestroyed_Library(benchmark::State& state) {
    Scene();
    HeldMarkedTexts held(state.range(0));
    for (auto _ : state)
        CEGUI::ImageManager::getSingleton().destroy(
            CEGUI::ImageManager::getSingleton().create("BasicImage", kFreeImage));
}
BENCHMARK(BM_MarkedImageMadeAndDestroyed_Guard)->Arg(80)->Arg(320)->Arg(1280)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MarkedImageMadeAndDestroyed_Library)->Arg(80)->Arg(320)->Arg(1280)->Unit(benchmark::kMicrosecond);

void BM_MarkedFontMadeAndDestroyed_Guard(benchmark::State& state) {
    Scene();
    HeldMarkedTexts held(state.range(0));
    ScriptCalls(state, "fonts:createFreeTypeFont('Bench/FreeFont', 10, true, 'DejaVuSans.ttf', '') "
                       "fonts:destroy('Bench/FreeFont')");
}
void BM_MarkedFontMadeAndDestroyed_Library(benchmark::State& state) {
    Scene();
    HeldMarkedTexts held(state.range(0));
    for (auto _ : state)
        CEGUI::FontManager::getSingleton().destroy(
            CEGUI::GlyphPageFont::create("Bench/FreeFont", 10.0f, true, "DejaVuSans.ttf", "", CEGUI::ASM_Disabled,
                                         CEGUI::Sizef(640.0f, 480.0f), CEGUI::XREA_THROW));
}
BENCHMARK(BM_MarkedFontMadeAndDestroyed_Guard)->Arg(80)->Arg(320)->Arg(1280)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MarkedFontMadeAndDestroyed_Library)->Arg(80)->Arg(320)->Arg(1280)->Unit(benchmark::kMicrosecond);

void BM_MarkedFontAnew_Guard(benchmark::State& state) {
    Scene();
    HeldMarkedTexts held(state.range(0));
    AnewFont();
    ScriptCalls(state, (std::string("fonts:createFromString([[") + kAnewFont + "]], CEGUI.XREA_REPLACE)").c_str());
}
void BM_MarkedFontAnew_Library(benchmark::State& state) {
    Scene();
    HeldMarkedTexts held(state.range(0));
    AnewFont();
    for (auto _ : state)
        benchmark::DoNotOptimize(&CEGUI::FontManager::getSingleton().createFromString(kAnewFont, CEGUI::XREA_REPLACE));
}
BENCHMARK(BM_MarkedFontAnew_Guard)->Arg(80)->Arg(320)->Arg(1280)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MarkedFontAnew_Library)->Arg(80)->Arg(320)->Arg(1280)->Unit(benchmark::kMicrosecond);

void BM_ImageAmongMadeImagery_Guard(benchmark::State& state) {
    Scene();
    HeldTextsAndImagery held(state.range(0));
    ScriptCalls(state, kMakeAndDestroyImage);
}
void BM_ImageAmongMadeImagery_Library(benchmark::State& state) {
    Scene();
    HeldTextsAndImagery held(state.range(0));
    for (auto _ : state)
        CEGUI::ImageManager::getSingleton().destroy(
            CEGUI::ImageManager::getSingleton().create("BasicImage", kFreeImage));
}
BENCHMARK(BM_ImageAmongMadeImagery_Guard)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ImageAmongMadeImagery_Library)->Arg(250)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
