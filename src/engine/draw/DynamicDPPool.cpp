/*
 * Applies device loss, reset and shutdown to the batch pools. Every vertex type has its own pool
 * singleton with no common list, so the functions name each type, and a new billboard type must be
 * added to both lists. Emptying a pool unlocks it, releases its chunks and forgets its batches.
 */
#include "engine/draw/DynamicDPPool.h"

namespace D3D_Engine {

void OnLostBillboardPools() {
    DynamicDPPoolEx<_BB_NR>::GetInstance()->OnLostDevice();
    DynamicDPPoolEx<_BB_NRNZW>::GetInstance()->OnLostDevice();
    DynamicDPPoolEx<_BB_SCZW>::GetInstance()->OnLostDevice();
    DynamicDPPoolEx<_BB_SCNZW>::GetInstance()->OnLostDevice();
    DynamicDPPoolEx<_BB_MLZW>::GetInstance()->OnLostDevice();
    DynamicDPPoolEx<_BB_MLNZW>::GetInstance()->OnLostDevice();
    DynamicDPPoolEx<_BB_RNZW>::GetInstance()->OnLostDevice();
    DynamicDPPoolEx<_BB_RNNZW>::GetInstance()->OnLostDevice();
    DynamicDPPoolEx<_BB_NR_D>::GetInstance()->OnLostDevice();
    DynamicDPPoolEx<_BB_NRNZW_D>::GetInstance()->OnLostDevice();
    DynamicDPPoolEx<_BB_SCZW_D>::GetInstance()->OnLostDevice();
    DynamicDPPoolEx<_BB_SCNZW_D>::GetInstance()->OnLostDevice();
    DynamicDPPoolEx<_BB_MLZW_D>::GetInstance()->OnLostDevice();
    DynamicDPPoolEx<_BB_MLNZW_D>::GetInstance()->OnLostDevice();
}

// The first GetInstance call constructs a pool, and this creates no buffers: chunks are made when
// an Alloc needs them.
void CreateBillboardPools() {
    DynamicDPPoolEx<_BB_NR>::GetInstance();
    DynamicDPPoolEx<_BB_NRNZW>::GetInstance();
    DynamicDPPoolEx<_BB_SCZW>::GetInstance();
    DynamicDPPoolEx<_BB_SCNZW>::GetInstance();
    DynamicDPPoolEx<_BB_MLZW>::GetInstance();
    DynamicDPPoolEx<_BB_MLNZW>::GetInstance();
    DynamicDPPoolEx<_BB_RNZW>::GetInstance();
    DynamicDPPoolEx<_BB_RNNZW>::GetInstance();
    DynamicDPPoolEx<_BB_NR_D>::GetInstance();
    DynamicDPPoolEx<_BB_NRNZW_D>::GetInstance();
    DynamicDPPoolEx<_BB_SCZW_D>::GetInstance();
    DynamicDPPoolEx<_BB_SCNZW_D>::GetInstance();
    DynamicDPPoolEx<_BB_MLZW_D>::GetInstance();
    DynamicDPPoolEx<_BB_MLNZW_D>::GetInstance();
}

// Must run while the device still exists, since it releases buffers. The rectangle pool is named
// separately because the billboard step leaves it alone.
void ReleaseBatchPools() {
    OnLostBillboardPools();
    DynamicDPPoolEx<_TEXRECT_VERTEX>::GetInstance()->OnLostDevice();
}

}  // namespace D3D_Engine
