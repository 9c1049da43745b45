#pragma once
// CEGUI 0.8.7 from Debian is built without a regular-expression matcher, which edit boxes need for
// their validation strings (the stock looks set them, for example on spinners). This matcher on
// PCRE is given to every edit box the window manager creates.
#include <CEGUI/RegexMatcher.h>

struct real_pcre;
struct pcre_extra;

namespace gui {

// What the GUI's PCRE matches run with: PCRE set to allocate on the counted heap (the first call sets it,
// for the process), so that a compiled pattern and a match's own memory count against the GUI's memory
// for scripts during a script's call and are refused past its bound, as the library's blocks are; and a
// match's bounds (its extra data, for pcre_exec): PCRE's matcher recurses on the thread's stack, a level
// for each repetition of a group, so a match that would recurse deeper than kPcreRecursionBound
// (a few hundred bytes of stack a level) fails with PCRE_ERROR_RECURSIONLIMIT instead of overflowing it.
const pcre_extra* CountedPcre();
constexpr unsigned long kPcreRecursionBound = 4000;

}  // namespace gui

namespace CEGUI {

class CGuiRegexMatcher : public RegexMatcher {
public:
    CGuiRegexMatcher() = default;
    ~CGuiRegexMatcher() override;
    // Throws InvalidRequestException for a pattern PCRE does not compile.
    void setRegexString(const String& regex) override;
    const String& getRegexString() const override { return d_regex; }
    // Valid when the whole text matches, partial when it could still grow into a match. A text too long
    // to match within the match's bounds (gui::CountedPcre) is invalid, said in the log.
    MatchState getMatchStateOfString(const String& str) const override;

private:
    void release();

    String d_regex;
    real_pcre* d_pattern = nullptr;
};

}  // namespace CEGUI
