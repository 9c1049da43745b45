#pragma once
// The element kinds' LoadXml and SaveXml in one piece (inside the effects only: TinyXML stays out of
// the headers other layers include). A kind names its own attributes once, in a private
// VisitAttributes(self, visit), and lets KindXml call it; what its file holds besides "Type" and
// those attributes is said by the options below, so that each kind keeps writing what the stored
// effect files and the effect editor have.
#include "effects/EffectElement.h"
#include "effects/EffectXml.h"
#include "effects/ElementXmlWrite.h"

#include <tinyxml.h>

#include <string>

namespace effects {

// Options of a kind's file, combined with |. SaveXml writes, in this order: the base element when
// asked, "Type", the kind's attributes, then each base key or child asked for.
enum KindXmlOption : unsigned {
    kKindKeysOnly = 0,
    // The whole base element (its keys in TinyXML's number form, then its children) before "Type".
    kBaseElementFirst = 1u << 0,
    // "FollowFlag" and "PlayTime" after the kind's attributes.
    kFollowAndPlayTime = 1u << 1,
    // "IsStopImmediately" after those.
    kStopImmediately = 1u << 2,
    // "RenderType" after that.
    kRenderType = 1u << 3,
    // The "OffsetMat", "BindPoint" and "Alpha" children last.
    kPlacementAndAlpha = 1u << 4,
    // The kind's attributes and the base keys after them in TinyXML's number form, flags as 1/0
    // (NumericAttributeWriter), instead of nine digits and "true"/"false" (AttributeWriter).
    kNumberForm = 1u << 5,
    // LoadXml: a text attribute the file lacks reads as empty, not as the value the element had.
    kMissingTextEmpty = 1u << 6,
};

struct KindXml {
    // The base element's keys and children, then the kind's attributes; 1.
    template <class Kind>
    static int Load(Kind& kind, const TiXmlElement* e, unsigned options) {
        kind.CEffectElement::LoadXml(e);
        if (options & kMissingTextEmpty)
            Kind::VisitAttributes(kind, TextClearer{});
        Kind::VisitAttributes(kind, AttributeReader{e});
        return 1;
    }

    // 1, with nothing written when e is null.
    template <class Kind>
    static int Save(const Kind& kind, TiXmlElement* e, int depth, unsigned options) {
        if (!e)
            return 1;
        if (options & kBaseElementFirst)
            kind.CEffectElement::SaveXml(e, depth);
        WriteWide(e, "Type", kind.TypeName());
        if (options & kNumberForm)
            WriteKeys(kind, options, NumericAttributeWriter{e});
        else
            WriteKeys(kind, options, AttributeWriter{e});
        if (options & kPlacementAndAlpha)
            WritePlacementAndAlpha(e, kind);
        return 1;
    }

private:
    // Empties the text attributes and leaves the others as they are.
    struct TextClearer {
        template <class Value>
        void operator()(const char*, Value&) const {}
        void operator()(const char*, std::wstring& value) const { value.clear(); }
    };

    template <class Kind, class Writer>
    static void WriteKeys(const Kind& kind, unsigned options, const Writer& write) {
        Kind::VisitAttributes(kind, write);
        if (options & kFollowAndPlayTime) {
            write("FollowFlag", kind.m_bFollowFlag);
            write("PlayTime", kind.m_fPlayTime);
        }
        if (options & kStopImmediately)
            write("IsStopImmediately", kind.m_bIsStopImmediately);
        if (options & kRenderType)
            write("RenderType", kind.m_iRenderType);
    }
};

}  // namespace effects
