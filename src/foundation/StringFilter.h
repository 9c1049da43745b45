#pragma once
// Forbidden-word filters for chat lines and player names: two byte tries loaded at run time from
// word lists the scripts pass in. Matching folds ASCII lower case to upper case, prefers the
// longest word, and ignores a match of Latin letters only that is part of a longer Latin word.
// Used from the main thread only.
#include <cstdint>
#include <map>

namespace StringFilter {

struct strFilterNode {
    uint8_t end = 0;  // a word ends at this node
    std::map<char, strFilterNode> children;
};

// Adds the words of a list separated by '\n' or '\r' (empty lines skipped) to a trie.
void LoadWords(strFilterNode& root, const char* wordList);
// 1 when the text holds a forbidden word that counts.
int FiltText(const strFilterNode& root, const char* text);
// Replaces every byte of each forbidden word that counts with '*', in place; returns text.
char* ReplaceFiltText(const strFilterNode& root, char* text);

// The two process-wide filters.
void SetChatFilter(const char* wordList);
void SetNameFilter(const char* wordList);
int FiltChatText(const char* text);
int FiltNameText(const char* text);
char* ReplaceFiltChatText(char* text);
char* ReplaceFiltNameText(char* text);

}  // namespace StringFilter
