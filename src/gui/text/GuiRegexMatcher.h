#pragma once
// CEGUI 0.8.7 from Debian is built without a regular-expression matcher, which edit boxes need for
// their validation strings (the stock looks set them, for example on spinners). This matcher on
// PCRE is given to every edit box the window manager creates.
#include <CEGUI/RegexMatcher.h>

struct real_pcre;

namespace CEGUI {

class CGuiRegexMatcher : public RegexMatcher {
public:
    CGuiRegexMatcher() = default;
    ~CGuiRegexMatcher() override;
    // Throws InvalidRequestException for a pattern PCRE does not compile.
    void setRegexString(const String& regex) override;
    const String& getRegexString() const override { return d_regex; }
    // Valid when the whole text matches, partial when it could still grow into a match.
    MatchState getMatchStateOfString(const String& str) const override;

private:
    void release();

    String d_regex;
    real_pcre* d_pattern = nullptr;
};

}  // namespace CEGUI
