#include "foundation/StringFilter.h"

#include <cstring>

namespace StringFilter {

namespace {

char Fold(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsLatin(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsLineEnd(char c) {
    return c == '\n' || c == '\r';
}

// Length of the longest word starting at text (0 for none). A node ends a word when its end flag
// is set or it has no children.
size_t LongestMatch(const strFilterNode& root, const char* text) {
    const strFilterNode* node = &root;
    size_t best = 0;
    for (size_t i = 0; text[i]; ++i) {
        auto it = node->children.find(Fold(text[i]));
        if (it == node->children.end())
            break;
        node = &it->second;
        if (node->end || node->children.empty())
            best = i + 1;
    }
    return best;
}

// Whether a match of `length` bytes at `pos` counts: one made of Latin letters only must not
// touch a Latin letter on either side.
bool MatchCounts(const char* text, size_t pos, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (!IsLatin(text[pos + i]))
            return true;
    if (pos > 0 && IsLatin(text[pos - 1]))
        return false;
    return !IsLatin(text[pos + length]);
}

strFilterNode& ChatFilter() {
    static strFilterNode root;
    return root;
}

strFilterNode& NameFilter() {
    static strFilterNode root;
    return root;
}

}  // namespace

void LoadWords(strFilterNode& root, const char* wordList) {
    if (!wordList)
        return;
    const char* p = wordList;
    while (*p) {
        while (IsLineEnd(*p))
            ++p;
        if (!*p)
            break;
        strFilterNode* node = &root;
        for (; *p && !IsLineEnd(*p); ++p)
            node = &node->children[Fold(*p)];
        // Also on a node that already exists: a word may be a prefix of one loaded before it.
        node->end = 1;
    }
}

int FiltText(const strFilterNode& root, const char* text) {
    if (!text)
        return 0;
    for (size_t pos = 0; text[pos]; ++pos) {
        const size_t length = LongestMatch(root, text + pos);
        // A match inside a longer Latin word does not end the scan: a real one may follow.
        if (length && MatchCounts(text, pos, length))
            return 1;
    }
    return 0;
}

char* ReplaceFiltText(const strFilterNode& root, char* text) {
    if (!text)
        return text;
    for (size_t pos = 0; text[pos];) {
        const size_t length = LongestMatch(root, text + pos);
        if (length && MatchCounts(text, pos, length)) {
            std::memset(text + pos, '*', length);
            // Go on at the word's last byte (now '*'), but always move forward.
            pos += length > 1 ? length - 1 : 1;
        } else {
            ++pos;
        }
    }
    return text;
}

void SetChatFilter(const char* wordList) {
    LoadWords(ChatFilter(), wordList);
}
void SetNameFilter(const char* wordList) {
    LoadWords(NameFilter(), wordList);
}
int FiltChatText(const char* text) {
    return FiltText(ChatFilter(), text);
}
int FiltNameText(const char* text) {
    return FiltText(NameFilter(), text);
}
char* ReplaceFiltChatText(char* text) {
    return ReplaceFiltText(ChatFilter(), text);
}
char* ReplaceFiltNameText(char* text) {
    return ReplaceFiltText(NameFilter(), text);
}

}  // namespace StringFilter
