// Feeds arbitrary bytes to the icon list reader as gamedata/system/iconlist.txt, then asks for
// every icon id the list could name (and a few it cannot), as the rich text and the scripts do.
// Checks what the GUI relies on: asking never fails, a loaded icon names a defined image, an
// atlas icon lies inside its atlas, and once nothing uses them the pictures of direct icons go
// without leaving an icon that names a destroyed image.
#include "FuzzBundle.h"
#include "FuzzCheck.h"
#include "GuiFuzzSystem.h"
#include "gui/richtext/IconImageManager.h"
#include "gui/text/GuiString.h"

#include <CEGUI/ImageManager.h>

#include <cstdint>
#include <filesystem>
#include <string>

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzBundle bundle;
    static const bool folders = std::filesystem::create_directories(bundle.Bundle() + "/gamedata/system");
    (void)folders;
    fuzz::StartGui();
    bundle.Write("gamedata/system/iconlist.txt", data, size);

    CImageManager* icons = CImageManager::GetImageManager(true);
    icons->Initialize();
    for (int id : {0, 1, 2, 3, 5, 7, 10, 100, -1, 2147483647}) {
        const CIconsInfo* icon = icons->GetIconsInfo(id);
        if (!icon)
            continue;
        check(CEGUI::ImageManager::getSingleton().isDefined(CEGUI::GuiStr(icon->m_strImageSet)));
        if (icon->m_iIconManager >= 1 && icon->m_iIconManager <= 3 && icon->m_strResourceGroup != "imagesets") {
            check(icon->m_iAtlasX >= 0 && icon->m_iAtlasY >= 0);
            check(icon->m_iAtlasX + icon->m_iWidth <= CImageManager::kAtlasSize);
            check(icon->m_iAtlasY + icon->m_iHeight <= CImageManager::kAtlasSize);
        }
    }
    icons->DestroyUnusedIconPictures();  // nothing shows or holds any of them
    check(icons->GetIconPictureCount() == 0);
    for (int id : {0, 1, 2, 3, 5, 7, 10, 100, -1, 2147483647}) {
        const CIconsInfo* icon = icons->GetIconsInfo(id);
        check(!icon || CEGUI::ImageManager::getSingleton().isDefined(CEGUI::GuiStr(icon->m_strImageSet)));
    }
    icons->DestroyUnusedIconPictures();
    icons->Release();
    return 0;
}
