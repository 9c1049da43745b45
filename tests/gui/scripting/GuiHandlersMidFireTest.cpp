// What a handler may do to subscriptions while its event fires: disconnect itself or another, remove its
// window's events or a manager's, subscribe more; and handlers subscribed from a coroutine. The library
// walks an event's subscribers as it fires it: each of these used to free what the walk stood on.
#include "gui/GuiManagerFixture.h"

#include <string>

namespace {

// Each case runs on its own windows and leaves `got`, what its handlers saw, in calls of the
// library's own entries (a script's call fires the events).
TEST_F(GuiManagerTest, SubscriptionsChangedWhileTheirEventFiresTakeEffectInOrder) {
    ASSERT_EQ(Run(R"(
        wm = CEGUI.WindowManager:getSingleton()
        global = CEGUI.GlobalEventSet:getSingleton()
        function flip(w) w:hide() w:show() end
    )"),
              "");
    const struct {
        const char* name;
        const char* script;
        const char* got;
    } cases[] = {
        {"a handler disconnecting itself runs once",
         "local w = wm:createWindow('DefaultWindow', 'self') local n, conn = 0 "
         "conn = w:subscribeEvent('Shown', function() n = n + 1 conn:disconnect() end) "
         "flip(w) flip(w) got = n .. ' ' .. tostring(conn:connected())",
         "1 false"},
        {"a handler disconnecting the next one: that one is not called",
         "local w = wm:createWindow('DefaultWindow', 'next') local log, second = '' "
         "w:subscribeEvent('Shown', function() log = log .. 'a' second:disconnect() end) "
         "second = w:subscribeEvent('Shown', function() log = log .. 'b' end) "
         "flip(w) flip(w) got = log",
         "aa"},
        {"a handler subscribing another: called from the next firing on",
         "local w = wm:createWindow('DefaultWindow', 'more') local log, added = '' "
         "w:subscribeEvent('Shown', function() log = log .. 'a' if not added then added = true "
         "w:subscribeEvent('Shown', function() log = log .. 'b' end) end end) "
         "flip(w) log = log .. '|' flip(w) got = log",
         "a|ab"},
        {"a handler subscribing to another window and firing it: the new handler hears that firing",
         "local w, v = wm:createWindow('DefaultWindow', 'outer'), wm:createWindow('DefaultWindow', 'inner') "
         "local log = '' w:subscribeEvent('Shown', function() "
         "v:subscribeEvent('Shown', function() log = log .. 'v' end) flip(v) end) flip(w) got = log",
         "v"},
        {"a handler removing its window's events: none is called again, and they are gone",
         "local w = wm:createWindow('DefaultWindow', 'removes') local n = 0 "
         "w:subscribeEvent('Hidden', function() n = n + 10 end) "
         "w:subscribeEvent('Shown', function() n = n + 1 w:removeAllEvents() end) "
         "w:subscribeEvent('Shown', function() n = n + 100 end) "
         "flip(w) flip(w) got = n .. ' ' .. tostring(w:isEventPresent('Shown')) .. ' ' .. "
         "tostring(w:isEventPresent('Hidden'))",
         "11 false false"},
        {"a handler removing its event and subscribing again: the new one stays once the event went",
         "local w = wm:createWindow('DefaultWindow', 'again') local log = '' "
         "w:subscribeEvent('Shown', function() log = log .. 'a' w:removeEvent('Shown') "
         "w:subscribeEvent('Shown', function() log = log .. 'b' end) end) "
         "flip(w) log = log .. '|' .. tostring(w:isEventPresent('Shown')) flip(w) flip(w) got = log",
         "a|truebb"},
        {"a handler disconnected among others that stay: what it holds is let go at once, the others run",
         "local w = wm:createWindow('DefaultWindow', 'letgo') local held = setmetatable({}, {__mode = 'k'}) "
         "local n, conns = 0, {} for i = 1, 4 do local token = {} held[token] = true "
         "conns[i] = w:subscribeEvent('Shown', function() n = n + 1 return token end) end "
         "conns[2]:disconnect() collectgarbage() collectgarbage() local left = 0 "
         "for _ in pairs(held) do left = left + 1 end flip(w) got = left .. ' ' .. n",
         "3 3"},
        {"a window manager's handler disconnecting itself",
         "local n, conn = 0 conn = wm:subscribeEvent('WindowCreated', function() n = n + 1 conn:disconnect() end) "
         "wm:createWindow('DefaultWindow', 'made1') wm:createWindow('DefaultWindow', 'made2') got = n",
         "1"},
        {"a window manager's handler removing its events keeps the client's",
         "local n = 0 wm:subscribeEvent('WindowCreated', function() n = n + 1 wm:removeAllEvents() end) "
         "wm:createWindow('DefaultWindow', 'made3') local w = wm:createWindow('DefaultWindow', 'made4') "
         "w:setText('alive') got = n .. ' ' .. w:getText()",
         "1 alive"},
        {"a global handler disconnecting itself",
         "local w = wm:createWindow('DefaultWindow', 'globally') local n, conn = 0 "
         "conn = global:subscribeEvent('Window/Shown', function() n = n + 1 conn:disconnect() end) "
         "flip(w) flip(w) got = n",
         "1"},
        // Left to the GUI's end, which frees them with the library's own event sets (UBSan's check of the
        // System's type there: its event sets go after its own destructor ran).
        {"handlers left subscribed to the library's own event sets",
         "CEGUI.System:getSingleton():subscribeEvent('DisplaySizeChanged', function() end) "
         "global:subscribeEvent('Window/Hidden', function() end) got = 'left'",
         "left"},
        {"the value passed before the arguments, nil included",
         "local w = wm:createWindow('DefaultWindow', 'selfish') local seen, hidden "
         "w:subscribeEvent('Shown', function(self, args) seen = self.name .. ' ' .. "
         "CEGUI.toWindowEventArgs(args).window:getName() end, {name = 'me'}) "
         "w:subscribeEvent('Hidden', function(self, args) hidden = tostring(self) end, nil) "
         "flip(w) got = seen .. ' ' .. hidden",
         "me selfish nil"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Run("got = nil " + std::string(c.script)), "") << c.name;
        EXPECT_EQ(Global("got"), c.got) << c.name;
    }
}

// A handler is called on the main state whichever coroutine subscribed it, so a coroutine collected
// before the event fires leaves the handler working.
TEST_F(GuiManagerTest, AHandlerSubscribedInACoroutineOutlivesIt) {
    ASSERT_EQ(Run(R"(
        local w = CEGUI.WindowManager:getSingleton():createWindow("DefaultWindow", "w")
        local co = coroutine.create(function()
            w:subscribeEvent("Shown", function() onMain = tostring(coroutine.running() == nil) end)
            coroutine.yield()
        end)
        coroutine.resume(co)
        co = nil
        collectgarbage()
        collectgarbage()
        w:hide()
        w:show()
    )"),
              "");
    EXPECT_EQ(Global("onMain"), "true");
}

// The GUI's System carries the client's subscriptions beside the scripts': connections a coroutine made to its
// events, disconnected from other coroutines, while the event fires, after their event or every event of the
// System went, each leave the others and the client's working.
TEST_F(GuiManagerTest, ConnectionsToTheSystemsEventsGoFromAnyCoroutine) {
    ASSERT_EQ(Run(R"(
        local system = CEGUI.System:getSingleton()
        local conns, log = {}, ''
        local function elsewhere(f) coroutine.wrap(f)() end
        local function fire(name) system:fireEvent(name, CEGUI.EventArgs()) end
        -- Made in a coroutine left to be collected, by a handler's name; disconnected from another.
        local co = coroutine.create(function()
            conns[1] = system:subscribeEvent('0.5', 'no.such.handler')
            coroutine.yield()
        end)
        coroutine.resume(co)
        co = nil
        collectgarbage()
        collectgarbage()
        elsewhere(function() conns[1]:disconnect() end)
        -- A handler disconnecting itself and the next one from a coroutine, while the event fires.
        conns[2] = system:subscribeEvent('Probe', function()
            log = log .. 'a'
            elsewhere(function() conns[2]:disconnect() conns[3]:disconnect() end)
        end)
        conns[3] = system:subscribeEvent('Probe', function() log = log .. 'b' end)
        fire('Probe') fire('Probe')
        -- A handler made in a coroutine while the event fires, disconnected once it ran.
        conns[4] = system:subscribeEvent('Made', function()
            log = log .. 'c'
            elsewhere(function()
                conns[5] = conns[5] or system:subscribeEvent('Made', function() log = log .. 'd' end)
            end)
        end)
        fire('Made') fire('Made')
        elsewhere(function() conns[5]:disconnect() conns[4]:disconnect() end)
        fire('Made')
        -- The event removed, then every event of the System by a handler of one, then the disconnects.
        conns[6] = system:subscribeEvent('Gone', function() log = log .. 'e' end)
        system:removeEvent('Gone')
        elsewhere(function() conns[6]:disconnect() end)
        conns[7] = system:subscribeEvent('All', function()
            log = log .. 'f'
            system:removeAllEvents()
            elsewhere(function() conns[7]:disconnect() end)
        end)
        fire('All') fire('All') fire('Gone')
        local connected = {}
        for i = 1, 7 do connected[i] = tostring(conns[i]:connected()) end
        -- The client's own subscription stayed (sizes relative to the display follow it).
        got = log .. ' ' .. table.concat(connected, ' ') .. ' ' .. tostring(system:isEventPresent('DisplaySizeChanged'))
    )"),
              "");
    EXPECT_EQ(Global("got"), "accdf false false false false false false false true");
}

// The library's own subscriber of an event a handler removes may be running below the handler: a scroll
// pane hears its scroll bar move and moves its content, whose handler removes the scroll bar's events.
// The scroll bar's event goes once the handlers are done.
TEST_F(TaharezSheetTest, AnEventTheLibraryIsFiringGoesOnceTheHandlersAreDone) {
    ASSERT_EQ(Run(R"(
        local wm = CEGUI.WindowManager:getSingleton()
        local pane = wm:createWindow("TaharezLook/ScrollablePane", "pane")
        CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow():addChild(pane)
        pane:setProperty("Area", "{{0,0},{0,0},{0,100},{0,100}}")
        local content = wm:createWindow("DefaultWindow", "content")
        content:setProperty("Area", "{{0,0},{0,0},{0,1000},{0,1000}}")
        pane:addChild(content)
        local bar = tolua.cast(pane:getChild("__auto_vscrollbar__"), "CEGUI::Scrollbar")
        pane:getChild("__auto_container__"):subscribeEvent("Moved", function() bar:removeAllEvents() end)
        bar:setScrollPosition(50)
        present = tostring(bar:isEventPresent("ScrollPositionChanged"))
    )"),
              "");
    EXPECT_EQ(Global("present"), "false");
}

// An animation instance's event receiver and sender are handed out as what they are, the library's
// instances' and the client's: a window's value goes dead with the window, where one of its event set would
// go on pointing at the freed window. So does a window's value cast to its event set; and a script's element
// arguments naming the window are not read as a window's once it is freed.
TEST_F(GuiManagerTest, AWindowHandedOutAsAnEventSetGoesDeadWithIt) {
    ASSERT_EQ(Run(kLuaTry), "");
    ASSERT_EQ(Run(R"(
        local wm = CEGUI.WindowManager:getSingleton()
        local w = wm:createWindow("DefaultWindow", "target")
        local properties = CEGUI.PropertyAnimationManager:getSingleton()
        properties:createAnimation("Fade")
        local instance = properties:instantiateAnimation("Fade")
        instance:setTargetWindow(w)
        local animations = CEGUI.AnimationManager:getSingleton()
        local library = animations:instantiateAnimation(animations:createAnimation("Slide"))
        library:setTargetWindow(w)
        local sets = {instance:getEventReceiver(), instance:getEventSender(), library:getEventReceiver(),
                      library:getEventSender(), tolua.cast(w, "CEGUI::EventSet")}
        local args = CEGUI.ElementEventArgs(w)
        local kinds = {}
        for i, set in ipairs(sets) do kinds[i] = tolua.type(set) end
        kind = table.concat(kinds, " ")
        wm:destroyWindow(w)
        wm:cleanDeadPool()
        local outcomes = {}
        for i, set in ipairs(sets) do
            outcomes[i] = try(function() set:removeAllEvents() end) .. "|" .. try(function() set:setMutedState(true) end)
        end
        outcome = table.concat(outcomes, "\n")
        -- A script's element arguments, which no handler was lent, read as a window's: refused, not read.
        cast = try(function() return CEGUI.toWindowEventArgs(args) end)
    )"),
              "");
    EXPECT_EQ(Global("kind"), "CEGUI::Window CEGUI::Window CEGUI::Window CEGUI::Window CEGUI::EventSet");
    const std::string outcome = Global("outcome");
    size_t refusals = 0;
    for (size_t at = outcome.find("destroyed"); at != std::string::npos; at = outcome.find("destroyed", at + 1))
        ++refusals;
    EXPECT_EQ(refusals, 10u) << outcome;
    EXPECT_NE(Global("cast").find("error in function 'cast'"), std::string::npos) << Global("cast");
}

}  // namespace
