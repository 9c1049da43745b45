// The library's entries that write a file by name keep the rule io.open keeps: the name is taken as
// io.open takes it (inside the documents folder, lower case below it), never one of the client's
// own files, and never a link, folder, pipe or device standing at its place.
//  - FileStream:open(name) creates or truncates the file (the stream then takes
//    WindowManager:writeLayoutToStream and WidgetLookManager:writeWidgetLookToStream and
//    writeWidgetLookSeriesToStream, which write only into a stream so opened);
//  - WindowManager:saveLayoutToFile(window, name) writes a layout.
// The entries that write into a stream take only an open one.
// The library's entry gets the file's place in the documents folder in place of the name.
#include "foundation/ClientFiles.h"
#include "foundation/FileSystem.h"
#include "foundation/text/StringConvert.h"
#include "game/script/ScriptErrors.h"
#include "gui/scripting/GuiScriptGuardInternal.h"

#include <sys/stat.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>

namespace gui {

namespace {

// The kind of a writing entry: the position of its name argument.
int FileWritingKind(const GuardedEntryPlace& entry) {
    if (!entry.library)
        return 0;
    if ((entry.className == "CEGUI::FileStream" || entry.className == "const CEGUI::FileStream") &&
        std::strcmp(entry.name, "open") == 0)
        return 2;
    if (entry.className == "CEGUI::WindowManager" && std::strcmp(entry.name, "saveLayoutToFile") == 0)
        return 3;
    return 0;
}

// Where the file named `name` is written, or false with the reason in `why`.
bool WritePlace(const char* name, std::string* place, std::string* why) {
    if (const char* own = clientfiles::WriteReachesClientFile(name)) {
        *why = std::string("the client's own file ") + own + " is out of the scripts' reach";
        return false;
    }
    std::wstring wide;
    if (!name[0] || !Utf8ToWideString(name, wide) || !GetAppFileWriteLocationW(wide.c_str(), *place)) {
        *why = "not a file name inside the documents folder";
        return false;
    }
    struct stat info;
    if (lstat(place->c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        *why = S_ISLNK(info.st_mode) ? "a link stands at its place" : "something other than a file stands there";
        return false;
    }
    return true;
}

// Upvalue 1: the guarded entry; 2: its name; 3: the position of the name argument.
int FileWritingEntry(lua_State* L) {
    const int position = static_cast<int>(lua_tointeger(L, lua_upvalueindex(3)));
    // A number is a name too (the library's check takes it as one): it is made the string it names.
    if (!lua_isstring(L, position))
        return CallWrappedEntry(L);  // the entry's own check names what it takes
    scripterrors::Message error;
    {
        std::string place, why;
        const char* name = lua_tostring(L, position);
        if (WritePlace(name, &place, &why)) {
            lua_pushstring(L, place.c_str());
            lua_replace(L, position);
        } else {
            error.Format("error in function '%s': %s: %s", lua_tostring(L, lua_upvalueindex(2)), name, why.c_str());
        }
    }
    if (error)
        return error.Raise(L);
    return CallWrappedEntry(L);
}

// The entries that write into a stream (writeLayoutToStream, writeWidgetLookToStream, ...) take only one
// that is open and has not failed: the library's writer skipped the opening tags on a failed stream and
// then closed tags it never opened, past the start of its stack.
int StreamWritingKind(const GuardedEntryPlace& entry) {
    const size_t length = std::strlen(entry.name);
    return entry.library && length > 8 && std::strcmp(entry.name + length - 8, "ToStream") == 0;
}

// Upvalue 1: the guarded entry; 2: its name.
int StreamWritingEntry(lua_State* L) {
    for (int i = 2; i <= lua_gettop(L); ++i) {
        const auto* stream = LibraryObjectAt<std::ostream>(L, i, "CEGUI::OutStream");
        const auto* file = LibraryObjectAt<std::ofstream>(L, i, "CEGUI::FileStream");
        if ((stream && !stream->good()) || (file && !file->is_open()))
            return scripterrors::RaiseFormatted(
                L, "error in function '%s': argument #%d is a stream that is not open (FileStream:open it first)",
                lua_tostring(L, lua_upvalueindex(2)), i);
    }
    return CallWrappedEntry(L);
}

const EntryWrapperRow kFileRows[] = {
    {&FileWritingKind, &FileWritingEntry, EntryWrapping::kAround},
    {&StreamWritingKind, &StreamWritingEntry, EntryWrapping::kOutside},
};

}  // namespace

const EntryWrapperRows kFileEntryRows = {kFileRows, std::size(kFileRows)};

}  // namespace gui
