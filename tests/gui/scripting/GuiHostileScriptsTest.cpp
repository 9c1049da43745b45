// Hostile scripts, files and texts: what used to crash the client ends in a script error or a
// refusal and the client runs on; text from outside cannot change how a look draws its caption.
#include "gui/GuiManagerFixture.h"
#include "gui/system/GuiResourceProvider.h"

#include <pthread.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

TEST_F(GuiManagerTest, HostileSnippetsEndInAScriptError) {
    std::ifstream in(CLIENT_CEGUI_DATA_DIR "/fonts/DejaVuSans.ttf", std::ios::binary);
    const std::string font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(font.size(), 4096u);
    tmp.write("gamedata/gui/fonts/cut.ttf", font.substr(0, 4096));
    tmp.write("gamedata/gui/fonts/cut.font",
              "<?xml version='1.0'?><Font version='3' name='Cut' filename='cut.ttf' type='FreeType' size='10'/>");
    const size_t mapped = gui->GetResourceProvider()->getFontFilesHeld();
    ASSERT_EQ(Run(kLuaTry), "");
    ASSERT_EQ(Run(R"(
        wm = CEGUI.WindowManager:getSingleton()
        root = wm:createWindow("DefaultWindow", "root")
        button = wm:createWindow("CEGUI/PushButton", "button")
        root:addChild(button)
        function BrokenWithTable() error({}) end
    )"),
              "");
    struct Case {
        const char* snippet;
        const char* error;  // found in the script error
    } cases[] = {
        // A handler's error value of any type, the handler fired by the script's own call.
        {"button:subscribeEvent('Shown', function() error({}) end) button:hide() button:show()",
         "(error object is a table value)"},
        {"button:subscribeEvent('Shown', function() error(nil) end) button:hide() button:show()",
         "(error object is a nil value)"},
        {"button:subscribeEvent('Shown', 'BrokenWithTable') button:hide() button:show()",
         "(error object is a table value)"},
        {"button:subscribeEvent('Shown', function() error(42) end) button:hide() button:show()", "42"},
        // Casts of a handler's arguments to a class they are not, or that scripts do not have.
        {"button:subscribeEvent('Shown', function(a) return tolua.cast(a, 'CEGUI::MouseEventArgs').clickCount end) "
         "button:hide() button:show()",
         "error in function 'cast': the object is a CEGUI::WindowEventArgs, not a CEGUI::MouseEventArgs"},
        {"button:subscribeEvent('Shown', function(a) tolua.cast(a, 'CEGUI::UpdateEventArgs') end) button:hide() "
         "button:show()",
         "error in function 'cast': no class of the scripts is named CEGUI::UpdateEventArgs"},
        // Casts to a class the object is not.
        {"tolua.cast(root, 'CEGUI::Listbox'):addItem(CEGUI.createListboxTextItem('x'))",
         "error in function 'cast': the object is a CEGUI::Window, not a CEGUI::Listbox"},
        {"tolua.cast(button, 'CEGUI::CEditboxText'):setActualText(CEGUI.String('x'))",
         "error in function 'cast': the object is a CEGUI::PushButton, not a CEGUI::CEditboxText"},
        {"tolua.cast(CEGUI.Vector2f(1, 2), 'CEGUI::Window'):getName()",
         "error in function 'cast': the object is a CEGUI::Vector2<float>, not a CEGUI::Window"},
        // A window's event fired with arguments that name no window, through the window or its event set.
        {"button:fireEvent('Shown', CEGUI.EventArgs())", "arguments that name a window"},
        {"tolua.cast(button, 'CEGUI::EventSet'):fireEvent('Shown', CEGUI.EventArgs())", "arguments that name a window"},
        {"local gone = wm:createWindow('DefaultWindow', 'gone') local a = CEGUI.WindowEventArgs(gone) "
         "wm:destroyWindow(gone) button:fireEvent('Shown', a)",
         "arguments that name a window"},
        // A damaged font file, named in the client's words.
        {"CEGUI.FontManager:getSingleton():createFromFile('cut.font')",
         "error in function 'createFromFile': CEGUI::FileIOException: GUI font file cut.ttf refused: FreeType cannot "
         "read it as a font (damaged or not a font)"},
        {"CEGUI.FontManager:getSingleton():createFreeTypeFont('Cut2', 10, true, 'cut.ttf', 'fonts')",
         "CEGUI::FileIOException: GUI font file cut.ttf refused"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Run(std::string("result = try(function() ") + c.snippet + " end)"), "") << c.snippet;
        EXPECT_NE(Global("result").find(c.error), std::string::npos) << c.snippet << "\n" << Global("result");
        ASSERT_EQ(Run("button = root:getChild('button') button:removeEvent('Shown')"), "") << c.snippet;
    }
    // The client runs on, the values the casts were tried on as they were.
    ASSERT_EQ(Run("kind = tolua.type(root) wm:destroyWindow(root)"), "");
    EXPECT_EQ(Global("kind"), "CEGUI::Window");
    EXPECT_EQ(gui->GetResourceProvider()->getFontFilesHeld(), mapped) << "the damaged font's file is not kept";
    EXPECT_NE(tmp.read("docs/cegui.log").find("GUI font file cut.ttf refused"), std::string::npos);
}

// The library's own handler of a tab page's text change uses the window the arguments name: fired by
// a script with arguments of another class, or naming a destroyed window, it would read freed memory.
TEST_F(TaharezSheetTest, ATabPagesEventFiredWithoutAWindowIsAScriptError) {
    ASSERT_EQ(Run(kLuaTry), "");
    ASSERT_EQ(Run(R"(
        local wm = CEGUI.WindowManager:getSingleton()
        tabs = wm:createWindow("TaharezLook/TabControl", "tabs")
        page = wm:createWindow("DefaultWindow", "page")
        page:setText("Page")
        tabs:addChild(page)
        local gone = wm:createWindow("DefaultWindow", "gone")
        local args = CEGUI.WindowEventArgs(gone)
        wm:destroyWindow(gone)
        CEGUI.WindowManager:getSingleton():cleanDeadPool()
        result = try(function() page:fireEvent("TextChanged", args) end)
        plain = try(function() page:fireEvent("TextChanged", CEGUI.EventArgs()) end)
        page:fireEvent("TextChanged", CEGUI.WindowEventArgs(page))
        wm:destroyWindow(tabs)
    )"),
              "");
    EXPECT_NE(Global("result").find("arguments that name a window"), std::string::npos) << Global("result");
    EXPECT_NE(Global("plain").find("arguments that name a window"), std::string::npos) << Global("plain");
}

TEST_F(GuiManagerTest, CastsToWhatTheObjectIsKeepWorking) {
    ASSERT_EQ(Run(R"(
        local wm = CEGUI.WindowManager:getSingleton()
        local button = tolua.cast(wm:createWindow("CEGUI/PushButton", "button"), "CEGUI::PushButton")
        pushed = tostring(button:isPushed())
        -- A base the library's class table does not name, away from the object's start.
        local events = tolua.cast(button, "CEGUI::EventSet")
        events:subscribeEvent("Custom", function() fired = "yes" end)
        events:subscribeEvent("Custom", function(args)
            argsOf = tolua.cast(args, "CEGUI::WindowEventArgs").window:getName()
        end)
        button:fireEvent("Custom", CEGUI.WindowEventArgs:new(button))
        renderer = tolua.type(tolua.cast(CEGUI.System:getSingleton():getRenderer(), "CEGUI::Direct3D9Renderer"))
        wm:destroyWindow(button)
        -- Types of one layout.
        local point = tolua.cast(tolua.cast(D3D_Engine._POINT3:new(1, 2, 3), "D3D_Engine::VECTOR3"),
                                 "D3D_Engine::_POINT3")
        y = point.y
    )"),
              "");
    EXPECT_EQ(Global("pushed"), "false");
    EXPECT_EQ(Global("fired"), "yes");
    EXPECT_EQ(Global("argsOf"), "button");
    EXPECT_EQ(Global("renderer"), "CEGUI::Direct3D9Renderer");
    EXPECT_EQ(Global("y"), "2");
}

// A frame window drawn through its own surface, changed from the drawing of a window drawn after
// it: the queued drawing still holds the surface's old texture, which lives until that is done.
TEST_F(TaharezSheetTest, ASurfaceChangedWhileTheGuiDrawsLivesUntilTheDrawingIsDone) {
    ASSERT_EQ(Run(R"(
        wm = CEGUI.WindowManager:getSingleton()
        root = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow()
        frame = wm:createWindow("TaharezLook/FrameWindow", "frame")
        frame:setUsingAutoRenderingSurface(true)
        frame:setProperty("Area", "{{0,10},{0,10},{0,100},{0,100}}")
        root:addChild(frame)
        later = wm:createWindow("TaharezLook/Button", "later")
        later:setProperty("Area", "{{0,200},{0,10},{0,250},{0,40}}")
        root:addChild(later)
        later:subscribeEvent("RenderingStarted", function()
            frame:setProperty("Area", "{{0,10},{0,10},{0,180},{0,180}}")
        end)
    )"),
              "");
    Draw();
    Draw();
    // The looks read again while drawing: the windows' child widgets and surfaces are made anew.
    ASSERT_EQ(Run(R"(
        later:subscribeEvent("RenderingStarted", function()
            CEGUI.WidgetLookManager:getSingleton():parseLookNFeelSpecificationFromFile("TaharezLook.looknfeel")
        end)
        later:invalidate()
    )"),
              "");
    Draw();
    ASSERT_EQ(Run("later:removeEvent('RenderingStarted') later:invalidate()"), "");
    const std::vector<uint8_t> picture = Draw();
    // The frame shows at its new size.
    int lit = 0;
    for (int y = 120; y < 170; ++y) {
        const uint8_t* p = &picture[(static_cast<size_t>(y) * kSize + 150) * 4];
        lit += std::max({p[0], p[1], p[2]}) > 32;
    }
    EXPECT_GT(lit, 40);
}

// A window's RenderingStarted handler that changes which windows there are or where they hang: the
// library is walking the lists of children it draws, so the change waits until the drawing is done.
TEST_F(TaharezSheetTest, WindowsChangedWhileTheGuiDrawsChangeOnceItIsDone) {
    struct Case {
        const char* change;  // made by the handler of the window drawn last
        const char* after;   // true once the drawing is done
    } cases[] = {
        {"wm:destroyWindow(f)", "not has(parent, 'f')"},
        {"parent:removeChild(f)", "not has(parent, 'f') and f:getParent() == nil"},
        {"parent:destroyChild(f)", "not has(parent, 'f')"},
        {"parent:addChild(other)", "has(parent, 'other')"},
        {"root:addChild(f)", "has(root, 'f') and not has(parent, 'f')"},
        {"root:removeChild(parent)", "not has(root, 'parent')"},
        {"wm:destroyWindow(parent)", "not has(root, 'parent')"},
        {"wm:destroyWindow(later)", "not has(parent, 'later')"},
        {"tabs:removeTab('page')", "tabs:getTabCount() == 0"},
        {"view:setContainer(other)", "view:getContainer():getName() == 'other' and not has(view, 'inView')"},
        {"view:cleanupContentChildren()", "view:getContainer():getChildCount() == 0"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Run(std::string(R"(
            function has(window, name) return (pcall(function() return window:getChild(name) end)) end
            wm = CEGUI.WindowManager:getSingleton()
            root = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow()
            parent = wm:createWindow("DefaultWindow", "parent")
            root:addChild(parent)
            f = wm:createWindow("TaharezLook/FrameWindow", "f")
            f:setProperty("Area", "{{0,10},{0,10},{0,100},{0,100}}")
            parent:addChild(f)
            tabs = tolua.cast(wm:createWindow("TaharezLook/TabControl", "tabs"), "CEGUI::TabControl")
            tabs:setProperty("Area", "{{0,10},{0,110},{0,100},{0,200}}")
            parent:addChild(tabs)
            page = wm:createWindow("DefaultWindow", "page")
            page:setText("page")
            tabs:addTab(page)
            other = wm:createWindow("TaharezLook/Button", "other")
            view = tolua.cast(wm:createWindow("CEGUI/ScrollView", "view"), "CEGUI::ScrollView")
            parent:addChild(view)
            view:initWithViewSize(CEGUI.Sizef(60, 60), false)
            view:addChild(wm:createWindow("TaharezLook/Button", "inView"))
            later = wm:createWindow("TaharezLook/Button", "later")
            later:setProperty("Area", "{{0,200},{0,10},{0,250},{0,40}}")
            parent:addChild(later)
            later:subscribeEvent("RenderingStarted", function()
                )") + c.change +
                      R"(
                during = tostring(not (has(parent, "f") and has(parent, "later") and has(root, "parent")))
            end)
        )"),
                  "")
            << c.change;
        Draw();
        ASSERT_EQ(Run(std::string("done = tostring(") + c.after + ")"), "") << c.change;
        EXPECT_EQ(Global("done"), "true") << c.change;
        EXPECT_EQ(Global("during"), "false") << c.change;
        Draw();
        ASSERT_EQ(Run("for _, w in ipairs({parent, other}) do if pcall(function() w:getName() end) then "
                      "wm:destroyWindow(w) end end"),
                  "")
            << c.change;
    }
    // A held call that fails is reported with the place it was made at.
    ASSERT_EQ(Run(R"(
        later = wm:createWindow("TaharezLook/Button", "later")
        root:addChild(later)
        later:subscribeEvent("RenderingStarted", function() wm:destroyWindow(nil) end)
    )"),
              "");
    testing::internal::CaptureStdout();
    Draw();
    const std::string reported = testing::internal::GetCapturedStdout();
    EXPECT_NE(reported.find("test:4: error in function 'destroyWindow'"), std::string::npos) << reported;
}

// A button's RenderingStarted handler that makes children of its parent (one, or sixty at once): the
// script gets each window at once, and they hang below the parent once the drawing is done.
TEST_F(TaharezSheetTest, ChildrenMadeWhileTheGuiDrawsJoinTheirParentOnceItIsDone) {
    for (const int count : {1, 60}) {
        ASSERT_EQ(Run(std::string(R"(
            wm = CEGUI.WindowManager:getSingleton()
            root = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow()
            parent = wm:createWindow("DefaultWindow", "parent")
            root:addChild(parent)
            button = wm:createWindow("TaharezLook/Button", "button")
            button:setProperty("Area", "{{0,200},{0,10},{0,250},{0,40}}")
            parent:addChild(button)
            made = {}
            button:subscribeEvent("RenderingStarted", function()
                if made[1] then return end
                for i = 1, )") +
                      std::to_string(count) +
                      R"( do
                    local child = parent:createChild("TaharezLook/Button", "made" .. i)
                    child:setProperty("Area", "{{0," .. (i - 1) % 10 * 12 .. "},{0," .. 60 + math.floor((i - 1) / 10) * 12 ..
                                              "},{0," .. (i - 1) % 10 * 12 + 10 .. "},{0," .. 70 + math.floor((i - 1) / 10) * 12 .. "}}")
                    made[i] = child
                end
                during = parent:getChildCount()
            end)
        )"),
                  "")
            << count;
        Draw();
        ASSERT_EQ(Run(R"(
            placed = 0
            for i, child in ipairs(made) do
                if child:getParent() == parent and parent:getChild("made" .. i) == child then placed = placed + 1 end
            end
            after = parent:getChildCount()
        )"),
                  "")
            << count;
        EXPECT_EQ(Global("during"), "1") << "nothing hung below the parent while it was drawn";
        EXPECT_EQ(Global("placed"), std::to_string(count));
        EXPECT_EQ(Global("after"), std::to_string(count + 1));
        // The children draw where the sheet is empty otherwise.
        const std::vector<uint8_t> picture = Draw();
        int lit = 0;
        for (int y = 60; y < 70; ++y)
            for (int x = 0; x < 10; ++x) {
                const uint8_t* p = &picture[(static_cast<size_t>(y) * kSize + static_cast<size_t>(x)) * 4];
                lit += std::max({p[0], p[1], p[2]}) > 32;
            }
        EXPECT_GT(lit, 20) << count;
        ASSERT_EQ(Run("wm:destroyWindow(parent)"), "");
        Draw();
    }
}

// A window hung below itself or below one of its descendants would make the tree a circle, which every
// walk of it follows without end: a script error, whether the GUI draws or not, the tree as it was.
TEST_F(TaharezSheetTest, AWindowCannotHangBelowItsOwnDescendant) {
    ASSERT_EQ(Run(kLuaTry), "");
    const std::string refused = "argument #2 is the window itself or one of its ancestors (a window cannot hang "
                                "below itself)";
    struct Case {
        const char* call;
        std::string outcome;
    } cases[] = {
        {"kid:addChild(parent)", "error in function 'addChild': " + refused},
        {"kid:addChild(root)", "error in function 'addChild': " + refused},
        {"grandkid:addChild(parent)", "error in function 'addChild': " + refused},
        {"kid:addChild(kid)", "error in function 'addChild': " + refused},
        {"tabs:addTab(parent)", "error in function 'addTab': " + refused},
        {"tolua.cast(grandkid, 'CEGUI::Element'):addChild(tolua.cast(parent, 'CEGUI::Element'))",
         "error in function 'addChild': " + refused},
        {"view:setContainer(parent)", "error in function 'setContainer': " + refused},
        {"view:initWithViewSize(CEGUI.Sizef(50, 50), false, kid)",
         "error in function 'initWithViewSize': argument #4 is the window itself or one of its ancestors (a window "
         "cannot hang below itself)"},
        {"view:setContainer(sibling)", "ok"},
        {"kid:addChild(sibling)", "ok"},
        {"sibling:addChild(grandkid)", "ok"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Run(R"(
            wm = CEGUI.WindowManager:getSingleton()
            root = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow()
            parent = wm:createWindow("DefaultWindow", "parent")
            root:addChild(parent)
            kid = wm:createWindow("DefaultWindow", "kid")
            parent:addChild(kid)
            grandkid = wm:createWindow("DefaultWindow", "grandkid")
            kid:addChild(grandkid)
            sibling = wm:createWindow("DefaultWindow", "sibling")
            parent:addChild(sibling)
            tabs = tolua.cast(wm:createWindow("TaharezLook/TabControl", "tabs"), "CEGUI::TabControl")
            kid:addChild(tabs)
            view = tolua.cast(wm:createWindow("CEGUI/ScrollView", "view"), "CEGUI::ScrollView")
            kid:addChild(view)
        )"),
                  "")
            << c.call;
        ASSERT_EQ(Run(std::string("outcome = try(function() ") + c.call + " end)"), "") << c.call;
        EXPECT_EQ(Global("outcome"), c.outcome) << c.call;
        ASSERT_EQ(Run("top = tostring(root:getParent() == nil and parent:getParent() == root)"), "") << c.call;
        EXPECT_EQ(Global("top"), "true") << c.call;
        Draw();
        ASSERT_EQ(Run("wm:destroyWindow(parent)"), "") << c.call;
    }
    // While the GUI draws: refused at once, and checked again when a held change is made against the
    // tree as the changes before it left it.
    ASSERT_EQ(Run(R"(
        parent = wm:createWindow("DefaultWindow", "parent")
        root:addChild(parent)
        a = wm:createWindow("DefaultWindow", "a")
        b = wm:createWindow("DefaultWindow", "b")
        later = wm:createWindow("TaharezLook/Button", "later")
        later:setProperty("Area", "{{0,200},{0,10},{0,250},{0,40}}")
        parent:addChild(later)
        later:subscribeEvent("RenderingStarted", function()
            if atOnce then return end
            atOnce = try(function() later:addChild(parent) end)
            a:addChild(b)
            b:addChild(a)
        end)
    )"),
              "");
    testing::internal::CaptureStdout();
    Draw();
    const std::string reported = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Global("atOnce"), "error in function 'addChild': " + refused);
    EXPECT_NE(reported.find("test:13: error in function 'addChild': " + refused), std::string::npos) << reported;
    ASSERT_EQ(Run("shape = tostring(b:getParent() == a and a:getParent() == nil)"), "");
    EXPECT_EQ(Global("shape"), "true");
    Draw();
    ASSERT_EQ(Run("wm:destroyWindow(parent) wm:destroyWindow(a)"), "");
}

// The GUI's contexts: the default one is the GUI's own and is not destroyed; while the GUI draws, walking
// its contexts, none is made, and one destroyed goes when the drawing is done.
TEST_F(TaharezSheetTest, TheGuisContextsStayWhileItUsesThem) {
    ASSERT_EQ(Run(kLuaTry), "");
    ASSERT_EQ(Run(R"(
        system = CEGUI.System:getSingleton()
        refused = try(function() system:destroyGUIContext(system:getDefaultGUIContext()) end)
        extra = system:createGUIContext(system:getRenderer():getDefaultRenderTarget())
        later = CEGUI.WindowManager:getSingleton():createWindow("TaharezLook/Button", "later")
        later:setProperty("Area", "{{0,200},{0,10},{0,250},{0,40}}")
        system:getDefaultGUIContext():getRootWindow():addChild(later)
        later:subscribeEvent("RenderingStarted", function()
            if made then return end
            made = try(function() system:createGUIContext(system:getRenderer():getDefaultRenderTarget()) end)
            system:destroyGUIContext(extra)
            duringDrawing = tostring(extra:getRootWindow() == nil)
        end)
    )"),
              "");
    EXPECT_EQ(Global("refused"),
              "error in function 'destroyGUIContext': the default GUI context is the GUI's own (it draws the windows "
              "and takes the input)");
    Draw();
    EXPECT_EQ(Global("made"), "error in function 'createGUIContext': no GUI context is made while the GUI draws");
    EXPECT_EQ(Global("duringDrawing"), "true") << "the context lives until the drawing is done";
    const std::vector<uint8_t> picture = Draw();
    int lit = 0;
    for (int y = 10; y < 40; ++y)
        for (int x = 200; x < 250; ++x) {
            const uint8_t* p = &picture[(static_cast<size_t>(y) * kSize + static_cast<size_t>(x)) * 4];
            lit += std::max({p[0], p[1], p[2]}) > 32;
        }
    EXPECT_GT(lit, 200) << "the default context draws on";
}

// The alpha a look gives its text is the look's: a caption that starts like the mark it was once
// carried in (U+FDD0, an alpha, U+FDD1) draws as brightly as its letters do.
TEST_F(TaharezSheetTest, ACaptionsTextCannotSetItsAlpha) {
    ASSERT_EQ(Run(R"(
        root = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow()
        button = CEGUI.WindowManager:getSingleton():createWindow("TaharezLook/Button", "button")
        button:setProperty("Area", "{{0,8},{0,8},{0,248},{0,48}}")
        root:addChild(button)
    )"),
              "");
    const auto picture = [&](const std::string& caption) {
        EXPECT_EQ(Run("button:setText('" + caption + "')"), "");
        return Draw();
    };
    const std::vector<uint8_t> none = picture("");
    // Pixels the caption lit: brighter than without it.
    const auto lit = [&](const std::string& caption) {
        const std::vector<uint8_t> drawn = picture(caption);
        int count = 0;
        for (size_t i = 0; i < drawn.size(); i += 4)
            count += drawn[i] + drawn[i + 1] + drawn[i + 2] > none[i] + none[i + 1] + none[i + 2] + 48;
        return count;
    };
    const int plain = lit("MMMMMMMM");
    ASSERT_GT(plain, 100) << "the caption drew";
    for (const char* caption : {"\xEF\xB7\x90x\xEF\xB7\x91MMMMMMMM", "\xEF\xB7\x90"
                                                                     "0.1\xEF\xB7\x91MMMMMMMM"})
        EXPECT_GE(lit(caption), plain) << caption;
}

// Runs `work` on a thread of a stack of `size` bytes, and waits for it (on this thread for 0).
void OnStackOf(size_t size, const std::function<void()>& work) {
    if (!size) {
        work();
        return;
    }
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, size), 0);
    pthread_t thread;
    const auto run = [](void* w) -> void* {
        (*static_cast<const std::function<void()>*>(w))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// Handlers whose calls into the library fire their own events again, or keep the library going round its
// own calls, end in the script error of the call that started them, and soon: a handler is not run inside
// its own run for the same window more than once, nor nested more than 32 deep in others, nor where the
// library's calls stand past half the stack, and neither is the rest of its chain, so that a chain that fans
// out (each activation tells every sibling) ends too. Each run may be dear (a collection of a large heap),
// so the runs are counted where the chain is one line.
TEST_F(TaharezSheetTest, HandlersThatKeepTheLibraryGoingRoundEndInTheCallsError) {
    ASSERT_EQ(Run(kLuaTry), "");
    ASSERT_EQ(Run(R"(
        global = CEGUI.GlobalEventSet:getSingleton()
        root = CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow()
        a, b = root:createChild('DefaultWindow', 'a'), root:createChild('DefaultWindow', 'b')
        for i = 1, 4 do root:createChild('DefaultWindow', 'sibling' .. i) end
        calls, made = 0, 0
        -- Each window's text sets the text of a child made for it: the chain never meets a window twice.
        function deeper(e)
            calls, made = calls + 1, made + 1
            CEGUI.toWindowEventArgs(e).window:createChild('DefaultWindow', 'made' .. made):setText('x')
        end
    )"),
              "");
    const std::string nested = "handlers nested more than 32 deep, each one's call to the GUI firing another: the "
                               "handler is not run, nor the rest of the chain";
    const std::string again = "a handler fired again for the same window from inside its own run, 2 deep: the "
                              "handler is not run, nor the rest of the chain";
    struct Case {
        const char* name;
        const char* handlers;  // subscribed before, taken away after
        const char* call;
        std::string error;  // the call's, from its start
        size_t stack = 0;   // the call made on a thread of this stack, 0 on this one
        int calls = -1;     // the handlers' runs, where counted
    } cases[] = {
        {"a handler of its window's invalidation setting its text and collecting",
         "connection = global:subscribeEvent('Window/Invalidated', function(e) calls = calls + 1 collectgarbage() "
         "CEGUI.toWindowEventArgs(e).window:setText('x') end)",
         "a:setText('start')", again, 0, 2},
        // The bound leaves room for a handler that corrects what it was told of.
        {"a handler correcting its window's text sees its correction, and the call goes on",
         "a:subscribeEvent('TextChanged', function() calls = calls + 1 local text = a:getText() "
         "if text ~= text:upper() then a:setText(text:upper()) end end)",
         "a:setText('start')", "ok", 0, 2},
        // And for a function subscribed to several events of a window, each of which it fires once.
        {"one function on three events of a window, each run firing the next",
         "local function step() calls = calls + 1 if calls == 1 then a:setAlpha(0.25) elseif calls == 2 then "
         "a:setID(7) end end "
         "a:subscribeEvent('TextChanged', step) a:subscribeEvent('AlphaChanged', step) a:subscribeEvent('IDChanged', "
         "step)",
         "a:setText('start')", "ok", 0, 3},
        {"two windows setting each other's text",
         "a:subscribeEvent('TextChanged', function() calls = calls + 1 b:setText('b' .. calls) end) "
         "b:subscribeEvent('TextChanged', function() calls = calls + 1 a:setText('a' .. calls) end)",
         "a:setText('start')", again, 0, 4},
        {"every activation activating the siblings it tells",
         "connection = global:subscribeEvent('Window/ZOrderChanged', function(e) calls = calls + 1 "
         "CEGUI.toWindowEventArgs(e).window:activate() end)",
         "root:getChild('sibling1'):activate()", again},
        {"each text setting a new window's", "connection = global:subscribeEvent('Window/TextChanged', deeper)",
         "a:setText('start')", nested, 0, 32},
        // On a thread of a small stack, the chain reaches half of it before 32 handlers.
        {"each text setting a new window's, on a small stack",
         "connection = global:subscribeEvent('Window/TextChanged', deeper)", "a:setText('start')",
         "the GUI's calls stand ", 192 * 1024},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Run(std::string("calls = 0 ") + c.handlers), "") << c.name;
        std::string ran;
        OnStackOf(c.stack, [&] { ran = Run(std::string("result = try(function() ") + c.call + " end)"); });
        ASSERT_EQ(ran, "") << c.name;
        EXPECT_EQ(Global("result").substr(0, c.error.size()), c.error) << c.name << "\n" << Global("result");
        if (c.calls >= 0) {
            EXPECT_EQ(Global("calls"), std::to_string(c.calls)) << c.name;
        }
        ASSERT_EQ(Run("a:removeAllEvents() b:removeAllEvents() if connection then connection:disconnect() end "
                      "connection = nil"),
                  "")
            << c.name;
        // The handlers ran again afterwards: a refused chain leaves nothing refused behind it.
        ASSERT_EQ(Run("calls = 0 a:subscribeEvent('TextChanged', function() calls = calls + 1 end) a:setText('after') "
                      "a:removeAllEvents() assert(calls == 1)"),
                  "")
            << c.name;
    }
}

// A title bar double-clicked rolls up the frame window it belongs to; one a script hung below another window
// takes the double click as its event only (the library took any parent for a frame window, and called
// through memory past the window's end).
TEST_F(TaharezSheetTest, ATitleBarBelowAnotherWindowRollsNothingUp) {
    ASSERT_EQ(Run(R"(
        ctx = CEGUI.System:getSingleton():getDefaultGUIContext()
        root = ctx:getRootWindow()
        frame = root:createChild('TaharezLook/FrameWindow', 'frame')
        frame:setProperty('Area', '{{0,0},{0,0},{0,200},{0,100}}')
        holder = root:createChild('DefaultWindow', 'holder')
        holder:setProperty('Area', '{{0,250},{0,0},{0,450},{0,100}}')
        bar = holder:createChild('TaharezLook/Titlebar', 'bar')
        bar:setProperty('Area', '{{0,0},{0,0},{1,0},{0,30}}')
        clicks = 0
        bar:subscribeEvent('MouseDoubleClick', function() clicks = clicks + 1 end)
        function doubleClick(x, y)
            ctx:injectMousePosition(x, y)
            ctx:injectMouseButtonDoubleClick(CEGUI.LeftButton)
            return ctx:getWindowContainingMouse():getName()
        end
        result = doubleClick(50, 5) .. ' ' .. tostring(tolua.cast(frame, 'CEGUI::FrameWindow'):isRolledup()) .. ' ' .. doubleClick(300, 5) ..
                 ' ' .. clicks .. ' ' .. tostring(holder:isVisible())
    )"),
              "");
    EXPECT_EQ(Global("result"), "__auto_titlebar__ true bar 1 true");
}

// A handler that destroys the window of its event while a layout is loaded reaches windows still being made
// (a list's scroll bars told their size as the list's look makes them): those are refused, so that no window
// is taken apart and then held as live (freed parts walked by every later call); the windows made are
// destroyed as asked. A window destroyed already is still said to be one.
TEST_F(TaharezSheetTest, AWindowStillBeingMadeIsNotDestroyed) {
    ASSERT_EQ(Run(kLuaTry), "");
    ASSERT_EQ(Run(R"(
        wm = CEGUI.WindowManager:getSingleton()
        local connection = CEGUI.GlobalEventSet:getSingleton():subscribeEvent('Element/ParentSized', function(e)
            local w = CEGUI.toWindowEventArgs(e).window
            refused = refused or (not wm:isAlive(w) and try(function() wm:destroyWindow(w) end))
            if wm:isAlive(w) then wm:destroyWindow(w) end
        end)
        loaded = try(function() wm:loadLayoutFromFile('TaharezLookOverview.layout') end)
        connection:disconnect()
        local names, it = {}, wm:getIterator()
        while not it:isAtEnd() do
            names[#names + 1] = try(function() return it:value():getNamePath() end)
            it:next()
        end
        walked = table.concat(names, ' ')
        local gone = wm:createWindow('DefaultWindow', 'gone')
        wm:destroyWindow(gone)
        again = try(function() wm:destroyWindow(gone) end)
    )"),
              "");
    // Whether the handler meets a window still being made depends on the order the library's looks make their
    // parts in, which what ran before in the process may change: where it meets one, it is refused.
    if (Global("refused") != "<nil>") {
        EXPECT_EQ(Global("refused"), "error in function 'destroyWindow': argument #2 is a window still being made (a "
                                     "handler of its making reached it): it is destroyed once it is made");
    }
    EXPECT_EQ(Global("walked").find("destroyed"), std::string::npos) << Global("walked");
    EXPECT_EQ(Global("again"), "error in function 'destroyWindow': argument #2 is a destroyed object");
}

}  // namespace
