/*
 * Checks in one forward pass whether a text is well-formed XML and, if not, says where and why,
 * without building a tree. XmlWellFormed hands the text to a Scan, whose Document method reads the
 * declaration, what precedes the root, the root element and what follows it. These steps share the
 * cursor d_at and leave it behind what they accepted. Fail stores the first fault, and its false
 * result travels up through the callers, so nothing is read after it. XmlWellFormed then walks the
 * text again to turn the fault's byte offset into line and column.
 */
#include "foundation/XmlWellFormed.h"

#include "foundation/Utf8.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

bool IsSpace(char32_t c) {
    return c == 0x20 || c == 0x9 || c == 0xD || c == 0xA;
}

// Leaves out NUL and the other control characters below U+0020 except tab and line ends, the
// surrogates, and U+FFFE and U+FFFF.
bool IsXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// The gaps between the ranges matter: U+00D7 and U+00F7, the multiplication and division signs,
// are no letters and start no name. A colon counts as an ordinary character, so namespace prefixes
// are not checked.
bool IsNameStart(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

// Digits, '-' and '.' may follow but not lead: "a-1" is a name, "1a" is not.
bool IsNameChar(char32_t c) {
    return IsNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Compares without regard to ASCII case, whatever the locale. Just the first text is lowered, so
// the second must be given in lower case.
bool SameLetters(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b))
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i])
            return false;
    }
    return true;
}

std::string CodePoint(char32_t c) {
    // At least four digits are printed, so 1 gives "U+0001". The longest result, "U+" with eight
    // digits and the terminator, takes 11 bytes.
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

// A name or value quoted in a message: at most 40 bytes of it, cut at a character's start.
std::string Quoted(const char* text, size_t length) {
    constexpr size_t kMost = 40;
    if (length <= kMost)
        return std::string(text, length);
    // Reading text[cut] is within bounds because length is above 40 here. If a three-byte
    // character starts at byte 39, byte 40 is a continuation byte, so the cut moves back to 39 and
    // the character is left out whole.
    size_t cut = kMost;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return std::string(text, cut) + "...";
}

// The cursor and the state of one check over a text it does not own: the buffer must outlive the
// object. Nothing resets the cursor, so each object serves for one call of Document.
class Scan {
public:
    Scan(const char* text, size_t size) : d_text(text), d_size(size) {}

    bool Document();

    // Meaningful after Document has returned false; before that the offset is 0 and the message
    // empty.
    size_t FaultAt() const { return d_faultAt; }
    const std::string& Fault() const { return d_fault; }
    bool ReadsUtf8() const { return d_utf8; }

private:
    // Offsets into the text instead of copies, so that an open element costs no string; the name
    // is compared and quoted from the text itself.
    struct Open {
        size_t name;  // where the element's name starts
        size_t length;
    };

    // The result is false in every case, so a caller can write "return Fail(...)" and end its own
    // step with it.
    bool Fail(size_t at, std::string what) {
        d_faultAt = at;
        d_fault = std::move(what);
        return false;
    }

    bool Ends() const { return d_at >= d_size; }
    bool At(const char* text) const {
        // The subtraction cannot wrap because d_at never passes d_size: the cursor moves over
        // bytes that have been seen to exist.
        const size_t length = std::strlen(text);
        return d_size - d_at >= length && std::memcmp(d_text + d_at, text, length) == 0;
    }
    // The '\0' at the end matches none of the markup characters it is compared with, so callers
    // can test for '=', ';' or a quote without asking Ends first.
    char Byte() const { return Ends() ? '\0' : d_text[d_at]; }

    // The character at `d_at` and its length in bytes; false (the fault set) when the bytes there are
    // not a character XML allows. Not at the end.
    bool Peek(char32_t& c, size_t& length) {
        const unsigned char lead = static_cast<unsigned char>(d_text[d_at]);
        // When the declaration named another encoding, each byte stands for the code point of the
        // same number, so that bytes from 0x80 up pass without being decoded.
        if (lead < 0x80 || !d_utf8) {
            c = lead;
            length = 1;
        } else {
            length = utf8::DecodeSequence(reinterpret_cast<const unsigned char*>(d_text) + d_at, d_size - d_at, &c);
            if (length == 0)
                return Fail(d_at, "Bytes that are not UTF-8 (the text is read as UTF-8 unless its XML declaration "
                                  "names another encoding).");
        }
        if (!IsXmlChar(c))
            return Fail(d_at, "The character " + CodePoint(c) + " is not allowed in XML.");
        return true;
    }

    // Steps over the character at `d_at`; false (the fault set) when it is none XML allows. Not at the end.
    bool Step() {
        char32_t c;
        size_t length;
        if (!Peek(c, length))
            return false;
        d_at += length;
        return true;
    }

    // Steps over characters up to and past `close`; false (the fault set) at one XML does not allow,
    // or, as `missing` at `start`, when the text ends before it.
    bool StepPast(const char* close, size_t start, const std::string& missing) {
        // The closing mark is tested before each character, so an empty body ends at once. Every
        // character stepped over still goes through Peek, so one that XML forbids is reported even
        // inside a section whose content is otherwise ignored.
        while (!Ends()) {
            if (At(close)) {
                d_at += std::strlen(close);
                return true;
            }
            if (!Step())
                return false;
        }
        return Fail(start, missing);
    }

    void SkipSpace() {
        while (!Ends() && IsSpace(static_cast<unsigned char>(d_text[d_at])))
            ++d_at;
    }

    // A name at `d_at`: false when none starts there (nothing is set then) or its bytes are bad.
    bool Name(size_t& start, size_t& length, bool& found) {
        // The return value and found say different things. False means bad bytes, with the fault
        // set; true with found false means that no name starts here, the cursor has not moved, and
        // the caller words the fault.
        found = false;
        start = d_at;
        length = 0;
        char32_t c;
        size_t step;
        if (Ends())
            return true;
        if (!Peek(c, step))
            return false;
        if (!IsNameStart(c))
            return true;
        d_at += step;
        while (!Ends()) {
            if (!Peek(c, step))
                return false;
            // The character that ends the name is left unread for the caller, which checks that it
            // is the '>', '=', ';' or blank it needs.
            if (!IsNameChar(c))
                break;
            d_at += step;
        }
        found = true;
        length = d_at - start;
        return true;
    }

    std::string Text(size_t start, size_t length) const { return std::string(d_text + start, length); }

    // The line of the byte at `at`, from 1: line ends as XML reads them ("\r\n", "\r" or "\n").
    int LineOf(size_t at) const {
        int line = 1;
        for (size_t i = 0; i < at && i < d_size; ++i)
            line += d_text[i] == '\n' || (d_text[i] == '\r' && (i + 1 == d_size || d_text[i + 1] != '\n'));
        return line;
    }

    bool Reference(bool inValue);
    bool Comment();
    bool Instruction();
    bool CData();
    bool DocumentType();
    bool StartTag(std::vector<Open>& open, bool& empty);
    bool EndTag(std::vector<Open>& open);
    bool Content(std::vector<Open>& open);
    bool Declaration();
    bool Misc(bool beforeRoot, const std::string& root);

    const char* d_text;
    size_t d_size;
    size_t d_at = 0;
    // True until a declaration names another encoding; Peek consults it for each byte from 0x80
    // up.
    bool d_utf8 = true;
    bool d_typeDeclared = false;  // a document type may define entities
    size_t d_faultAt = 0;
    std::string d_fault;
};

// "&...;" at `d_at`: one of the five entities, a character by number, or (with a document type) any
// name.
bool Scan::Reference(bool inValue) {
    // Kept so that a fault points at the '&' and not at the place where reading stopped.
    const size_t start = d_at;
    const char* const where = inValue ? " in an attribute's value" : "";
    ++d_at;
    if (Byte() == '#') {
        ++d_at;
        // Just the small 'x' marks a hexadecimal number. With "&#X41;" no digit is found after the
        // '#', and the reference is rejected.
        const bool hex = Byte() == 'x';
        if (hex)
            ++d_at;
        unsigned long value = 0;
        size_t digits = 0;
        for (; !Ends(); ++d_at, ++digits) {
            const char c = d_text[d_at];
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                break;
            // The value stops growing once it is above 0x10FFFF, so a long run of digits cannot
            // overflow; the largest it can reach is 0x10FFFFF. For "&#xE9;" it goes 14, then 14 *
            // 16 + 9 = 233, the same as "&#233;".
            if (value <= 0x10FFFF)
                value = value * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
        }
        if (digits == 0 || Byte() != ';')
            return Fail(start, std::string("A '&#' that starts no character reference") + where +
                                   " (a character is written &#233; or &#xE9;, and '&' itself &amp;).");
        ++d_at;
        // The range is tested first, then the character itself: "&#0;" is refused although its
        // form is right, since a reference cannot bring in a character that XML forbids.
        if (value > 0x10FFFF || !IsXmlChar(static_cast<char32_t>(value)))
            return Fail(start, "The character reference " + Text(start, d_at - start) +
                                   " names a character XML does not allow.");
        return true;
    }
    size_t name, length;
    bool found;
    if (!Name(name, length, found))
        return false;
    if (!found || Byte() != ';')
        return Fail(start, std::string("A bare '&'") + where + " (write &amp; for the character itself).");
    ++d_at;
    const std::string entity = Text(name, length);
    // The declarations inside a document type are stepped over, not collected, so after one an
    // unknown name cannot be told from a defined one and is accepted.
    if (d_typeDeclared || entity == "lt" || entity == "gt" || entity == "amp" || entity == "apos" || entity == "quot")
        return true;
    return Fail(start, "The entity &" + entity +
                           "; is not defined (XML defines &lt; &gt; &amp; &apos; and &quot;; write other characters "
                           "by number, as &#160;).");
}

// "<!--...-->" at `d_at`.
bool Scan::Comment() {
    const size_t start = d_at;
    // Steps over the whole opening mark so that its dashes do not count towards the end: in
    // "<!-->" the comment is still open.
    d_at += 4;
    while (!Ends()) {
        if (At("--")) {
            // The two dashes must be followed directly by '>'. A comment that ends in "--->"
            // fails, because the character after its first two dashes is a third dash.
            if (d_size - d_at >= 3 && d_text[d_at + 2] == '>') {
                d_at += 3;
                return true;
            }
            return Fail(d_at, "'--' inside a comment (a comment ends at the first '--', which must be followed "
                              "by '>').");
        }
        if (!Step())
            return false;
    }
    return Fail(start, "The text ends inside a comment: its '-->' is missing.");
}

// "<?target ...?>" at `d_at`: the XML declaration is read before, at the start, and nowhere else.
bool Scan::Instruction() {
    const size_t start = d_at;
    d_at += 2;
    size_t name, length;
    bool found;
    if (!Name(name, length, found))
        return false;
    if (!found)
        return Fail(start, "'<?' starts no processing instruction (write &lt; for the character itself).");
    const std::string target = Text(name, length);
    // The name is reserved in any mix of cases, but as a whole: "xml-stylesheet" is an ordinary
    // target and passes.
    if (SameLetters(target, "xml"))
        return Fail(start, target == "xml" ? "The XML declaration <?xml ...?> is not at the very start of the text."
                                           : "The processing instruction's name " + target + " is reserved.");
    // At the end of the text this check is skipped, so that StepPast reports the missing '?>'
    // instead.
    if (!Ends() && !At("?>") && !IsSpace(static_cast<unsigned char>(d_text[d_at])))
        return Fail(d_at, "The processing instruction's name " + target + " is not followed by a space or '?>'.");
    return StepPast("?>", start,
                    "The text ends inside the processing instruction " + target + ": its '?>' is missing.");
}

// "<?xml version=... encoding=... standalone=...?>" at the start. An encoding other than UTF-8 (or
// ASCII, a part of it) has the rest read byte by byte.
bool Scan::Declaration() {
    const size_t start = d_at;
    d_at += 5;
    static const char* const kNames[] = {"version", "encoding", "standalone"};
    // Moving this forward enforces the order and the single use of the three names. After encoding
    // (index 1) the search begins at 2, so a version or a second encoding is no longer found and
    // the declaration is malformed.
    size_t next = 0;  // the first of kNames that may still come
    bool version = false;
    for (;;) {
        // If the name starts at this very position, no blank was skipped, and
        // version="1.0"encoding="..." is refused.
        const size_t before = d_at;
        SkipSpace();
        if (At("?>")) {
            d_at += 2;
            break;
        }
        if (Ends())
            return Fail(start, "The text ends inside the XML declaration: its '?>' is missing.");
        size_t name, length;
        bool found;
        if (!Name(name, length, found))
            return false;
        const std::string given = found ? Text(name, length) : std::string();
        size_t index = next;
        while (index < 3 && given != kNames[index])
            ++index;
        if (!found || index == 3 || name == before)
            return Fail(found ? name : d_at, "The XML declaration is malformed: it holds version=\"1.0\", then "
                                             "encoding and standalone if any, each quoted and after a space.");
        SkipSpace();
        if (Byte() != '=')
            return Fail(d_at, "The XML declaration's " + given + " has no '=' and value.");
        ++d_at;
        SkipSpace();
        const char quote = Byte();
        if (quote != '"' && quote != '\'')
            return Fail(d_at, "The XML declaration's " + given + " is not in quotes.");
        const size_t value = ++d_at;
        // Stopping at '<' and '>' as well keeps a missing quote from swallowing the document up to
        // some later quote; the fault then points at the opening one.
        while (!Ends() && d_text[d_at] != quote && d_text[d_at] != '>' && d_text[d_at] != '<')
            ++d_at;
        if (Byte() != quote)
            return Fail(value - 1, "The XML declaration's " + given + " has no closing quote.");
        const std::string said = Text(value, d_at - value);
        ++d_at;
        // A change of d_utf8 takes effect from the next character read, so the rest of the text is
        // already checked under the named encoding. Without an encoding it stays true.
        if (index == 0)
            version = true;
        else if (index == 1)
            d_utf8 = SameLetters(said, "utf-8") || SameLetters(said, "utf8") || SameLetters(said, "us-ascii") ||
                     SameLetters(said, "ascii");
        next = index + 1;
    }
    if (!version)
        return Fail(start, "The XML declaration has no version (write <?xml version=\"1.0\"?>).");
    return true;
}

// "<![CDATA[...]]>" at `d_at`.
bool Scan::CData() {
    const size_t start = d_at;
    d_at += 9;
    return StepPast("]]>", start, "The text ends inside a CDATA section: its ']]>' is missing.");
}

// "<!DOCTYPE ...>" at `d_at`, its internal subset stepped over with what is quoted, commented or an
// instruction in it.
bool Scan::DocumentType() {
    const size_t start = d_at;
    d_at += 9;
    // True between '[' and ']'. Inside, a '>' ends an inner declaration and not the document type.
    bool subset = false;
    while (!Ends()) {
        const char c = d_text[d_at];
        // Quoted text is jumped over in one go, so brackets in it have no effect: in <!DOCTYPE a
        // [<!ENTITY b "]>">]> the first "]>" lies within quotes and the second one closes.
        if (c == '"' || c == '\'') {
            const void* close = std::memchr(d_text + d_at + 1, c, d_size - d_at - 1);
            if (!close)
                break;
            d_at = static_cast<size_t>(static_cast<const char*>(close) - d_text) + 1;
        } else if (subset && At("<!--")) {
            if (!Comment())
                return false;
        } else if (subset && At("<?")) {
            if (!Instruction())
                return false;
        } else if (c == '[' && !subset) {
            subset = true;
            ++d_at;
        } else if (c == ']' && subset) {
            subset = false;
            ++d_at;
        } else if (c == '>' && !subset) {
            ++d_at;
            // Set once the declaration is complete. From here Reference accepts any entity name,
            // and Misc refuses a second document type.
            d_typeDeclared = true;
            return true;
        } else {
            if (!Step())
                return false;
        }
    }
    return Fail(start, "The text ends inside the document type declaration.");
}

// A start tag at `d_at` ('<' and a name's first character): its attributes quoted, each once.
bool Scan::StartTag(std::vector<Open>& open, bool& empty) {
    // Both callers have already read a name behind the '<' and put the cursor back, so the name is
    // sure to be found again here.
    const size_t tag = d_at;
    ++d_at;
    size_t name, length;
    bool found;
    if (!Name(name, length, found))
        return false;
    const std::string element = Text(name, length);
    // Start and length of each attribute name seen so far in this tag, for the search for
    // duplicates.
    std::vector<std::pair<size_t, size_t>> attributes;
    for (;;) {
        // Compared with the next name's start to demand a blank: in <a b="1"c="2"> nothing is
        // skipped after the first value, so c starts right here and is refused.
        const size_t before = d_at;
        SkipSpace();
        if (Ends())
            return Fail(tag, "The text ends inside the tag <" + element + ">.");
        if (At("/>") || Byte() == '>') {
            empty = Byte() == '/';
            d_at += empty ? 2 : 1;
            // An empty element is not put on the stack because no end tag will come for it. For a
            // root such as <a/> the stack stays empty and Content returns at once.
            if (!empty)
                open.push_back(Open{name, length});
            return true;
        }
        size_t attribute, attributeLength;
        if (!Name(attribute, attributeLength, found))
            return false;
        if (!found) {
            // Peek gives the length of the whole character, so that the message does not quote
            // half of a UTF-8 sequence.
            char32_t c;
            size_t step;
            if (!Peek(c, step))
                return false;
            return Fail(d_at, "'" + Text(d_at, step) + "' inside the tag <" + element +
                                  "> where an attribute's name, '>' or '/>' belongs.");
        }
        const std::string named = Text(attribute, attributeLength);
        if (attribute == before)
            return Fail(attribute, "No space before the attribute " + named + " in <" + element + ">.");
        // Names are compared byte for byte, prefix included, against each earlier one; the same
        // name in another case is a different attribute.
        for (const auto& earlier : attributes)
            if (earlier.second == attributeLength &&
                std::memcmp(d_text + earlier.first, d_text + attribute, attributeLength) == 0)
                return Fail(attribute, "The attribute " + named + " is given twice in <" + element + ">.");
        attributes.emplace_back(attribute, attributeLength);
        SkipSpace();
        if (Byte() != '=')
            return Fail(d_at, "The attribute " + named + " in <" + element + "> has no '=' and value (write " + named +
                                  "=\"...\").");
        ++d_at;
        SkipSpace();
        const char quote = Byte();
        if (quote != '"' && quote != '\'') {
            // The bare value, up to where a tag's parts end, for the hint.
            size_t end = d_at;
            // A '/' ends the bare value when '>' follows it, so <a b=x/y> gets the hint b="x/y"
            // and <a b=1/> the hint b="1".
            while (end < d_size && !IsSpace(static_cast<unsigned char>(d_text[end])) && d_text[end] != '>' &&
                   !(d_text[end] == '/' && end + 1 < d_size && d_text[end + 1] == '>'))
                ++end;
            return Fail(d_at, "The value of the attribute " + named + " in <" + element + "> is not in quotes (write " +
                                  named + "=\"" + Quoted(d_text + d_at, end - d_at) + "\").");
        }
        // Remembers the opening quote for the fault and moves behind it. The other kind of quote
        // may then stand in the value freely.
        const size_t value = d_at++;
        for (;;) {
            if (Ends())
                return Fail(value,
                            "The value of the attribute " + named + " in <" + element + "> has no closing quote.");
            const char c = d_text[d_at];
            if (c == quote) {
                ++d_at;
                break;
            }
            if (c == '<')
                return Fail(d_at,
                            "A '<' in the value of the attribute " + named + " in <" + element + "> (write &lt;).");
            if (c == '&') {
                if (!Reference(true))
                    return false;
                // Reference has already moved behind the ';', so a Step here would skip a
                // character unchecked.
                continue;
            }
            if (!Step())
                return false;
        }
    }
}

// "</name>" at `d_at`, closing the element opened last.
bool Scan::EndTag(std::vector<Open>& open) {
    const size_t tag = d_at;
    d_at += 2;
    size_t name, length;
    bool found;
    if (!Name(name, length, found))
        return false;
    if (!found)
        return Fail(tag, "'</' starts no end tag (write &lt; for the character itself).");
    const std::string closing = Text(name, length);
    // Blanks may follow the name, as in "</a >", but not come before it: "</ a>" has already
    // failed above.
    SkipSpace();
    if (Byte() != '>')
        return Fail(Ends() ? tag : d_at, "The end tag </" + closing + "> is not closed by '>'.");
    ++d_at;
    // The stack must not be empty here; Content ensures that by calling this within its loop over
    // open elements.
    const Open& last = open.back();
    // Just the innermost open element may be closed: <a><b></a> fails with the message that </a>
    // closes <b>. The message reads from last, so the pop has to come after it.
    if (last.length != length || std::memcmp(d_text + last.name, d_text + name, length) != 0)
        return Fail(tag, "The end tag </" + closing + "> closes <" + Text(last.name, last.length) +
                             ">, opened on line " + std::to_string(LineOf(last.name)) + ".");
    open.pop_back();
    return true;
}

// An element's content up to the end tag of the root (the start tag of `open`'s only element read).
bool Scan::Content(std::vector<Open>& open) {
    // Nesting is kept in the vector and not in recursive calls, so deeply nested elements use heap
    // memory and not the call stack. The loop ends when the root's end tag empties it.
    while (!open.empty()) {
        if (Ends()) {
            const Open& last = open.back();
            const std::string element = Text(last.name, last.length);
            return Fail(d_size, "The text ends before <" + element + "> of line " + std::to_string(LineOf(last.name)) +
                                    " is closed by </" + element + ">.");
        }
        const char c = d_text[d_at];
        if (c == '<') {
            bool ok;
            // The special marks are tried before a start tag is assumed. Another "<!" mark, such
            // as a document type inside an element, reaches the last branch and fails there
            // because '!' starts no name.
            if (At("</")) {
                ok = EndTag(open);
            } else if (At("<!--")) {
                ok = Comment();
            } else if (At("<![CDATA[")) {
                ok = CData();
            } else if (At("<?")) {
                ok = Instruction();
            } else {
                size_t name, length;
                bool found;
                // Looks one name ahead to tell a tag from a stray '<', then puts the cursor back,
                // since StartTag expects to begin at the '<'.
                const size_t tag = d_at++;
                if (!Name(name, length, found))
                    return false;
                d_at = tag;
                if (!found)
                    return Fail(tag, "A '<' that starts no tag (write &lt; for the character itself).");
                // The value is not needed here: StartTag has left an empty element off the stack
                // by itself.
                bool empty;
                ok = StartTag(open, empty);
            }
            if (!ok)
                return false;
        } else if (c == '&') {
            if (!Reference(false))
                return false;
        } else if (At("]]>")) {
            return Fail(d_at, "']]>' in text (write ]]&gt;).");
        } else {
            if (!Step())
                return false;
        }
    }
    return true;
}

// Blanks, comments and processing instructions before the root element (and there one document type
// declaration) or after it; false on anything else but the root's start (or the text's end).
bool Scan::Misc(bool beforeRoot, const std::string& root) {
    // The root's name serves the messages alone, and those that use it apply after the root, so
    // the call before it can pass an empty name.
    const std::string after = "after the root element <" + root + ">";
    for (;;) {
        SkipSpace();
        if (Ends())
            return true;
        if (At("<!--")) {
            if (!Comment())
                return false;
        } else if (At("<?")) {
            if (!Instruction())
                return false;
        } else if (beforeRoot && At("<!DOCTYPE")) {
            if (d_typeDeclared)
                return Fail(d_at, "A second document type declaration.");
            if (!DocumentType())
                return false;
        } else if (Byte() == '<' && !At("<!") && !At("</")) {
            // The cursor stays on the '<', where Document takes over with the root's start tag.
            if (beforeRoot)
                return true;
            return Fail(d_at, "A second root element " + after + " (a text holds one root element).");
        } else if (!beforeRoot && At("</")) {
            return Fail(d_at, "An end tag " + after + " has closed it: it closes nothing.");
        } else {
            char32_t c;
            size_t step;
            // Bytes that are no valid character are reported as such here, before the more general
            // message about misplaced text. A CDATA section outside the root and a "<!doctype" in
            // small letters also end in this branch.
            if (!Peek(c, step))
                return false;
            if (beforeRoot)
                return Fail(d_at, Byte() == '<' ? "Markup before the root element that XML does not know."
                                                : "Text before the root element.");
            return Fail(d_at, "Text " + after + " (a text holds one root element, and nothing but comments after it).");
        }
    }
}

bool Scan::Document() {
    // A UTF-8 byte order mark is stepped over first, so that a declaration right behind it still
    // counts as being at the very start.
    if (d_size >= 3 && std::memcmp(d_text, "\xEF\xBB\xBF", 3) == 0)
        d_at = 3;
    // The sixth byte decides: <?xml version... is the declaration, while in <?xml-stylesheet...?>
    // a '-' follows, and Misc reads it as an ordinary instruction.
    if (At("<?xml") && d_size - d_at > 5 &&
        (IsSpace(static_cast<unsigned char>(d_text[d_at + 5])) || d_text[d_at + 5] == '?')) {
        if (!Declaration())
            return false;
    }
    if (!Misc(true, std::string()))
        return false;
    // Misc also returns true at the end of the text, so an empty text, or one of blanks and
    // comments alone, is caught here.
    if (Ends())
        return Fail(d_at, "No root element.");
    const size_t tag = d_at++;
    size_t name, length;
    bool found;
    if (!Name(name, length, found))
        return false;
    // The name was read ahead to make sure that a tag starts here; its start and length are kept
    // for the messages of the last Misc call.
    d_at = tag;
    if (!found)
        return Fail(tag, "A '<' that starts no tag (write &lt; for the character itself).");
    std::vector<Open> open;
    bool empty = false;
    // The order matters: StartTag pushes the root, and Content reads until that entry has been
    // popped.
    if (!StartTag(open, empty) || !Content(open))
        return false;
    return Misc(false, Text(name, length));
}

}  // namespace

bool XmlWellFormed(const char* text, size_t size, XmlFault* fault) {
    // A null text is checked as an empty one, whatever size says, and so fails for want of a root
    // element.
    if (!text)
        size = 0;
    Scan scan(text ? text : "", size);
    if (scan.Document())
        return true;
    // The fault may be null when the caller wants just the answer; on success it is left
    // untouched.
    if (!fault)
        return false;
    // The fault's line and column: line ends as XML reads them ("\r\n", "\r" or "\n"); a column per
    // character (a UTF-8 sequence's continuation bytes not counted), the byte order mark none.
    fault->line = 1;
    fault->column = 1;
    const size_t at = scan.FaultAt() < size ? scan.FaultAt() : size;
    // Begins behind a byte order mark, so that the first visible character is in column 1. With a
    // null text the size is 0 and the comparison is not reached.
    size_t i = size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0 && at >= 3 ? 3 : 0;
    for (; i < at; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || (c == '\r' && (i + 1 >= size || text[i + 1] != '\n'))) {
            ++fault->line;
            fault->column = 1;
        } else if (c != '\r' && (!scan.ReadsUtf8() || (c & 0xC0) != 0x80)) {
            ++fault->column;
        }
    }
    fault->what = scan.Fault();
    return false;
}
