#pragma once
// Helpers of the effect tests: definitions parsed from text, a trace that records the timeline,
// and a fixture that seeds the effects' random choices and releases the effect singletons.
#include "effects/Effect.h"
#include "effects/EffectDefinition.h"
#include "effects/EffectElement.h"
#include "effects/EffectManager.h"
#include "effects/EffectRandom.h"
#include "effects/EffectXml.h"
#include "support/FakeEffectOwner.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <memory>
#include <string>
#include <vector>

namespace effecttest {

// A prototype read from XML text; null (with the reason in `error`) when refused.
inline std::unique_ptr<CEffect> Parse(const std::string& xml, std::string* error = nullptr) {
    std::unique_ptr<CEffect> effect(new CEffect());
    std::string message;
    if (!effects::ReadEffectDefinition(xml.data(), xml.size(), "test.xml", effect.get(), &message)) {
        if (error)
            *error = message;
        return nullptr;
    }
    return effect;
}

// The element the factory makes for the text's "Type" (a base element without one), with the text's
// keys read; null when the text holds no element.
inline std::unique_ptr<CEffectElement> LoadElement(const std::string& xml) {
    TiXmlDocument document;
    document.Parse(xml.c_str());
    const TiXmlElement* root = document.RootElement();
    if (!root)
        return nullptr;
    std::wstring type;
    effects::ReadWide(root, "Type", type);
    std::unique_ptr<CEffectElement> element(ElementFactory::GetElementFactory(1)->CreateElement(type));
    element->LoadXml(root);
    return element;
}

class RecordTrace : public IEffectTrace {
public:
    void OnEffectEvent(const CEffect*, const std::string& line) override {
        lines.push_back(std::to_string(step) + " " + line);
    }
    // Whether `line` was recorded at `when` (the update count).
    bool Has(int when, const std::string& line) const {
        for (const std::string& l : lines)
            if (l == std::to_string(when) + " " + line)
                return true;
        return false;
    }
    // The update at which `line` was first recorded, or -1.
    int When(const std::string& line) const {
        for (const std::string& l : lines) {
            const size_t space = l.find(' ');
            if (l.compare(space + 1, std::string::npos, line) == 0)
                return std::stoi(l.substr(0, space));
        }
        return -1;
    }
    std::string Dump() const {
        std::string out;
        for (const std::string& l : lines)
            out += l + "\n";
        return out;
    }
    int step = 0;
    std::vector<std::string> lines;
};

class EffectTest : public ::testing::Test {
protected:
    void SetUp() override {
        effects::SeedRandom(11);
        manager = CEffectManager::GetEffectManager(1);
    }
    void TearDown() override {
        effects::UseGameRandom();
        if (CEffectManager* m = CEffectManager::GetEffectManager(0))
            m->ReleaseInstance();
        if (ElementFactory* f = ElementFactory::GetElementFactory(0))
            f->ReleaseInstance();
    }

    // Enters the definition as prototype `id` and returns a started live copy on `owner`.
    CEffect* Play(const std::string& xml, int id = 1, IObject* owner = nullptr) {
        std::unique_ptr<CEffect> prototype = Parse(xml);
        if (!prototype)
            return nullptr;
        prototype->SetID(id);
        manager->AddMetaEffect(prototype.release());
        CEffect* effect = manager->CreateEffect(id);
        if (!effect)
            return nullptr;
        effect->SetOwner(owner);
        effect->SetTrace(&trace);
        effect->Start();
        effect->SetStarted();
        return effect;
    }
    // Runs `count` updates of dt on the effect, counting them in the trace.
    void Run(CEffect* effect, int count, float dt = 0.1f) {
        for (int i = 0; i < count; ++i) {
            ++trace.step;
            effect->Logic(dt);
        }
    }

    CEffectManager* manager = nullptr;
    RecordTrace trace;
};

}  // namespace effecttest
