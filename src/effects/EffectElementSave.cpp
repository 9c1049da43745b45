// The base element written back in the form its reader takes.
#include "effects/EffectElement.h"
#include "effects/EffectXml.h"
#include "effects/ElementTrace.h"
#include "effects/ElementXmlWrite.h"

#include <string>

// A null element writes nothing and still returns 1.
int CEffectElement::SaveXml(TiXmlElement* e, int depth) const {
    if (!e)
        return 1;
    VisitAttributes(*this, effects::NumericAttributeWriter{e});
    effects::WritePlacementAndAlpha(e, *this);
    TiXmlElement* condition = new TiXmlElement("PlayCondition");
    condition->SetAttribute("MaterialType", m_iMaterialType);
    // LinkEndChild hands the new child to its parent, which frees it, so nothing is deleted here;
    // the colour and trajectory children work the same way.
    e->LinkEndChild(condition);
    static const char* const kStart[3] = {"StartColorR", "StartColorG", "StartColorB"};
    static const char* const kEnd[3] = {"EndColorR", "EndColorG", "EndColorB"};
    for (const TColorChange& key : m_ColorKeys) {
        TiXmlElement* colour = new TiXmlElement("ColorChange");
        colour->SetDoubleAttribute("DurationTime", key.DurationTime);
        for (int c = 0; c < 3; ++c) {
            // Colours are held as 0..1 and written as 0..255, so a start value of 0.5 goes out as
            // 127.5. Of the key's times only DurationTime is written, not fTime.
            colour->SetDoubleAttribute(kStart[c], key.vStart[c] * 255.0f);
            colour->SetDoubleAttribute(kEnd[c], key.vEnd[c] * 255.0f);
        }
        e->LinkEndChild(colour);
    }
    // Without a trajectory no TraceInfo child appears at all.
    if (m_pTrace) {
        TiXmlElement* trace = new TiXmlElement("TraceInfo");
        m_pTrace->SaveXml(trace);
        e->LinkEndChild(trace);
    }
    (void)depth;  // nested trajectories are written by the trajectory itself
    return 1;
}
