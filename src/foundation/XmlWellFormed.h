#pragma once
// Whether a text is well-formed XML 1.0, found by a flat scan before a parser reads it. TinyXML, which
// reads the GUI's files, is lenient: it takes an attribute value without quotes, a bare '&', an
// entity nobody defined, a second root element or text after the root, and more that every other
// XML tool refuses, so a modder's file that "works" here would break in their editor's validator.
// Readers check a text here and refuse it with the line, the column and what to mend.
//
// The text is read as UTF-8 unless its XML declaration names another encoding (then byte by byte).
// A document type declaration is stepped over; with one, an entity reference of any name is taken,
// as the declaration may define it.
#include <cstddef>
#include <string>

struct XmlFault {
    int line = 0;      // from 1
    int column = 0;    // from 1, in characters (a tab is one), as TinyXML counts them with a tab size of 1
    std::string what;  // a sentence: what is wrong and, where it helps, how it is written
};

// True when the `size` bytes of `text` are well-formed XML; otherwise false, with `fault` (when given)
// naming the first fault. A text nested deeper than the memory allows is not a concern here: the scan
// keeps the open elements in a list, not in its own calls.
bool XmlWellFormed(const char* text, size_t size, XmlFault* fault);
