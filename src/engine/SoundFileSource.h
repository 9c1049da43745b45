#pragma once
// Where sounds get their file readers: a shared, reference-counted table keyed by the lower-cased
// path and the stream flag (0x2000), so that sounds of one file share one reader. This is a small
// stand-in for the engine's sound-file pool; once the pool serves sound files, these three calls
// forward to it (AcquireSoundFile, ReleaseSoundFile, GetSoundFileByIndex) and the table goes.
#include "foundation/Win32Types.h"

class CSoundFileBase;

namespace D3D_Engine {

// The reader for `path` chosen by its last three characters ("wav" or "ogg", any case), opened for
// streaming when `flags` has 0x2000, else for whole-file playback. Null when the extension is not
// known or the file cannot be opened.
CSoundFileBase* OpenSoundFileReader(const wchar_t* path, DWORD flags);

// A slot index for the reader of `path` (only flag 0x2000 is part of the key), opening it on first
// use; -1 when it cannot be opened.
int SoundFileAcquire(const wchar_t* path, DWORD flags);
// Drops one reference; the last closes and deletes the reader. 1, or 0 for an unknown slot.
int SoundFileRelease(int index);
// The reader of a live slot, or null. With lock = 1 its busy flag is taken (the caller ends it).
CSoundFileBase* SoundFileGet(int index, int lock);

} // namespace D3D_Engine
