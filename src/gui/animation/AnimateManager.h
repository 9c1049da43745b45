#pragma once
// Image animations: named sequences of GUI images shown one after another over a play time,
// optionally looping, read from animate files (<AnimateManager> holding <Animate Name Loop
// FaceMotionID PlayTime AlphaMode AlphaType> elements with <Image ImageName> frames). The manager
// holds the definitions by name and by face motion id, and the playing records, each drawing the
// current frame into a window's geometry after the window has drawn itself. Windows with records
// are redrawn every time pulse; a record goes when its animation ends (with auto remove), when it
// is removed or when its window is destroyed. Main thread only.
#include <CEGUI/Colour.h>
#include <CEGUI/Event.h>
#include <CEGUI/Rect.h>
#include <CEGUI/String.h>

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

namespace CEGUI {
class Image;
class Window;
}  // namespace CEGUI

namespace gui {

class Animate {
public:
    // A frame names its image: the image is looked up when the frame is drawn, so a frame whose
    // image went (an icon picture swept, an imageset unloaded) draws nothing instead of a freed
    // image. The icon sweep keeps the images defined animations name (collectFrameImageNames).
    struct AnimateKey {
        CEGUI::String imageName;
    };

    Animate(const CEGUI::String& name, int faceMotionId, bool loop, int playTime, bool alphaMode, int alphaType)
        : d_name(name), d_faceMotionId(faceMotionId), d_loop(loop), d_alphaType(alphaType), d_playTime(playTime),
          d_alphaMode(alphaMode) {}

    const CEGUI::String& getName() const { return d_name; }
    int getFaceMotionID() const { return d_faceMotionId; }
    bool isLoop() const { return d_loop; }
    int getAlphaType() const { return d_alphaType; }
    int getPlayTime() const { return d_playTime; }
    bool getAlphaMode() const { return d_alphaMode; }
    size_t getFrameCount() const { return d_frames.size(); }

    // Throws NullObjectException for a null image.
    void defineAnimateKey(const CEGUI::Image* image);
    // The name of the frame's image shown `elapsed` milliseconds after the start with one pass
    // lasting `period` (-1: the play time); null before the start, after the end of a pass that
    // does not loop, without frames or without a usable period.
    const CEGUI::String* getFrameName(int64_t elapsed, int period) const;
    // That frame's image; null as above, and while the image it names is not defined.
    const CEGUI::Image* getFrame(int64_t elapsed, int period) const;
    const std::vector<AnimateKey>& getFrames() const { return d_frames; }

private:
    CEGUI::String d_name;
    int d_faceMotionId;
    bool d_loop;
    int d_alphaType;
    int d_playTime;
    std::vector<AnimateKey> d_frames;
    bool d_alphaMode;
};

class AnimateManager {
public:
    AnimateManager();
    ~AnimateManager();
    AnimateManager(const AnimateManager&) = delete;
    AnimateManager& operator=(const AnimateManager&) = delete;

    // Throws InvalidRequestException when there is no manager.
    static AnimateManager& getSingleton();
    static AnimateManager* getSingletonPtr();
    // The GUI clock in milliseconds (replaceable, for example by a test's clock).
    static void setClock(int64_t (*clock)());
    static int64_t now();

    // Loads every definition of an animate file; throws on a fault (definitions read before it stay;
    // a fault of the content names the file). The name is looked for in the default resource
    // group's folder (the property animations' "animations"); a path with a folder that is not
    // found there is read as it stands.
    void create(const CEGUI::String& filename);
    static void setDefaultResourceGroup(const CEGUI::String& group) { s_defaultResourceGroup = group; }
    static const CEGUI::String& getDefaultResourceGroup() { return s_defaultResourceGroup; }
    Animate* createAnimate(const CEGUI::String& name, int faceMotionId, bool loop, int playTime, bool alphaMode,
                           int alphaType);
    void destroyAnimate(const CEGUI::String& name);
    Animate* getAnimate(const CEGUI::String& name) const;
    Animate* getAnimateByID(int faceMotionId) const;
    size_t getAnimateCount() const { return d_byName.size(); }
    size_t getIdEntryCount() const { return d_byId.size(); }
    // Adds the image names of every defined animation's frames to `names`.
    void collectFrameImageNames(std::set<CEGUI::String>& names) const;
    // Records the imageset of an animation frame and keeps its images from scaling with the
    // display (their auto-scaling is switched off): animations show frames at their own size.
    void addAnimationImageset(const CEGUI::String& imageset);
    bool isAnimationImageset(const CEGUI::String& imageset) const { return d_imagesets.count(imageset) != 0; }

    // Starts showing the animation in the window at `area` (window coordinates), clipped to `clip`
    // (all edges -1: no clipping), the frame's top-left corner tinted with `colour`. A period of -1
    // uses the play time. False for an unknown name or a null window.
    bool playAnimate(CEGUI::Window* window, const CEGUI::String& name, const CEGUI::Rectf& area,
                     const CEGUI::Rectf& clip, const CEGUI::Colour& colour, int period = -1, bool autoRemove = true);
    void drawWindowAnimates(CEGUI::Window* window);
    int getWindowAnimateCount(const CEGUI::Window* window) const;
    // Ends the window's records; the window is drawn again without them.
    void removeWindowAnimates(const CEGUI::Window* window);
    // Marks every window with records for redrawing (once per time pulse).
    void invalidatePlayingWindows();

private:
    struct PlayRecord {
        Animate* animate;
        int64_t startTime;
        int64_t currentTime;
        int period;
        CEGUI::Rectf area;
        CEGUI::Rectf clip;
        CEGUI::Colour colour;
        bool autoRemove;
    };

    std::map<CEGUI::String, Animate*> d_byName;
    std::map<int, Animate*> d_byId;
    // Each window's records in the order they started, which is the order they draw in: a window's
    // drawing and its destruction reach its own records only. No window has an empty list here.
    std::unordered_map<const CEGUI::Window*, std::list<PlayRecord>> d_playing;
    std::set<CEGUI::String> d_imagesets;
    std::vector<CEGUI::Event::Connection> d_connections;
    static CEGUI::String s_defaultResourceGroup;
};

}  // namespace gui
