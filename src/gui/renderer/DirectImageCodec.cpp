/*
 * Bridges the library's codec interface to the texture's own decoder; it keeps no state, and a
 * result of another texture class is turned away before the bytes are touched.
 */
#include "gui/renderer/DirectImageCodec.h"

#include "gui/renderer/Direct3D9Texture.h"

#include <CEGUI/DataContainer.h>

namespace CEGUI {

DirectImageCodec::DirectImageCodec() : ImageCodec("DirectCodec - Direct based image codec") {}

Texture* DirectImageCodec::load(const RawDataContainer& data, Texture* result) {
    Direct3D9Texture* texture = dynamic_cast<Direct3D9Texture*>(result);
    if (!texture)
        return nullptr;
    texture->loadFromFileInMemory(data.getDataPtr(), static_cast<uint>(data.getSize()));
    return result;
}

}  // namespace CEGUI
