#include "gui/richtext/IconImageManager.h"

#include "foundation/ScriptValues.h"
#include "foundation/TableFile.h"
#include "gui/renderer/Direct3D9Texture.h"
#include "gui/richtext/RichTextComponents.h"
#include "gui/richtext/RichTextParser.h"
#include "gui/text/GuiString.h"

#include <CEGUI/BasicImage.h>
#include <CEGUI/Exceptions.h>
#include <CEGUI/ImageManager.h>
#include <CEGUI/Renderer.h>
#include <CEGUI/System.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

using namespace CEGUI;

namespace {

Renderer* GuiRenderer() {
    System* system = System::getSingletonPtr();
    return system ? system->getRenderer() : nullptr;
}

bool ImageExists(const std::string& name) {
    return !name.empty() && ImageManager::getSingleton().isDefined(GuiStr(name));
}

bool ImageInUse(gui::ImageHolderCheck& held, const std::string& name);

// Defines the image `name` over the texture's area, in place of an image of that name nothing holds (a
// window drawing it would draw a freed image): one held is a failure of the icon, and stays.
void DefineImage(const std::string& name, Texture& texture, const Rectf& area) {
    ImageManager& images = ImageManager::getSingleton();
    const String n = GuiStr(name);
    if (images.isDefined(n)) {
        gui::ImageHolderCheck use;
        if (GetImageRefCount(&images.get(n)) > 0 || ImageInUse(use, name))
            CEGUI_THROW(InvalidRequestException("the image '" + n + "' is in use: the icon is not made over it"));
        images.destroy(n);
    }
    BasicImage& image = static_cast<BasicImage&>(images.create("BasicImage", n));
    image.setTexture(&texture);
    image.setArea(area);
    image.setOffset(Vector2f(0.0f, 0.0f));
    image.setAutoScaled(ASM_Disabled);
}

// The source texture of an icon's file (loaded once under the file's name); `created` tells
// whether this call loaded it.
Texture* SourceTexture(const CIconsInfo& icon, bool* created = nullptr) {
    Renderer* renderer = GuiRenderer();
    if (created)
        *created = false;
    if (!renderer)
        return nullptr;
    const String name = GuiStr(icon.m_strSourceFileName);
    if (renderer->isTextureDefined(name))
        return &renderer->getTexture(name);
    if (created)
        *created = true;
    return &renderer->createTexture(name, name, GuiStr(icon.m_strResourceGroup));
}

// Gives back a source texture loaded only to copy icons out of it.
class TemporaryTexture {
public:
    TemporaryTexture(Texture* texture, bool owned) : m_texture(owned ? texture : nullptr) {}
    ~TemporaryTexture() {
        if (m_texture && GuiRenderer())
            GuiRenderer()->destroyTexture(*m_texture);
    }
    TemporaryTexture(const TemporaryTexture&) = delete;
    TemporaryTexture& operator=(const TemporaryTexture&) = delete;

private:
    Texture* m_texture;
};

// CEGUI keeps a basic image's source rectangle protected; a member pointer named through a derived
// class reads it.
struct BasicImageAccess : BasicImage {
    static constexpr auto area = &BasicImageAccess::d_area;
};
const Rectf& ImageArea(const BasicImage& image) {
    return image.*BasicImageAccess::area;
}

bool InsideTexture(const CIconsInfo& icon, const Texture& texture) {
    const Sizef size = texture.getOriginalDataSize();
    return icon.m_iStartX >= 0 && icon.m_iStartY >= 0 && icon.m_iWidth > 0 && icon.m_iHeight > 0 &&
           icon.m_iStartX + static_cast<int64_t>(icon.m_iWidth) <= static_cast<int64_t>(size.d_width) &&
           icon.m_iStartY + static_cast<int64_t>(icon.m_iHeight) <= static_cast<int64_t>(size.d_height);
}

gui::ImageHolderCheck (*g_makeHolderCheck)() = nullptr;

// Whether anything the GUI or a script has holds the image: the question every freeing of an image
// asks first (SetImageHolderCheck), so that what holds an icon's image keeps it until it lets go.
bool ImageInUse(gui::ImageHolderCheck& held, const std::string& name) {
    if (!ImageExists(name))
        return false;
    if (!g_makeHolderCheck)
        return true;
    if (!held)
        held = g_makeHolderCheck();
    return held(ImageManager::getSingleton().get(GuiStr(name)));
}

}  // namespace

void gui::SetImageHolderCheck(ImageHolderCheck (*make)()) {
    g_makeHolderCheck = make;
}

CIconsInfo::~CIconsInfo() {
    ScriptValues::Gone(this);
}

CImageManager* CImageManager::GetImageManager(bool create) {
    return GetSingleton(create ? 1 : 0);
}

CImageManager::~CImageManager() {
    Release();
}

bool CImageManager::Initialize() {
    Release();
    m_bListRead = true;
    CTableFile table;
    if (!table.Open("gamedata//system//iconlist.txt"))
        return false;
    while (table.ReadRow(0)) {
        CIconsInfo* icon = new CIconsInfo();
        table.GetValue("ID", icon->m_iID);
        table.GetValue("StartX", icon->m_iStartX);
        table.GetValue("StartY", icon->m_iStartY);
        table.GetValue("Width", icon->m_iWidth);
        table.GetValue("Height", icon->m_iHeight);
        table.GetValue("IconManager", icon->m_iIconManager);
        table.GetString("SourceFileName", icon->m_strSourceFileName);
        table.GetString("ImageName", icon->m_strImageName);
        icon->m_strImageKey = icon->m_strSourceFileName + "_" + std::to_string(icon->m_iID);
        if (!icon->m_strImageName.empty()) {
            icon->m_strResourceGroup = "imagesets";
        } else {
            icon->m_strImageName = icon->m_strSourceFileName;
            icon->m_strResourceGroup = "bitmap";
        }
        if (!m_IconsById.emplace(icon->m_iID, icon).second)
            delete icon;  // a repeated id: the first row keeps it
    }
    return true;
}

void CImageManager::Release() {
    m_IconsBySpec.clear();
    m_bListRead = false;
    for (auto& entry : m_IconsById)
        delete entry.second;
    m_IconsById.clear();
}

CIconsInfo* CImageManager::GetIconsInfo(int id) {
    auto it = m_IconsById.find(id);
    if (it == m_IconsById.end())
        return nullptr;
    CIconsInfo* icon = it->second;
    Load(*icon);
    if (!icon->m_strImageSet.empty())
        return icon;
    if (icon->m_iIconManager == -1)
        return nullptr;
    auto fallback = m_IconsById.find(0);
    if (fallback == m_IconsById.end())
        return nullptr;
    Load(*fallback->second);
    return fallback->second->m_strImageSet.empty() ? nullptr : fallback->second;
}

bool CImageManager::Load(CIconsInfo& icon) {
    if (!System::getSingletonPtr())
        return false;
    if (!icon.m_strImageSet.empty()) {
        if (ImageExists(icon.m_strImageSet))
            return true;
        icon.m_strImageSet.clear();  // its image went with its texture
    }
    try {
        if (icon.m_iIconManager == -1 || icon.m_strResourceGroup == "imagesets")
            return LoadDirect(icon);
        if (icon.m_iIconManager >= 1 && icon.m_iIconManager <= 3)
            return PlaceInAtlas(icon);
    } catch (const CEGUI::Exception& e) {
        std::printf("CImageManager: icon %d: %s\n", icon.m_iID, e.getMessage().c_str());
        icon.m_strImageSet.clear();
    }
    return false;
}

bool CImageManager::LoadDirect(CIconsInfo& icon) {
    if (icon.m_strResourceGroup == "imagesets" && ImageExists(icon.m_strImageName)) {
        const Image& image = ImageManager::getSingleton().get(GuiStr(icon.m_strImageName));
        const BasicImage* basic = dynamic_cast<const BasicImage*>(&image);
        const Rectf source = basic ? ImageArea(*basic) : Rectf(Vector2f(0.0f, 0.0f), image.getRenderedSize());
        icon.m_iStartX = static_cast<int>(source.left());
        icon.m_iStartY = static_cast<int>(source.top());
        icon.m_iWidth = static_cast<int>(source.getWidth());
        icon.m_iHeight = static_cast<int>(source.getHeight());
        icon.m_strImageSet = icon.m_strImageName;
        return true;
    }
    bool created = false;
    Texture* texture = SourceTexture(icon, &created);
    if (!texture)
        return false;
    // Recorded also when the icon turns out not to fit, so a texture loaded for nothing goes again.
    Picture& picture = m_DirectPictures[icon.m_strSourceFileName];
    picture.ownsTexture = picture.ownsTexture || created;
    if (!InsideTexture(icon, *texture))
        return false;
    const std::string name = icon.m_strImageName + "/" + icon.m_strImageKey;
    if (!ImageExists(name))
        DefineImage(name, *texture,
                    Rectf(Vector2f(static_cast<float>(icon.m_iStartX), static_cast<float>(icon.m_iStartY)),
                          Sizef(static_cast<float>(icon.m_iWidth), static_cast<float>(icon.m_iHeight))));
    if (std::find(picture.images.begin(), picture.images.end(), name) == picture.images.end())
        picture.images.push_back(name);
    if (std::find(picture.icons.begin(), picture.icons.end(), icon.m_iID) == picture.icons.end())
        picture.icons.push_back(icon.m_iID);
    icon.m_iAtlasX = icon.m_iStartX;
    icon.m_iAtlasY = icon.m_iStartY;
    icon.m_strImageSet = name;
    return true;
}

CImageManager::Atlas* CImageManager::CreateAtlas(int category) {
    Renderer* renderer = GuiRenderer();
    if (!renderer)
        return nullptr;
    std::vector<Atlas>& list = m_AtlasLists[category];
    char name[260];
    std::snprintf(name, sizeof(name), "__IconImageset_%d_%d", category, static_cast<int>(list.size()));
    Atlas atlas;
    atlas.name = name;
    const String textureName = GuiStr(atlas.name);
    atlas.texture = renderer->isTextureDefined(textureName)
                        ? &renderer->getTexture(textureName)
                        : &renderer->createTexture(textureName, Sizef(kAtlasSize, kAtlasSize));
    list.push_back(atlas);
    m_CurrentAtlas[category] = list.size() - 1;
    m_AtlasCursors[category] = {0, 0};
    m_RowHeights[category] = 0;
    return &list.back();
}

bool CImageManager::PlaceInAtlas(CIconsInfo& icon) {
    const int category = icon.m_iIconManager;
    if (icon.m_iWidth <= 0 || icon.m_iHeight <= 0 || icon.m_iWidth > kAtlasSize || icon.m_iHeight > kAtlasSize)
        return false;
    // An icon read again from the list (after a Release) finds the image it had, still where it was: a window
    // may be drawing it.
    const int from[4] = {icon.m_iStartX, icon.m_iStartY, icon.m_iWidth, icon.m_iHeight};
    for (const Atlas& atlas : m_AtlasLists[category])
        for (const Slot& slot : atlas.slots)
            if (slot.image == atlas.name + "/" + icon.m_strImageKey && std::equal(from, from + 4, slot.from) &&
                ImageExists(slot.image)) {
                icon.m_strImageSet = slot.image;
                m_IconsBySpec[slot.image] = &icon;
                icon.m_iAtlasX = static_cast<int>(slot.x);
                icon.m_iAtlasY = static_cast<int>(slot.y);
                return true;
            }
    bool loaded = false;
    Texture* source = SourceTexture(icon, &loaded);
    const TemporaryTexture temporary(source, loaded);
    if (!source || !InsideTexture(icon, *source))
        return false;

    // A slot nothing uses any more, large enough for this icon: the icon goes in its top-left corner
    // and the slot keeps its size, so neither a neighbour nor the atlas edge is written over. Its
    // image is destroyed, so the slot is taken only when nothing holds that image (a reference, a
    // window, a list item, a look, a cursor, imagery a script made: counted references are read
    // first, the rest looked up once and only for a slot that has none).
    Atlas* target = nullptr;
    Slot* recycled = nullptr;
    gui::ImageHolderCheck use;
    for (Atlas& atlas : m_AtlasLists[category]) {
        for (Slot& slot : atlas.slots) {
            if (slot.width < icon.m_iWidth || slot.height < icon.m_iHeight)
                continue;
            if (ImageExists(slot.image)) {
                if (GetImageRefCount(&ImageManager::getSingleton().get(GuiStr(slot.image))) >= 1)
                    continue;
                if (ImageInUse(use, slot.image))
                    continue;
            }
            target = &atlas;
            recycled = &slot;
            break;
        }
        if (recycled)
            break;
    }
    float x = 0.0f, y = 0.0f;
    if (recycled) {
        auto owner = m_IconsBySpec.find(recycled->image);
        if (owner != m_IconsBySpec.end()) {
            owner->second->m_iAtlasX = owner->second->m_iAtlasY = 0;
            owner->second->m_strImageSet.clear();
            m_IconsBySpec.erase(owner);
        }
        x = recycled->x;
        y = recycled->y;
    } else {
        auto current = m_CurrentAtlas.find(category);
        if (current == m_CurrentAtlas.end()) {
            target = CreateAtlas(category);
        } else {
            target = &m_AtlasLists[category][current->second];
            std::pair<int, int>& cursor = m_AtlasCursors[category];
            // The next row starts below the tallest icon of this one, so that no icon of the row
            // is written over.
            if (cursor.first + icon.m_iWidth > kAtlasSize) {
                cursor.second += m_RowHeights[category];
                cursor.first = 0;
                m_RowHeights[category] = 0;
            }
            // A row too low for this icon opens a new atlas (also when the icon is taller than
            // the rest of the row: its pixels would pass the bottom edge).
            if (cursor.second + icon.m_iHeight > kAtlasSize)
                target = CreateAtlas(category);
        }
        if (!target)
            return false;
        x = static_cast<float>(m_AtlasCursors[category].first);
        y = static_cast<float>(m_AtlasCursors[category].second);
    }

    if (recycled && ImageExists(recycled->image))
        ImageManager::getSingleton().destroy(GuiStr(recycled->image));

    // The icon's pixels, copied out of its source texture.
    const Sizef sourceSize = source->getSize();
    std::vector<uint8_t> whole(static_cast<size_t>(sourceSize.d_width) * static_cast<size_t>(sourceSize.d_height) * 4);
    source->blitToMemory(whole.data());
    std::vector<uint8_t> block(static_cast<size_t>(icon.m_iWidth) * icon.m_iHeight * 4);
    const size_t sourcePitch = static_cast<size_t>(sourceSize.d_width) * 4;
    for (int row = 0; row < icon.m_iHeight; ++row)
        std::copy_n(&whole[(static_cast<size_t>(icon.m_iStartY) + row) * sourcePitch + icon.m_iStartX * 4u],
                    static_cast<size_t>(icon.m_iWidth) * 4, &block[static_cast<size_t>(row) * icon.m_iWidth * 4]);
    Direct3D9Texture* atlasTexture = dynamic_cast<Direct3D9Texture*>(target->texture);
    const Sizef size(static_cast<float>(icon.m_iWidth), static_cast<float>(icon.m_iHeight));
    if (!atlasTexture || !atlasTexture->writerMemory(block.data(), Vector2f(x, y), size, Texture::PF_RGBA)) {
        if (recycled)
            recycled->image.clear();
        return false;
    }

    const std::string name = target->name + "/" + icon.m_strImageKey;
    DefineImage(name, *target->texture, Rectf(Vector2f(x, y), size));
    if (recycled) {
        recycled->image = name;
        std::copy(from, from + 4, recycled->from);
    } else {
        target->slots.push_back(Slot{x, y, size.d_width, size.d_height, name, {from[0], from[1], from[2], from[3]}});
        m_AtlasCursors[category].first += icon.m_iWidth;
        m_RowHeights[category] = std::max(m_RowHeights[category], icon.m_iHeight);
    }
    icon.m_strImageSet = name;
    m_IconsBySpec[name] = &icon;
    icon.m_iAtlasX = static_cast<int>(x);
    icon.m_iAtlasY = static_cast<int>(y);
    return true;
}

void CImageManager::DestroyUnusedIconPictures() {
    Renderer* renderer = GuiRenderer();
    if (m_DirectPictures.empty() || !renderer)
        return;
    ImageManager& images = ImageManager::getSingleton();
    std::vector<std::map<std::string, Picture>::iterator> unreferenced;
    for (auto it = m_DirectPictures.begin(); it != m_DirectPictures.end(); ++it) {
        std::vector<std::string>& names = it->second.images;
        names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return !ImageExists(n); }),
                    names.end());
        const bool referenced = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
            return GetImageRefCount(&images.get(GuiStr(n))) > 0;
        });
        if (!referenced)
            unreferenced.push_back(it);
    }
    if (unreferenced.empty())
        return;
    // Only when a picture has no counted reference is the rest of what may hold it looked up.
    gui::ImageHolderCheck use;
    for (auto it : unreferenced) {
        Picture& picture = it->second;
        if (std::any_of(picture.images.begin(), picture.images.end(),
                        [&](const std::string& n) { return ImageInUse(use, n); }))
            continue;
        for (int id : picture.icons) {
            auto icon = m_IconsById.find(id);
            if (icon == m_IconsById.end())
                continue;
            const std::string& shown = icon->second->m_strImageSet;
            if (std::find(picture.images.begin(), picture.images.end(), shown) != picture.images.end()) {
                icon->second->m_strImageSet.clear();
                icon->second->m_iAtlasX = icon->second->m_iAtlasY = 0;
            }
        }
        for (const std::string& n : picture.images)
            images.destroy(GuiStr(n));
        const String textureName = GuiStr(it->first);
        if (picture.ownsTexture && renderer->isTextureDefined(textureName))
            renderer->destroyTexture(textureName);
        m_DirectPictures.erase(it);
    }
}

void CImageManager::ForgetIconPictures() {
    m_DirectPictures.clear();
    m_AtlasLists.clear();
    m_AtlasCursors.clear();
    m_CurrentAtlas.clear();
    m_RowHeights.clear();
}

size_t CImageManager::GetAtlasCount(int category) const {
    auto it = m_AtlasLists.find(category);
    return it == m_AtlasLists.end() ? 0 : it->second.size();
}

std::string CImageManager::GetAtlasName(int category, size_t index) const {
    auto it = m_AtlasLists.find(category);
    return it == m_AtlasLists.end() || index >= it->second.size() ? std::string() : it->second[index].name;
}

void InstallIconResolver() {
    SetRichIconResolver([](int id) -> const Image* {
        CImageManager* icons = CImageManager::GetImageManager(true);
        if (icons && !icons->HasReadList())
            icons->Initialize();
        CIconsInfo* icon = icons ? icons->GetIconsInfo(id) : nullptr;
        if (!icon || !ImageExists(icon->m_strImageSet))
            return nullptr;
        return &ImageManager::getSingleton().get(GuiStr(icon->m_strImageSet));
    });
}
