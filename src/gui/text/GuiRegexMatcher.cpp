#include "gui/text/GuiRegexMatcher.h"

#include <CEGUI/Exceptions.h>
#include <pcre.h>

namespace CEGUI {

CGuiRegexMatcher::~CGuiRegexMatcher() {
    release();
}

void CGuiRegexMatcher::release() {
    if (d_pattern) {
        pcre_free(d_pattern);
        d_pattern = nullptr;
    }
}

void CGuiRegexMatcher::setRegexString(const String& regex) {
    release();
    d_regex.clear();
    const char* error = nullptr;
    int offset = 0;
    // The whole text must match the expression.
    const String anchored = "^(?:" + regex + ")$";
    d_pattern = pcre_compile(anchored.c_str(), PCRE_UTF8, &error, &offset, nullptr);
    if (!d_pattern)
        CEGUI_THROW(InvalidRequestException("Bad RegEx set: '" + regex +
                                            "'.  Additional Information: " + String(error ? error : "")));
    d_regex = regex;
}

RegexMatcher::MatchState CGuiRegexMatcher::getMatchStateOfString(const String& str) const {
    if (!d_pattern)
        CEGUI_THROW(InvalidRequestException("Attempt to use an invalid RegEx '" + d_regex + "'."));
    const char* text = str.c_str();
    const int length = static_cast<int>(std::char_traits<char>::length(text));
    int vector[3];
    const int result = pcre_exec(d_pattern, nullptr, text, length, 0, PCRE_PARTIAL_SOFT, vector, 3);
    if (result >= 0)
        return MS_VALID;
    if (result == PCRE_ERROR_PARTIAL)
        return MS_PARTIAL;
    return MS_INVALID;
}

}  // namespace CEGUI
