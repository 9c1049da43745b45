/*
 * Checks a whole XML text in one forward pass and, when it holds, hands back a UTF-8 copy without
 * its declaration, document type and instructions. XmlCheckText has Decode settle the encoding and
 * produce UTF-8; a Scan then walks those bytes with one cursor and a stack of open elements,
 * noting byte offsets as it goes. A failure travels up as false with its offset and message, and
 * XmlCheckText turns the offset into a line and column. The Scan points into the decoded string,
 * so that string must outlive it unchanged.
 */
#include "foundation/xml/XmlWellFormed.h"

#include "foundation/text/Utf8.h"
#include "foundation/xml/XmlDepth.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

bool IsSpace(char32_t c) {
    return c == 0x20 || c == 0x9 || c == 0xD || c == 0xA;
}

// Leaves out the control characters other than tab, line feed and carriage return, the surrogates,
// U+FFFE and U+FFFF. The surrogate gap matters to Reference: DecodeSequence already refuses
// encoded surrogates, but &#xD800; gets here as a bare number.
bool IsXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// A ':' counts as an ordinary letter, so a prefixed name such as a:b is read as one name and
// prefixes are not looked into.
bool IsNameStart(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

// Digits, '-' and '.' may continue a name but not begin one: "a1" is a name, "1a" is not.
bool IsNameChar(char32_t c) {
    return IsNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Whether `a` is `b` (lower case) in either case.
bool SameLetters(const std::string& a, const char* b) {
    // Equal lengths let the loop index b by a's positions. Only a is folded, so an upper-case
    // letter in b would match nothing.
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

// At least four hexadecimal digits: 0xB gives U+000B and 0x1FFFE gives U+1FFFE. Sixteen bytes hold
// even eight digits with the prefix and terminator.
std::string CodePoint(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

// A name or value quoted in a message: at most 40 bytes of it, cut at a character's start.
std::string Quoted(const char* text, size_t length) {
    constexpr size_t kMost = 40;
    if (length <= kMost)
        return std::string(text, length);
    // length is above 40 here, so byte 40 exists, as CharacterStart needs. When a two-byte
    // character fills bytes 39 and 40, the cut falls back to 39.
    return std::string(text, utf8::CharacterStart(text, kMost)) + "...";
}

// Where the byte at `at` of the `size` bytes of `text` is: line ends as XML reads them ("\r\n", "\r" or
// "\n"), a column per character (a UTF-8 sequence's continuation bytes not counted). Every place a
// message names is counted here, the fault's and an element's "opened on line N" alike.
struct Place {
    int line = 1;
    int column = 1;
};
// Counts from the start of the text on each call, which spares the scan from keeping a line
// counter; it is called for messages, not for each character.
Place PlaceOf(const char* text, size_t size, size_t at) {
    Place place;
    for (size_t i = 0; i < at && i < size; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || (c == '\r' && (i + 1 == size || text[i + 1] != '\n'))) {
            ++place.line;
            place.column = 1;
        } else if (c != '\r' && (c & 0xC0) != 0x80) {
            ++place.column;
        }
    }
    return place;
}

// `at` must be an offset into the same text that is passed in, decoded or raw. malformed is false
// where the text may be proper XML but is refused for what the client does not read, such as an
// unknown encoding, an internal subset or too deep a nesting.
void SetFault(XmlFault& fault, const char* text, size_t size, size_t at, std::string what, bool malformed = true) {
    const Place place = PlaceOf(text, size, at);
    fault.line = place.line;
    fault.column = place.column;
    fault.what = std::move(what);
    fault.malformed = malformed;
}

// ---------------------------------------------------------------------------------------------
// The encoding, and the text decoded from it.

// An encoding's name as XML writes it: a letter, then letters, digits, '.', '_' and '-'.
bool IsEncodingName(const std::string& name) {
    if (name.empty() || !((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')))
        return false;
    // A declared name passes this test before it reaches iconv_open, which keeps out '/', used
    // there by some libraries to append conversion options to a name.
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-'))
            return false;
    return true;
}

bool NamesUtf8(const std::string& name) {
    return SameLetters(name, "utf-8") || SameLetters(name, "utf8");
}

// Used when the first bytes have already shown the text to be UTF-16. The byte order is settled by
// then, so a declaration naming either order, or none, is taken as agreeing.
bool NamesUtf16(const std::string& name) {
    return SameLetters(name, "utf-16") || SameLetters(name, "utf16") || SameLetters(name, "utf-16le") ||
           SameLetters(name, "utf-16be") || SameLetters(name, "iso-10646-ucs-2") || SameLetters(name, "ucs-2");
}

// The encoding an XML declaration at the start of the `size` bytes of `text` names, and where its value
// starts; false when it names none. A declaration malformed around it names none here: the check of
// the decoded text says what is wrong with it.
bool DeclaredEncoding(const char* text, size_t size, std::string& name, size_t& at) {
    // Six bytes are needed because text[5] is read. The blank there tells a declaration from an
    // instruction such as <?xml-stylesheet, whose sixth byte is '-'.
    if (size < 6 || std::memcmp(text, "<?xml", 5) != 0 || !IsSpace(static_cast<unsigned char>(text[5])))
        return false;
    // The steps below stay in front of the first "?>", so a quote left open cannot run on into the
    // document.
    const void* close = memmem(text, size, "?>", 2);
    if (!close)
        return false;
    const size_t end = static_cast<size_t>(static_cast<const char*>(close) - text);
    size_t i = 5;
    auto skipSpace = [&] {
        while (i < end && IsSpace(static_cast<unsigned char>(text[i])))
            ++i;
    };
    // Reads name="value" pairs in whatever order they come. In <?xml version="1.0"
    // encoding="GBK"?> the first round passes over version and the second returns GBK with at 30.
    // Order and repetition are left to Scan::Declaration.
    for (;;) {
        skipSpace();
        const size_t key = i;
        while (i < end && text[i] >= 'a' && text[i] <= 'z')
            ++i;
        const std::string given(text + key, i - key);
        skipSpace();
        // An empty name is also how the loop ends normally, when the pairs run out without an
        // encoding among them.
        if (given.empty() || i >= end || text[i] != '=')
            return false;
        ++i;
        skipSpace();
        if (i >= end || (text[i] != '"' && text[i] != '\''))
            return false;
        const char quote = text[i++];
        const size_t value = i;
        while (i < end && text[i] != quote)
            ++i;
        if (i >= end)
            return false;
        if (given == "encoding") {
            name.assign(text + value, i - value);
            at = value;
            return true;
        }
        ++i;
    }
}

// Owns one iconv descriptor that turns the given encoding into UTF-8. Copying is deleted because
// two owners would close the same descriptor twice.
class Converter {
public:
    explicit Converter(const std::string& from) : d_cd(iconv_open("UTF-8", from.c_str())) {}
    ~Converter() {
        if (Known())
            iconv_close(d_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // iconv_open reports failure as -1 cast to its handle type, not as null. Ask this before
    // Convert, which passes the descriptor on without a test.
    bool Known() const { return d_cd != reinterpret_cast<iconv_t>(-1); }

    // The `size` bytes at `in` in UTF-8 appended to `out`, from the encoding's first state; false at
    // bytes that are none of its characters (or cut one short), `out` holding what came before them.
    bool Convert(const char* in, size_t size, std::string& out) {
        // Puts the descriptor back in its first state. Decode uses one converter twice, for the
        // declaration and then for the whole text, and a shift state left by the first run would
        // garble the second.
        iconv(d_cd, nullptr, nullptr, nullptr, nullptr);
        // iconv takes its input through a non-const pointer but moves only the pointer, not the
        // bytes.
        char* from = const_cast<char*>(in);
        size_t left = size;
        size_t used = out.size();
        // A first guess at the room, 166 bytes for an input of 100, corrected below when it falls
        // short. The added 16 keeps the size above zero for an empty input, so that doubling it
        // gains room.
        out.resize(used + size + size / 2 + 16);
        for (;;) {
            // Worked out again in each round, because a resize may have moved the string's
            // storage. from and left carry the input's progress across rounds.
            char* to = &out[used];
            size_t room = out.size() - used;
            // With no input left the call writes out the held-back state instead; that round comes
            // up for an empty input or after the final flush found too little room.
            const size_t done =
                left ? iconv(d_cd, &from, &left, &to, &room) : iconv(d_cd, nullptr, nullptr, &to, &room);
            used = static_cast<size_t>(to - out.data());
            if (done != static_cast<size_t>(-1) && left == 0) {
                // The end: a stateful encoding writes what its state holds back.
                if (iconv(d_cd, nullptr, nullptr, &to, &room) == static_cast<size_t>(-1) && errno == E2BIG) {
                    out.resize(out.size() + 16);
                    continue;
                }
                used = static_cast<size_t>(to - out.data());
                out.resize(used);
                return true;
            }
            // E2BIG means the output is full, not that the input is bad. What was written is kept
            // through used, and conversion goes on from there in a larger string.
            if (done == static_cast<size_t>(-1) && errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            // Trimming to the bytes written lets the caller take the end of out as the place of
            // the fault.
            out.resize(used);
            return false;
        }
    }

private:
    iconv_t d_cd;
};

// What settled the encoding: Utf8 when nothing else applies, Utf16 by the first bytes, Declared by
// the name in the XML declaration. Scan::Declaration holds the declared name against Utf16, where
// the two can disagree.
enum class ReadAs { Utf8, Utf16, Declared };

// The text of the `size` bytes of `bytes` in UTF-8, without a byte-order mark, as its first bytes and
// its XML declaration say: false, with `fault`, when it cannot be.
bool Decode(const char* bytes, size_t size, std::string& text, std::string& encoding, ReadAs& readAs, XmlFault& fault) {
    const unsigned char* u = reinterpret_cast<const unsigned char*>(bytes);
    readAs = ReadAs::Utf8;
    encoding = "UTF-8";
    const char* utf16 = nullptr;
    size_t skip = 0;
    // The first bytes come before any declaration, since a UTF-16 declaration cannot be found by
    // comparing 8-bit characters. skip drops a byte-order mark, so it does not turn up as text
    // before the root.
    if (size >= 2 && u[0] == 0xFF && u[1] == 0xFE) {
        utf16 = "UTF-16LE";
        skip = 2;
    } else if (size >= 2 && u[0] == 0xFE && u[1] == 0xFF) {
        utf16 = "UTF-16BE";
        skip = 2;
    } else if (size >= 4 && u[0] == '<' && u[1] == 0 && u[2] == '?' && u[3] == 0) {
        // No mark, but "<?" in 16-bit units with the low byte first: 3C 00 3F 00. skip stays 0
        // because there is nothing to drop.
        utf16 = "UTF-16LE";
    } else if (size >= 4 && u[0] == 0 && u[1] == '<' && u[2] == 0 && u[3] == '?') {
        utf16 = "UTF-16BE";
    } else if (size >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF) {
        skip = 3;
    }
    if (utf16) {
        readAs = ReadAs::Utf16;
        encoding = "UTF-16";
        Converter converter(utf16);
        if (converter.Known() && converter.Convert(bytes + skip, size - skip, text))
            return true;
        // text holds what was converted before the bad bytes, so its end is where the fault lies,
        // counted in decoded characters.
        SetFault(fault, text.data(), text.size(), text.size(),
                 "Bytes that are not UTF-16 (the text is read as UTF-16, as its first bytes say).");
        return false;
    }
    const char* const from = bytes + skip;
    const size_t length = size - skip;
    std::string named;
    size_t at = 0;
    if (!DeclaredEncoding(from, length, named, at) || NamesUtf8(named) || !IsEncodingName(named)) {
        // UTF-8: checked as it is scanned. A name that is none is refused there, where the declaration is.
        text.assign(from, length);
        return true;
    }
    readAs = ReadAs::Declared;
    encoding = named;
    Converter converter(named);
    if (!converter.Known()) {
        // Placed at the encoding's value in the bytes as given, because nothing has been decoded
        // that could be counted instead.
        SetFault(fault, from, length, at,
                 "The XML declaration names the encoding '" + named +
                     "', which the client does not know (write encoding=\"UTF-8\" and save the text so, or name "
                     "an encoding such as ISO-8859-1, windows-1252, GBK or GB18030).",
                 false);
        return false;
    }
    // The declaration must read as itself in the encoding it names: UTF-16 or EBCDIC named in a text of
    // 8-bit ASCII characters cannot be what the text is in.
    const size_t declared = static_cast<size_t>(static_cast<const char*>(memmem(from, length, "?>", 2)) - from) + 2;
    // An encoding that keeps ASCII, such as windows-1252, gives the declaration back byte for
    // byte. UTF-16 would join '<' and '?' into one character, and the comparison fails.
    std::string itself;
    if (!converter.Convert(from, declared, itself) || itself.compare(0, std::string::npos, from, declared) != 0) {
        SetFault(fault, from, length, at,
                 "The XML declaration names the encoding '" + named +
                     "', but is itself written in 8-bit characters: the text is not in " + named +
                     " (a UTF-16 text starts with its byte-order mark; name the encoding the text is saved in).");
        return false;
    }
    // Converts from the declaration on and not from behind it, since the scan reads the
    // declaration once more. The trial copy is dropped.
    if (converter.Convert(from, length, text))
        return true;
    SetFault(fault, text.data(), text.size(), text.size(),
             "Bytes that are not " + named + " (the text is read in the encoding its XML declaration names).");
    return false;
}

// ---------------------------------------------------------------------------------------------
// The check of the decoded text.

class Scan {
public:
    Scan(const std::string& text, ReadAs readAs) : d_text(text.data()), d_size(text.size()), d_readAs(readAs) {}

    // Call once per Scan: it starts at offset 0 and nothing resets the cursor or what was
    // collected. The fault accessors describe a false result; the cuts, root and node count are
    // complete after a true one.
    bool Document();

    size_t FaultAt() const { return d_faultAt; }
    const std::string& Fault() const { return d_fault; }
    bool Malformed() const { return d_malformed; }

    // What a parser is not given, in order: the declaration, the document type, instructions.
    const std::vector<std::pair<size_t, size_t>>& Cuts() const { return d_cuts; }
    // Offsets into the decoded text, not into the cut copy that XmlCheckText returns.
    size_t RootName() const { return d_rootName; }
    size_t RootNameLength() const { return d_rootNameLength; }
    // The root's attributes: where each name starts and its length, where its value starts and its length.
    struct Attribute {
        // The value's range leaves out the quotes and still holds its references as written;
        // ValueRead reads them.
        size_t name, nameLength, value, valueLength;
    };
    const std::vector<Attribute>& RootAttributes() const { return d_rootAttributes; }
    size_t Nodes() const { return d_nodes; }

private:
    struct Open {
        size_t name;  // where the element's name starts
        size_t length;
    };

    // Gives false so that a caller can fail and return in one statement. It overwrites an earlier
    // fault, so a false result has to be passed straight up without trying anything else.
    bool Fail(size_t at, std::string what, bool malformed = true) {
        d_faultAt = at;
        d_fault = std::move(what);
        d_malformed = malformed;
        return false;
    }

    bool Ends() const { return d_at >= d_size; }
    bool At(const char* text) const {
        // The subtraction needs d_at to be no greater than d_size; past the end it would wrap to a
        // huge number and let memcmp read outside the text.
        const size_t length = std::strlen(text);
        return d_size - d_at >= length && std::memcmp(d_text + d_at, text, length) == 0;
    }
    // The zero at the end equals none of the delimiters it is compared with, so a test such as
    // Byte() != '=' also covers a text that stops there.
    char Byte() const { return Ends() ? '\0' : d_text[d_at]; }

    // The character at `d_at` and its length in bytes; false (the fault set) when the bytes there are
    // not a character XML allows. Not at the end.
    bool Peek(char32_t& c, size_t& length) {
        // A text taken as UTF-8 was copied by Decode without a check, so this is where its bad
        // bytes come to light. d_at stays where it is.
        const unsigned char lead = static_cast<unsigned char>(d_text[d_at]);
        if (lead < 0x80) {
            c = lead;
            length = 1;
        } else {
            length = utf8::DecodeSequence(reinterpret_cast<const unsigned char*>(d_text) + d_at, d_size - d_at, &c);
            if (length == 0)
                return Fail(d_at, "Bytes that are not UTF-8 (the text is read as UTF-8 unless its XML declaration "
                                  "names another encoding: write encoding=\"ISO-8859-1\", \"windows-1252\" or the "
                                  "one it is saved in, or save it as UTF-8).");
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
        // The closing mark is looked for before each step, so an empty section ends at once. A
        // missing one is reported at start, where the piece opens, as the end of the text would
        // tell the reader little.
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

    // May step over nothing. Callers that require a blank compare d_at, or the start of the next
    // name, with the position noted before the call.
    void SkipSpace() {
        while (!Ends() && IsSpace(static_cast<unsigned char>(d_text[d_at])))
            ++d_at;
    }

    // A name at `d_at`: false when its bytes are bad; `found` false when none starts there.
    bool Name(size_t& start, size_t& length, bool& found) {
        // d_at moves only when a name starts there, and then stops on the first character that
        // cannot belong to it. For "a1=" the length is 2 and d_at is left on the '='.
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
            if (!IsNameChar(c))
                break;
            d_at += step;
        }
        found = true;
        length = d_at - start;
        return true;
    }

    // A quoted literal at `d_at` (a document type's system or public identifier); false when there is
    // none or it is not closed.
    bool Literal(const char* what) {
        const char quote = Byte();
        if (quote != '"' && quote != '\'')
            return Fail(d_at, std::string("The document type declaration's ") + what + " is not in quotes.");
        // Keeps the opening quote's place for the message about a missing closing one. Only the
        // same kind of quote ends the literal, so the other kind may stand inside it.
        const size_t start = d_at++;
        while (!Ends() && d_text[d_at] != quote)
            if (!Step())
                return false;
        if (Ends())
            return Fail(start, std::string("The document type declaration's ") + what + " has no closing quote.");
        ++d_at;
        return true;
    }

    std::string Text(size_t start, size_t length) const { return std::string(d_text + start, length); }
    int LineOf(size_t at) const { return PlaceOf(d_text, d_size, at).line; }

    // Whether the attribute named at `name` (`length` bytes) is among the tag's earlier ones; notes it.
    bool GivenBefore(size_t name, size_t length);

    // Apart from Content and Misc, these expect their opening characters to be tested already and
    // step over them unseen. After a true result d_at stands just past the piece read.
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
    ReadAs d_readAs;
    size_t d_at = 0;
    bool d_typeDeclared = false;
    bool d_typeExternal = false;  // the document type names a definition of its own
    size_t d_faultAt = 0;
    std::string d_fault;
    bool d_malformed = true;
    std::vector<std::pair<size_t, size_t>> d_cuts;
    size_t d_rootName = 0;
    size_t d_rootNameLength = 0;
    std::vector<Attribute> d_rootAttributes;
    size_t d_nodes = 0;     // elements, attributes, comments, CDATA sections and runs of text
    bool d_inText = false;  // inside a run of text that is not blanks alone
    // The tag's attributes so far, by name: a list while they are few, a set past that, so that a tag of
    // many costs in proportion to them.
    std::vector<std::string_view> d_attributes;
    std::unordered_set<std::string_view> d_attributeSet;
};

bool Scan::GivenBefore(size_t name, size_t length) {
    // The first 16 names are compared one by one. The 17th finds the list full, moves those 16
    // into the set, and from then on names go into the set alone.
    constexpr size_t kListed = 16;
    const std::string_view given(d_text + name, length);
    if (d_attributes.size() < kListed) {
        for (const std::string_view earlier : d_attributes)
            if (earlier == given)
                return true;
        d_attributes.push_back(given);
        return false;
    }
    // An empty set means that this tag has just outgrown the list. That holds because StartTag
    // clears both containers for each tag.
    if (d_attributeSet.empty())
        d_attributeSet.insert(d_attributes.begin(), d_attributes.end());
    // insert reports false in second when the name was already there, hence the negation.
    return !d_attributeSet.insert(given).second;
}

// "&...;" at `d_at`: one of the five entities or a character by number.
bool Scan::Reference(bool inValue) {
    const size_t start = d_at;
    const char* const where = inValue ? " in an attribute's value" : "";
    ++d_at;
    if (Byte() == '#') {
        ++d_at;
        // Only a small 'x' marks a hexadecimal number. "&#X41;" is read as decimal, finds no digit
        // and is refused; ValueRead relies on the same spelling.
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
            // Stops adding once the value is past the last code point, though the digits are still
            // stepped over. The largest value reached is 0x10FFFF * 16 + 15, or 0x10FFFFF, so a
            // long row of digits cannot overflow and wrap round to an allowed character.
            if (value <= 0x10FFFF)
                value = value * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
        }
        // The digit count is needed because "&#;" and "&#x;" leave value at 0 just as "&#0;" does,
        // and they deserve a different message.
        if (digits == 0 || Byte() != ';')
            return Fail(start, std::string("A '&#' that starts no character reference") + where +
                                   " (a character is written &#233; or &#xE9;, and '&' itself &amp;).");
        ++d_at;
        if (value > 0x10FFFF || !IsXmlChar(static_cast<char32_t>(value)))
            return Fail(start, "The character reference " + Text(start, d_at - start) +
                                   " names a character XML does not allow.");
        return true;
    }
    size_t name, length;
    bool found;
    if (!Name(name, length, found))
        return false;
    // Covers "& ", "&;" and "&lt" without its semicolon. The fault is placed at the '&', wherever
    // the name ended.
    if (!found || Byte() != ';')
        return Fail(start, std::string("A bare '&'") + where + " (write &amp; for the character itself).");
    ++d_at;
    const std::string entity = Text(name, length);
    if (entity == "lt" || entity == "gt" || entity == "amp" || entity == "apos" || entity == "quot")
        return true;
    // Where a document type definition of its own could define the entity, the text may be well-formed.
    return Fail(start,
                "The entity &" + entity + "; is not defined (XML defines &lt; &gt; &amp; &apos; and &quot;" +
                    (d_typeDeclared ? ", and the client reads no document type definitions" : "") +
                    "; write other characters by number, as &#160;).",
                !d_typeExternal);
}

// "<!--...-->" at `d_at`.
bool Scan::Comment() {
    const size_t start = d_at;
    d_at += 4;
    ++d_nodes;
    while (!Ends()) {
        // The opener's own dashes are already behind d_at, so "<!---->" is an empty comment while
        // "<!--->" is still open. A comment ending in "--->" is refused, as its first two dashes
        // are not followed by '>'.
        if (At("--")) {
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
    // Compares the whole target in either case, so XML and Xml are reserved too, while
    // xml-stylesheet passes.
    if (SameLetters(target, "xml"))
        return Fail(start, target == "xml" ? "The XML declaration <?xml ...?> is not at the very start of the text."
                                           : "The processing instruction's name " + target + " is reserved.");
    // At the end of the text this test is passed over on purpose: StepPast then reports the
    // missing "?>", which is the clearer message.
    if (!Ends() && !At("?>") && !IsSpace(static_cast<unsigned char>(d_text[d_at])))
        return Fail(d_at, "The processing instruction's name " + target + " is not followed by a space or '?>'.");
    if (!StepPast("?>", start, "The text ends inside the processing instruction " + target + ": its '?>' is missing."))
        return false;
    d_cuts.emplace_back(start, d_at);
    return true;
}

// "<?xml version=... encoding=... standalone=...?>" at the start.
bool Scan::Declaration() {
    const size_t start = d_at;
    d_at += 5;
    static const char* const kNames[] = {"version", "encoding", "standalone"};
    size_t next = 0;  // the first of kNames that may still come
    bool version = false;
    for (;;) {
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
        // Searching from next on enforces the order. After encoding, next is 2, so a version or a
        // second encoding is not found, index reaches 3 and the declaration is refused.
        size_t index = next;
        while (index < 3 && given != kNames[index])
            ++index;
        // A name that starts exactly where the last value ended had no blank in front of it, as in
        // version="1.0"encoding="UTF-8".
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
        // '<' and '>' end the search as well, so a forgotten quote is noticed inside the
        // declaration and not at some later quote in the document.
        while (!Ends() && d_text[d_at] != quote && d_text[d_at] != '>' && d_text[d_at] != '<')
            ++d_at;
        if (Byte() != quote)
            return Fail(value - 1, "The XML declaration's " + given + " has no closing quote.");
        const std::string said = Text(value, d_at - value);
        ++d_at;
        if (index == 0) {
            version = true;
        } else if (index == 1) {
            // Decode reads a text with such a name as UTF-8 and leaves the refusal to this line,
            // where the place in the declaration is known.
            if (!IsEncodingName(said))
                return Fail(value, "The XML declaration's encoding '" + Quoted(said.data(), said.size()) +
                                       "' is not an encoding's name (write encoding=\"UTF-8\").");
            if (d_readAs == ReadAs::Utf16 && !NamesUtf16(said))
                return Fail(value, "The text is in UTF-16, as its first bytes say, but its XML declaration names the "
                                   "encoding '" +
                                       said + "' (write encoding=\"UTF-16\", or save the text in " + said + ").");
        } else if (said != "yes" && said != "no") {
            return Fail(value, "The XML declaration's standalone is '" + Quoted(said.data(), said.size()) +
                                   "' (write standalone=\"yes\" or \"no\", or leave it out).");
        }
        next = index + 1;
    }
    if (!version)
        return Fail(start, "The XML declaration has no version (write <?xml version=\"1.0\"?>).");
    d_cuts.emplace_back(start, d_at);
    return true;
}

// "<![CDATA[...]]>" at `d_at`.
bool Scan::CData() {
    const size_t start = d_at;
    d_at += 9;
    ++d_nodes;
    // Characters are still checked, but '&' and '<' inside are stepped over without being read as
    // markup.
    return StepPast("]]>", start, "The text ends inside a CDATA section: its ']]>' is missing.");
}

// "<!DOCTYPE name>" at `d_at`, with a system or public identifier if any.
bool Scan::DocumentType() {
    const size_t start = d_at;
    d_at += 9;
    const size_t before = d_at;
    SkipSpace();
    size_t name, length;
    bool found;
    if (!Name(name, length, found))
        return false;
    if (!found || name == before)
        return Fail(name, "The document type declaration does not name the root element after a space (write "
                          "<!DOCTYPE GUILayout>, or leave it out).");
    const size_t afterName = d_at;
    SkipSpace();
    const bool system = At("SYSTEM");
    if ((system || At("PUBLIC")) && d_at > afterName) {
        d_at += 6;
        // Makes Reference report an unknown entity as not malformed, since the definition named
        // here might define it.
        d_typeExternal = true;
        // SYSTEM starts at 1 and reads one literal; PUBLIC starts at 0 and reads two, the public
        // identifier and then the system one. Each needs a blank in front of it, the second
        // included.
        for (int literal = system ? 1 : 0; literal < 2; ++literal) {
            const size_t gap = d_at;
            SkipSpace();
            if (d_at == gap)
                return Fail(d_at, "The document type declaration has no space before its identifier.");
            if (!Literal(literal == 0 ? "public identifier" : "system identifier"))
                return false;
        }
        SkipSpace();
    }
    if (Byte() == '[')
        return Fail(d_at,
                    "The document type declaration has an internal subset ('[...]'): the client reads no document "
                    "type definitions, whose declarations would change what the text says (remove the subset, and "
                    "write what its entities stand for in their place).",
                    false);
    if (Byte() != '>')
        return Fail(Ends() ? start : d_at, Ends() ? "The text ends inside the document type declaration."
                                                  : "Markup inside the document type declaration where its '>' "
                                                    "belongs (write <!DOCTYPE GUILayout>, or leave it out).");
    ++d_at;
    d_typeDeclared = true;
    d_cuts.emplace_back(start, d_at);
    return true;
}

// A start tag at `d_at` ('<' and a name's first character): its attributes quoted, each once.
bool Scan::StartTag(std::vector<Open>& open, bool& empty) {
    const size_t tag = d_at;
    ++d_at;
    size_t name, length;
    bool found;
    if (!Name(name, length, found))
        return false;
    const std::string element = Text(name, length);
    // open holds the element's ancestors. With 256 of them open the next element would be level
    // 257 and is refused, even when it is an empty one.
    if (open.size() >= static_cast<size_t>(kMaxXmlDepth))
        return Fail(tag,
                    "The element <" + element + "> makes the elements nest deeper than " +
                        std::to_string(kMaxXmlDepth) + " levels, more than the client reads.",
                    false);
    ++d_nodes;
    // A name has at least one byte, so a length of 0 means that no root has been noted. The first
    // tag read is the one that finds it so.
    const bool root = open.empty() && d_rootNameLength == 0;
    if (root) {
        d_rootName = name;
        d_rootNameLength = length;
    }
    d_attributes.clear();
    d_attributeSet.clear();
    size_t attributes = 0;
    for (;;) {
        const size_t before = d_at;
        SkipSpace();
        if (Ends())
            return Fail(tag, "The text ends inside the tag <" + element + ">.");
        if (At("/>") || Byte() == '>') {
            // Byte() can be '/' here only because At("/>") matched; a '/' standing alone goes on
            // to the failure below. An empty element is not pushed, as no end tag will come for
            // it.
            empty = Byte() == '/';
            d_at += empty ? 2 : 1;
            if (!empty)
                open.push_back(Open{name, length});
            return true;
        }
        size_t attribute, attributeLength;
        if (!Name(attribute, attributeLength, found))
            return false;
        if (!found) {
            char32_t c;
            size_t step;
            // Reads the whole character so that the message can quote it undivided, and reports
            // bytes that are no character as such.
            if (!Peek(c, step))
                return false;
            return Fail(d_at, "'" + Text(d_at, step) + "' inside the tag <" + element +
                                  "> where an attribute's name, '>' or '/>' belongs" +
                                  (c == '&' ? " (an '&' belongs in a value: write it there as &amp;)." : "."));
        }
        const std::string named = Text(attribute, attributeLength);
        // Nothing lay between the last value, or the element's name, and this attribute, as in
        // a="1"b="2".
        if (attribute == before)
            return Fail(attribute, "No space before the attribute " + named + " in <" + element + ">.");
        // Counted before the name is stored, which bounds the list and set in GivenBefore by the
        // same limit.
        if (++attributes > kMaxXmlAttributes)
            return Fail(attribute,
                        "The element <" + element + "> has more than " + std::to_string(kMaxXmlAttributes) +
                            " attributes, more than the client reads.",
                        false);
        if (GivenBefore(attribute, attributeLength))
            return Fail(attribute, "The attribute " + named + " is given twice in <" + element + "> (keep one).");
        ++d_nodes;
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
            // A '/' ends the hint only in front of '>'. For <a b=c/> the advice is b="c", while in
            // b=x/y> the value keeps its slash.
            while (end < d_size && !IsSpace(static_cast<unsigned char>(d_text[end])) && d_text[end] != '>' &&
                   !(d_text[end] == '/' && end + 1 < d_size && d_text[end + 1] == '>'))
                ++end;
            return Fail(d_at, "The value of the attribute " + named + " in <" + element + "> is not in quotes (write " +
                                  named + "=\"" + Quoted(d_text + d_at, end - d_at) + "\").");
        }
        // value is the opening quote's offset and d_at the first byte after it. Messages about the
        // value's end point back to that quote.
        const size_t value = d_at++;
        for (;;) {
            if (Ends())
                return Fail(value, "The value of the attribute " + named + " in <" + element +
                                       "> has no closing quote (write " + quote + " after it).");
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
                // Reference has already moved past the ';', so stepping here would skip a
                // character unchecked.
                continue;
            }
            if (!Step())
                return false;
        }
        // d_at is past the closing quote by now, so 2 comes off for the quotes. In a="xy", counted
        // from the name, value is 2 and d_at 6: the text starts at 3 and is 2 bytes long.
        if (root)
            d_rootAttributes.push_back(Attribute{attribute, attributeLength, value + 1, d_at - value - 2});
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
    SkipSpace();
    if (Byte() != '>')
        return Fail(Ends() ? tag : d_at, "The end tag </" + closing + "> is not closed by '>'.");
    ++d_at;
    // Needs an open element. Content calls this only while open is not empty, and Misc refuses an
    // end tag outside the root by itself.
    const Open& last = open.back();
    // Names are compared byte for byte, so <a> is not closed by </A>.
    if (last.length != length || std::memcmp(d_text + last.name, d_text + name, length) != 0) {
        const std::string opened = Text(last.name, last.length);
        // Chooses the advice. In <a><b></a> the name belongs to an outer element, so </b> is
        // missing before it; in <a><b></c> it belongs to none, so </b> should stand in its place.
        bool closesOuter = false;
        for (const Open& outer : open)
            closesOuter |= outer.length == length && std::memcmp(d_text + outer.name, d_text + name, length) == 0;
        return Fail(tag, "The end tag </" + closing + "> closes <" + opened + ">, opened on line " +
                             std::to_string(LineOf(last.name)) + " (write </" + opened + ">" +
                             (closesOuter ? " before it" : " in its place") + ").");
    }
    open.pop_back();
    return true;
}

// An element's content up to the end tag of the root (the start tag of `open`'s only element read).
bool Scan::Content(std::vector<Open>& open) {
    // The stack drives the loop: it ends when the root's end tag empties it, and at once for a
    // root such as <a/> that was not pushed.
    while (!open.empty()) {
        if (Ends()) {
            const Open& last = open.back();
            const std::string element = Text(last.name, last.length);
            return Fail(d_size, "The text ends before <" + element + "> of line " + std::to_string(LineOf(last.name)) +
                                    " is closed (write </" + element + "> where it ends).");
        }
        const char c = d_text[d_at];
        // Text between two pieces of markup is one node, references and all; blanks alone are none.
        if (c == '<') {
            // Each piece of markup ends the run, comments and CDATA sections included. The content
            // x &amp; y<b/>z counts three nodes: the first text with its reference, the element b
            // and the last text.
            d_inText = false;
        } else if (!d_inText && !IsSpace(static_cast<unsigned char>(c))) {
            d_inText = true;
            ++d_nodes;
        }
        if (c == '<') {
            bool ok;
            // The fixed openers are tried before a start tag. Another "<!" falls through to the
            // last branch, where no name follows the '<' and it is refused.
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
                // Looks one character ahead for a name and then goes back, because StartTag
                // expects d_at on the '<'.
                const size_t tag = d_at++;
                if (!Name(name, length, found))
                    return false;
                d_at = tag;
                if (!found)
                    return Fail(tag, "A '<' that starts no tag (write &lt; for the character itself).");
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
            if (beforeRoot)
                return true;
            return Fail(d_at, "A second root element " + after + " (a text holds one root element).");
        } else if (!beforeRoot && At("</")) {
            return Fail(d_at, "An end tag " + after + " has closed it: it closes nothing.");
        } else {
            char32_t c;
            size_t step;
            // Bytes that are no allowed character are reported as that before they can be called
            // stray text.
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
    // The size test comes before the read of the sixth byte. "<?xml?>" is sent to Declaration too,
    // to be told that its version is missing, while <?xml-stylesheet ...?> is left to Misc.
    if (At("<?xml") && d_size - d_at > 5 &&
        (IsSpace(static_cast<unsigned char>(d_text[d_at + 5])) || d_text[d_at + 5] == '?')) {
        if (!Declaration())
            return false;
    }
    if (!Misc(true, std::string()))
        return false;
    if (Ends())
        return Fail(d_at, "No root element.");
    // The name read here is kept beyond the look-ahead, as the messages about what follows the
    // root quote it.
    const size_t tag = d_at++;
    size_t name, length;
    bool found;
    if (!Name(name, length, found))
        return false;
    d_at = tag;
    if (!found)
        return Fail(tag, "A '<' that starts no tag (write &lt; for the character itself).");
    std::vector<Open> open;
    bool empty = false;
    // Content runs only after StartTag has succeeded, as it needs the root on the stack or the
    // stack empty. It returns with d_at just behind the root.
    if (!StartTag(open, empty) || !Content(open))
        return false;
    return Misc(false, Text(name, length));
}

// A checked attribute value with its references read.
std::string ValueRead(const char* text, size_t length) {
    std::string out;
    // Enough for the whole result, since no reference is shorter than the UTF-8 it stands for.
    out.reserve(length);
    for (size_t i = 0; i < length;) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        // Scan has accepted this value, so each '&' has its ';' and names a known entity or an
        // allowed character. The last choice below can therefore mean &quot; without a test. Do
        // not pass unchecked text.
        const void* end = std::memchr(text + i, ';', length - i);
        const size_t stop = end ? static_cast<size_t>(static_cast<const char*>(end) - text) : length;
        const std::string name(text + i + 1, stop - i - 1);
        i = stop + 1;
        if (!name.empty() && name[0] == '#') {
            const bool hex = name.size() > 1 && name[1] == 'x';
            // For &#xE9; name is "#xE9": two characters are skipped, base 16 gives 0xE9, and C3 A9
            // is appended.
            utf8::Append(out,
                         static_cast<char32_t>(std::strtoul(name.c_str() + (hex ? 2 : 1), nullptr, hex ? 16 : 10)));
        } else {
            out += name == "lt" ? '<' : name == "gt" ? '>' : name == "amp" ? '&' : name == "apos" ? '\'' : '"';
        }
    }
    return out;
}

}  // namespace

XmlCheckedText XmlCheckText(const char* bytes, size_t size) {
    XmlCheckedText checked;
    // A null text is checked as an empty one whatever size says, and ends in the fault "No root
    // element."
    if (!bytes)
        size = 0;
    std::string text;
    ReadAs readAs;
    if (!Decode(bytes ? bytes : "", size, text, checked.encoding, readAs, checked.fault))
        return checked;
    Scan scan(text, readAs);
    if (!scan.Document()) {
        SetFault(checked.fault, text.data(), text.size(), scan.FaultAt(), scan.Fault(), scan.Malformed());
        return checked;
    }
    checked.ok = true;
    checked.nodes = scan.Nodes();
    // The root's name and attributes are copied out while text is whole: the offsets refer to it,
    // and it may be moved away below.
    checked.root.assign(text, scan.RootName(), scan.RootNameLength());
    for (const Scan::Attribute& a : scan.RootAttributes())
        checked.rootAttributes.emplace_back(text.substr(a.name, a.nameLength),
                                            ValueRead(text.data() + a.value, a.valueLength));
    // With nothing to cut, the decoded string is handed over without copying it.
    if (scan.Cuts().empty()) {
        checked.text = std::move(text);
        return checked;
    }
    checked.text.reserve(text.size());
    // The cuts lie in rising order without overlap, because the cursor that noted them moves
    // forward. For <?xml version="1.0"?><a/> the one cut is 0 to 21: nothing is copied before it,
    // and <a/> after it. Lines and columns in the result may differ from those of the source, so a
    // place found in it cannot be reported as one.
    size_t from = 0;
    for (const auto& cut : scan.Cuts()) {
        checked.text.append(text, from, cut.first - from);
        from = cut.second;
    }
    checked.text.append(text, from, std::string::npos);
    return checked;
}

bool XmlWellFormed(const char* text, size_t size, XmlFault* fault) {
    // Runs the complete check and drops the text it builds. fault is written only on failure and
    // is left as it was for a well-formed text.
    XmlCheckedText checked = XmlCheckText(text, size);
    if (!checked.ok && fault)
        *fault = std::move(checked.fault);
    return checked.ok;
}
