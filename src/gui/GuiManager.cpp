#include "gui/GuiManager.h"
#include "gui/windows/DrawFailures.h"

#include "engine/Engine.h"
#include "foundation/ScriptValues.h"
#include "foundation/Win32.h"
#include "game/GameManager.h"
#include "game/script/LuaManager.h"
#include "gui/GuiAdditions.h"
#include "gui/GuiXmlParser.h"
#include "gui/budget/GuiMemoryBudget.h"
#include "gui/budget/UnlistedWindows.h"
#include "gui/cegui071/RenameTable.h"
#include "gui/cegui071/ScriptSurface.h"
#include "gui/cegui071/WindowNames.h"
#include "gui/looks/LookDrawingModes.h"
#include "gui/renderer/Direct3D9Renderer.h"
#include "gui/renderer/DirectImageCodec.h"
#include "gui/richtext/HyperLinkManager.h"
#include "gui/richtext/IconImageManager.h"
#include "gui/scripting/GuiResourceUse.h"
#include "gui/scripting/GuiScriptCast.h"
#include "gui/scripting/GuiScriptSupport.h"
#include "gui/system/GuiLogger.h"
#include "gui/system/GuiResourceProvider.h"
#include "gui/system/GuiSoundProvider.h"
#include "gui/system/SystemAdditionState.h"
#include "gui/text/FontText.h"
#include "gui/text/GuiRegexMatcher.h"
#include "gui/widgets/ButtonRenderer.h"
#include "gui/widgets/EditboxText.h"
#include "gui/widgets/GuiEditKeyboard.h"
#include "gui/widgets/ScrollView.h"
#include "gui/widgets/SliderRenderer.h"
#include "gui/widgets/StaticTextRenderer.h"
#include "gui/widgets/TouchInput.h"
#include "gui/widgets/WidgetAdditions.h"
#include "gui/windows/FontChangeRelay.h"
#include "gui/windows/HandedEventArgs.h"
#include "gui/windows/NearNames.h"
#include "gui/windows/WindowAdditionState.h"
#include "gui/windows/WindowAdditions.h"
#include "gui/windows/WindowResourceIndex.h"

#include <CEGUI/AnimationManager.h>
#include <CEGUI/Exceptions.h>
#include <CEGUI/Font.h>
#include <CEGUI/GUIContext.h>
#include <CEGUI/GlobalEventSet.h>
#include <CEGUI/ImageManager.h>
#include <CEGUI/InputEvent.h>
#include <CEGUI/Scheme.h>
#include <CEGUI/ScriptModules/Lua/ScriptModule.h>
#include <CEGUI/System.h>
#include <CEGUI/TplWindowFactory.h>
#include <CEGUI/TplWindowRendererFactory.h>
#include <CEGUI/WindowFactoryManager.h>
#include <CEGUI/WindowManager.h>
#include <CEGUI/WindowRendererManager.h>
#include <CEGUI/falagard/WidgetLookManager.h>
#include <CEGUI/widgets/Editbox.h>
#include <CEGUI/widgets/Listbox.h>
#include <CEGUI/widgets/MultiColumnList.h>
#include <CEGUI/widgets/MultiLineEditbox.h>
#include <CEGUI/widgets/ScrollablePane.h>
#include <CEGUI/widgets/Scrollbar.h>
#include <CEGUI/widgets/ScrolledItemListBase.h>
#include <CEGUI/widgets/Slider.h>
#include <CEGUI/widgets/Tree.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#ifndef CLIENT_CEGUI_DATA_DIR
#define CLIENT_CEGUI_DATA_DIR ""
#endif

using namespace CEGUI;

namespace {

std::mutex g_dataDirectoryLock;
std::string g_dataDirectory = CLIENT_CEGUI_DATA_DIR;

const char kGuiRoot[] = "gamedata/gui/";

GUIContext* Context() {
    System* system = System::getSingletonPtr();
    return system ? &system->getDefaultGUIContext() : nullptr;
}

// What the library threw out of its work for an input, the time pulse or the drawing. A script
// error (a handler the library ran itself, outside the client's wrapper of script handlers) goes
// where the host's script errors go, with the library's first line after the error it reports;
// any other failure of the library is printed (the library logged it as well).
void ReportGuiFailure(const char* entry, const CEGUI::Exception& e) {
    if (!dynamic_cast<const CEGUI::ScriptException*>(&e)) {
        std::printf("CGuiManager::%s: %s\n", entry, e.getMessage().c_str());
        return;
    }
    // "Unable to call Lua event handler:\n\n" and the error.
    const std::string text = e.getMessage().c_str();
    const size_t gap = text.find("\n\n");
    if (gap == std::string::npos) {
        CLuaManager::ReportScriptError(text);
        return;
    }
    std::string error = text.substr(gap + 2);
    while (!error.empty() && error.back() == '\n')
        error.pop_back();
    CLuaManager::ReportScriptError(error + "\n" + text.substr(0, gap));
}

// Runs work, keeping what the library throws out of it from going on into the caller: the
// library's exception goes to failed; any other goes on. True when work finished.
template <class Work, class Failed>
bool Guarded(Work&& work, Failed&& failed) {
    try {
        work();
        return true;
    } catch (const CEGUI::Exception& e) {
        failed(e);
    }
    return false;
}

// The same, with any other standard exception kept from the caller too: it goes to otherFailed.
template <class Work, class Failed, class OtherFailed>
bool Guarded(Work&& work, Failed&& failed, OtherFailed&& otherFailed) {
    try {
        return Guarded(work, failed);
    } catch (const std::exception& e) {
        otherFailed(e);
    }
    return false;
}

// The library's failure reported under the entry's name.
auto ReportedAs(const char* entry) {
    return [entry](const CEGUI::Exception& e) { ReportGuiFailure(entry, e); };
}

// The library's message (without its place in the library's sources), or the standard text.
const char* MessageOf(const CEGUI::Exception& e) {
    return e.getMessage().c_str();
}
const char* MessageOf(const std::exception& e) {
    return e.what();
}

bool InGui(Window* window, Window* ancestor) {
    for (Window* w = window; w; w = w->getParent())
        if (w == ancestor)
            return true;
    return false;
}

}  // namespace

// The manager as the application shell sees it.
class CGuiManager::ShellGui : public platform::IGuiManager {
public:
    explicit ShellGui(CGuiManager& gui) : m_gui(gui) {}

    EditBox* FindEditBox(platform::NativeTextControl* control) override { return Box(m_gui.FindTextField(control)); }
    EditBox* GetFocusExitBox() override { return Box(m_gui.GetFocusExitBox()); }
    platform::NativeTextControl* GetNativeControl(EditBox* box) override {
        return box ? Edit(box)->getNativeControl() : nullptr;
    }
    void onTextFieldBeginEditing(EditBox* box) override {
        if (box)
            Edit(box)->onTextFieldBeginEditing();
    }
    void onTextFieldShouldEndEditing(EditBox* box) override {
        if (box)
            Edit(box)->onTextFieldShouldEndEditing();
    }
    void onTextFieldEndEditing(EditBox*) override {}
    void onTextFieldReturn(EditBox* box) override {
        if (box)
            Edit(box)->onTextFieldReturn();
    }
    void onTextFieldTextChanged(EditBox* box) override {
        if (box)
            Edit(box)->onTextFieldTextChanged();
    }
    bool GuiEditHasFocus() override {
        GUIContext* context = m_gui.m_pRenderer ? Context() : nullptr;
        return context && GuiEditKeyboard::FocusedBox(*context);
    }
    void InjectEditText(const char* utf8) override {
        Guarded("InjectEditText", [utf8](GUIContext& context) { GuiEditKeyboard::InjectText(context, utf8); });
    }
    void InjectEditKey(EditKey key, bool down, int modifiers) override {
        Guarded("InjectEditKey",
                [=](GUIContext& context) { GuiEditKeyboard::InjectKey(context, key, down, modifiers); });
    }
    void InjectKey(int scanCode, bool down, int modifiers) override {
        Guarded("InjectKey",
                [=](GUIContext& context) { GuiEditKeyboard::InjectScanCode(context, scanCode, down, modifiers); });
    }
    void InjectEditRequest(EditRequest request) override {
        Guarded("InjectEditRequest", [=](GUIContext& context) { GuiEditKeyboard::InjectRequest(context, request); });
    }
    bool PastePrimaryAt(float x, float y, const char* utf8) override {
        bool pasted = false;
        Guarded("PastePrimaryAt",
                [&](GUIContext& context) { pasted = GuiEditKeyboard::PasteAt(context, Vector2f(x, y), utf8); });
        return pasted;
    }
    bool FocusNextTextField(platform::NativeTextControl* from, bool backwards) override {
        bool moved = false;
        Guarded("FocusNextTextField", [&](GUIContext& context) {
            Window* box = from ? m_gui.FindTextField(from) : GuiEditKeyboard::FocusedBox(context);
            moved = GuiEditKeyboard::FocusNextField(context, box, backwards);
        });
        return moved;
    }

private:
    // Keys reach the library's handlers and the scripts' through them: a failure is reported, not
    // thrown into the shell.
    template <class Inject>
    void Guarded(const char* what, Inject inject) {
        GUIContext* context = m_gui.m_pRenderer ? Context() : nullptr;
        if (!context)
            return;
        ::Guarded([&] { inject(*context); }, ReportedAs(what),
                  [what](const std::exception& e) { std::printf("CGuiManager::%s: %s\n", what, MessageOf(e)); });
    }
    static EditBox* Box(CEditboxText* box) { return reinterpret_cast<EditBox*>(box); }
    static CEditboxText* Edit(EditBox* box) { return reinterpret_cast<CEditboxText*>(box); }
    CGuiManager& m_gui;
};

struct CGuiManager::Connections {
    std::vector<Event::Connection> list;
    ~Connections() {
        for (Event::Connection& c : list)
            c->disconnect();
    }
};

CGuiManager* CGuiManager::GetGuiManager(bool create) {
    return GetSingleton(create ? 1 : 0);
}

namespace {
void CreateGuiManager() {
    CGuiManager::GetGuiManager(true);
}
}  // namespace

void CGuiManager::Install() {
    CGameManager::SetSingletonCreator(CGameManager::SINGLETON_GUIMANAGER, CreateGuiManager);
    game::SetGameGuiAccessor(GameAccessor);
}

platform::IGuiManager* CGuiManager::ShellAccessor(int create) {
    CGuiManager* gui = GetGuiManager(create == 1);
    return gui ? gui->m_pShell.get() : nullptr;
}

game::IGameGui* CGuiManager::GameAccessor(int create) {
    return GetGuiManager(create == 1);
}

void CGuiManager::SetLibraryDataDirectory(const std::string& directory) {
    std::lock_guard<std::mutex> lock(g_dataDirectoryLock);
    g_dataDirectory = directory;
}

std::string CGuiManager::GetLibraryDataDirectory() {
    std::lock_guard<std::mutex> lock(g_dataDirectoryLock);
    return g_dataDirectory;
}

CGuiManager::CGuiManager() : m_pShell(new ShellGui(*this)) {}

CGuiManager::~CGuiManager() {
    Release();
}

bool CGuiManager::Initialize(int width, int height) {
    if (m_pRenderer) {
        std::printf("CGuiManager::Initialize: the GUI is already running\n");
        return false;
    }
    if (!g_lpD3DDevice || width <= 0 || height <= 0)
        return false;
    // A failure of the library is reported once, where it is caught (a script's error, the entry
    // that failed), and logged: the library would also print each exception as it is made.
    Exception::setStdErrEnabled(false);
    const auto start = [&] {
        // The log goes through the file layer; CEGUI takes the existing logger.
        if (!Logger::getSingletonPtr()) {
            m_pLogger = new CGuiLogger();
            m_pLogger->setLogFilename("CEGUI.log");
        }

        m_pRenderer = &Direct3D9Renderer::create(g_lpD3DDevice);
        m_pRenderer->setDisplaySize(Sizef(static_cast<float>(width), static_cast<float>(height)));

        CGameManager* game = CGameManager::GetGameManager(1);
        lua_State* state = game->GetLuaManager() ? game->GetLuaManager()->GetLuaState() : nullptr;
        if (state)
            m_pScriptModule = &LuaScriptModule::create(state);

        m_pXmlParser = new CGuiXmlParser();
        m_pResourceProvider = new CGuiResourceProvider();
        m_pResourceProvider->setFallbackDirectory(GetLibraryDataDirectory());
        m_pImageCodec = new DirectImageCodec();

        // The system owns the sound provider.
        m_pSoundProvider = ClientSystem::create(*m_pRenderer, m_pResourceProvider, m_pXmlParser, m_pImageCodec,
                                                m_pScriptModule, new CGuiSoundProvider(), "", "CEGUI.log")
                               .getSoundProvider();
        gui::StartFontChangeRelay();
        gui::InstallResourceWatch();
        m_pHyperLinks.reset(new HyperLinkManager());
        m_pWindowAdditions.reset(new WindowAdditions());
        m_pWidgetAdditions.reset(new WidgetAdditions());
        // What the widgets ask of the folders above them: the edit boxes' host, the 0.7.1 tab button names.
        SetEditBoxHostLookup([]() -> EditBoxHost* { return CGuiManager::GetGuiManager(false); });
        SetTabButtonNaming(
            {&gui::cegui071::TabButtonName, &gui::cegui071::WindowNamed, &gui::cegui071::RecordWindowName});
        // A misspelt property's nearest names include 0.7's, which its layouts and scripts still use.
        gui::SetEarlierPropertyNames(&gui::cegui071::PropertyNamesOf071);
        ResetSystemAdditionState();
        StartGuiAdditions();

        GUIContext& context = System::getSingleton().getDefaultGUIContext();
        // A release anywhere on the pressed window within half the display of the press is a
        // click, however long the finger rested.
        context.setMouseButtonMultiClickTolerance(Sizef(static_cast<float>(width), static_cast<float>(height)));
        context.setMouseButtonClickTimeout(0.0f);
        Logger::getSingleton().setLoggingLevel(Errors);

        DefaultResourceProvider* rp = m_pResourceProvider;
        static const char* const kGroups[][2] = {{"schemes", "schemes/"},      {"imagesets_pvr", "imagesets_pvr/"},
                                                 {"fonts", "fonts/"},          {"layouts", "layouts/"},
                                                 {"looknfeels", "looknfeel/"}, {"animations", "animations/"}};
        for (const auto& group : kGroups) {
            char directory[256];
            std::snprintf(directory, sizeof(directory), "%s%s", kGuiRoot, group[1]);
            rp->setResourceGroupDirectory(group[0], directory);
        }
        rp->setResourceGroupDirectory("bitmap", "gamedata/gui/bitmap/");

        ImageManager::setImagesetDefaultResourceGroup("imagesets_pvr");
        Font::setDefaultResourceGroup("fonts");
        Scheme::setDefaultResourceGroup("schemes");
        WidgetLookManager::setDefaultResourceGroup("looknfeels");
        WindowManager::setDefaultResourceGroup("layouts");
        AnimationManager::setDefaultResourceGroup("animations");

        WindowFactoryManager::addFactory<TplWindowFactory<CEditboxText>>();
        // In place of the core module's slider and button renderers; schemes loading the module keep this one.
        WindowRendererManager& renderers = WindowRendererManager::getSingleton();
        for (const String& type : {ClientSliderRenderer::TypeName, ClientButtonRenderer::TypeName})
            if (renderers.isFactoryPresent(type))
                renderers.removeFactory(type);
        WindowRendererManager::addFactory<TplWindowRendererFactory<ClientSliderRenderer>>();
        WindowRendererManager::addFactory<TplWindowRendererFactory<ClientButtonRenderer>>();
        InstallRichText();

        m_pConnections.reset(new Connections());
        GlobalEventSet& global = GlobalEventSet::getSingleton();
        // A script may fire these with arguments of another class or of no window: nothing to do then.
        auto subscribe = [this, &global](const String& event, void (CGuiManager::*handler)(Window*)) {
            m_pConnections->list.push_back(
                global.subscribeEvent("Window/" + event, Event::Subscriber([this, handler](const EventArgs& args) {
                                          if (Window* window = gui::HandedWindow(args))
                                              (this->*handler)(window);
                                          return false;
                                      })));
        };
        subscribe(Window::EventShown, &CGuiManager::OnWindowShown);
        subscribe(Window::EventHidden, &CGuiManager::OnWindowHidden);
        subscribe(Window::EventDestructionStarted, &CGuiManager::OnWindowDestroyed);
        m_pConnections->list.push_back(WindowManager::getSingleton().subscribeEvent(
            WindowManager::EventWindowCreated, Event::Subscriber([this](const EventArgs& args) {
                if (Window* window = gui::HandedWindow(args))
                    OnWindowCreated(window);
                return false;
            })));

        m_pEditKeyboard.reset(new GuiEditKeyboard());
        m_pDrawFailures.reset(new gui::WindowDrawFailures());

        gui::RefreshGuiClassSupers(state);
        gui::InstallGuiClassMethods(state);
        gui::GuardLibraryScriptEntries(state, "CEGUI");
        gui::cegui071::InstallScriptSurface(state);
        gui::InstallCheckedCast(state);
    };
    const auto failed = [](const auto& e) { std::printf("CGuiManager::Initialize failed: %s\n", MessageOf(e)); };
    if (!Guarded(start, failed, failed)) {
        DestroyModules();
        return false;
    }
    std::fflush(stdout);
    return true;
}

namespace {

std::atomic<bool (*)()> g_endPastGrace{nullptr};

bool EndPastGrace() {
    bool (*check)() = g_endPastGrace.load();
    return check && check();
}

}  // namespace

void CGuiManager::SetEndPastGraceCheck(bool (*check)()) {
    g_endPastGrace = check;
}

CGuiManager::WindowsEnd CGuiManager::DestroyWindowsWithinGrace() {
    WindowManager* manager = WindowManager::getSingletonPtr();
    if (!manager || !g_endPastGrace.load())
        return WindowsEnd::kAllFreed;
    if (EndPastGrace())
        return WindowsEnd::kPastGrace;
    // The trees' roots; the handlers of a window's destruction may destroy others, so each is
    // looked up again before it goes (a set of the live windows, kept as they are made).
    std::vector<std::pair<Window*, const void*>> roots;
    for (WindowManager::WindowIterator it = manager->getIterator(); !it.isAtEnd(); ++it)
        if (!it.getCurrentValue()->getParent())
            roots.emplace_back(it.getCurrentValue(), dynamic_cast<const void*>(it.getCurrentValue()));
    // Each tree goes a window at a time, deepest first, the clock looked at after each: the library
    // destroys a window's children with it, each running its destruction handlers, so a holder of
    // thousands of windows went in one call however long their handlers took. A window's parts (its
    // auto windows) go with it, after the windows a script hung below them.
    struct Step {
        Window* window;
        const void* start;
        size_t next;  // its children not yet looked at: those below this index
    };
    std::vector<Step> steps;
    for (const auto& [root, start] : roots) {
        // A root listed above may be gone by its turn: an earlier tree's destruction handlers destroyed
        // it, and the dead pool freed it since.
        if (!gui::IsLiveWindow(start))
            continue;
        steps.assign(1, Step{root, start, root->getChildCount()});
        while (!steps.empty()) {
            Step& step = steps.back();
            if (!gui::IsLiveWindow(step.start)) {
                steps.pop_back();
                continue;
            }
            step.next = std::min(step.next, step.window->getChildCount());
            if (step.next > 0) {
                Window* child = step.window->getChildAtIdx(--step.next);
                steps.push_back(Step{child, dynamic_cast<const void*>(child), child->getChildCount()});
                continue;
            }
            Window* window = step.window;
            steps.pop_back();
            if (window->isAutoWindow() && !steps.empty())
                continue;
            // What the library throws here no caller takes: said, and the rest left as it stands.
            if (!Guarded([manager, window] { manager->destroyWindow(window); }, ReportedAs("Release"),
                         [](const std::exception& e) { std::printf("CGuiManager::Release: %s\n", MessageOf(e)); }))
                return WindowsEnd::kLibraryFailed;
            if (EndPastGrace())
                return WindowsEnd::kPastGrace;
        }
        // Freed only between the trees: a window a walk still holds is never freed under it, and its
        // address not taken by a window a handler made.
        if (!Guarded([manager] { manager->cleanDeadPool(); }, ReportedAs("Release")))
            return WindowsEnd::kLibraryFailed;
    }
    if (!Guarded([manager] { manager->cleanDeadPool(); }, ReportedAs("Release")))
        return WindowsEnd::kLibraryFailed;
    return EndPastGrace() ? WindowsEnd::kPastGrace : WindowsEnd::kAllFreed;
}

void CGuiManager::DestroyModules() {
    // Past the end's grace, or once the library failed to destroy a window, the windows left and the
    // library with them are not freed: the process's end frees them, and the end is not held by a GUI
    // of many windows, nor ended by a window half destroyed. A window whose making a refusal cut short
    // (never listed, so the library's end would not reach it) goes first.
    gui::FreeWindowsLeftUnlisted();
    const WindowsEnd windowsEnd = DestroyWindowsWithinGrace();
    if (windowsEnd != WindowsEnd::kAllFreed) {
        size_t left = 0;
        if (WindowManager* manager = WindowManager::getSingletonPtr())
            for (WindowManager::WindowIterator it = manager->getIterator(); !it.isAtEnd(); ++it)
                ++left;
        std::printf("CGuiManager: %s: the GUI's %zu windows left are not freed\n",
                    windowsEnd == WindowsEnd::kPastGrace ? "the client's end is past its grace"
                                                         : "the GUI library failed at the end",
                    left);
        std::fflush(stdout);
        m_pConnections.reset();
        gui::cegui071::ForgetAllWindowNames();
        gui::ForgetScriptRecords();
        m_pDrawFailures.reset();
        m_pEditKeyboard.reset();
        touch::Reset();
        StopGuiAdditions();
        RemoveRichText();
        gui::RemoveResourceWatch();
        gui::StopFontChangeRelay();
        // Left to the process's end, with what the library holds of them.
        static_cast<void>(m_pWidgetAdditions.release());
        static_cast<void>(m_pWindowAdditions.release());
        static_cast<void>(m_pHyperLinks.release());
        for (auto& validator : m_Validators)
            static_cast<void>(validator.second.release());
        m_Validators.clear();
        m_pFocusEditBox = nullptr;
        m_pRenderer = nullptr;
        m_pScriptModule = nullptr;
        m_pXmlParser = nullptr;
        m_pResourceProvider = nullptr;
        m_pSoundProvider = nullptr;
        m_pImageCodec = nullptr;
        m_pLogger = nullptr;
        return;
    }
    m_pConnections.reset();
    // The windows go with the system below, their destruction no longer reported.
    gui::cegui071::ForgetAllWindowNames();
    gui::ForgetScriptRecords();
    m_pDrawFailures.reset();
    m_pEditKeyboard.reset();
    touch::Reset();
    StopGuiAdditions();
    m_pWidgetAdditions.reset();
    m_pWindowAdditions.reset();
    // Edit boxes still alive release their matchers with the system below; until then they keep
    // using them, so the matchers go after it.
    std::map<CEGUI::Window*, std::unique_ptr<CEGUI::CGuiRegexMatcher>> validators;
    validators.swap(m_Validators);
    RemoveRichText();
    gui::RemoveResourceWatch();
    gui::StopFontChangeRelay();
    Guarded(
        [] {
            if (System::getSingletonPtr())
                System::destroy();
        },
        [](const CEGUI::Exception& e) { std::printf("CGuiManager: GUI shutdown: %s\n", MessageOf(e)); });
    ForgetModedImages();
    m_pHyperLinks.reset();
    m_pFocusEditBox = nullptr;
    if (m_pRenderer) {
        Direct3D9Renderer::destroy(*m_pRenderer);
        m_pRenderer = nullptr;
    }
    if (m_pScriptModule) {
        LuaScriptModule::destroy(*m_pScriptModule);
        m_pScriptModule = nullptr;
    }
    delete m_pXmlParser;
    m_pXmlParser = nullptr;
    delete m_pResourceProvider;
    m_pResourceProvider = nullptr;
    m_pSoundProvider = nullptr;  // went with the system
    delete m_pImageCodec;
    m_pImageCodec = nullptr;
    delete m_pLogger;
    m_pLogger = nullptr;
}

void CGuiManager::Release() {
    DestroyModules();
}

void CGuiManager::SetFocusExitBox(Window* box) {
    if (!box) {
        m_pFocusEditBox = nullptr;
        return;
    }
    if (CEditboxText* edit = dynamic_cast<CEditboxText*>(box))
        m_pFocusEditBox = edit;
}

void CGuiManager::ShowSystemMsgBox(const std::string& caption, const std::string& text) {
    // The whole of each text: a script's string may hold NUL bytes.
    MessageBoxText(caption, text);
}

void CGuiManager::Render() {
    if (!m_pRenderer || !System::getSingletonPtr())
        return;
    // A window that cannot draw (its look lacks what it names) is left out with its children and
    // the frame drawn again: broken looks cost their windows, not the frame. Every window whose own
    // geometry fails in a drawing is left out at once (the drawing stops before its picture reaches
    // the screen); a failure elsewhere leaves out the window drawing then, one a try. A few tries a frame; a failure that names no window, or the same
    // window twice, ends the frame's drawing.
    constexpr int kTriesAFrame = 8;
    for (int attempt = 0; attempt < kTriesAFrame; ++attempt) {
        std::string failure;
        const auto failed = [&failure](const CEGUI::Exception& e) { failure = e.getMessage().c_str(); };
        bool drawn;
        bool refused = false;
        {
            gui::WindowDrawFailures::Hidden hidden(*m_pDrawFailures);
            m_pDrawFailures->BeginDrawing();
            drawn = Guarded(
                [this, &refused] {
                    GuiDrawTimer timer;
                    try {
                        // What the drawing of what scripts made holds is counted: a block past the budget
                        // fails the drawing of the window drawing then, which is left out as a failure is.
                        gui::CountedGuiWork counted;
                        const Direct3D9Renderer::EndOfDrawingNeverRefused deadPool(*m_pRenderer);
                        System::getSingleton().renderAllGUIContexts();
                    } catch (const gui::WindowDrawFailures::DrawnAgain&) {
                    } catch (const gui::GuiMemoryRefused&) {
                        refused = true;
                    }
                },
                failed);
        }
        if (refused) {
            drawn = false;
            failure = gui::LastGuiMemoryRefusal();
        }
        // A drawing cut short by an exception ends here, so that changes are no longer deferred for it.
        if (m_pRenderer->isRendering())
            m_pRenderer->endRendering();
        if (m_pDrawFailures->LeaveOutFailed())
            continue;
        if (drawn)
            break;
        Window* window = m_pDrawFailures->Drawing();
        if (!window || !m_pDrawFailures->LeaveOut(window, failure)) {
            std::printf("CGuiManager::Render: %s\n", failure.c_str());
            break;
        }
    }
    if (m_pScriptModule)
        gui::RunChangesDeferredWhileDrawing(m_pScriptModule->getLuaState());
}

void CGuiManager::InjectTimePulse(float seconds) {
    if (!m_pRenderer || !System::getSingletonPtr())
        return;
    const auto pulse = [&] {
        gui::CountedGuiWork counted;
        if (m_pHyperLinks)
            m_pHyperLinks->updateLinks();
        PulseFontBlink(seconds);
        PulseGuiAdditions(seconds);
        System::getSingleton().injectTimePulse(seconds);
        {
            // The pulse first brings the window under the pointer up to date, after any window
            // moved: a scroll view dragged or flung moves every frame.
            ScrollView::NarrowedHitSearch narrowed;
            Context()->getWindowContainingMouse();
        }
        Context()->injectTimePulse(seconds);
        // After the windows' update, which may have let go of the last use of an icon's picture.
        if (CImageManager* icons = CImageManager::GetImageManager(false))
            icons->DestroyUnusedIconPictures();
        if (m_pFocusEditBox)
            m_pFocusEditBox->refreshCaret();
        FirePendingTextLengthChanges();
    };
    // A block past the GUI's memory budget (the pulse is counted) fails the pulse, said as a failure is.
    Guarded(pulse, ReportedAs("InjectTimePulse"),
            [](const std::exception& e) { std::printf("CGuiManager::InjectTimePulse: %s\n", MessageOf(e)); });
}

void CGuiManager::InjectFingerDown(int x, int y) {
    GUIContext* context = m_pRenderer ? Context() : nullptr;
    if (!context)
        return;
    Guarded(
        [&] {
            GuiEditKeyboard::Press(
                *context, [&] { touch::Press(*context, Vector2f(static_cast<float>(x), static_cast<float>(y))); });
        },
        ReportedAs("InjectFingerDown"));
}

void CGuiManager::InjectFingerMove(int x, int y) {
    GUIContext* context = m_pRenderer ? Context() : nullptr;
    if (!context)
        return;
    Guarded([&] { touch::Move(*context, Vector2f(static_cast<float>(x), static_cast<float>(y))); },
            ReportedAs("InjectFingerMove"));
}

void CGuiManager::InjectFingerMove(int x, int y, int, int) {
    InjectFingerMove(x, y);
}

void CGuiManager::InjectFingerUp(int x, int y, int, int) {
    GUIContext* context = m_pRenderer ? Context() : nullptr;
    if (!context)
        return;
    Guarded([&] { touch::Release(*context, Vector2f(static_cast<float>(x), static_cast<float>(y))); },
            ReportedAs("InjectFingerUp"));
}

void CGuiManager::InjectFingerScale(int centreX, int centreY, float ratio) {
    GUIContext* context = m_pRenderer ? Context() : nullptr;
    if (!context)
        return;
    Guarded([&] { touch::Pinch(*context, ratio, Vector2f(static_cast<float>(centreX), static_cast<float>(centreY))); },
            ReportedAs("InjectFingerScale"));
}

void CGuiManager::InjectFingerCancel() {
    GUIContext* context = m_pRenderer ? Context() : nullptr;
    if (!context)
        return;
    Guarded([&] { touch::Cancel(*context, false); }, ReportedAs("InjectFingerCancel"));
}

void CGuiManager::InjectPointerHover(int x, int y) {
    GUIContext* context = m_pRenderer ? Context() : nullptr;
    if (!context)
        return;
    Guarded([&] { touch::Hover(*context, Vector2f(static_cast<float>(x), static_cast<float>(y))); },
            ReportedAs("InjectPointerHover"));
}

void CGuiManager::InjectPointerLeave() {
    GUIContext* context = m_pRenderer ? Context() : nullptr;
    if (context)
        touch::Leave(*context);
}

namespace {
// The windows that scroll with the mouse wheel (each has its own wheel handler).
bool TakesWheel(const Window* window) {
    return dynamic_cast<const Listbox*>(window) || dynamic_cast<const MultiColumnList*>(window) ||
           dynamic_cast<const Tree*>(window) || dynamic_cast<const MultiLineEditbox*>(window) ||
           dynamic_cast<const ScrollablePane*>(window) || dynamic_cast<const ScrolledItemListBase*>(window) ||
           dynamic_cast<const Scrollbar*>(window) || dynamic_cast<const Slider*>(window) ||
           dynamic_cast<const ScrollView*>(window);
}
}  // namespace

void CGuiManager::InjectMouseWheel(int x, int y, float steps) {
    GUIContext* context = m_pRenderer ? Context() : nullptr;
    if (!context)
        return;
    Guarded([&] { touch::Wheel(*context, Vector2f(static_cast<float>(x), static_cast<float>(y)), steps, &TakesWheel); },
            ReportedAs("InjectMouseWheel"));
}

const void* CGuiManager::GetTouchTargetWindow(float x, float y) {
    GUIContext* context = m_pRenderer ? Context() : nullptr;
    return context ? touch::TouchTargetWindow(*context, Vector2f(x, y)) : nullptr;
}

void CGuiManager::InsertTextField(platform::NativeTextControl* control, CEditboxText* box) {
    if (control)
        m_TextFieldMap[control] = box;
}

void CGuiManager::EraseTextField(platform::NativeTextControl* control) {
    m_TextFieldMap.erase(control);
}

CEditboxText* CGuiManager::FindTextField(platform::NativeTextControl* control) const {
    auto it = m_TextFieldMap.find(control);
    return it == m_TextFieldMap.end() ? nullptr : it->second;
}

void CGuiManager::AddEditBox(CEditboxText* box) {
    m_EditBoxes.insert(box);
}

void CGuiManager::RemoveEditBox(CEditboxText* box) {
    if (m_EditBoxes.erase(box) == 0)
        return;
    if (m_pFocusEditBox == box)
        m_pFocusEditBox = nullptr;
    for (auto it = m_TextFieldMap.begin(); it != m_TextFieldMap.end();) {
        if (it->second == box)
            it = m_TextFieldMap.erase(it);
        else
            ++it;
    }
    for (CEditboxText* other : m_EditBoxes)
        if (other->GetRelevanceEdit() == box)
            other->SetRelevanceEdit(nullptr);
}

std::vector<CEditboxText*> CGuiManager::EditBoxesUnder(Window* window) const {
    // Whichever is smaller: the window's descendants, or the boxes each followed up to the root. A
    // window shown or hidden costs what lies under it, not what else the GUI holds.
    std::vector<CEditboxText*> boxes;
    std::vector<Window*> pending;
    for (size_t i = 0; i < window->getChildCount(); ++i)
        pending.push_back(window->getChildAtIdx(i));
    size_t budget = m_EditBoxes.size();
    while (!pending.empty() && budget > 0) {
        Window* w = pending.back();
        pending.pop_back();
        --budget;
        for (size_t i = 0; i < w->getChildCount(); ++i)
            pending.push_back(w->getChildAtIdx(i));
        if (CEditboxText* box = dynamic_cast<CEditboxText*>(w))
            if (m_EditBoxes.count(box))
                boxes.push_back(box);
    }
    if (pending.empty())
        return boxes;
    boxes.clear();
    for (CEditboxText* box : m_EditBoxes)
        if (box != window && InGui(box, window))
            boxes.push_back(box);
    return boxes;
}

void CGuiManager::OnWindowShown(Window* window) {
    for (CEditboxText* box : EditBoxesUnder(window))
        box->showNativeField();
    if (GUIContext* context = Context())
        touch::RefreshHover(*context, window);
}

void CGuiManager::OnWindowHidden(Window* window) {
    for (CEditboxText* box : EditBoxesUnder(window))
        box->hideNativeField();
    // A press, drag or capture under windows that went out of sight ends now: its release, when
    // it comes, may find the GUI hidden or shown again, and must touch nothing.
    if (GUIContext* context = Context()) {
        touch::CancelHiddenPress(*context);
        touch::RefreshHover(*context, window);
    }
}

void CGuiManager::OnWindowCreated(Window* window) {
    gui::NoteWindowCreated(window);
    gui::cegui071::NoteWindowCreated(window);
    WindowAdditions::AddProperties(window);
    WidgetAdditions::AddProperties(window);
    // Every edit box gets a matcher for its validation string, holding the string the box has now:
    // the box sets a string again only when it changes, so the one it was made with (".*") would
    // otherwise never reach the matcher.
    if (Editbox* edit = dynamic_cast<Editbox*>(window)) {
        std::unique_ptr<CGuiRegexMatcher>& matcher = m_Validators[edit];
        matcher.reset(new CGuiRegexMatcher());
        matcher->setRegexString(edit->getValidationString());
        edit->setValidator(matcher.get());
    }
    // Last: the properties added above may be fonts and images too.
    gui::IndexWindowResources(window, false);
}

void CGuiManager::OnWindowDestroyed(Window* window) {
    // Scripts' values of the window (and, as each child is destroyed in turn, of its children)
    // go dead now: the window itself is freed later.
    ScriptValues::Gone(window);
    gui::NoteWindowDestroyed(window);
    gui::cegui071::ForgetWindowName(window);
    touch::ForgetWindow(window);
    auto validator = m_Validators.find(window);
    if (validator != m_Validators.end()) {
        static_cast<Editbox*>(window)->setValidator(nullptr);
        m_Validators.erase(validator);
    }
    for (CEditboxText* box : m_EditBoxes)
        box->forgetWindow(window);
}
