// GFXDevice_GL: the device interface carried out with OpenGL 4.5 core on Mesa, through EGL.
// The swap chain's back buffer is an RGBA8 texture the engine draws into. Headless the device
// draws on Mesa's surfaceless platform and Present leaves the back buffer as it is; with a
// window (an X11 window, through EGL on its display) Present copies the back buffer into the
// window's surface, scaled to the window's size, and shows it with the swap interval asked.
//
// How the interface's conventions are kept:
// - glClipControl(upper left, zero to one): row 0 of every texture is the top of the image,
//   viewports and scissors count rows from the top, clip-space y points up the screen, depth
//   runs from 0 to 1; faces that wind clockwise on screen are front faces unless the raster
//   state says otherwise.
// - Formats: GLFormatTable; views are texture views (sRGB, swizzles, reinterpretations within a
//   size class such as 32-bit integer views, depth or stencil of a depth-stencil texture) and
//   texture buffers; raw views of a buffer (view format 39) are shader storage, as every GL
//   buffer can be. Staging textures live in CPU memory, dynamic ones keep a CPU copy that Unmap
//   uploads. Typed unordered access follows the formats GL's image load and store takes.
// - Views are counted: creation gives one reference, AddRef adds one, and the Release that
//   drops the last frees the view. Depth clip off is GL_DEPTH_CLAMP; border colours are the
//   samplers' own.
// - Shaders are GLSL source texts, each made a separable program of its stage, bound on one
//   program pipeline. Binding points are shared by the stages: a slot names the same GL point
//   whichever stage binds it, so the shader package tool's GLSL (whose points follow the
//   effect parameter id) and its binding records agree. Constant-buffer slot s is uniform-block
//   binding s; shader-resource slot s of a texture or typed buffer view is texture unit s, and
//   the sampler of slot s goes to the same unit; buffer slots start at 91: a structured or raw
//   buffer view at slot 91 + k is shader-storage binding k (read or written). Unordered-access
//   slots of textures go onto the driver's few image units through GLImageUnitMap: a slot gets
//   the next free unit when a shader first declares it or the device first binds it, and the
//   shader's image bindings are rewritten to those units before it compiles. Slots stop at 128
//   and at the driver's counts.
//   A vertex shader that writes gl_ClipDistance gets that many clip planes enabled while it is
//   bound (none otherwise).
//   Vertex inputs are named in_<SEMANTIC><index> (in_POSITION0, in_TEXCOORD1); an input
//   layout binds only the attributes the vertex shader reads, their buffers packed onto
//   binding points in order of first use.
// - Event queries are fences; timer queries are timestamp queries (a disjoint query, which
//   GL's steady clock never needs, is an event query); target sets are framebuffer objects
//   kept in a cache.
// - Render passes are debug groups (glPushDebugGroup) named after the pass, as deep as the
//   driver's group stack goes; deeper passes, and a driver without groups, push none.
//
// Threads: the draw context is current on the thread of the device token's holder; the
// holder lets it go with ReleaseContext before the token moves, and the next context call on
// another thread takes it. Creations on the token holder's thread run there; creations on any
// other thread are handed to the device's creation thread, whose context shares the objects,
// and wait until the object is complete on the GPU (so it is ready before its first use).
// Releases on other threads are queued and carried out by the next context call. The fault
// handler may be called from any of these threads.
#pragma once

#include "GFXDevice.h"

#include <functional>
#include <memory>
#include <string>

class GFXDevice_GL final : public GFXDevice {
public:
    // Opens the headless device and makes its draw context current on the calling thread;
    // null with the reason in whyNot. noDisplay tells that no EGL display opened at all (a
    // machine without a GL driver), as opposed to a driver that refused.
    static std::unique_ptr<GFXDevice_GL> CreateHeadless(std::string& whyNot, bool& noDisplay);

    // The X11 window behind the window layer's native surface handle (its X display, window
    // id and visual id); false when the handle names no X11 window.
    struct NativeWindow {
        void* mpX11Display = nullptr;
        unsigned long mX11Window = 0;
        unsigned long mVisualId = 0;
    };
    using WindowResolver = bool (*)(void* nativeSurface, NativeWindow& out);
    // Opens the device on the display of the window behind nativeSurface; its swap chains
    // draw into the windows resolver names. Null with the reason in whyNot.
    static std::unique_ptr<GFXDevice_GL> CreateForWindow(void* nativeSurface, WindowResolver resolver,
                                                         std::string& whyNot);
    ~GFXDevice_GL() override;

    // Reports misuse and GL errors; by default prints the message and aborts.
    using FaultHandler = std::function<void(const std::string& message)>;
    void SetFaultHandler(FaultHandler handler);
    // The contexts report a driver reset, which Present answers as a lost device.
    bool ReportsContextResets() const;
    // The contexts bound every buffer fetch (robust buffer access), where the driver offers it:
    // an index past a vertex buffer's end cannot read other memory.
    bool HasRobustBufferAccess() const;

    // --- GFXDevice ---

    void SetContextGuard(ContextGuard guard) override;
    GFXAdapterDesc GetAdapterDesc() const override;
    bool SupportsTypedUnorderedAccess(GFXFormat format) const override;
    void ReleaseContext() override;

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

    // A debug group named after the pass (where the context has debug groups).
    void BeginPass(const char* name) override;
    void EndPass() override;

    void EndQuery(GFXQuery query) override;
    GFXQueryResult GetQueryResult(GFXQuery query, bool flush) override;
    void Flush() override;

    // The device's state, defined in its source file.
    struct State;

private:
    GFXDevice_GL();
    // Sets up the draw context (current on the calling thread) and the creation thread once
    // the contexts are open.
    bool Start(std::string& whyNot);
    std::unique_ptr<State> mpState;
};
