// The device conformance table: what every back end of the device interface must answer the
// same way. Each row is one call's behaviour, run on every device the build has: the null
// device, and the OpenGL one on Mesa's software rasteriser (llvmpipe) where an EGL display
// opens (with ENGINE_REQUIRE_GL set, a GL device that cannot open fails the test).
#include "../OpenGL/GLTestSupport.h"
#include "GFXDevice.h"
#include "GFXDevice_GL.h"
#include "GFXDevice_Null.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The devices are shared: one device runs through the rows in table order, so a check has to
// unbind and release what it made before it returns, or the next row starts with its leftovers.
// The returned bool covers what the calls answer; misuse that the GL device notices arrives
// separately, through its fault handler.
struct Row {
    const char* mName;
    std::function<bool(GFXDevice&)> mCheck;
};

// faults collects what the GL device reports (misuse, GL errors); each one fails the test.
std::vector<std::unique_ptr<GFXDevice>> Devices(std::vector<std::string>& faults) {
    std::vector<std::unique_ptr<GFXDevice>> devices;
    // The null device offers what the GL one does.
    auto null = std::make_unique<GFXDevice_Null>();
    // A copy is changed and handed back, so the other fields keep the null device's own values.
    // Without the flag the persistent buffer row would return false on this device.
    GFXAdapterDesc adapter = null->GetAdapterDesc();
    adapter.mbPersistentBuffers = true;
    null->SetAdapterDesc(adapter);
    devices.push_back(std::move(null));
    std::string whyNot;
    // A null device with maySkip true leaves the table running on the null device alone. With
    // maySkip false the missing device is recorded as a failure, and the rows still run on what is
    // there.
    bool maySkip = false;
    std::unique_ptr<GFXDevice_GL> gl = gltest::OpenTestDevice(whyNot, maySkip);
    if (gl != nullptr) {
        // The handler keeps a reference to the caller's list, so that list has to outlive the
        // devices returned here.
        gl->SetFaultHandler([&faults](const std::string& message) { faults.push_back(message); });
        devices.push_back(std::move(gl));
    } else if (!maySkip) {
        ADD_FAILURE() << "the GL device could not be made: " << whyNot;
    }
    return devices;
}

// Makes an 8 x 8 texture with two mips, 8 x 8 and 4 x 4, and no initial data. The mip count
// matters to the view range row, which asks for one mip more than this.
GFXTexture MakeTexture(GFXDevice& device, GFXFormat format, uint32_t bind) {
    GFXTextureDesc desc;
    desc.mFormat = format;
    desc.mWidth = 8;
    desc.mHeight = 8;
    desc.mMipCount = 2;
    desc.mBindFlags = bind;
    return device.CreateTexture(desc, nullptr);
}

const Row kRows[] = {
    {"typed unordered access: plain colour yes, block-compressed and depth no",
     [](GFXDevice& device) {
         return device.SupportsTypedUnorderedAccess(GFXFormat::RGBA8) &&
                !device.SupportsTypedUnorderedAccess(GFXFormat::DXT1) &&
                !device.SupportsTypedUnorderedAccess(GFXFormat::DepthStencil32);
     }},
    {"texture views carry an explicit view format and a mip range",
     [](GFXDevice& device) {
         const GFXTexture texture = MakeTexture(device, GFXFormat::RGBA8, eGFXBind_ShaderResource);
         GFXViewDesc desc;
         desc.mViewFormat = 29; // the sRGB view of RGBA8
         desc.mbSRGB = true;
         desc.mMipCount = 2;
         const GFXView view = device.CreateTextureView(texture, desc);
         // Mips 1 and 2 are asked for while the texture has only 0 and 1: 1 + 2 = 3 is more than
         // the two there are. The refusal has to be an empty handle without a fault, since a fault
         // from the GL device fails the test at its end.
         desc.mFirstMip = 1; // past the chain
         const GFXView bad = device.CreateTextureView(texture, desc);
         const bool ok = view && !bad;
         device.Release(view);
         device.Release(texture);
         return ok;
     }},
    {"a depth-stencil texture gives its stencil as a view",
     [](GFXDevice& device) {
         const GFXTexture texture =
             MakeTexture(device, GFXFormat::DepthStencil32, eGFXBind_ShaderResource | eGFXBind_DepthStencil);
         GFXViewDesc desc;
         desc.mViewFormat = 47;
         const GFXView view = device.CreateTextureView(texture, desc);
         // Only the creation is judged: the row passes when the stencil view's handle is not
         // empty.
         const bool ok = static_cast<bool>(view);
         device.Release(view);
         device.Release(texture);
         return ok;
     }},
    {"staging buffers map for plain writes, dynamic ones only with discard or no-overwrite",
     [](GFXDevice& device) {
         GFXBufferDesc desc;
         desc.mByteSize = 64;
         desc.mUsage = GFXUsage::Staging;
         const GFXBuffer staging = device.CreateBuffer(desc, nullptr);
         // The description is reused, so the dynamic buffer differs from the staging one in its
         // usage and bind flags and keeps the 64 bytes.
         desc.mUsage = GFXUsage::Dynamic;
         desc.mBindFlags = eGFXBind_VertexBuffer;
         const GFXBuffer dynamic = device.CreateBuffer(desc, nullptr);
         GFXMapped mapped;
         bool ok = device.Map(staging, GFXMapMode::Write, mapped);
         // Unmapping a buffer that is not mapped is itself a fault, so this waits for a successful
         // Map.
         if (ok) {
             device.Unmap(staging);
         }
         ok = ok && !device.Map(dynamic, GFXMapMode::Write, mapped);
         device.Release(staging);
         device.Release(dynamic);
         return ok;
     }},
    {"raw-view buffers are made and viewed as words",
     [](GFXDevice& device) {
         GFXBufferDesc desc;
         desc.mByteSize = 64;
         desc.mBindFlags = eGFXBind_ShaderResource | eGFXBind_UnorderedAccess;
         desc.mbRawViews = true;
         const GFXBuffer buffer = device.CreateBuffer(desc, nullptr);
         GFXViewDesc view;
         view.mKind = GFXViewKind::UnorderedAccess;
         view.mViewFormat = 39;
         // 16 words of 4 bytes cover the 64 bytes of the buffer exactly.
         view.mElementCount = 16;
         const GFXView words = device.CreateBufferView(buffer, view);
         const bool ok = buffer && words;
         device.Release(words);
         device.Release(buffer);
         return ok;
     }},
    {"views are counted: AddRef keeps a view past one Release",
     [](GFXDevice& device) {
         const GFXTexture texture = MakeTexture(device, GFXFormat::RGBA8, eGFXBind_ShaderResource);
         const GFXView view = device.CreateTextureView(texture, GFXViewDesc());
         // The count goes from 1 at creation to 2 here, back to 1 with the next Release, and to 0
         // with the last one, after the view has been unbound.
         device.AddRef(view);
         device.Release(view);
         device.SetShaderResource(GFXShaderStage::Pixel, 0, view); // still alive
         device.SetShaderResource(GFXShaderStage::Pixel, 0, GFXView{});
         device.Release(view);
         device.Release(texture);
         // The handle is const and stays non-empty after the releases, so this tells only that the
         // view was made. A wrong count would show as a fault from one of the calls above.
         return static_cast<bool>(view);
     }},
    {"a persistent dynamic buffer is written through its address and never mapped; others have none",
     [](GFXDevice& device) {
         // A device that does not offer persistent buffers fails the row instead of skipping it.
         if (!device.GetAdapterDesc().mbPersistentBuffers) {
             return false;
         }
         GFXBufferDesc desc;
         desc.mByteSize = 64;
         desc.mUsage = GFXUsage::Dynamic;
         desc.mBindFlags = eGFXBind_VertexBuffer;
         desc.mbPersistent = true;
         const GFXBuffer persistent = device.CreateBuffer(desc, nullptr);
         desc.mbPersistent = false;
         const GFXBuffer plain = device.CreateBuffer(desc, nullptr);
         desc.mUsage = GFXUsage::Staging;
         desc.mBindFlags = 0;
         const GFXBuffer staging = device.CreateBuffer(desc, nullptr);
         auto* data = static_cast<uint8_t*>(device.GetPersistentData(persistent));
         bool ok = data != nullptr && device.GetPersistentData(plain) == nullptr &&
                   device.GetPersistentData(staging) == nullptr;
         GFXMapped mapped;
         // No-overwrite is a mode that an ordinary dynamic buffer accepts, so the refusal here
         // comes from the buffer being persistent.
         ok = ok && !device.Map(persistent, GFXMapMode::WriteNoOverwrite, mapped);
         if (ok) {
             for (uint32_t i = 0; i < 64; ++i) {
                 // The values run from 1 to 190 (63 * 3 + 1) without wrapping, so no two bytes are
                 // equal and none is zero: a shifted, repeated or unwritten byte is noticed.
                 data[i] = static_cast<uint8_t>(i * 3 + 1);
             }
             // The destination comes first. The persistent buffer cannot be mapped for reading, so
             // its bytes are checked through the staging copy.
             device.CopyBuffer(staging, persistent);
             ok = device.Map(staging, GFXMapMode::Read, mapped);
             if (ok) {
                 for (uint32_t i = 0; i < 64; ++i) {
                     // A mismatch clears ok but does not leave the loop, so the Unmap below is
                     // reached either way.
                     ok = ok &&
                          static_cast<const uint8_t*>(mapped.mpData)[i] == static_cast<uint8_t>(i * 3 + 1);
                 }
                 device.Unmap(staging);
             }
         }
         device.Release(persistent);
         device.Release(plain);
         device.Release(staging);
         return ok;
     }},
    {"one call unbinds a stage's shader resources up to a count",
     [](GFXDevice& device) {
         const GFXTexture texture = MakeTexture(device, GFXFormat::RGBA8, eGFXBind_ShaderResource);
         const GFXView view = device.CreateTextureView(texture, GFXViewDesc());
         device.SetShaderResource(GFXShaderStage::Pixel, 0, view);
         device.SetShaderResource(GFXShaderStage::Pixel, 2, view);
         device.SetShaderResource(GFXShaderStage::Vertex, 0, view);
         // The number is a count from slot 0, not a last slot: 3 covers slots 0 to 2 and passes
         // over the empty slot 1. The vertex stage needs its own call, as each call clears one
         // stage.
         device.ClearShaderResources(GFXShaderStage::Pixel, 3);
         device.ClearShaderResources(GFXShaderStage::Vertex, 1);
         // Releasing a bound view is a fault: both are unbound now.
         device.Release(view);
         device.Release(texture);
         return static_cast<bool>(view);
     }},
};

// Runs the table on one device after another. A failed row is recorded with the device's and the
// row's name and the rest still run; faults are reported after the last row, by their message
// alone.
TEST(GFXDeviceConformanceTest, EveryRowOnEveryDevice) {
    std::vector<std::string> faults;
    // Declared after faults and so destroyed before it, which keeps the GL device's fault handler
    // from outliving the list it writes to.
    const std::vector<std::unique_ptr<GFXDevice>> devices = Devices(faults);
    for (const auto& device : devices) {
        for (const Row& row : kRows) {
            EXPECT_TRUE(row.mCheck(*device)) << device->GetAdapterDesc().mName << ": " << row.mName;
        }
    }
    for (const std::string& fault : faults) {
        ADD_FAILURE() << "device fault: " << fault;
    }
}

} // namespace
