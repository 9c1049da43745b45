/*
 * Opens wav and ogg readers and shares them through a vector of counted slots. An acquire raises
 * the count of a live matching slot or opens a new reader, all under g_lock, so two threads asking
 * for one file cannot open it twice. An index stays good until its last release; after that the
 * slot may serve another file.
 */
#include "engine/SoundFileSource.h"

#include "engine/Ogg.h"
#include "engine/Wave.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace D3D_Engine {

namespace {

const DWORD kStreamFlag = 0x2000;

struct Entry {
    std::wstring key;
    DWORD stream = 0;
    CSoundFileBase* reader = nullptr;
    int refs = 0;
};

std::mutex g_lock;
std::vector<Entry> g_entries;  // an empty key marks a free slot

std::wstring LowerKey(const wchar_t* path)
{
    std::wstring key(path);
    for (wchar_t& c : key)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    return key;
}

void DestroyReader(CSoundFileBase* reader)
{
    if (!reader)
        return;
    reader->BeginBusy();  // nobody may still hold it by index
    reader->Close();
    reader->EndBusy();
    delete reader;
}

} // namespace

CSoundFileBase* OpenSoundFileReader(const wchar_t* path, DWORD flags)
{
    if (!path)
        return nullptr;
    const std::wstring key = LowerKey(path);
    // At least four characters are needed: "a.wav" gives "wav", while "wav" alone is refused.
    if (key.size() <= 3)
        return nullptr;
    const std::wstring extension = key.substr(key.size() - 3);
    std::unique_ptr<CSoundFileBase> reader;
    if (extension == L"wav")
        reader.reset(new CWave);
    else if (extension == L"ogg")
        reader.reset(new COgg);
    else
        return nullptr;
    const int result = (flags & kStreamFlag) ? reader->OpenStream(key.c_str()) : reader->Open(key.c_str());
    return result == SOUNDFILE_OK ? reader.release() : nullptr;
}

int SoundFileAcquire(const wchar_t* path, DWORD flags)
{
    if (!path || !path[0])
        return -1;
    const std::wstring key = LowerKey(path);
    const DWORD stream = flags & kStreamFlag;
    std::lock_guard<std::mutex> guard(g_lock);
    for (size_t i = 0; i < g_entries.size(); ++i) {
        Entry& e = g_entries[i];
        if (e.refs > 0 && e.stream == stream && e.key == key) {
            ++e.refs;
            return static_cast<int>(i);
        }
    }
    CSoundFileBase* reader = OpenSoundFileReader(key.c_str(), flags);
    if (!reader)
        return -1;
    size_t slot = 0;
    // Entries are never erased, only emptied and refilled, so the indexes callers hold do not
    // shift.
    while (slot < g_entries.size() && g_entries[slot].refs > 0)
        ++slot;
    if (slot == g_entries.size())
        g_entries.emplace_back();
    Entry& e = g_entries[slot];
    e.key = key;
    e.stream = stream;
    e.reader = reader;
    e.refs = 1;
    return static_cast<int>(slot);
}

int SoundFileRelease(int index)
{
    // The reader leaves the table under the lock but is closed after it, so other calls need not
    // wait for the close.
    CSoundFileBase* dead = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (index < 0 || static_cast<size_t>(index) >= g_entries.size() || g_entries[index].refs <= 0)
            return 0;
        Entry& e = g_entries[index];
        if (--e.refs > 0)
            return 1;
        dead = e.reader;
        e = Entry();
    }
    DestroyReader(dead);
    return 1;
}

CSoundFileBase* SoundFileGet(int index, int lock)
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (index < 0 || static_cast<size_t>(index) >= g_entries.size() || g_entries[index].refs <= 0)
        return nullptr;
    CSoundFileBase* reader = g_entries[index].reader;
    // Taken while g_lock is still held, so a release on another thread cannot remove the reader
    // between the lookup and the flag.
    if (lock == 1)
        reader->BeginBusy();
    return reader;
}

} // namespace D3D_Engine
