#pragma once
// One running copy of a property animation: time position, speed, run state, the object whose
// properties it drives and the event sets that hear its events ("AnimationStarted",
// "AnimationStopped", "AnimationPaused", "AnimationUnpaused", "AnimationEnded", "AnimationLooped",
// namespace "AnimationInstance") and start or stop it. Random waits before the start and at loop
// points, destruction after a one-shot run (auto destroy), one integer for the scripts. Created and
// owned by the PropertyAnimationManager. Main thread only.
#include <CEGUI/Event.h>
#include <CEGUI/EventArgs.h>
#include <CEGUI/String.h>

#include <map>
#include <vector>

namespace CEGUI {

class EventSet;
class PropertyAnimation;
class PropertySet;
class Window;
class PropertyAnimationInstance;

class PropertyAnimationEventArgs : public EventArgs {
public:
    explicit PropertyAnimationEventArgs(PropertyAnimationInstance* i) : instance(i) {}
    PropertyAnimationInstance* instance;
};

class PropertyAnimationInstance {
public:
    static const String EventNamespace;
    static const String EventAnimationStarted;
    static const String EventAnimationStopped;
    static const String EventAnimationPaused;
    static const String EventAnimationUnpaused;
    static const String EventAnimationEnded;
    static const String EventAnimationLooped;

    explicit PropertyAnimationInstance(PropertyAnimation* definition);
    ~PropertyAnimationInstance();
    PropertyAnimationInstance(const PropertyAnimationInstance&) = delete;
    PropertyAnimationInstance& operator=(const PropertyAnimationInstance&) = delete;

    PropertyAnimation* getDefinition() const { return d_definition; }

    // A window or a font is let go of as it is destroyed (getTarget then answers null).
    void setTarget(PropertySet* target);
    PropertySet* getTarget() const { return d_target; }
    // Target, event receiver and event sender all become the window, in that order (an auto start
    // on the target is told to the receiver before); when the window is destroyed the instance lets
    // go of it and stays harmless.
    void setTargetWindow(Window* window);
    Window* getTargetWindow() const { return d_targetWindow; }
    // Throw InvalidRequestException for an event set the instance may outlive: a GUI context, a
    // rendering surface or a mouse cursor goes with its context, unseen by the instance.
    void setEventReceiver(EventSet* receiver);
    EventSet* getEventReceiver() const { return d_eventReceiver; }
    void setEventSender(EventSet* sender);
    EventSet* getEventSender() const { return d_eventSender; }

    // Throws InvalidRequestException outside [0, duration].
    void setPosition(float position);
    float getPosition() const { return d_position; }
    // Throws InvalidRequestException for a speed that is not above 0.
    void setSpeed(float speed);
    float getSpeed() const { return d_speed; }
    void setIntData(unsigned value) { d_intData = value; }
    unsigned getIntData() const { return d_intData; }
    void setSkipNextStep(bool skip) { d_skipNextStep = skip; }
    bool getSkipNextStep() const { return d_skipNextStep; }
    void setMaxStepDeltaSkip(float seconds) { d_maxStepDeltaSkip = seconds; }
    float getMaxStepDeltaSkip() const { return d_maxStepDeltaSkip; }
    void setMaxStepDeltaClamp(float seconds) { d_maxStepDeltaClamp = seconds; }
    float getMaxStepDeltaClamp() const { return d_maxStepDeltaClamp; }
    void setAutoDestroy(bool autoDestroy) { d_autoDestroy = autoDestroy; }
    bool isAutoDestroy() const { return d_autoDestroy; }
    void setRandomPlay(bool random) { d_randomPlay = random; }
    bool isRandomPlay() const { return d_randomPlay; }
    void setMaxRandomPosition(float seconds) { d_maxRandomPosition = seconds; }
    float getMaxRandomPosition() const { return d_maxRandomPosition; }
    float getRandomDelay() const { return d_randomDelay; }

    void start(bool skipNextStep = true);
    void stop();
    void pause();
    void unpause(bool skipNextStep = true);
    void togglePause(bool skipNextStep = true);
    bool isRunning() const { return d_running; }

    // Throws InvalidRequestException for a negative (or not-a-number) delta.
    void step(float delta);

    void savePropertyValue(const String& name);
    const String& getSavedPropertyValue(const String& name);
    void purgeSavedPropertyValues() { d_savedPropertyValues.clear(); }

    void addAutoConnection(const Event::Connection& connection) { d_autoConnections.push_back(connection); }
    void unsubscribeAutoConnections();

    bool handleStart(const EventArgs&);
    bool handleStop(const EventArgs&);
    bool handlePause(const EventArgs&);
    bool handleUnpause(const EventArgs&);
    bool handleTogglePause(const EventArgs&);

    // Set by the manager when the instance is destroyed while an event of the GUI is being
    // delivered: the object lives until the delivery ends but does nothing more.
    void markDestroyed();
    bool isDestroyed() const { return d_destroyed; }

private:
    void fire(const String& name);
    void drawRandomDelay();
    void loopStep();
    void endStep();
    void dropWindow();
    void watchTarget(PropertySet* target);

    PropertyAnimation* d_definition;
    Window* d_targetWindow = nullptr;
    PropertySet* d_target = nullptr;
    EventSet* d_eventReceiver = nullptr;
    EventSet* d_eventSender = nullptr;
    float d_position = 0.0f;
    float d_randomDelay = 0.0f;
    float d_maxRandomPosition = 0.0f;
    bool d_randomPlay = false;
    float d_speed = 1.0f;
    bool d_bounceBackwards = false;
    bool d_running = false;
    bool d_skipNextStep = false;
    float d_maxStepDeltaSkip = -1.0f;
    float d_maxStepDeltaClamp = -1.0f;
    bool d_autoDestroy = true;
    unsigned d_intData = 0;
    bool d_destroyed = false;
    std::map<String, String> d_savedPropertyValues;
    std::vector<Event::Connection> d_autoConnections;
    Event::Connection d_windowGone;  // d_targetWindow's end
    Event::Connection d_targetGone;  // d_target's end: a window's, or the font manager's of any font
    String d_targetFontName;         // the font that is d_target, while it is one
};

}  // namespace CEGUI
