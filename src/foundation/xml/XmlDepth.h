#pragma once
// How deeply the elements of an XML text nest, found by a flat scan before any parser sees the text.
// The XML parsers the client uses (TinyXML directly and under the GUI library, expat) descend one
// call per nested element, so a small file of a few hundred thousand nested tags would end the
// process on a stack overflow. Readers refuse a text nested deeper than kMaxXmlDepth with a message.
#include <cstddef>
#include <string>

// Deeper than any file the client or its tools write (effects, GUI layouts, schemes, looks and
// animations nest a few dozen levels at most), far below what the parsers' recursion can take.
constexpr int kMaxXmlDepth = 256;

// The deepest nesting of elements in `text` (a lone element is 1): start tags less end tags, with
// empty elements ("<a/>") one level deeper than their parent, comments, CDATA sections, processing
// instructions and declarations (each up to its first '>', as TinyXML reads them) not counted,
// quoted attribute values stepped over. Stops scanning and returns as soon as the depth passes `stopAbove`. Malformed text
// gives some depth; the parser refuses it afterwards in its own words.
int XmlNestingDepth(const char* text, size_t size, int stopAbove = kMaxXmlDepth);

// True when `text` nests no deeper than `limit`; otherwise false, with `error` (when given) saying why.
bool XmlNestingWithin(const char* text, size_t size, int limit, std::string* error);
