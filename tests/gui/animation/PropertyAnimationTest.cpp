// Property animations on the running GUI manager: definitions read from XML, interpolation between
// key frames, the replay modes, events, auto destroy, and handlers that destroy what is stepping.
#include "gui/GuiManagerFixture.h"

#include "gui/animation/PropertyAnimation.h"
#include "gui/animation/PropertyAnimationInstance.h"
#include "gui/animation/PropertyAnimationManager.h"

#include <CEGUI/Exceptions.h>
#include <CEGUI/Font.h>
#include <CEGUI/FontManager.h>
#include <CEGUI/PropertyHelper.h>
#include <CEGUI/Window.h>

#include <fstream>
#include <map>
#include <string>

using namespace CEGUI;

namespace {

class PropertyAnimationTest : public GuiManagerTest {
protected:
    PropertyAnimationManager& Manager() { return PropertyAnimationManager::getSingleton(); }

    void WriteAnimations(const std::string& name, const std::string& xml) {
        const std::string dir = tmp.path() + "/gamedata/gui/animations";
        std::filesystem::create_directories(dir);
        std::ofstream(dir + "/" + name) << xml;
    }

    Window* NewWindow(const char* name) {
        Window* w = Windows().createWindow("DefaultWindow", name);
        Context().setRootWindow(w);
        return w;
    }

    // An instance of a bouncing definition of duration 1 on a new window, whose events are counted.
    PropertyAnimationInstance* NewBouncer(const char* name) {
        PropertyAnimation* a = Manager().createAnimation(name);
        a->setReplayMode(PropertyAnimation::RM_Bounce);
        a->setDuration(1.0f);
        Window* w = NewWindow(name);
        PropertyAnimationInstance* i = Manager().instantiateAnimation(a);
        i->setTargetWindow(w);
        Listen(w);
        return i;
    }

    // Counts the instance events heard on `w`.
    std::map<std::string, int> events;
    void Listen(Window* w) {
        for (const char* e : {"AnimationStarted", "AnimationStopped", "AnimationPaused", "AnimationUnpaused",
                              "AnimationEnded", "AnimationLooped"})
            w->subscribeEvent(e, Event::Subscriber([this, e](const EventArgs&) {
                                  ++events[e];
                                  return true;
                              }));
    }
};

const char kPropertyAnimationsFile[] = R"(<?xml version="1.0" ?>
<Animations>
  <AnimationDefinition name="Fade" duration="1" replayMode="once">
    <Affector property="Alpha" interpolator="float">
      <KeyFrame position="0" value="0" />
      <KeyFrame position="1" value="1" progression="quadratic accelerating" />
    </Affector>
    <Subscription event="Shown" action="Start" />
  </AnimationDefinition>
  <AnimationDefinition name="Grow" duration="2" replayMode="Once">
    <Affector property="Alpha" interpolator="float" applicationMethod="relative multiply">
      <KeyFrame position="0" value="1" progression="discrete" />
      <KeyFrame position="2" value="0.5" progression="discrete" />
    </Affector>
    <Bogus />
  </AnimationDefinition>
</Animations>
)";

TEST_F(PropertyAnimationTest, DefinitionsFromXmlDriveWindowProperties) {
    WriteAnimations("a.anims", kPropertyAnimationsFile);
    Manager().loadAnimationsFromXML("a.anims");
    ASSERT_EQ(Manager().getNumAnimations(), 2u);
    EXPECT_EQ(Manager().getAnimationAtIdx(0)->getName(), "Fade");  // name order
    PropertyAnimation* fade = Manager().getAnimation("Fade");
    EXPECT_EQ(fade->getReplayMode(), PropertyAnimation::RM_Once);
    EXPECT_FLOAT_EQ(fade->getDuration(), 1.0f);
    // A capitalised mode is not a mode: the loop stays.
    EXPECT_EQ(Manager().getAnimation("Grow")->getReplayMode(), PropertyAnimation::RM_Loop);

    Window* w = NewWindow("faded");
    w->hide();
    PropertyAnimationInstance* i = Manager().instantiateAnimation(fade);
    i->setTargetWindow(w);
    EXPECT_FALSE(i->isRunning());
    w->show();  // the "Shown" subscription starts it
    ASSERT_TRUE(i->isRunning());
    // Position -> alpha: the second key frame accelerates its segment (t squared).
    const std::pair<float, float> cases[] = {{0.25f, 0.0625f}, {0.5f, 0.25f}, {0.0f, 0.0f}, {1.0f, 1.0f}};
    for (const auto& c : cases) {
        i->setPosition(c.first);
        i->step(0.0f);
        EXPECT_NEAR(w->getAlpha(), c.second, 1e-5f) << c.first;
    }

    // Relative multiply with discrete key frames holds the left value until the right one is reached.
    Window* g = NewWindow("grown");
    g->setAlpha(0.8f);
    PropertyAnimationInstance* j = Manager().instantiateAnimation("Grow");
    j->setTargetWindow(g);
    j->start(false);
    j->step(1.9f);
    EXPECT_NEAR(g->getAlpha(), 0.8f, 1e-5f);
    j->step(0.1f);
    EXPECT_NEAR(g->getAlpha(), 0.4f, 1e-5f);

    // Loading the file again fails at the first repeated name and keeps what was there.
    EXPECT_THROW(Manager().loadAnimationsFromXML("a.anims"), UnknownObjectException);
    EXPECT_EQ(Manager().getNumAnimations(), 2u);
    EXPECT_THROW(Manager().loadAnimationsFromXML(""), InvalidRequestException);
}

TEST_F(PropertyAnimationTest, XmlFaultsEndTheLoad) {
    WriteAnimations("twice.anims", R"(<Animations><AnimationDefinition name="A">
        <Subscription event="Shown" action="Start" /><Subscription event="Shown" action="Start" />
        </AnimationDefinition><AnimationDefinition name="B" /></Animations>)");
    EXPECT_THROW(Manager().loadAnimationsFromXML("twice.anims"), InvalidRequestException);
    EXPECT_TRUE(Manager().isAnimationPresent("A"));
    EXPECT_FALSE(Manager().isAnimationPresent("B"));

    WriteAnimations("interp.anims", R"(<Animations><AnimationDefinition name="C">
        <Affector property="Alpha" interpolator="double" /></AnimationDefinition></Animations>)");
    EXPECT_THROW(Manager().loadAnimationsFromXML("interp.anims"), UnknownObjectException);

    WriteAnimations("frames.anims", R"(<Animations><AnimationDefinition name="D">
        <Affector property="Alpha" interpolator="float"><KeyFrame position="0.5" /><KeyFrame position="0.5" />
        </Affector></AnimationDefinition></Animations>)");
    EXPECT_THROW(Manager().loadAnimationsFromXML("frames.anims"), InvalidRequestException);

    // An action that is not one fails when an instance subscribes, not when the file is read.
    WriteAnimations("action.anims", R"(<Animations><AnimationDefinition name="E">
        <Subscription event="Shown" action="Jump" /></AnimationDefinition></Animations>)");
    Manager().loadAnimationsFromXML("action.anims");
    PropertyAnimationInstance* i = Manager().instantiateAnimation("E");
    EXPECT_THROW(i->setTargetWindow(NewWindow("jumper")), InvalidRequestException);
}

// An element unrecognised at the top level is said at its start and at its end, and what it
// holds is read as at that level.
TEST_F(PropertyAnimationTest, TopLevelElementsInTheWrongPlaceAreSaidAtBothEnds) {
    WriteAnimations("stray.anims", R"(<Animations><Foo><Bar /></Foo><AnimationDefinition name="F" /></Animations>)");
    Manager().loadAnimationsFromXML("stray.anims");
    EXPECT_TRUE(Manager().isAnimationPresent("F"));
    const std::string log = tmp.read("docs/cegui.log");
    size_t at = 0;
    for (const char* line : {"Animation_xmlHandler::elementStart: <Foo> is invalid at this location.",
                             "Animation_xmlHandler::elementStart: <Bar> is invalid at this location.",
                             "Animation_xmlHandler::elementEnd: </Bar> is invalid at this location.",
                             "Animation_xmlHandler::elementEnd: </Foo> is invalid at this location."}) {
        at = log.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << log;
    }
}

// Inside a definition or an affector an element in the wrong place is said at its start alone,
// and what it holds is still read: an affector inside a <Group>, a key frame inside a <Set>. A key
// frame or subscription is whole once read: the first element inside it is said, and the next ones
// are read at the level around it (a key frame of the affector, a subscription of the definition).
TEST_F(PropertyAnimationTest, InnerElementsInTheWrongPlaceAreSaidAndWhatTheyHoldIsRead) {
    WriteAnimations("group.anims", R"(<Animations><AnimationDefinition name="G" duration="1">
        <Group><Affector property="Alpha" interpolator="float"><Set><KeyFrame position="0" value="0" /></Set>
        <KeyFrame position="1" value="1"><Stray /><KeyFrame position="0.5" value="0.5" /></KeyFrame></Affector></Group>
        <Subscription event="Shown" action="Start"><Odd /><Subscription event="Hidden" action="Stop" /></Subscription>
        </AnimationDefinition></Animations>)");
    Manager().loadAnimationsFromXML("group.anims");
    ASSERT_TRUE(Manager().isAnimationPresent("G"));
    PropertyAnimation* animation = Manager().getAnimation("G");
    ASSERT_EQ(animation->getNumAffectors(), 1u);
    EXPECT_EQ(animation->getAffectorAtIdx(0)->getNumKeyFrames(), 3u);
    EXPECT_EQ(animation->getNumAutoSubscriptions(), 2u);
    const std::string log = tmp.read("docs/cegui.log");
    size_t at = 0;
    for (const char* line : {"AnimationDefinitionHandler::elementStart: <Group> is invalid at this location.",
                             "AnimationAffectorHandler::elementStart: <Set> is invalid at this location.",
                             "AnimationAffectorHandler::elementStart: <Stray> is invalid at this location.",
                             "AnimationAffectorHandler::elementStart: </Odd> is invalid at this location."}) {
        at = log.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << log;
    }
    EXPECT_EQ(log.find("elementEnd: </Group>"), std::string::npos) << log;
    EXPECT_EQ(log.find("<KeyFrame> is invalid"), std::string::npos) << log;
    EXPECT_EQ(log.find("<Subscription> is invalid"), std::string::npos) << log;
}

TEST_F(PropertyAnimationTest, ReplayModesMoveThePositionAndFireEvents) {
    struct Case {
        PropertyAnimation::ReplayMode mode;
        float duration, from;
        bool backwards;
        float delta, position;
        int looped, ended;
        bool running;
    };
    const Case cases[] = {
        {PropertyAnimation::RM_Loop, 1.0f, 0.9f, false, 0.3f, 0.2f, 1, 0, true},
        {PropertyAnimation::RM_Loop, 1.0f, 0.9f, false, 2.5f, 0.4f, 3, 0, true},
        {PropertyAnimation::RM_Bounce, 1.0f, 0.9f, false, 0.3f, 0.8f, 1, 0, true},
        {PropertyAnimation::RM_Bounce, 1.0f, 0.1f, true, 0.3f, 0.2f, 1, 0, true},
        {PropertyAnimation::RM_Once, 1.0f, 0.9f, false, 0.3f, 1.0f, 0, 1, false},
        // Without length a looping or bouncing time line ends instead of wrapping forever.
        {PropertyAnimation::RM_Loop, 0.0f, 0.0f, false, 0.5f, 0.0f, 0, 1, false},
        {PropertyAnimation::RM_Bounce, 0.0f, 0.0f, false, 0.5f, 0.0f, 0, 1, false},
        // A tiny duration and a long step: bounded work, a position on the time line.
        {PropertyAnimation::RM_Loop, 1e-4f, 0.0f, false, 100.0f, -1.0f, 1000, 0, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        PropertyAnimation* a = Manager().createAnimation("mode" + PropertyHelper<int>::toString(n++));
        a->setReplayMode(c.mode);
        a->setDuration(c.duration);
        Window* w = NewWindow(("w" + std::to_string(n)).c_str());
        PropertyAnimationInstance* i = Manager().instantiateAnimation(a);
        i->setAutoDestroy(false);
        i->setTargetWindow(w);
        Listen(w);
        i->start(false);
        if (c.backwards) {  // run to the far end first so that the instance runs backwards
            i->step(c.duration - 0.05f);
            i->step(0.1f);
            i->step(c.duration - 0.05f - c.from);
            events.clear();
        }
        i->setPosition(c.from);
        events.clear();
        i->step(c.delta);
        if (c.position >= 0.0f) {
            EXPECT_NEAR(i->getPosition(), c.position, 1e-4f) << n;
        }
        EXPECT_GE(i->getPosition(), 0.0f);
        EXPECT_LE(i->getPosition(), c.duration);
        EXPECT_EQ(events["AnimationLooped"], c.looped) << n;
        EXPECT_EQ(events["AnimationEnded"], c.ended) << n;
        EXPECT_EQ(i->isRunning(), c.running) << n;
        events.clear();
    }
}

// A bounce stopped on its way back keeps its direction: started again, its first step turns at 0.
TEST_F(PropertyAnimationTest, ABounceStartedAgainTurnsOnItsFirstStepWhenStoppedOnItsWayBack) {
    PropertyAnimationInstance* i = NewBouncer("bouncer");
    i->start(false);
    i->step(0.9f);
    i->step(0.3f);  // turned at 1: on its way back at 0.8
    ASSERT_EQ(events["AnimationLooped"], 1);
    i->stop();
    i->start(false);
    events.clear();
    i->step(0.25f);
    EXPECT_EQ(events["AnimationLooped"], 1);
    EXPECT_NEAR(i->getPosition(), 0.25f, 1e-5f);
    i->step(0.25f);  // forwards now
    EXPECT_NEAR(i->getPosition(), 0.5f, 1e-5f);
    EXPECT_EQ(events["AnimationLooped"], 1);
}

// A step that ends a bounce at 0 rests there: a started instance's first step (skipped) loops
// nothing, nor does a step back that lands on 0 exactly; the next step back turns once.
TEST_F(PropertyAnimationTest, ABounceThatAStepLeavesAtZeroLoopsNothing) {
    PropertyAnimationInstance* i = NewBouncer("rester");
    i->start();
    i->step(0.1f);
    EXPECT_EQ(events["AnimationLooped"], 0);
    EXPECT_EQ(i->getPosition(), 0.0f);
    i->step(0.5f);
    i->step(0.75f);  // turned at 1: on its way back at 0.75
    ASSERT_EQ(events["AnimationLooped"], 1);
    i->step(0.75f);
    EXPECT_EQ(events["AnimationLooped"], 1);
    EXPECT_EQ(i->getPosition(), 0.0f);
    i->step(0.25f);
    EXPECT_EQ(events["AnimationLooped"], 2);
    EXPECT_NEAR(i->getPosition(), 0.25f, 1e-5f);
}

// setTargetWindow sets the target first: an animation that starts itself starts there, and
// "AnimationStarted" goes to the receiver set before (none for a new instance), not to the window.
// A handler of it that destroys the instance ends the call there.
TEST_F(PropertyAnimationTest, AnAutoStartOnTargetingIsToldToTheReceiverSetBefore) {
    PropertyAnimation* a = Manager().createAnimation("auto");
    a->setDuration(1.0f);
    a->setAutoStart(true);
    a->defineAutoSubscription("Hidden", "Stop");
    Window* w = NewWindow("first");
    Listen(w);
    PropertyAnimationInstance* fresh = Manager().instantiateAnimation(a);
    fresh->setTargetWindow(w);
    EXPECT_TRUE(fresh->isRunning());
    EXPECT_EQ(events["AnimationStarted"], 0);
    EXPECT_EQ(fresh->getEventReceiver(), static_cast<EventSet*>(w));
    fresh->stop();
    events.clear();
    fresh->start();
    EXPECT_EQ(events["AnimationStarted"], 1);  // the window hears it from now on

    Window* before = Windows().createWindow("DefaultWindow", "before");
    Window* next = Windows().createWindow("DefaultWindow", "next");
    int heardBefore = 0;
    before->subscribeEvent("AnimationStarted", Event::Subscriber([&](const EventArgs&) {
                               ++heardBefore;
                               return true;
                           }));
    PropertyAnimationInstance* moved = Manager().instantiateAnimation(a);
    moved->setEventReceiver(before);
    events.clear();
    Listen(next);
    moved->setTargetWindow(next);
    EXPECT_EQ(heardBefore, 1);
    EXPECT_EQ(events["AnimationStarted"], 0);

    // The receiver's handler destroys the instance: it neither takes the window as its receiver nor
    // subscribes to it.
    Window* killer = Windows().createWindow("DefaultWindow", "killer");
    Window* last = Windows().createWindow("DefaultWindow", "last");
    PropertyAnimationInstance* doomed = Manager().instantiateAnimation(a);
    killer->subscribeEvent("AnimationStarted", Event::Subscriber([&](const EventArgs&) {
                               Manager().destroyAnimationInstance(doomed);
                               return true;
                           }));
    doomed->setEventReceiver(killer);
    doomed->setTargetWindow(last);
    EXPECT_FALSE(Manager().isInstanceAlive(doomed));
    last->hide();  // nothing subscribed to it: no handler runs for the freed instance

    // The handler destroys the window being targeted: the instance lets go of it at once.
    Window* gone = Windows().createWindow("DefaultWindow", "gone");
    Window* remover = Windows().createWindow("DefaultWindow", "remover");
    remover->subscribeEvent("AnimationStarted", Event::Subscriber([&](const EventArgs&) {
                                Windows().destroyWindow(gone);
                                return true;
                            }));
    PropertyAnimationInstance* left = Manager().instantiateAnimation(a);
    left->setEventReceiver(remover);
    left->setTargetWindow(gone);
    EXPECT_EQ(left->getTarget(), nullptr);
    EXPECT_EQ(left->getTargetWindow(), nullptr);
    EXPECT_EQ(left->getEventReceiver(), nullptr);
    EXPECT_EQ(left->getEventSender(), nullptr);
    Windows().cleanDeadPool();
    left->stop();  // told to no one
    for (Window* made : {before, next, killer, last, remover})
        Windows().destroyWindow(made);
}

// A target that is not the window set by setTargetWindow (a window or a font given to setTarget) is let
// go of as it goes: nothing is written to it afterwards.
TEST_F(PropertyAnimationTest, AWindowOrFontTargetIsLetGoOfAsItGoes) {
    PropertyAnimation* a = Manager().createAnimation("alphaOrSize");
    a->setDuration(1.0f);
    PropertyAffector* f = a->createAffector("Alpha", "float");
    f->createKeyFrame(0.0f, "0");
    f->createKeyFrame(1.0f, "1");
    Window* w = NewWindow("plain");
    PropertyAnimationInstance* i = Manager().instantiateAnimation(a);
    i->setAutoDestroy(false);
    i->setTarget(w);
    i->start(false);
    i->step(0.5f);
    EXPECT_NEAR(w->getAlpha(), 0.5f, 1e-5f);
    Context().setRootWindow(nullptr);
    Windows().destroyWindow(w);
    Windows().cleanDeadPool();
    EXPECT_EQ(i->getTarget(), nullptr);
    i->step(0.25f);  // nothing is written to the freed window
    EXPECT_NEAR(i->getPosition(), 0.75f, 1e-5f);

    PropertyAnimation* grow = Manager().createAnimation("grow");
    grow->setDuration(1.0f);
    PropertyAffector* size = grow->createAffector("PointSize", "float");
    size->createKeyFrame(0.0f, "10");
    size->createKeyFrame(1.0f, "20");
    Font& font = FontManager::getSingleton().createFreeTypeFont("Growing", 10, true, "DejaVuSans.ttf");
    Font& other = FontManager::getSingleton().createFreeTypeFont("Other", 10, true, "DejaVuSans.ttf");
    PropertyAnimationInstance* j = Manager().instantiateAnimation(grow);
    j->setAutoDestroy(false);
    j->setTarget(&font);
    j->start(false);
    j->step(0.5f);
    EXPECT_EQ(font.getProperty("PointSize"), "15");
    FontManager::getSingleton().destroy(other);  // another font's end changes nothing
    EXPECT_EQ(j->getTarget(), static_cast<PropertySet*>(&font));
    FontManager::getSingleton().destroy(font);
    EXPECT_EQ(j->getTarget(), nullptr);
    j->step(0.25f);
    EXPECT_NEAR(j->getPosition(), 0.75f, 1e-5f);
}

TEST_F(PropertyAnimationTest, StepLimitsSpeedAndErrors) {
    PropertyAnimation* a = Manager().createAnimation("limits");
    a->setDuration(10.0f);
    PropertyAnimationInstance* i = Manager().instantiateAnimation(a);
    i->start();  // skips the first step
    i->step(0.5f);
    EXPECT_FLOAT_EQ(i->getPosition(), 0.0f);
    i->setSpeed(2.0f);
    i->step(0.25f);
    EXPECT_FLOAT_EQ(i->getPosition(), 0.5f);
    i->setMaxStepDeltaSkip(0.1f);
    i->step(0.2f);
    EXPECT_FLOAT_EQ(i->getPosition(), 0.5f);
    i->setMaxStepDeltaSkip(-1.0f);
    i->setMaxStepDeltaClamp(0.1f);
    i->step(0.2f);
    EXPECT_FLOAT_EQ(i->getPosition(), 0.7f);
    EXPECT_THROW(i->step(-0.1f), InvalidRequestException);
    EXPECT_THROW(i->setSpeed(0.0f), InvalidRequestException);
    EXPECT_THROW(i->setSpeed(-1.0f), InvalidRequestException);
    EXPECT_THROW(i->setPosition(10.5f), InvalidRequestException);
    i->pause();
    i->step(1.0f);
    EXPECT_FLOAT_EQ(i->getPosition(), 0.7f);
}

TEST_F(PropertyAnimationTest, AutoDestroyAndHandlersThatDestroyInstances) {
    PropertyAnimation* once = Manager().createAnimation("once");
    once->setReplayMode(PropertyAnimation::RM_Once);
    once->setDuration(0.5f);
    Window* w = NewWindow("target");
    PropertyAnimationInstance* finished = Manager().instantiateAnimation(once);
    finished->setTargetWindow(w);
    finished->start(false);
    Manager().stepInstances(1.0f);
    // Ended during this step: still there until the next one.
    EXPECT_TRUE(Manager().isInstanceAlive(finished));
    EXPECT_FALSE(finished->isRunning());
    EXPECT_FLOAT_EQ(finished->getPosition(), 0.5f);
    Manager().stepInstances(0.0f);
    EXPECT_FALSE(Manager().isInstanceAlive(finished));

    // Handlers that destroy the instance being stepped, another instance and the definition.
    PropertyAnimation* loop = Manager().createAnimation("loop");
    loop->setDuration(0.1f);
    PropertyAnimationInstance* a = Manager().instantiateAnimation(loop);
    PropertyAnimationInstance* b = Manager().instantiateAnimation(loop);
    PropertyAnimationInstance* c = Manager().instantiateAnimation(once);
    Window* wa = NewWindow("wa");
    a->setTargetWindow(wa);
    b->setTargetWindow(NewWindow("wb"));
    c->setTargetWindow(NewWindow("wc"));
    wa->subscribeEvent("AnimationLooped", Event::Subscriber([&](const EventArgs&) {
                           Manager().destroyAnimationInstance(a);
                           Manager().destroyAnimationInstance(c);
                           return true;
                       }));
    b->getTargetWindow()->subscribeEvent("AnimationLooped", Event::Subscriber([&](const EventArgs&) {
                                             Manager().destroyAnimation("loop");
                                             return true;
                                         }));
    for (PropertyAnimationInstance* i : {a, b, c})
        i->start(false);
    Manager().stepInstances(0.25f);
    Manager().stepInstances(0.25f);
    EXPECT_EQ(Manager().getNumAnimationInstances(), 0u);
    EXPECT_FALSE(Manager().isAnimationPresent("loop"));
    EXPECT_THROW(Manager().destroyAnimationInstance(a), InvalidRequestException);
}

TEST_F(PropertyAnimationTest, DestroyedTargetWindowIsLetGo) {
    PropertyAnimation* a = Manager().createAnimation("alpha");
    a->setDuration(1.0f);
    PropertyAffector* f = a->createAffector("Alpha", "float");
    f->createKeyFrame(0.0f, "0");
    f->createKeyFrame(1.0f, "1");
    a->defineAutoSubscription("Hidden", "Pause");
    Window* w = NewWindow("doomed");
    PropertyAnimationInstance* i = Manager().instantiateAnimation(a);
    i->setTargetWindow(w);
    i->start(false);
    i->step(0.5f);
    EXPECT_NEAR(w->getAlpha(), 0.5f, 1e-5f);
    w->hide();
    EXPECT_FALSE(i->isRunning());
    i->unpause(false);
    Context().setRootWindow(nullptr);
    Windows().destroyWindow(w);
    Windows().cleanDeadPool();
    EXPECT_EQ(i->getTarget(), nullptr);
    EXPECT_EQ(i->getEventSender(), nullptr);
    Manager().stepInstances(0.25f);  // nothing is written to the freed window
    EXPECT_NEAR(i->getPosition(), 0.75f, 1e-5f);
}

}  // namespace
