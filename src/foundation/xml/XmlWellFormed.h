#pragma once
// The one door a GUI file's text comes in by: decoded from the encoding it declares, checked to be
// well-formed XML within the client's bounds, all in one pass before any parser or reader acts on it.
//
// TinyXML, which reads the GUI's files, is lenient: it takes an attribute value without quotes, a bare
// '&', an entity nobody defined, a second root element or text after the root, and more that every
// other XML tool refuses, so a modder's file that "works" here would break in their editor's
// validator. It also reads every encoding but UTF-8 byte by byte ("Café" in ISO-8859-1 comes out
// mangled) and descends one call per nested element. A text is checked here and refused with the
// line, the column and what to mend; what passes is handed on as UTF-8 that TinyXML reads as the
// check did.
//
// Encodings: UTF-8 (with or without its byte-order mark), UTF-16 (by its byte-order mark, or by its
// first characters "<?"), and any 8-bit or multi-byte encoding the C library's iconv knows that the
// XML declaration names (ISO-8859-1, windows-1252, GBK, GB18030, Shift_JIS, ...). A name iconv does
// not know, or one whose characters are not the bytes the declaration itself is written in (UTF-16
// named in an 8-bit text), is refused naming it.
//
// A document type declaration is taken without an internal subset (its "[...]"): the client reads no
// document type definitions, so an entity other than XML's five is refused, and a subset, whose
// declarations would change what the text means, is refused saying so.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// The most attributes one element may have: far beyond any GUI file's element (a look's or layout's
// has a handful), far below what makes the parsers' own lookups (each attribute compared with every
// earlier one) cost seconds.
constexpr size_t kMaxXmlAttributes = 1024;

struct XmlFault {
    int line = 0;      // from 1
    int column = 0;    // from 1, in characters (a tab is one)
    std::string what;  // a sentence: what is wrong and, where it helps, what to write instead
    // False for a text that is well-formed XML the client does not read (an encoding it does not know,
    // a document type's subset, a bound passed).
    bool malformed = true;
};

struct XmlCheckedText {
    bool ok = false;
    XmlFault fault;  // when not ok: the first fault
    // When ok: the text in UTF-8 as TinyXML reads it as the check did: without its byte-order mark, XML
    // declaration, document type declaration and processing instructions (which TinyXML ends at their
    // first '>', whatever the quotes say), its elements, texts and comments as they stand.
    std::string text;
    std::string encoding;  // what it was read from, as named ("UTF-8" when it names none)
    std::string root;      // the root element's name
    // The root element's attributes as written, their values with references read.
    std::vector<std::pair<std::string, std::string>> rootAttributes;
    // Its elements, attributes, comments, CDATA sections and runs of text (not of blanks alone): at least
    // as many as the nodes of a parser's tree of it, which a reader may bound before the tree is built.
    size_t nodes = 0;
};

// Decodes and checks the `size` bytes of `bytes`: elements nested deeper than kMaxXmlDepth and
// elements of more than kMaxXmlAttributes attributes are refused with the rest. Linear in the size.
XmlCheckedText XmlCheckText(const char* bytes, size_t size);

// True when the `size` bytes of `text` are well-formed XML the check takes; otherwise false, with
// `fault` (when given) naming the first fault.
bool XmlWellFormed(const char* text, size_t size, XmlFault* fault);
