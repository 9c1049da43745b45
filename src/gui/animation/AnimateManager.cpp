#include "gui/animation/AnimateManager.h"

#include "gui/animation/AnimateXml.h"

#include <CEGUI/BasicImage.h>
#include <CEGUI/ColourRect.h>
#include <CEGUI/Exceptions.h>
#include <CEGUI/GUIContext.h>
#include <CEGUI/GlobalEventSet.h>
#include <CEGUI/Image.h>
#include <CEGUI/ImageManager.h>
#include <CEGUI/ResourceProvider.h>
#include <CEGUI/SimpleTimer.h>
#include <CEGUI/System.h>
#include <CEGUI/Window.h>
#include <CEGUI/XMLParser.h>

#include <exception>

namespace gui {

namespace {
AnimateManager* g_manager = nullptr;
double g_epoch = 0.0;

int64_t WallClock() {
    return static_cast<int64_t>((CEGUI::SimpleTimer::currentTime() - g_epoch) * 1000.0);
}
int64_t (*g_clock)() = &WallClock;

// Windows under the active sheet draw their animations and are redrawn for them.
bool UnderActiveSheet(const CEGUI::Window* window) {
    const CEGUI::Window* root = window->getGUIContext().getRootWindow();
    return root && (window == root || window->isAncestor(root));
}
}  // namespace

void Animate::defineAnimateKey(const CEGUI::Image* image) {
    if (!image)
        CEGUI_THROW(CEGUI::NullObjectException("Animate::defineAnimateKey - Image pointer must not be null."));
    d_frames.push_back(AnimateKey{image->getName()});
}

const CEGUI::Image* Animate::getFrame(int64_t elapsed, int period) const {
    const CEGUI::String* name = getFrameName(elapsed, period);
    if (!name || !CEGUI::ImageManager::getSingleton().isDefined(*name))
        return nullptr;
    return &CEGUI::ImageManager::getSingleton().get(*name);
}

const CEGUI::String* Animate::getFrameName(int64_t elapsed, int period) const {
    if (period == -1)
        period = d_playTime;
    if (elapsed < 0 || d_frames.empty() || period == 0 || period < -1 || (!d_loop && elapsed >= period))
        return nullptr;
    const int64_t e = elapsed % period;
    size_t index =
        static_cast<size_t>(static_cast<float>(d_frames.size()) * (static_cast<float>(e) / static_cast<float>(period)));
    if (index >= d_frames.size())
        index = d_frames.size() - 1;
    return &d_frames[index].imageName;
}

AnimateManager::AnimateManager() {
    g_manager = this;
    g_epoch = CEGUI::SimpleTimer::currentTime();
    CEGUI::GlobalEventSet& global = CEGUI::GlobalEventSet::getSingleton();
    d_connections.push_back(global.subscribeEvent(
        "Window/" + CEGUI::Window::EventRenderingEnded, CEGUI::Event::Subscriber([this](const CEGUI::EventArgs& args) {
            // A script may fire the event with arguments of another class, or of no window.
            const auto* drawn = dynamic_cast<const CEGUI::WindowEventArgs*>(&args);
            CEGUI::Window* window = drawn ? drawn->window : nullptr;
            if (window && UnderActiveSheet(window))
                drawWindowAnimates(window);
            return false;
        })));
    d_connections.push_back(global.subscribeEvent("Window/" + CEGUI::Window::EventDestructionStarted,
                                                  CEGUI::Event::Subscriber([this](const CEGUI::EventArgs& args) {
                                                      if (const auto* gone =
                                                              dynamic_cast<const CEGUI::WindowEventArgs*>(&args))
                                                          d_playing.erase(gone->window);
                                                      return false;
                                                  })));
}

AnimateManager::~AnimateManager() {
    for (CEGUI::Event::Connection& c : d_connections)
        c->disconnect();
    while (!d_byName.empty()) {
        delete d_byName.begin()->second;
        d_byName.erase(d_byName.begin());
    }
    d_imagesets.clear();
    d_playing.clear();
    d_byId.clear();
    if (g_manager == this)
        g_manager = nullptr;
}

AnimateManager& AnimateManager::getSingleton() {
    if (!g_manager)
        CEGUI_THROW(CEGUI::InvalidRequestException("AnimateManager::getSingleton: the GUI is not started."));
    return *g_manager;
}

AnimateManager* AnimateManager::getSingletonPtr() {
    return g_manager;
}

void AnimateManager::setClock(int64_t (*clock)()) {
    g_clock = clock ? clock : &WallClock;
}

int64_t AnimateManager::now() {
    return g_clock();
}

CEGUI::String AnimateManager::s_defaultResourceGroup;

namespace {
// A fault of the file's content, the file named after the reader's message; the kind stays.
template <typename E>
[[noreturn]] void ThrowNamingFile(const E& e, const CEGUI::String& filename) {
    CEGUI_THROW(E(e.getMessage() + " (animate file '" + filename + "')"));
}
}  // namespace

void AnimateManager::create(const CEGUI::String& filename) {
    if (filename.empty())
        CEGUI_THROW(
            CEGUI::InvalidRequestException("AnimateManager::AnimateManager - Filename supplied for Animate loading "
                                           "must be valid"));
    // A name is looked for in the animations' folder, as the property animations' loader looks;
    // a path that is not found there is read as it stands (from the data root), as it always was.
    CEGUI::ResourceProvider* provider = CEGUI::System::getSingleton().getResourceProvider();
    CEGUI::RawDataContainer data;
    try {
        provider->loadRawDataContainer(filename, data, s_defaultResourceGroup);
    } catch (const CEGUI::FileIOException&) {
        if (s_defaultResourceGroup.empty() || filename.find('/') == CEGUI::String::npos)
            throw;
        const std::exception_ptr inFolder = std::current_exception();
        try {
            provider->loadRawDataContainer(filename, data, "");
        } catch (const CEGUI::FileIOException&) {
            std::rethrow_exception(inFolder);
        }
    }
    AnimateXmlHandler handler(*this);
    try {
        CEGUI::System::getSingleton().getXMLParser()->parseXML(handler, data, "");
    } catch (const CEGUI::AlreadyExistsException& e) {
        provider->unloadRawDataContainer(data);
        ThrowNamingFile(e, filename);
    } catch (const CEGUI::FileIOException& e) {
        provider->unloadRawDataContainer(data);
        ThrowNamingFile(e, filename);
    } catch (const CEGUI::InvalidRequestException& e) {
        provider->unloadRawDataContainer(data);
        ThrowNamingFile(e, filename);
    } catch (const CEGUI::GenericException& e) {
        provider->unloadRawDataContainer(data);
        ThrowNamingFile(e, filename);
    } catch (...) {
        provider->unloadRawDataContainer(data);
        throw;
    }
    provider->unloadRawDataContainer(data);
}

Animate* AnimateManager::createAnimate(const CEGUI::String& name, int faceMotionId, bool loop, int playTime,
                                       bool alphaMode, int alphaType) {
    if (d_byName.count(name))
        CEGUI_THROW(CEGUI::AlreadyExistsException("AnimateManager::createAnimate - A animate named '" + name +
                                                  "' already exists."));
    Animate* animate = new Animate(name, faceMotionId, loop, playTime, alphaMode, alphaType);
    d_byName[name] = animate;
    d_byId.emplace(faceMotionId, animate);  // the first definition of an id keeps it
    return animate;
}

void AnimateManager::addAnimationImageset(const CEGUI::String& imageset) {
    d_imagesets.insert(imageset);
    CEGUI::ImageManager* images = CEGUI::ImageManager::getSingletonPtr();
    if (!images || imageset.empty())
        return;
    const CEGUI::String prefix = imageset + '/';
    for (CEGUI::ImageManager::ImageIterator it = images->getIterator(); !it.isAtEnd(); ++it) {
        const CEGUI::String& name = it.getCurrentKey();
        if (name.compare(0, prefix.length(), prefix) != 0)
            continue;
        if (auto* image = dynamic_cast<CEGUI::BasicImage*>(it.getCurrentValue().first))
            image->setAutoScaled(CEGUI::ASM_Disabled);
    }
}

void AnimateManager::destroyAnimate(const CEGUI::String& name) {
    auto it = d_byName.find(name);
    if (it == d_byName.end())
        return;
    Animate* animate = it->second;
    // The id entry goes whatever the id (the ones without an id share -1), so no entry is left
    // pointing at the deleted definition; records playing it go too.
    auto id = d_byId.find(animate->getFaceMotionID());
    if (id != d_byId.end() && id->second == animate)
        d_byId.erase(id);
    for (auto w = d_playing.begin(); w != d_playing.end();) {
        w->second.remove_if([animate](const PlayRecord& r) { return r.animate == animate; });
        w = w->second.empty() ? d_playing.erase(w) : std::next(w);
    }
    delete animate;
    d_byName.erase(it);
}

Animate* AnimateManager::getAnimate(const CEGUI::String& name) const {
    auto it = d_byName.find(name);
    return it == d_byName.end() ? nullptr : it->second;
}

Animate* AnimateManager::getAnimateByID(int faceMotionId) const {
    auto it = d_byId.find(faceMotionId);
    return it == d_byId.end() ? nullptr : it->second;
}

bool AnimateManager::playAnimate(CEGUI::Window* window, const CEGUI::String& name, const CEGUI::Rectf& area,
                                 const CEGUI::Rectf& clip, const CEGUI::Colour& colour, int period, bool autoRemove) {
    Animate* animate = getAnimate(name);
    if (!window || !animate)
        return false;
    const int64_t t = now();
    d_playing[window].push_back(PlayRecord{animate, t, t, period, area, clip, colour, autoRemove});
    window->invalidate(false);
    return true;
}

void AnimateManager::drawWindowAnimates(CEGUI::Window* window) {
    auto own = d_playing.find(window);
    if (own == d_playing.end())
        return;
    std::list<PlayRecord>& records = own->second;
    for (auto r = records.begin(); r != records.end();) {
        r->currentTime = now();
        if (const CEGUI::String* frame = r->animate->getFrameName(r->currentTime - r->startTime, r->period)) {
            CEGUI::ImageManager& images = CEGUI::ImageManager::getSingleton();
            if (!images.isDefined(*frame)) {  // its image went: the frame shows nothing
                ++r;
                continue;
            }
            const CEGUI::Image* image = &images.get(*frame);
            const bool noClip = r->clip.left() == -1.0f && r->clip.top() == -1.0f && r->clip.right() == -1.0f &&
                                r->clip.bottom() == -1.0f;
            const CEGUI::ColourRect colours(r->colour, CEGUI::Colour(1.0f, 1.0f, 1.0f, 1.0f),
                                            CEGUI::Colour(1.0f, 1.0f, 1.0f, 1.0f),
                                            CEGUI::Colour(1.0f, 1.0f, 1.0f, 1.0f));
            image->render(window->getGeometryBuffer(), r->area, noClip ? nullptr : &r->clip, colours);
            ++r;
        } else if (r->autoRemove) {
            r = records.erase(r);
        } else {
            ++r;
        }
    }
    if (records.empty())
        d_playing.erase(own);
}

void AnimateManager::collectFrameImageNames(std::set<CEGUI::String>& names) const {
    for (const auto& entry : d_byName)
        for (const Animate::AnimateKey& key : entry.second->getFrames())
            names.insert(key.imageName);
}

int AnimateManager::getWindowAnimateCount(const CEGUI::Window* window) const {
    auto it = d_playing.find(window);
    return it == d_playing.end() ? 0 : static_cast<int>(it->second.size());
}

void AnimateManager::removeWindowAnimates(const CEGUI::Window* window) {
    // The window is drawn again without them: its kept geometry still holds their last frames.
    if (d_playing.erase(window) != 0)
        const_cast<CEGUI::Window*>(window)->invalidate(false);
}

void AnimateManager::invalidatePlayingWindows() {
    for (auto& entry : d_playing)
        if (UnderActiveSheet(entry.first))
            const_cast<CEGUI::Window*>(entry.first)->invalidate(false);
}

}  // namespace gui
