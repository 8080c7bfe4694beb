// GFXDevice_Null: a graphics device that draws nothing, for tests and headless runs. It keeps
// a CPU copy of every buffer and texture, so that updates, copies and maps for reading
// round-trip real bytes; it answers from an adapter description the test sets; it logs each
// immediate-context call as one text line (tests compare the log or its hash; with the log
// off nothing is formatted, so a headless run pays nothing for it); it completes
// event queries when they are ended, or only when a test says so; and it fails creations
// that would take its resources past a memory cap.
//
// Faults a real device would turn into undefined behaviour are reported through the fault
// handler (by default a message and an abort): a context call from a thread the context
// guard refuses (or, with a single-thread context, a context call while the context is current on
// another thread), the release of an object still bound on the context, a handle that names no
// live object of its kind.
//
// Threads: every call takes one lock, so creations from job threads and context calls from
// the token holder may overlap. The test controls (Set*, CompleteQueries, the log) are
// thread-safe too. The fault handler is called with the lock released.
#pragma once

#include "GFXDevice.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class GFXDevice_Null final : public GFXDevice {
public:
    GFXDevice_Null();
    ~GFXDevice_Null() override;

    // --- Test controls ---

    // The default adapter is "Null Device" with unknown dedicated memory.
    void SetAdapterDesc(const GFXAdapterDesc& desc);
    // Buffers and textures together may hold at most cap bytes; 0 (the default) is no cap.
    void SetMemoryCap(uint64_t cap);
    uint64_t GetAllocatedBytes() const;
    // Queries are done as soon as they are ended (the default) or only after CompleteQueries.
    void SetAutoCompleteQueries(bool automatic);
    // Completes every query ended so far.
    void CompleteQueries();
    // Reports a fault; by default prints the message and aborts.
    using FaultHandler = std::function<void(const std::string& message)>;
    void SetFaultHandler(FaultHandler handler);

    // The context calls so far, one line each, and the 64-bit FNV-1a hash of the lines, each
    // followed by a line feed.
    std::vector<std::string> GetCallLog() const;
    uint64_t GetCallLogHash() const;
    void ClearCallLog();
    // Whether the lines are kept (the default) or only hashed, for long runs.
    void SetKeepCallLog(bool keep);
    // What a live texture or view was created with; false for a handle naming none.
    bool GetTextureDesc(GFXTexture texture, GFXTextureDesc& out) const;
    bool GetViewDesc(GFXView view, GFXViewDesc& out) const;
    // What every live texture was created with (the back buffer included), in the order they
    // were made.
    std::vector<GFXTextureDesc> GetLiveTextures() const;
    // The references a live view holds; 0 for a handle naming none.
    int32_t GetViewRefCount(GFXView view) const;
    // Live objects of every kind (the swap chain's back buffer included).
    uint32_t GetLiveObjectCount() const;
    uint32_t GetPresentCount() const;
    // The next Present fails with result (by default a lost device, as a driver reset would).
    void FailNextPresent(PresentResult result = PresentResult::DeviceLost);
    // What the device makes of each context call: a kept line that is also hashed (the
    // default), the hash alone (SetKeepCallLog(false): long runs that compare it), or nothing
    // at all - no line is formatted - for headless runs and benchmarks.
    enum class CallLogMode : int32_t { Lines, HashOnly, Off };
    void SetCallLogMode(CallLogMode mode);
    // Objects made on several threads get their ids in whatever order the threads run; with
    // ordered ids (off by default) the log names each object by the order in which it first
    // appears in the log instead, so that runs doing the same context calls log the same.
    void SetOrderedLogIds(bool ordered);
    // Whether the context is current on one thread at a time, as on a device whose context is
    // bound to a thread (off by default): the first context call makes it current on its
    // thread, ReleaseContext there lets it go, and a context call from another thread
    // meanwhile is a fault. Tests of the device token's hand-overs turn it on.
    void SetSingleThreadContext(bool single);

    // --- GFXDevice ---

    void SetContextGuard(ContextGuard guard) override;
    void ReleaseContext() override;
    GFXAdapterDesc GetAdapterDesc() const override;
    bool SupportsTypedUnorderedAccess(GFXFormat format) const override;

    GFXBuffer CreateBuffer(const GFXBufferDesc& desc, const void* initialData) override;
    GFXTexture CreateTexture(const GFXTextureDesc& desc, const GFXSubresourceData* initialData) override;
    GFXView CreateTextureView(GFXTexture texture, const GFXViewDesc& desc) override;
    GFXView CreateBufferView(GFXBuffer buffer, const GFXViewDesc& desc) override;
    GFXSampler CreateSampler(const GFXSamplerDesc& desc) override;
    GFXBlendState CreateBlendState(const GFXBlendDesc& desc) override;
    GFXRasterState CreateRasterState(const GFXRasterDesc& desc) override;
    GFXDepthState CreateDepthState(const GFXDepthDesc& desc) override;
    GFXQuery CreateQuery() override;
    GFXQuery CreateTimerQuery(bool disjoint) override;
    GFXShader CreateShader(GFXShaderStage stage, const void* code, uint64_t size) override;
    GFXInputLayout CreateInputLayout(const GFXInputElement* elements, uint32_t count,
                                     GFXShader vertexShader) override;

    void Release(GFXBuffer buffer) override;
    void Release(GFXTexture texture) override;
    void AddRef(GFXView view) override;
    void Release(GFXView view) override;
    void Release(GFXSampler sampler) override;
    void Release(GFXBlendState state) override;
    void Release(GFXRasterState state) override;
    void Release(GFXDepthState state) override;
    void Release(GFXQuery query) override;
    void Release(GFXShader shader) override;
    void Release(GFXInputLayout layout) override;

    bool CreateSwapChain(void* nativeSurface, uint32_t width, uint32_t height, GFXFormat format) override;
    bool ResizeSwapChain(uint32_t width, uint32_t height) override;
    void DestroySwapChain() override;
    GFXTexture GetBackBuffer() override;
    PresentResult Present(uint32_t syncInterval) override;

    void SetRenderTargets(const GFXView* views, uint32_t count, GFXView depth) override;
    void SetViewport(const GFXViewport& viewport) override;
    void SetScissor(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    void SetStates(GFXBlendState blend, GFXRasterState raster, GFXDepthState depth,
                   uint32_t stencilRef) override;
    void SetShader(GFXShaderStage stage, GFXShader shader) override;
    void SetConstantBuffer(GFXShaderStage stage, uint32_t slot, GFXBuffer buffer, uint32_t firstConstant,
                           uint32_t constantCount) override;
    void SetShaderResource(GFXShaderStage stage, uint32_t slot, GFXView view) override;
    void ClearShaderResources(GFXShaderStage stage, uint32_t count) override;
    void SetUnorderedAccess(GFXShaderStage stage, uint32_t slot, GFXView view) override;
    void SetSampler(GFXShaderStage stage, uint32_t slot, GFXSampler sampler) override;
    void SetInputLayout(GFXInputLayout layout) override;
    void SetVertexBuffer(uint32_t slot, GFXBuffer buffer, uint32_t stride, uint32_t offset) override;
    void SetIndexBuffer(GFXBuffer buffer, bool b32Bit, uint32_t offset) override;
    void SetTopology(GFXTopology topology) override;

    void Draw(uint32_t vertexCount, uint32_t firstVertex, uint32_t instanceCount) override;
    void DrawIndexed(uint32_t indexCount, uint32_t firstIndex, int32_t baseVertex,
                     uint32_t instanceCount) override;
    void DrawIndirect(GFXBuffer args, uint32_t byteOffset, bool bIndexed) override;
    void Dispatch(uint32_t x, uint32_t y, uint32_t z) override;
    void DispatchIndirect(GFXBuffer args, uint32_t byteOffset) override;

    bool Map(GFXBuffer buffer, GFXMapMode mode, GFXMapped& out) override;
    bool Map(GFXTexture texture, uint32_t subresource, GFXMapMode mode, GFXMapped& out) override;
    void Unmap(GFXBuffer buffer) override;
    void Unmap(GFXTexture texture, uint32_t subresource) override;
    void UpdateBuffer(GFXBuffer buffer, uint64_t byteOffset, const void* data, uint64_t byteSize) override;
    void* GetPersistentData(GFXBuffer buffer) override;
    void UpdateTexture(GFXTexture texture, uint32_t subresource, const GFXBox* box,
                       const GFXSubresourceData& data) override;
    void CopyBuffer(GFXBuffer destination, GFXBuffer source) override;
    void CopyTexture(GFXTexture destination, GFXTexture source) override;
    void CopyTextureRegion(GFXTexture destination, uint32_t destinationSubresource, uint32_t x, uint32_t y,
                           uint32_t z, GFXTexture source, uint32_t sourceSubresource,
                           const GFXBox* box) override;
    void ClearRenderTarget(GFXView view, const float color[4], const GFXBox* region = nullptr) override;
    void ClearDepthStencil(GFXView view, uint32_t flags, float depth, uint8_t stencil,
                           const GFXBox* region = nullptr) override;

    // Logged as "Pass NAME" (control characters shown as '?', so a line stays one line) and
    // "End Pass".
    void BeginPass(const char* name) override;
    void EndPass() override;

    void EndQuery(GFXQuery query) override;
    GFXQueryResult GetQueryResult(GFXQuery query, bool flush) override;
    void Flush() override;

    // The device's state, defined in its source file.
    struct State;

private:
    std::unique_ptr<State> mpState;
};
