/*
 * Holds one malloc block and its size under an atomic count that starts at 1 for the creator.
 */
#include "d3d9/shader/D3DXBuffer.h"

#include <cstdlib>

ID3DXBuffer::ID3DXBuffer() : m_dwSize(0), m_pData(nullptr), m_lRefCount(1) {}

ID3DXBuffer::~ID3DXBuffer() {
    std::free(m_pData);
}

ULONG ID3DXBuffer::AddRef() {
    return static_cast<ULONG>(m_lRefCount.fetch_add(1) + 1);
}

ULONG ID3DXBuffer::Release() {
    // The local copy stays readable after `delete this`, when the member is gone.
    LONG count = m_lRefCount.fetch_sub(1) - 1;
    if (count == 0) {
        delete this;
    }
    return static_cast<ULONG>(count);
}

LPVOID ID3DXBuffer::GetBufferPointer() {
    return m_pData;
}

DWORD ID3DXBuffer::GetBufferSize() {
    return m_dwSize;
}

bool ID3DXBuffer::Resize(DWORD size) {
    // Pointers from an earlier GetBufferPointer dangle from here on, even if malloc then fails.
    std::free(m_pData);
    m_pData = nullptr;
    m_dwSize = 0;
    if (size == 0) {
        return true;
    }
    m_pData = std::malloc(size);
    if (m_pData == nullptr) {
        return false;
    }
    m_dwSize = size;
    return true;
}
