/*
 * Matches edit-box text against a validation expression with PCRE. Setting an expression compiles
 * it and keeps the pattern, which later matches reuse. Both steps call CountedPcre, which points
 * PCRE's process-wide allocation hooks at operator new and supplies the limits for a match. After
 * a failed compile there is no pattern, and matching throws.
 */
#include "gui/text/GuiRegexMatcher.h"

#include <CEGUI/Exceptions.h>
#include <CEGUI/Logger.h>
#include <CEGUI/PropertyHelper.h>
#include <pcre.h>

#include <cstring>
#include <mutex>
#include <new>

namespace gui {

namespace {

void* PcreAllocate(size_t size) {
    // PCRE is C code and expects null on failure, so a refused block must not throw through its
    // frames.
    return ::operator new(size, std::nothrow);
}

void PcreFree(void* block) {
    ::operator delete(block);
}

}  // namespace

const pcre_extra* CountedPcre() {
    static std::once_flag routed;
    std::call_once(routed, [] {
        pcre_malloc = PcreAllocate;
        pcre_free = PcreFree;
        pcre_stack_malloc = PcreAllocate;
        pcre_stack_free = PcreFree;
    });
    static const pcre_extra bounds = [] {
        pcre_extra extra;
        std::memset(&extra, 0, sizeof extra);
        // PCRE reads a limit only when its flag bit is set, so the zeroed fields stay unused.
        extra.flags = PCRE_EXTRA_MATCH_LIMIT_RECURSION;
        extra.match_limit_recursion = kPcreRecursionBound;
        return extra;
    }();
    return &bounds;
}

}  // namespace gui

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
    // The hooks must be in place before the compile, since release() frees the pattern through
    // pcre_free, which has to pair with its allocator.
    gui::CountedPcre();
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
    // Three ints hold only the overall match. An expression with a captured group, such as (a)b on
    // ab, then returns 0, so 0 counts as valid too.
    int vector[3];
    const int result = pcre_exec(d_pattern, const_cast<pcre_extra*>(gui::CountedPcre()), text, length, 0,
                                 PCRE_PARTIAL_SOFT, vector, 3);
    if (result >= 0)
        return MS_VALID;
    // With \d{3}, the text 12 is partial, 123 valid and 12a invalid.
    if (result == PCRE_ERROR_PARTIAL)
        return MS_PARTIAL;
    if (result == PCRE_ERROR_RECURSIONLIMIT)
        if (Logger* logger = Logger::getSingletonPtr())
            logger->logEvent("CGuiRegexMatcher: a text of " + PropertyHelper<uint>::toString(length) +
                                 " bytes is too long to match with the validation string '" + d_regex +
                                 "' within the match's bounds: it is taken as not valid",
                             Errors);
    return MS_INVALID;
}

}  // namespace CEGUI
