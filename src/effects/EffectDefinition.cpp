#include "effects/EffectDefinition.h"

#include "effects/Effect.h"
#include "effects/EffectXml.h"
#include "foundation/FileSystem.h"
#include "foundation/xml/XmlDepth.h"

#include <cstdio>
#include <memory>

namespace effects {

namespace {

// Effect files are small; anything larger is not one.
constexpr long kMaxDefinitionBytes = 16L * 1024 * 1024;
// Several times the longest UTF-8 sequence (four bytes).
constexpr size_t kTextPadding = 16;

}  // namespace

bool ReadEffectDefinition(const char* bytes, size_t size, const std::string& name, CEffect* out, std::string* error) {
    std::string message;
    if (!out || (!bytes && size)) {
        message = "nothing to read into";
    } else {
        // TinyXML steps over a UTF-8 sequence by the length its lead byte gives, without looking for
        // the end: a lead byte among the last bytes takes it past the terminator, into memory that
        // is not the text's. Zeros after the text stop it in the text's own buffer.
        std::string text(bytes ? bytes : "", size);
        text.append(kTextPadding, '\0');
        TiXmlDocument document;
        // TinyXML recurses once per nested element: a deep enough file overflows the stack.
        const bool shallow = XmlNestingWithin(text.data(), size, kMaxXmlDepth, &message);
        if (shallow)
            document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
        if (!shallow) {
            // message says how deep
        } else if (document.Error()) {
            message = std::string("XML error: ") + document.ErrorDesc() + " at line " +
                      std::to_string(document.ErrorRow()) + ", column " + std::to_string(document.ErrorCol());
        } else if (!document.RootElement()) {
            message = "no root element";
        } else if (!out->LoadXml(document.RootElement(), &message)) {
            if (message.empty())
                message = "unreadable";
        } else {
            return true;
        }
    }
    if (error)
        *error = "Effect file " + name + " refused: " + message;
    return false;
}

CEffect* LoadEffectDefinition(const std::string& path, std::string* error) {
    FILE* file = OpenAppFileA(path.c_str(), "rb");
    if (!file) {
        if (error)
            *error = "Effect file " + path + " cannot be opened";
        return nullptr;
    }
    std::string bytes;
    long size = -1;
    if (FileSeek(file, 0, SEEK_END) == 0)
        size = FileTell(file);
    if (size < 0 || size > kMaxDefinitionBytes || FileSeek(file, 0, SEEK_SET) != 0) {
        FileClose(file);
        if (error)
            *error = "Effect file " + path + " refused: " + (size > kMaxDefinitionBytes ? "too large" : "unreadable");
        return nullptr;
    }
    bytes.resize(static_cast<size_t>(size));
    const size_t read = size ? std::fread(&bytes[0], 1, bytes.size(), file) : 0;
    FileClose(file);
    if (read != bytes.size()) {
        if (error)
            *error = "Effect file " + path + " refused: short read";
        return nullptr;
    }
    std::unique_ptr<CEffect> effect(new CEffect());
    if (!ReadEffectDefinition(bytes.data(), bytes.size(), path, effect.get(), error))
        return nullptr;
    return effect.release();
}

}  // namespace effects
