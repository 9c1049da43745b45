#pragma once
// The GUI manager: starts CEGUI on the engine's Direct3D 9 device (renderer module, the library's
// Lua module on the game's Lua state, the TinyXML parser, the client's resource and sound
// providers and image codec), maps the resource groups to "gamedata/gui/" and registers the
// client's window types. Afterwards it is the one door to the GUI: the game manager pulses its
// time and draws it, the input manager injects fingers, the native text controls report which
// edit box is being edited, and scripts open a system message box.
//
// A singleton created on first access; the main script calls Initialize once the device exists,
// a script reload calls Release first. Main thread only. CEGUI's headers stay out of this one.
#include "foundation/Singleton.h"
#include "game/GameGui.h"
#include "gui/widgets/EditBoxHost.h"
#include "platform/IGuiManager.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct lua_State;

namespace platform {
class NativeTextControl;
}

namespace CEGUI {
class Direct3D9Renderer;
class LuaScriptModule;
class XMLParser;
class CGuiResourceProvider;
class SoundProvider;
class CEditboxText;
class Window;
class ImageCodec;
class Logger;
class CGuiRegexMatcher;
class HyperLinkManager;
class WindowAdditions;
class WidgetAdditions;
class GuiEditKeyboard;
}  // namespace CEGUI

namespace gui {
class WindowDrawFailures;
}

class CGuiManager : public SingletonT<CGuiManager, true>, public game::IGameGui, public CEGUI::EditBoxHost {
public:
    static CGuiManager* GetGuiManager(bool create);
    // Installs the GUI manager into the game manager (its creation in CreateDevice, drawing, time
    // pulse and finger injection) and gives the application shell's accessor.
    static void Install();
    static platform::IGuiManager* ShellAccessor(int create);
    static game::IGameGui* GameAccessor(int create);

    CGuiManager();
    ~CGuiManager() override;

    // Starts the GUI on the engine device for a drawable of width x height pixels. False (nothing
    // kept) when the device is missing, the renderer cannot be made or the library fails to start;
    // the reason goes to standard output and "CEGUI.log".
    bool Initialize(int width, int height);
    bool IsInitialized() const { return m_pRenderer != nullptr; }
    // Destroys the GUI system (and every window), the renderer and the modules.
    void Release() override;

    // A window that is not an edit box leaves the focus unchanged; null clears it.
    void SetFocusExitBox(CEGUI::Window* box) override;
    CEGUI::CEditboxText* GetFocusExitBox() const { return m_pFocusEditBox; }
    // Shows a modal alert with `text` as message and `caption` as title; returns once dismissed.
    void ShowSystemMsgBox(const std::string& caption, const std::string& text);

    // game::IGameGui.
    void Render() override;
    void InjectTimePulse(float seconds) override;
    void InjectFingerDown(int x, int y) override;
    void InjectFingerMove(int x, int y);
    void InjectFingerMove(int x, int y, int previousX, int previousY) override;
    void InjectFingerUp(int x, int y, int previousX, int previousY) override;
    void InjectFingerScale(int centreX, int centreY, float ratio) override;
    void InjectFingerCancel() override;
    void InjectPointerHover(int x, int y) override;
    void InjectPointerLeave() override;
    // Lists, multi-column lists, trees, multi-line edit boxes, scrollable panes, scrollbars,
    // sliders and scroll views under the pointer (or holding the window there) scroll.
    void InjectMouseWheel(int x, int y, float steps) override;
    const void* GetTouchTargetWindow(float x, float y) override;

    // The text-control map: one entry per edit box that has a native control.
    void InsertTextField(platform::NativeTextControl* control, CEGUI::CEditboxText* box) override;
    void EraseTextField(platform::NativeTextControl* control) override;
    CEGUI::CEditboxText* FindTextField(platform::NativeTextControl* control) const;
    size_t GetTextFieldCount() const { return m_TextFieldMap.size(); }

    // Live edit boxes (they register themselves); a box that goes is dropped from the focus, the
    // map and every other box's links.
    void AddEditBox(CEGUI::CEditboxText* box) override;
    void RemoveEditBox(CEGUI::CEditboxText* box) override;

    CEGUI::Direct3D9Renderer* GetRenderer() const { return m_pRenderer; }
    CEGUI::CGuiResourceProvider* GetResourceProvider() const { return m_pResourceProvider; }
    // The directory of CEGUI's own data files searched for files the bundle lacks (by default
    // the Debian package's); empty turns this off. Applies from the next Initialize.
    static void SetLibraryDataDirectory(const std::string& directory);
    static std::string GetLibraryDataDirectory();
    // Whether the client's end is past its grace (the client's `main` gives it, once): the GUI's
    // teardown destroys its windows a few at a time, and leaves what is left, with the library, to
    // the process's end once the grace has passed. Without it the teardown runs to its end.
    static void SetEndPastGraceCheck(bool (*check)());

private:
    class ShellGui;
    // The edit boxes the GUI manager knows that lie under `window` (itself not counted).
    std::vector<CEGUI::CEditboxText*> EditBoxesUnder(CEGUI::Window* window) const;
    void OnWindowShown(CEGUI::Window* window);
    void OnWindowHidden(CEGUI::Window* window);
    void OnWindowCreated(CEGUI::Window* window);
    void OnWindowDestroyed(CEGUI::Window* window);
    void DestroyModules();
    // How the GUI's windows went as it ended.
    enum class WindowsEnd { kAllFreed, kPastGrace, kLibraryFailed };
    // The windows destroyed a few at a time while the end is within its grace; the rest left once it has
    // passed, or once the library failed to destroy one (said in a line): no more work is asked of the
    // library then, whose windows may be half destroyed.
    WindowsEnd DestroyWindowsWithinGrace();

    CEGUI::Direct3D9Renderer* m_pRenderer = nullptr;
    CEGUI::LuaScriptModule* m_pScriptModule = nullptr;
    CEGUI::XMLParser* m_pXmlParser = nullptr;
    CEGUI::CGuiResourceProvider* m_pResourceProvider = nullptr;
    CEGUI::SoundProvider* m_pSoundProvider = nullptr;
    CEGUI::ImageCodec* m_pImageCodec = nullptr;
    CEGUI::Logger* m_pLogger = nullptr;
    CEGUI::CEditboxText* m_pFocusEditBox = nullptr;
    std::map<platform::NativeTextControl*, CEGUI::CEditboxText*> m_TextFieldMap;
    std::set<CEGUI::CEditboxText*> m_EditBoxes;
    std::map<CEGUI::Window*, std::unique_ptr<CEGUI::CGuiRegexMatcher>> m_Validators;
    std::unique_ptr<ShellGui> m_pShell;
    std::unique_ptr<CEGUI::HyperLinkManager> m_pHyperLinks;
    std::unique_ptr<CEGUI::WindowAdditions> m_pWindowAdditions;
    std::unique_ptr<CEGUI::WidgetAdditions> m_pWidgetAdditions;
    std::unique_ptr<CEGUI::GuiEditKeyboard> m_pEditKeyboard;
    std::unique_ptr<gui::WindowDrawFailures> m_pDrawFailures;
    struct Connections;
    std::unique_ptr<Connections> m_pConnections;
};
