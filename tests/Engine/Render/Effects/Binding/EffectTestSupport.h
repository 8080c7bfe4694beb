// A null device with the platform context over it and a frame context in a heap of its own,
// for the tests of parameter groups, parameter buffers, binding and draw execution. The
// adapter decides the capabilities: constant ranges (bit 1) or pooled uniform buffers (bit 2),
// and whether vertex buffers bind with stride 0 (bit 15).
#pragma once

#include "Core/Memory/LinearHeap.h"
#include "GFXDevice_Null.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Effects/EffectParameters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace effect_test {

inline EffectParameterMask MaskOf(std::initializer_list<int32_t> ids) {
    EffectParameterMask mask;
    for (int32_t id : ids) {
        mask.Set(id);
    }
    return mask;
}

class DeviceFixture {
public:
    explicit DeviceFixture(bool constantRanges, bool zeroStride = true) {
        EffectParameterTableInitialize();
        GFXAdapterDesc adapter;
        adapter.mName = "Null Device";
        adapter.mbConstantBufferRanges = constantRanges;
        adapter.mbZeroStrideVertexBuffers = zeroStride;
        mDevice.SetAdapterDesc(adapter);
        mDevice.SetCallLogMode(GFXDevice_Null::CallLogMode::Lines);
        mDevice.SetFaultHandler([this](const std::string& message) { mFaults.push_back(message); });
        GFXPlatformContext::Create(&mDevice);
        mpContext = mHeap.NewObject<GFXFrameContext>(mHeap, 7u, 3u);
    }
    ~DeviceFixture() {
        // The heap lists the context it made: its reset runs the destructor, once, while the
        // platform context still exists.
        mHeap.Reset();
        mpContext = nullptr;
        GFXPlatformContext::Destroy();
        for (const std::string& fault : mFaults) {
            ADD_FAILURE() << fault;
        }
    }

    // The first bytes of a device buffer, read back through a staging copy (constant buffers
    // are made in whole multiples of 256 bytes).
    std::vector<uint8_t> ReadBack(GFXBuffer buffer, uint64_t bytes) {
        GFXBufferDesc desc;
        desc.mByteSize = (bytes + 255) / 256 * 256;
        desc.mUsage = GFXUsage::Staging;
        const GFXBuffer staging = mDevice.CreateBuffer(desc, nullptr);
        mDevice.CopyBuffer(staging, buffer);
        GFXMapped mapped;
        std::vector<uint8_t> out;
        if (mDevice.Map(staging, GFXMapMode::Read, mapped)) {
            out.assign(static_cast<uint8_t*>(mapped.mpData), static_cast<uint8_t*>(mapped.mpData) + bytes);
            mDevice.Unmap(staging);
        }
        mDevice.Release(staging);
        return out;
    }
    // The log lines that start with prefix.
    std::vector<std::string> Calls(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& line : mDevice.GetCallLog()) {
            if (line.rfind(prefix, 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }
    int32_t Execute() { return mpContext->Execute(mDevice, mShortfall, mStatistics, false, 11, 0); }

    GFXDevice_Null mDevice;
    std::vector<std::string> mFaults;
    LinearHeap mHeap;
    GFXFrameContext* mpContext = nullptr;
    int32_t mShortfall[2] = {};
    GFXRenderStatistics mStatistics;
};

} // namespace effect_test
