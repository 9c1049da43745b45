/*
 * Draws a chain of billboards through the effect's target positions. Begin makes one link and one
 * board per target, Logic re-aims the boards at the current points and advances their frames, and
 * Render draws them with the scene's camera. Links store indices into the target list, not
 * pointers, so they are resolved afresh through LinkPoints. The boards belong to the links and go
 * back through ReleaseLinks, from End or the destructor.
 */
#include "effects/LightningChainElement.h"

#include "effects/Effect.h"
#include "game/Scene.h"
#include "game/camera/CameraManager.h"
#include "scene/particles/BillBoard.h"

#include <cmath>

using D3D_Engine::_POINT3;

// The links are left out on purpose: they hold raw owning pointers, and a copied list would
// release each board twice.
CLightningChainElement::CLightningChainElement(const CLightningChainElement& other)
    : CEffectElement(other), m_iFrameColumns(other.m_iFrameColumns), m_iFrameRows(other.m_iFrameRows),
      m_fFrameTime(other.m_fFrameTime), m_iBillRenderType(other.m_iBillRenderType), m_strTexture(other.m_strTexture),
      m_fLinkWidth(other.m_fLinkWidth) {}

CLightningChainElement::~CLightningChainElement() {
    ReleaseLinks();
}

// Clearing the list after the releases makes a second call harmless, as when End is followed by
// the destructor.
void CLightningChainElement::ReleaseLinks() {
    for (Link& link : m_Links)
        if (link.pBoard)
            link.pBoard->Release();
    m_Links.clear();
}

// Leaves both outputs untouched when it returns false, so a caller that goes on regardless must
// have set them first.
bool CLightningChainElement::LinkPoints(const Link& link, _POINT3* start, _POINT3* end) const {
    CEffect* effect = GetEffect();
    if (!effect)
        return false;
    const std::vector<_POINT3>& targets = effect->GetTargetPositions();
    const int count = static_cast<int>(targets.size());
    // The end index is checked beside the start: the board is re-aimed at the link's end point, read
    // from the list, and a list that shrank since the links were made would be read past its end.
    if (link.iStart < -1 || link.iStart >= count || link.iEnd < 0 || link.iEnd >= count)
        return false;
    *start = link.iStart == -1 ? m_vCurPos : targets[link.iStart];
    *end = targets[link.iEnd];
    return true;
}

void CLightningChainElement::Begin() {
    CEffectElement::Begin();
    CEffect* effect = GetEffect();
    if (!effect)
        return;
    const std::vector<_POINT3>& targets = effect->GetTargetPositions();
    for (int i = 0; i < static_cast<int>(targets.size()); ++i) {
        Link link;
        // Three targets give the links -1 to 0, 0 to 1 and 1 to 2; the -1 stands for the element's
        // current position.
        link.iStart = i - 1;
        link.iEnd = i;
        link.iFrameCount = m_iFrameColumns * m_iFrameRows;
        _POINT3 start, end;
        // The result can be ignored here: the effect is known to exist and both indices come from
        // the list being walked, so start and end are always filled.
        LinkPoints(link, &start, &end);
        _POINT3 direction = end - start;
        // The product of two vectors is their dot product, so this is the length. It has to be
        // taken before the direction is reduced to a unit vector.
        const float length = std::sqrt(direction * direction);
        D3D_Engine::Vector3_ReduceToUnit(&direction);
        link.vPosition = start;
        link.pBoard = static_cast<D3D_Engine::BillBoard*>(D3D_Engine::BillBoard::CreateNew());
        if (link.pBoard) {
            // A board turning round the link (facing the camera as far as it can), standing on
            // its start point and reaching the next point.
            link.pBoard->SetParameters(m_fLinkWidth, length, 0.0f, 1, m_strTexture.c_str(), nullptr, m_iFrameRows,
                                       m_iFrameColumns, link.iFrameCount);
            // Centred across the width with the origin at the bottom edge, so the board grows from
            // the start point towards the end.
            link.pBoard->SetCenter(0.5f, 0.0f);
            link.pBoard->SetRenderType(m_iBillRenderType);
            link.pBoard->SetTurnAxis(direction);
        }
        m_Links.push_back(link);
    }
    // Stops only when there are neither positions nor target IDs; with IDs alone the element keeps
    // running, though no links were made.
    if (targets.empty() && effect->GetTargetIDs().empty()) {
        m_bStopped = true;
        Trace("stopped");
    }
}

void CLightningChainElement::Logic(float dt) {
    CEffect* effect = GetEffect();
    const bool positions = effect && !effect->GetTargetPositions().empty();
    for (Link& link : m_Links) {
        if (!link.bActive)
            continue;
        // Without target positions the link keeps its last stored position, and its frames go on
        // flipping there.
        _POINT3 start = link.vPosition, end = link.vPosition;
        if (positions && !LinkPoints(link, &start, &end))
            continue;
        if (positions)
            link.vPosition = start;
        link.fFrameTimer += dt;
        if (link.fFrameTimer >= m_fFrameTime) {
            link.fFrameTimer = 0.0f;
            // Wraps round the frame count: with 1 column and 4 rows, frame 3 is followed by (3 +
            // 1) % 4 = 0. The check keeps a zero count from dividing by zero. A long step still
            // advances one frame only, since the timer restarts from zero.
            link.iCurFrame = link.iFrameCount > 0 ? (link.iCurFrame + 1) % link.iFrameCount : 0;
        }
        if (!link.pBoard)
            continue;
        link.pBoard->SetCurFrame(link.iCurFrame);
        D3DXMATRIX m;
        D3D_Engine::ResetMatrix(&m);
        D3D_Engine::TranslateMatrix(&m, link.vPosition.x, link.vPosition.y, link.vPosition.z, 1);
        link.pBoard->SetTransform(&m);
        if (positions) {
            // The points may have moved: the board follows the link's direction and length.
            _POINT3 direction = end - start;
            // The length is measured again before the vector is normalised, so the board stretches
            // or shrinks as its points move apart or together.
            link.pBoard->SetDrawnHeight(std::sqrt(direction * direction));
            D3D_Engine::Vector3_ReduceToUnit(&direction);
            link.pBoard->SetTurnAxis(direction);
        }
    }
}

void CLightningChainElement::Render() {
    CEffect* effect = GetEffect();
    IObject* owner = effect ? effect->GetOwner() : nullptr;
    if (!owner)
        return;
    IScene* scene = owner->GetScene();
    CCameraManager* cameras = scene ? scene->GetCameraManager() : nullptr;
    for (Link& link : m_Links) {
        if (!link.bActive || !link.pBoard)
            continue;
        // The camera is set through the class, not through one board, and it has to be in place
        // before the draw below.
        if (cameras)
            D3D_Engine::BillBoard::SetCamera(cameras->GetCamera());
        link.pBoard->Render(nullptr, 1.0f);
    }
}

int CLightningChainElement::End() {
    ReleaseLinks();
    return CEffectElement::End();
}
