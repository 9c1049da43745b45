#include "game/script/LuaPatterns.h"

#include "game/script/LuaManager.h"
#include "game/script/ScriptErrors.h"

#include <lua.hpp>

#include <cctype>
#include <cstring>

namespace luapatterns {

namespace {

// The pattern language, as Lua 5.1 reads it. A pattern ends at its first zero byte (Lua 5.1
// patterns cannot hold one; %z stands for it), so the matcher walks it as a C string.
constexpr char kEscape = '%';
constexpr char kSpecials[] = "^$*+?.([%-";
constexpr int kMaxCaptures = 32;
constexpr ptrdiff_t kCaptureUnfinished = -1;
constexpr ptrdiff_t kCapturePosition = -2;

// Why a match stopped before it could answer. The message is a constant; the entry raises it once
// no frame of the matcher is left.
struct PatternFailure {
    const char* message;
};

const char kTooComplex[] = "pattern too complex (a match nests more than 1000 of its optional, repeated or "
                           "captured items)";
static_assert(kMaxPatternDepth == 1000, "the message above names the bound");
const char kTooLong[] = "pattern search too long";  // raised with the count (RaiseFailure)

struct Capture {
    const char* init;
    ptrdiff_t len;
};

struct MatchState {
    lua_State* L;
    const char* srcInit;  // the subject; srcEnd[0] is the string's terminating zero
    const char* srcEnd;
    int level;  // captures open or closed so far
    int depth;  // nested Match calls of the current attempt
    long long steps;
    long long nextLook;  // the step count at which the bound and the end request are looked at next
    long long maxSteps;
    Capture capture[kMaxCaptures];
};

void InitState(MatchState& ms, lua_State* L, const char* subject, size_t length) {
    ms.L = L;
    ms.srcInit = subject;
    ms.srcEnd = subject + length;
    ms.level = 0;
    ms.depth = 0;
    ms.steps = 0;
    ms.maxSteps = MaxPatternSteps(length);
    ms.nextLook = kStepsBetweenEndChecks < ms.maxSteps ? kStepsBetweenEndChecks : ms.maxSteps;
}

// Called when ms.steps reaches ms.nextLook.
void Look(MatchState& ms) {
    if (ms.steps >= ms.maxSteps)
        throw PatternFailure{kTooLong};
    if (CLuaManager::IsEndStopDue(ms.L))
        throw PatternFailure{CLuaManager::kEndStopText};
    const long long next = ms.steps + kStepsBetweenEndChecks;
    ms.nextLook = next < ms.maxSteps ? next : ms.maxSteps;
}

inline void Step(MatchState& ms) {
    if (++ms.steps >= ms.nextLook)
        Look(ms);
}

// p points into the subject or the pattern, Lua strings from luaL_checklstring, which raises rather than
// give null (the analyzer cannot know that, and follows a match's end back to a null subject).
inline int Byte(const char* p) {
    return static_cast<unsigned char>(*p);  // NOLINT(clang-analyzer-core.NullDereference): never null, above
}

// The end of the single-character class that starts at p (a character, '.', %x or a set).
const char* ClassEnd(const char* p) {
    switch (*p++) {
    case kEscape:
        if (*p == '\0')
            throw PatternFailure{"malformed pattern (ends with '%')"};
        return p + 1;
    case '[':
        if (*p == '^')
            p++;
        do {  // the first character of a set is never its end: "[]]" holds ']'
            if (*p == '\0')
                throw PatternFailure{"malformed pattern (missing ']')"};
            if (*(p++) == kEscape && *p != '\0')
                p++;
        } while (*p != ']');
        return p + 1;
    default:
        return p;
    }
}

// Whether c is in the class %cl (an upper-case letter is the complement; any other character
// stands for itself). The C library's classification, as Lua's.
bool MatchClass(int c, int cl) {
    int in;
    switch (std::tolower(cl)) {
    case 'a':
        in = std::isalpha(c);
        break;
    case 'c':
        in = std::iscntrl(c);
        break;
    case 'd':
        in = std::isdigit(c);
        break;
    case 'l':
        in = std::islower(c);
        break;
    case 'p':
        in = std::ispunct(c);
        break;
    case 's':
        in = std::isspace(c);
        break;
    case 'u':
        in = std::isupper(c);
        break;
    case 'w':
        in = std::isalnum(c);
        break;
    case 'x':
        in = std::isxdigit(c);
        break;
    case 'z':
        in = c == 0;
        break;
    default:
        return cl == c;
    }
    return std::islower(cl) ? in != 0 : in == 0;
}

// Whether c is in the set [ ... ] from p (its '[') to close (its ']').
bool MatchSet(int c, const char* p, const char* close) {
    bool in = true;
    if (*(p + 1) == '^') {
        in = false;
        p++;
    }
    while (++p < close) {
        if (*p == kEscape) {
            p++;
            if (MatchClass(c, Byte(p)))
                return in;
        } else if (*(p + 1) == '-' && p + 2 < close) {
            p += 2;
            if (Byte(p - 2) <= c && c <= Byte(p))
                return in;
        } else if (Byte(p) == c) {
            return in;
        }
    }
    return !in;
}

// Whether c matches the single-character class from p to ep.
bool SingleMatch(int c, const char* p, const char* ep) {
    switch (*p) {
    case '.':
        return true;
    case kEscape:
        return MatchClass(c, Byte(p + 1));
    case '[':
        return MatchSet(c, p, ep - 1);
    default:
        return Byte(p) == c;
    }
}

const char* Match(MatchState& ms, const char* s, const char* p);

// %bxy at s: the end of the balanced run, or null.
const char* MatchBalance(MatchState& ms, const char* s, const char* p) {
    if (*p == '\0' || *(p + 1) == '\0')
        throw PatternFailure{"unbalanced pattern"};
    if (*s != *p)
        return nullptr;
    const char open = *p;
    const char close = *(p + 1);
    int count = 1;
    while (++s < ms.srcEnd) {
        Step(ms);
        if (*s == close) {
            if (--count == 0)
                return s + 1;
        } else if (*s == open) {
            count++;
        }
    }
    return nullptr;
}

// x* (and x+ after its first x): the longest run first, then shorter ones.
const char* MaxExpand(MatchState& ms, const char* s, const char* p, const char* ep) {
    ptrdiff_t i = 0;
    while (s + i < ms.srcEnd && SingleMatch(Byte(s + i), p, ep)) {
        Step(ms);
        i++;
    }
    while (i >= 0) {
        if (const char* result = Match(ms, s + i, ep + 1))
            return result;
        i--;
    }
    return nullptr;
}

// x-: the shortest run first, then longer ones.
const char* MinExpand(MatchState& ms, const char* s, const char* p, const char* ep) {
    for (;;) {
        if (const char* result = Match(ms, s, ep + 1))
            return result;
        if (s < ms.srcEnd && SingleMatch(Byte(s), p, ep)) {
            Step(ms);
            s++;
        } else {
            return nullptr;
        }
    }
}

const char* StartCapture(MatchState& ms, const char* s, const char* p, ptrdiff_t what) {
    const int level = ms.level;
    if (level >= kMaxCaptures)
        throw PatternFailure{"too many captures"};
    ms.capture[level].init = s;
    ms.capture[level].len = what;
    ms.level = level + 1;
    const char* result = Match(ms, s, p);
    if (!result)
        ms.level--;
    return result;
}

int CaptureToClose(MatchState& ms) {
    for (int level = ms.level - 1; level >= 0; level--)
        if (ms.capture[level].len == kCaptureUnfinished)
            return level;
    throw PatternFailure{"invalid pattern capture"};
}

const char* EndCapture(MatchState& ms, const char* s, const char* p) {
    const int l = CaptureToClose(ms);
    ms.capture[l].len = s - ms.capture[l].init;
    const char* result = Match(ms, s, p);
    if (!result)
        ms.capture[l].len = kCaptureUnfinished;
    return result;
}

int CheckCapture(MatchState& ms, int l) {
    l -= '1';
    if (l < 0 || l >= ms.level || ms.capture[l].len == kCaptureUnfinished)
        throw PatternFailure{"invalid capture index"};
    return l;
}

// %1-%9 at s: the end of the repeated capture, or null.
const char* MatchCapture(MatchState& ms, const char* s, int l) {
    l = CheckCapture(ms, l);
    const size_t len = static_cast<size_t>(ms.capture[l].len);
    if (static_cast<size_t>(ms.srcEnd - s) >= len && std::memcmp(ms.capture[l].init, s, len) == 0)
        return s + len;
    return nullptr;
}

class DepthScope {
public:
    explicit DepthScope(MatchState& ms) : m_ms(ms) {
        if (++m_ms.depth > kMaxPatternDepth)
            throw PatternFailure{kTooComplex};
    }
    ~DepthScope() { --m_ms.depth; }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;

private:
    MatchState& m_ms;
};

// Matches the pattern from p against the subject from s: the end of the match, or null.
const char* Match(MatchState& ms, const char* s, const char* p) {
    DepthScope depth(ms);
    for (;;) {
        Step(ms);
        switch (*p) {
        case '(':
            if (*(p + 1) == ')')
                return StartCapture(ms, s, p + 2, kCapturePosition);
            return StartCapture(ms, s, p + 1, kCaptureUnfinished);
        case ')':
            return EndCapture(ms, s, p + 1);
        case '\0':
            return s;
        case '$':
            if (*(p + 1) == '\0')
                return s == ms.srcEnd ? s : nullptr;
            break;  // an ordinary character
        case kEscape:
            if (*(p + 1) == 'b') {
                s = MatchBalance(ms, s, p + 2);
                if (!s)
                    return nullptr;
                p += 4;
                continue;
            }
            if (*(p + 1) == 'f') {
                p += 2;
                if (*p != '[')
                    throw PatternFailure{"missing '[' after '%f' in pattern"};
                const char* ep = ClassEnd(p);
                // At the subject's end the next character is its terminating zero.
                const int previous = s == ms.srcInit ? 0 : Byte(s - 1);
                if (MatchSet(previous, p, ep - 1) || !MatchSet(Byte(s), p, ep - 1))
                    return nullptr;
                p = ep;
                continue;
            }
            if (std::isdigit(Byte(p + 1))) {
                s = MatchCapture(ms, s, Byte(p + 1));
                if (!s)
                    return nullptr;
                p += 2;
                continue;
            }
            break;  // a class
        default:
            break;
        }
        const char* ep = ClassEnd(p);
        const bool m = s < ms.srcEnd && SingleMatch(Byte(s), p, ep);
        switch (*ep) {
        case '?':
            if (m) {
                if (const char* result = Match(ms, s + 1, ep + 1))
                    return result;
            }
            p = ep + 1;
            continue;
        case '*':
            return MaxExpand(ms, s, p, ep);
        case '+':
            return m ? MaxExpand(ms, s + 1, p, ep) : nullptr;
        case '-':
            return MinExpand(ms, s, p, ep);
        default:
            if (!m)
                return nullptr;
            s++;
            p = ep;
            continue;
        }
    }
}

// Tries the pattern at `s`; a failure of the pattern is copied to *failure (the entry raises it).
const char* TryMatch(MatchState& ms, const char* s, const char* p, const char** failure) {
    ms.level = 0;
    ms.depth = 0;
    try {
        return Match(ms, s, p);
    } catch (const PatternFailure& f) {
        *failure = f.message;
        return nullptr;
    }
}

// Raises a failure of the matcher as the calling entry's error (no C++ object is alive here).
int RaiseFailure(MatchState& ms, const char* failure) {
    if (failure == kTooLong)
        return scripterrors::RaiseFormatted(
            ms.L,
            "pattern search gave up after %f steps (the pattern backtracks too much over this "
            "subject of %f bytes)",
            static_cast<lua_Number>(ms.maxSteps), static_cast<lua_Number>(ms.srcEnd - ms.srcInit));
    return scripterrors::RaiseFormatted(ms.L, "%s", failure);
}

// Pushes capture i (the whole match from s to e when the pattern has none).
void PushOneCapture(MatchState& ms, int i, const char* s, const char* e) {
    if (i >= ms.level) {
        if (i == 0)
            lua_pushlstring(ms.L, s, static_cast<size_t>(e - s));
        else
            scripterrors::RaiseFormatted(ms.L, "invalid capture index");
        return;
    }
    const ptrdiff_t l = ms.capture[i].len;
    if (l == kCaptureUnfinished)
        scripterrors::RaiseFormatted(ms.L, "unfinished capture");
    if (l == kCapturePosition)
        lua_pushinteger(ms.L, ms.capture[i].init - ms.srcInit + 1);
    else
        lua_pushlstring(ms.L, ms.capture[i].init, static_cast<size_t>(l));
}

int PushCaptures(MatchState& ms, const char* s, const char* e) {
    const int count = (ms.level == 0 && s) ? 1 : ms.level;
    luaL_checkstack(ms.L, count, "too many captures");
    for (int i = 0; i < count; i++)
        PushOneCapture(ms, i, s, e);
    return count;
}

// A position argument relative to the end when negative, as the string library reads them.
ptrdiff_t RelativePosition(ptrdiff_t position, size_t length) {
    if (position < 0)
        position += static_cast<ptrdiff_t>(length) + 1;
    return position >= 0 ? position : 0;
}

const char* FindBytes(const char* s1, size_t l1, const char* s2, size_t l2) {
    if (l2 == 0)
        return s1;
    if (l2 > l1)
        return nullptr;
    l2--;  // the first byte is found with memchr
    l1 -= l2;
    const char* init;
    while (l1 > 0 && (init = static_cast<const char*>(std::memchr(s1, *s2, l1))) != nullptr) {
        init++;
        if (std::memcmp(init, s2 + 1, l2) == 0)
            return init - 1;
        l1 -= static_cast<size_t>(init - s1);
        s1 = init;
    }
    return nullptr;
}

int FindOrMatch(lua_State* L, bool find) {
    size_t l1, l2;
    const char* s = luaL_checklstring(L, 1, &l1);
    const char* p = luaL_checklstring(L, 2, &l2);
    ptrdiff_t init = RelativePosition(luaL_optinteger(L, 3, 1), l1) - 1;
    if (init < 0)
        init = 0;
    else if (static_cast<size_t>(init) > l1)
        init = static_cast<ptrdiff_t>(l1);
    if (find && (lua_toboolean(L, 4) || !std::strpbrk(p, kSpecials))) {
        // A plain search: the whole pattern string, zero bytes included.
        if (const char* found = FindBytes(s + init, l1 - static_cast<size_t>(init), p, l2)) {
            lua_pushinteger(L, found - s + 1);
            lua_pushinteger(L, static_cast<lua_Integer>(found - s + static_cast<ptrdiff_t>(l2)));
            return 2;
        }
    } else {
        MatchState ms;
        InitState(ms, L, s, l1);
        const bool anchor = *p == '^';
        if (anchor)
            p++;
        const char* s1 = s + init;
        const char* failure = nullptr;
        do {
            if (const char* e = TryMatch(ms, s1, p, &failure)) {
                if (find) {
                    lua_pushinteger(L, s1 - s + 1);
                    lua_pushinteger(L, e - s);
                    return PushCaptures(ms, nullptr, nullptr) + 2;
                }
                return PushCaptures(ms, s1, e);
            }
            if (failure)
                return RaiseFailure(ms, failure);
        } while (s1++ < ms.srcEnd && !anchor);
    }
    lua_pushnil(L);
    return 1;
}

int Find(lua_State* L) {
    return FindOrMatch(L, true);
}

int MatchEntry(lua_State* L) {
    return FindOrMatch(L, false);
}

// The iterator gmatch returns. Upvalues: the subject, the pattern, where the next search starts.
int GmatchStep(lua_State* L) {
    size_t ls;
    const char* s = lua_tolstring(L, lua_upvalueindex(1), &ls);
    const char* p = lua_tostring(L, lua_upvalueindex(2));
    MatchState ms;
    InitState(ms, L, s, ls);
    const char* failure = nullptr;
    for (const char* src = s + static_cast<size_t>(lua_tointeger(L, lua_upvalueindex(3))); src <= ms.srcEnd; src++) {
        if (const char* e = TryMatch(ms, src, p, &failure)) {
            lua_Integer next = e - s;
            if (e == src)
                next++;  // an empty match: the next search starts one further on
            lua_pushinteger(L, next);
            lua_replace(L, lua_upvalueindex(3));
            return PushCaptures(ms, src, e);
        }
        if (failure)
            return RaiseFailure(ms, failure);
    }
    return 0;
}

int Gmatch(lua_State* L) {
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    lua_settop(L, 2);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, GmatchStep, 3);
    return 1;
}

// A replacement string: %0 the match, %1-%9 its captures, %x any other character x.
void AddString(MatchState& ms, luaL_Buffer* b, const char* s, const char* e) {
    size_t l;
    const char* news = lua_tolstring(ms.L, 3, &l);
    for (size_t i = 0; i < l; i++) {
        if (news[i] != kEscape) {
            luaL_addchar(b, news[i]);
            continue;
        }
        i++;  // a '%' at the end adds the string's terminating zero, as Lua 5.1 does
        if (!std::isdigit(Byte(news + i))) {
            luaL_addchar(b, news[i]);
        } else if (news[i] == '0') {
            luaL_addlstring(b, s, static_cast<size_t>(e - s));
        } else {
            PushOneCapture(ms, news[i] - '1', s, e);
            luaL_addvalue(b);
        }
    }
}

void AddValue(MatchState& ms, luaL_Buffer* b, const char* s, const char* e) {
    lua_State* L = ms.L;
    switch (lua_type(L, 3)) {
    case LUA_TNUMBER:
    case LUA_TSTRING:
        AddString(ms, b, s, e);
        return;
    case LUA_TFUNCTION: {
        lua_pushvalue(L, 3);
        const int n = PushCaptures(ms, s, e);
        lua_call(L, n, 1);
        break;
    }
    case LUA_TTABLE:
        PushOneCapture(ms, 0, s, e);
        lua_gettable(L, 3);
        break;
    default:
        break;
    }
    if (!lua_toboolean(L, -1)) {  // nil or false: the match stays as it is
        lua_pop(L, 1);
        lua_pushlstring(L, s, static_cast<size_t>(e - s));
    } else if (!lua_isstring(L, -1)) {
        scripterrors::RaiseFormatted(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    }
    luaL_addvalue(b);
}

int Gsub(lua_State* L) {
    size_t srcl;
    const char* src = luaL_checklstring(L, 1, &srcl);
    const char* p = luaL_checkstring(L, 2);
    const int tr = lua_type(L, 3);
    const int maxReplacements =
        static_cast<int>(luaL_optinteger(L, 4, static_cast<lua_Integer>(srcl) + 1));  // as Lua 5.1 reads it
    const bool anchor = *p == '^';
    if (anchor)
        p++;
    if (tr != LUA_TNUMBER && tr != LUA_TSTRING && tr != LUA_TFUNCTION && tr != LUA_TTABLE)
        scripterrors::RaiseArgument(L, 3, "string/function/table expected");
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    MatchState ms;
    InitState(ms, L, src, srcl);
    int n = 0;
    const char* failure = nullptr;
    while (n < maxReplacements) {
        const char* e = TryMatch(ms, src, p, &failure);
        if (failure)
            return RaiseFailure(ms, failure);
        if (e) {
            n++;
            AddValue(ms, &b, src, e);
        }
        if (e && e > src)
            src = e;
        else if (src < ms.srcEnd)
            luaL_addchar(&b, *src++);
        else
            break;
        if (anchor)
            break;
    }
    luaL_addlstring(&b, src, static_cast<size_t>(ms.srcEnd - src));
    luaL_pushresult(&b);
    lua_pushinteger(L, n);
    return 2;
}

}  // namespace

long long MaxPatternSteps(size_t length) {
    const long long perByte = static_cast<long long>(length < (size_t(1) << 40) ? length : (size_t(1) << 40));
    return kBaseSteps + kStepsPerSubjectByte * perByte;
}

void OpenBoundedPatterns(lua_State* L) {
    lua_getglobal(L, LUA_STRLIBNAME);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushcfunction(L, Find);
    lua_setfield(L, -2, "find");
    lua_pushcfunction(L, MatchEntry);
    lua_setfield(L, -2, "match");
    lua_pushcfunction(L, Gmatch);
    lua_getfield(L, -2, "gfind");
    const bool hasOldName = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (hasOldName) {
        lua_pushvalue(L, -1);
        lua_setfield(L, -3, "gfind");
    }
    lua_setfield(L, -2, "gmatch");
    lua_pushcfunction(L, Gsub);
    lua_setfield(L, -2, "gsub");
    lua_pop(L, 1);
}

}  // namespace luapatterns
