#pragma once
// A scene named by something the scene does not list: an object a script told its scene
// (`SetScene`), the camera manager. The scene empties every link to it when it goes, so that what
// holds one finds no scene rather than a freed one. Main thread only, as the scenes are.

class IScene;

class SceneLink {
public:
    SceneLink() = default;
    ~SceneLink() { Set(nullptr); }
    SceneLink(const SceneLink&) = delete;
    SceneLink& operator=(const SceneLink&) = delete;
    SceneLink& operator=(IScene* scene) {
        Set(scene);
        return *this;
    }
    operator IScene*() const { return m_pScene; }
    IScene* operator->() const { return m_pScene; }

private:
    friend class IScene;
    void Set(IScene* scene);
    IScene* m_pScene = nullptr;
    SceneLink* m_pPrev = nullptr;
    SceneLink* m_pNext = nullptr;
};
