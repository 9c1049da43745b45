#pragma once
// The GUI's image codec: hands an image file read into memory to the GUI texture, which decodes
// it through the Direct3D 9 layer's texture loader.
#include <CEGUI/ImageCodec.h>

namespace CEGUI {

class DirectImageCodec : public ImageCodec {
public:
    DirectImageCodec();
    // Returns `result` after it decoded the bytes (an undecodable image leaves it empty); null
    // for a texture that is not one of the Direct3D 9 renderer's.
    Texture* load(const RawDataContainer& data, Texture* result) override;
};

}  // namespace CEGUI
