// The client run with a start script whose animation instances outlive the windows they animate, start
// with no target, or take event sets that may go: each case ends in a script error at most, the
// instances left are stepped by the frames, and the client ends with status 0.
#include "RunningClient.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(AnimationTargets, InstancesNeverReachWhatWentOrATargetTheyLack) {
    const std::vector<apptest::ScriptCase> cases = {
        // A running instance whose window goes runs on without it, stepped by the script and the frames.
        {"local i = instance(relative) local w = wm:createWindow('DefaultWindow') i:setTargetWindow(w) i:start() "
         "wm:destroyWindow(w) wm:cleanDeadPool() churn() i:step(0.25) am:autoStepInstances(0.25) "
         "held[#held + 1] = i",
         "case 1: ok"},
        // Letting go of its target does not start an instance of an animation that starts itself.
        {"local a = animation(relative) a:setAutoStart(true) local i = am:instantiateAnimation(a) "
         "local w = wm:createWindow('DefaultWindow') i:setTargetWindow(w) i:stop() wm:destroyWindow(w) "
         "wm:cleanDeadPool() churn() assert(not i:isRunning()) held[#held + 1] = i",
         "case 2: ok"},
        // Its window gone, the instance takes no start until it has a target again.
        {"local i = instance(relative) local w = wm:createWindow('DefaultWindow') i:setTargetWindow(w) "
         "wm:destroyWindow(w) wm:cleanDeadPool() i:start()",
         "has no target window (setTargetWindow first): its animation's relative affectors"},
        {"instance(relative):start()", "has no target window (setTargetWindow first)"},
        // Absolute, but a key frame starts from a property's value, read from the target as a start begins.
        {"am:loadAnimationsFromString(\"<Animations><AnimationDefinition name='Test/Source' duration='1'>"
         "<Affector property='Alpha' interpolator='float'><KeyFrame position='0' value='0'/>"
         "<KeyFrame position='1' sourceProperty='Alpha'/></Affector></AnimationDefinition></Animations>\") "
         "am:instantiateAnimation('Test/Source'):start()",
         "key frames from a property read the target's values"},
        {"instance(relative):setEventSender(CEGUI.System:getSingleton())",
         "has no target window (setTargetWindow first): the sender's events may start it"},
        {"local i = instance(relative) i:setTargetWindow(wm:createWindow('DefaultWindow')) "
         "i:setEventReceiver(sys:createGUIContext(sys:getRenderer():getDefaultRenderTarget()))",
         "argument #2 is a GUI context, a rendering surface or a mouse cursor"},
        // The client's own property animations take no such event set either.
        {"local pam = CEGUI.PropertyAnimationManager:getSingleton() "
         "local i = pam:instantiateAnimation(pam:createAnimation('Test/Property')) "
         "i:setEventReceiver(sys:createGUIContext(sys:getRenderer():getDefaultRenderTarget()))",
         "setEventReceiver: a GUI context, rendering surface or mouse cursor may be freed"},
        // A look's own instance, reached by index, goes with its window: its value is dead.
        {"local w = wm:createWindow('Test/Animated') local i = lookInstance() "
         "wm:destroyWindow(w) wm:cleanDeadPool() churn() i:getPosition()",
         "argument #1 is a destroyed object"},
        // So is one whose window's look changed.
        {"local w = wm:createWindow('Test/Animated') local i = lookInstance() w:setLookNFeel('TaharezLook/Button') "
         "churn() i:getPosition()",
         "argument #1 is a destroyed object"},
        // A look's animations and the instances it made are its own: a script destroys neither.
        {"local w = wm:createWindow('Test/Animated') "
         "local ok, e = pcall(function() am:destroyAnimation('Test/Animated/Test/Look') end) "
         "wm:destroyWindow(w) wm:cleanDeadPool() error(e, 0)",
         "the animation 'Test/Animated/Test/Look' is the look 'Test/Animated''s"},
        {"local w = wm:createWindow('Test/Animated') "
         "local ok, e = pcall(function() am:destroyAllInstancesOfAnimation(am:getAnimation('Test/Animated/Test/Look')) "
         "end) "
         "wm:destroyWindow(w) wm:cleanDeadPool() error(e, 0)",
         "is the look 'Test/Animated''s"},
        {"local w = wm:createWindow('Test/Animated') local ok, e = pcall(am.destroyAnimationInstance, am, "
         "lookInstance()) "
         "wm:destroyWindow(w) wm:cleanDeadPool() error(e, 0)",
         "the instance is a window's look's own"},
    };
    const std::string script =
        "local manager = CGameManager:GetGameManager()\n"
        "CGuiManager:GetGuiManager():Initialize(manager:GetWidth(), manager:GetHeight())\n"
        "sys, wm, am = CEGUI.System:getSingleton(), CEGUI.WindowManager:getSingleton(), "
        "CEGUI.AnimationManager:getSingleton()\n"
        "CEGUI.SchemeManager:getSingleton():createFromFile('TaharezLook.scheme')\n"
        "CEGUI.WidgetLookManager:getSingleton():parseLookNFeelSpecificationFromString([[<Falagard version='7'>\n"
        "  <WidgetLook name='Test/Animated'><AnimationDefinition name='Test/Look' duration='1'>\n"
        "    <Affector property='Alpha' interpolator='float'><KeyFrame position='0' value='0'/>"
        "<KeyFrame position='1' value='1'/></Affector>\n"
        "  </AnimationDefinition></WidgetLook></Falagard>]])\n"
        "CEGUI.WindowFactoryManager:getSingleton():addFalagardWindowMapping('Test/Animated', 'CEGUI/PushButton', "
        "'Test/Animated', 'Core/Button')\n"
        "relative = CEGUI.Affector.AM_Relative\n"
        "made = 0\n"
        "function animation(method)\n"
        "  made = made + 1 local a = am:createAnimation('Test/Made' .. made) a:setDuration(1)\n"
        "  local f = a:createAffector('Alpha', 'float') f:setApplicationMethod(method)\n"
        "  f:createKeyFrame(0, '0') f:createKeyFrame(1, '1') return a\n"
        "end\n"
        "function instance(method) return am:instantiateAnimation(animation(method)) end\n"
        // The instance the look 'Test/Animated' made for the window made last (the one of its look alive).
        "function lookInstance() local found for n = 0, am:getNumAnimationInstances() - 1 do\n"
        "  local at = am:getAnimationInstanceAtIdx(n)\n"
        "  if at:getDefinition():getName() == 'Test/Animated/Test/Look' then found = at end\n"
        "end return found end\n"
        // What a freed window held is taken by other allocations, as a game's next screen would.
        "function churn() for i = 1, 200 do wm:destroyWindow(wm:createWindow('DefaultWindow')) end "
        "wm:cleanDeadPool() end\n"
        "held = {}\n";
    apptest::ExpectScriptCases(script, cases);
}

}  // namespace
