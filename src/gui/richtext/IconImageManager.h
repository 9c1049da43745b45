#pragma once
// Icon images: the icon list "gamedata//system//iconlist.txt" (a data table with the columns ID,
// StartX, StartY, Width, Height, SourceFileName, ImageName and IconManager) maps icon numbers to
// GUI images, made on first use. An icon with an ImageName shows that existing image; one without
// an atlas category (IconManager -1) gets an image of its own over its source file; icons of
// categories 1 to 3 are copied into shared 1024 x 1024 atlas textures ("__IconImageset_<c>_<n>"),
// filled row by row (a row as high as its tallest icon). An atlas slot whose image nothing uses
// any more is reused for a new icon of its category that fits in it; the icon that had it loads
// again elsewhere when asked for. A broken atlas icon falls back to icon 0.
// The picture of icons loaded directly (their source texture and the images over it) goes at the
// GUI time pulse after nothing uses any of its images. "Uses" is what an image's destroy entry asks
// (gui/scripting/GuiResourceUse.h, given as SetImageHolderCheck): an image reference (rich text, scripts' addRef), a window, a
// window's parsed text, a list or tree item in a list or in none, a look's imagery, any GUI
// context's mouse cursor, a defined animation's frame, imagery a script made. Many of those hold
// plain pointers without a count, so they are looked up before anything is destroyed, and only
// for a picture or slot without a counted reference. The icons shown through it load again when
// asked for.
// Image names are CEGUI 0.8.7's "<set>/<image>". Main thread only; the GUI must be running.
#include "foundation/Singleton.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace CEGUI {
class Image;
class Texture;
}  // namespace CEGUI

namespace gui {

// Whether anything besides its counted references holds an image (true: it stays). The GUI's
// resource watch, which stands above the rich text, gives the maker of these checks while it is
// installed; a check answers for the GUI as it stands when the check is made, and one is made for
// each pass that frees pictures or reuses slots. Without a maker every image is taken as held.
using ImageHolderCheck = std::function<bool(const CEGUI::Image& image)>;
void SetImageHolderCheck(ImageHolderCheck (*make)());

}  // namespace gui

// An icon's record: the manager keeps it until its list is read again or released; a script's value
// of it goes dead then.
class CIconsInfo {
public:
    CIconsInfo() = default;
    virtual ~CIconsInfo();
    CIconsInfo(const CIconsInfo&) = delete;
    CIconsInfo& operator=(const CIconsInfo&) = delete;
    int m_iID = 0;
    int m_iStartX = 0;
    int m_iStartY = 0;
    int m_iWidth = 0;
    int m_iHeight = 0;
    std::string m_strSourceFileName;
    std::string m_strImageKey;  // source file name + "_" + id
    int m_iIconManager = -1;    // atlas category 1..3, or -1: no atlas
    std::string m_strImageName;
    int m_iAtlasX = 0;
    int m_iAtlasY = 0;
    std::string m_strImageSet;  // the GUI image name, empty while not loaded
    std::string m_strResourceGroup;
};

class CImageManager : public SingletonT<CImageManager, true> {
public:
    static constexpr int kAtlasSize = 1024;

    static CImageManager* GetImageManager(bool create);
    ~CImageManager() override;

    // Reads the icon list; false when it does not open (no icons then).
    bool Initialize();
    // The icon, loaded on first use; a broken atlas icon gives icon 0; null for an unknown id or a
    // broken icon without atlas.
    CIconsInfo* GetIconsInfo(int id);
    // Forgets every icon. The atlases keep their icons' images where they are, as a window may still draw
    // them: an icon read again from the list finds its image there, and new icons go where nothing is
    // (the pictures of direct icons still go when unused).
    void Release();
    // Destroys the pictures of direct icons that nothing uses any more (the GUI's time pulse).
    void DestroyUnusedIconPictures();
    // Forgets those pictures and the atlases without destroying them (the GUI that holds them goes).
    void ForgetIconPictures();
    // Initialize was called since the last Release (whatever it found).
    bool HasReadList() const { return m_bListRead; }

    // Inspection.
    size_t GetAtlasCount(int category) const;
    size_t GetIconPictureCount() const { return m_DirectPictures.size(); }
    std::string GetAtlasName(int category, size_t index) const;

private:
    struct Slot {
        float x, y, width, height;
        std::string image;  // the GUI image name defined over the slot
        int from[4];        // the icon's rectangle in its source picture (x, y, width, height)
    };
    struct Atlas {
        std::string name;
        CEGUI::Texture* texture = nullptr;
        std::vector<Slot> slots;
    };

    // A direct icon's picture: the images defined over a source texture, the icons shown through
    // them, and whether this manager loaded the texture (only then does it destroy it).
    struct Picture {
        bool ownsTexture = false;
        std::vector<std::string> images;
        std::vector<int> icons;
    };

    bool Load(CIconsInfo& icon);
    bool LoadDirect(CIconsInfo& icon);
    bool PlaceInAtlas(CIconsInfo& icon);
    Atlas* CreateAtlas(int category);

    std::map<int, CIconsInfo*> m_IconsById;
    std::map<std::string, CIconsInfo*> m_IconsBySpec;
    std::map<int, std::vector<Atlas>> m_AtlasLists;
    std::map<int, std::pair<int, int>> m_AtlasCursors;
    std::map<int, size_t> m_CurrentAtlas;             // index into the category's list
    std::map<int, int> m_RowHeights;                  // tallest icon of the cursor's row
    std::map<std::string, Picture> m_DirectPictures;  // by source texture name
    bool m_bListRead = false;
};

// Makes rich-text icons come from the icon manager (created, and its list read, on the first icon
// asked for when the scripts have not done so).
void InstallIconResolver();
