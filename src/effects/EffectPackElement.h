#pragma once
// "EffectPack": plays an effect package resource at the element's transform, aimed at the
// effect's targets. Chained ("IsChain"), it plays one package per target instead, each starting
// where the previous one was aimed, so that the packages jump from target to target.
#include "effects/EffectElement.h"

#include <vector>

class CEffectPackageInfo;

class CEffectPackElement : public CEffectElement {
public:
    CEffectPackElement() = default;
    // Copies the keys it reads; the packages are not copied.
    CEffectPackElement(const CEffectPackElement& other);
    ~CEffectPackElement() override;

    int LoadXml(const TiXmlElement* element) override;
    int SaveXml(TiXmlElement* element, int depth) const override;
    int Start(CEffectKeyFrame* keyFrame) override;
    int End() override;
    void Logic(float dt) override;
    void Render() override;
    void Finish() override;
    void Begin() override;
    void Stop(bool immediately) override;
    std::wstring TypeName() const override { return L"EffectPack"; }

    CEffectPackageInfo* GetPackage() const { return m_pPackage; }
    const std::vector<CEffectPackageInfo*>& GetChainPackages() const { return m_ChainPackages; }
    // The number of the effect's target positions, else of its target ids, else -1.
    int GetTargetCount() const;

    int m_iEffectPackID = -1;
    bool m_bIsChain = false;

private:
    void StopPackages();
    void PutPackages();

    CEffectPackageInfo* m_pPackage = nullptr;
    std::vector<CEffectPackageInfo*> m_ChainPackages;
};
