#pragma once
// The PC keyboard's scan codes (set 1, extended keys with 0x80 set: the numbers DirectInput and
// CEGUI's Key::Scan give the keys) of the keys SDL reports by their place on the keyboard
// (SDL_Scancode). The GUI takes every key by them.

namespace platform {

// The scan code of the key at SDL's `sdlScancode`, or 0 for a key the PC keyboard has none for.
int PcScanCodeOf(int sdlScancode);

}  // namespace platform
