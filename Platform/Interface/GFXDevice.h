// GFXDevice: the engine's own graphics device, one object per process, created by the render
// device at graphics start-up and destroyed at shut-down. It owns GPU objects (buffers,
// textures, views, states, queries, shaders, input layouts, a swap chain) named by small
// handles, and one immediate context through which everything is bound, drawn, copied and
// presented.
//
// The calls are shaped so that every back end can serve them directly: views are explicit
// objects over a mip and slice range of a texture (texture views), constant buffers are bound
// as ranges of a buffer (uniform-buffer ranges), frame completion is an event query that
// becomes signalled (fences), and render targets are bound as a set of views (framebuffer
// objects). Formats are the engine's surface-format numbers; a back end translates them.
//
// Threads: creation and release of objects are thread-safe. The context calls (everything
// under "Immediate context") are made only by the thread that holds the device token; a back
// end may check this through the context guard the render layer installs. Release an object
// only once nothing binds it any more.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Surface formats: the engine's numbers, which are also the numbers stored in texture files.
enum class GFXFormat : int32_t {
    Unknown = -1,
    ARGB8 = 0,
    ARGB16 = 1,
    RGB565 = 2,
    ARGB1555 = 3,
    ARGB4 = 4,
    ARGB2101010 = 5,
    R16 = 6,
    RG16 = 7,
    RGBA16 = 8,
    RG8 = 9,
    RGBA8 = 10,
    R32UI = 11,
    RG32UI = 12,
    RGBA32UI = 13,
    R8 = 14,
    RGBA8S = 15,
    A8 = 16,
    L8 = 17,
    AL8 = 18,
    L16 = 19,
    RG16S = 20,
    RGBA16S = 21,
    R16UI = 22,
    RG16UI = 23,
    R16F = 32,
    RG16F = 33,
    RGBA16F = 34,
    R32F = 35,
    RG32F = 36,
    RGBA32F = 37,
    R11G11B10F = 39,
    RGB9E5F = 40,
    DepthPCF16 = 48,
    DepthPCF24 = 49,
    Depth16 = 50,
    Depth24 = 51,
    DepthStencil32 = 52,
    Depth32F = 53,
    Depth32F_Stencil8 = 54,
    DXT1 = 64,
    DXT3 = 65,
    DXT5 = 66,
    DXT5A = 67,
    DXN = 68,
    BC6 = 70,
    BC7 = 71,
};

// Bytes one texel (or one 4 x 4 block of a compressed format) takes, and the block side; 0
// for formats a back end cannot hold.
struct GFXFormatSize {
    uint32_t mBlockWidth = 1;
    uint32_t mBlockHeight = 1;
    uint32_t mBytesPerBlock = 0;
};
inline GFXFormatSize GFXGetFormatSize(GFXFormat format) {
    switch (format) {
    case GFXFormat::R8:
    case GFXFormat::A8:
    case GFXFormat::L8:
        return {1, 1, 1};
    case GFXFormat::RGB565:
    case GFXFormat::ARGB1555:
    case GFXFormat::ARGB4:
    case GFXFormat::R16:
    case GFXFormat::RG8:
    case GFXFormat::AL8:
    case GFXFormat::L16:
    case GFXFormat::R16UI:
    case GFXFormat::R16F:
    case GFXFormat::DepthPCF16:
    case GFXFormat::Depth16:
        return {1, 1, 2};
    case GFXFormat::ARGB8:
    case GFXFormat::ARGB2101010:
    case GFXFormat::RG16:
    case GFXFormat::RGBA8:
    case GFXFormat::R32UI:
    case GFXFormat::RGBA8S:
    case GFXFormat::RG16S:
    case GFXFormat::RG16UI:
    case GFXFormat::RG16F:
    case GFXFormat::R32F:
    case GFXFormat::R11G11B10F:
    case GFXFormat::RGB9E5F:
    case GFXFormat::DepthPCF24:
    case GFXFormat::Depth24:
    case GFXFormat::DepthStencil32:
    case GFXFormat::Depth32F:
        return {1, 1, 4};
    case GFXFormat::ARGB16:
    case GFXFormat::RGBA16:
    case GFXFormat::RG32UI:
    case GFXFormat::RGBA16S:
    case GFXFormat::RGBA16F:
    case GFXFormat::RG32F:
    case GFXFormat::Depth32F_Stencil8:
        return {1, 1, 8};
    case GFXFormat::RGBA32UI:
    case GFXFormat::RGBA32F:
        return {1, 1, 16};
    case GFXFormat::DXT1:
    case GFXFormat::DXT5A:
        return {4, 4, 8};
    case GFXFormat::DXT3:
    case GFXFormat::DXT5:
    case GFXFormat::DXN:
    case GFXFormat::BC6:
    case GFXFormat::BC7:
        return {4, 4, 16};
    default:
        return {1, 1, 0};
    }
}

// A handle of one kind of device object: 0 is none. Values are the back end's own.
template <typename Tag>
struct GFXHandle {
    uint32_t mValue = 0;
    explicit operator bool() const { return mValue != 0; }
    bool operator==(const GFXHandle& other) const { return mValue == other.mValue; }
    bool operator!=(const GFXHandle& other) const { return mValue != other.mValue; }
};
using GFXBuffer = GFXHandle<struct GFXBufferTag>;
using GFXTexture = GFXHandle<struct GFXTextureTag>;
using GFXView = GFXHandle<struct GFXViewTag>;
using GFXSampler = GFXHandle<struct GFXSamplerTag>;
using GFXBlendState = GFXHandle<struct GFXBlendStateTag>;
using GFXRasterState = GFXHandle<struct GFXRasterStateTag>;
using GFXDepthState = GFXHandle<struct GFXDepthStateTag>;
using GFXQuery = GFXHandle<struct GFXQueryTag>;
using GFXShader = GFXHandle<struct GFXShaderTag>;
using GFXInputLayout = GFXHandle<struct GFXInputLayoutTag>;

// What the adapter reports. A back end that cannot tell its dedicated memory (a software
// rasteriser) leaves mbDedicatedMemoryKnown false and mDedicatedVideoMemory 0.
struct GFXAdapterDesc {
    std::string mName;
    uint32_t mVendorId = 0;
    uint32_t mDeviceId = 0;
    uint32_t mRevision = 0;
    uint64_t mDedicatedVideoMemory = 0;
    bool mbDedicatedMemoryKnown = false;
    // Constant buffers may be bound as ranges of a larger buffer.
    bool mbConstantBufferRanges = true;
    // Dynamic buffers may be made persistently mapped (GFXBufferDesc::mbPersistent), so that
    // any thread writes them while the frame is built.
    bool mbPersistentBuffers = false;
    // A vertex buffer may be bound with stride 0, every vertex reading its one element.
    bool mbZeroStrideVertexBuffers = true;
};

// Where a resource may be bound (bit set).
enum GFXBindFlags : uint32_t {
    eGFXBind_VertexBuffer = 0x1,
    eGFXBind_IndexBuffer = 0x2,
    eGFXBind_ConstantBuffer = 0x4,
    eGFXBind_ShaderResource = 0x8,
    eGFXBind_UnorderedAccess = 0x10,
    eGFXBind_RenderTarget = 0x20,
    eGFXBind_DepthStencil = 0x40,
    eGFXBind_IndirectArgs = 0x80,
};

enum class GFXUsage : int32_t {
    Default = 0,   // written by the GPU and by Update
    Immutable = 1, // contents given at creation only
    Dynamic = 2,   // written by the CPU through Map (discard or no-overwrite)
    Staging = 3,   // copied into by the GPU, read by the CPU through Map
};

struct GFXBufferDesc {
    uint64_t mByteSize = 0;
    uint32_t mBindFlags = 0;
    GFXUsage mUsage = GFXUsage::Default;
    // Bytes per element of a structured buffer; 0 for a plain one.
    uint32_t mStride = 0;
    // Shader views may read it as raw 32-bit words (byte-address buffers).
    bool mbRawViews = false;
    // A dynamic buffer mapped for CPU writes for its whole life, on an adapter that offers it
    // (GFXAdapterDesc::mbPersistentBuffers); such a buffer is never Mapped. Ignored elsewhere.
    bool mbPersistent = false;
};

enum class GFXTextureKind : int32_t { Texture2D = 0, TextureArray = 1, TextureCube = 2, Texture3D = 3 };

struct GFXTextureDesc {
    GFXTextureKind mKind = GFXTextureKind::Texture2D;
    GFXFormat mFormat = GFXFormat::RGBA8;
    uint32_t mWidth = 1;
    uint32_t mHeight = 1;
    // Slices of an array (6 per cube) or depth of a volume; 1 otherwise.
    uint32_t mDepthOrSlices = 1;
    uint32_t mMipCount = 1;
    uint32_t mBindFlags = eGFXBind_ShaderResource;
    GFXUsage mUsage = GFXUsage::Default;
    uint32_t mSampleCount = 1;
};

// One subresource's initial or updated data: rows of blocks, slices of rows.
struct GFXSubresourceData {
    const void* mpData = nullptr;
    uint32_t mRowPitch = 0;
    uint32_t mSlicePitch = 0;
};

// A view of a texture's mip and slice range (or of a buffer's element range) as one kind of
// binding; the format may reinterpret the texture's (sRGB, depth as colour).
enum class GFXViewKind : int32_t {
    ShaderResource = 0,
    UnorderedAccess = 1,
    RenderTarget = 2,
    DepthStencil = 3
};
struct GFXViewDesc {
    GFXViewKind mKind = GFXViewKind::ShaderResource;
    GFXFormat mFormat = GFXFormat::Unknown; // Unknown: the resource's own
    bool mbSRGB = false;
    uint32_t mFirstMip = 0;
    uint32_t mMipCount = 1;
    uint32_t mFirstSlice = 0;
    uint32_t mSliceCount = 1;
    // Buffers: the element range.
    uint32_t mFirstElement = 0;
    uint32_t mElementCount = 0;
    // The view's exact format, numbered as the surface-format table's device columns number
    // them (typed views of typeless resources, the stencil of a depth-stencil format, 32-bit
    // integer views; 39, the typeless 32-bit format, views a buffer as raw words); 0 derives it
    // from mFormat and mbSRGB.
    uint32_t mViewFormat = 0;
};

enum class GFXCompare : int32_t {
    Never = 1,
    Less,
    Equal,
    LessEqual,
    Greater,
    NotEqual,
    GreaterEqual,
    Always
};

struct GFXSamplerDesc {
    // 0 point, 1 bilinear, 2 trilinear, 3 anisotropic.
    int32_t mFilter = 1;
    // 1 wrap, 2 mirror, 3 clamp, 4 border.
    int32_t mAddressU = 1;
    int32_t mAddressV = 1;
    int32_t mAddressW = 1;
    uint32_t mMaxAnisotropy = 1;
    float mMipLodBias = 0.0f;
    // Depth comparison (shadow maps); Never leaves it off.
    GFXCompare mCompare = GFXCompare::Never;
    // What border addressing reads outside the texture.
    float mBorderColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

struct GFXBlendDesc {
    bool mbEnable = false;
    // Factors: 1 zero, 2 one, 3 source colour, 4 its inverse, 5 source alpha, 6 its inverse,
    // 7 destination alpha, 8 its inverse, 9 destination colour, 10 its inverse, 14 the blend
    // factor, 16-19 second-source colour and alpha. Operations: 1 add, 2 subtract, 3 reverse
    // subtract, 4 min, 5 max.
    int32_t mSrcColor = 2;
    int32_t mDstColor = 1;
    int32_t mColorOp = 1;
    int32_t mSrcAlpha = 2;
    int32_t mDstAlpha = 1;
    int32_t mAlphaOp = 1;
    uint32_t mWriteMask = 0xF;
    bool mbAlphaToCoverage = false;
};

struct GFXRasterDesc {
    // 1 none, 2 front, 3 back.
    int32_t mCullMode = 3;
    bool mbWireframe = false;
    bool mbFrontCounterClockwise = false;
    bool mbScissor = false;
    bool mbDepthClip = true;
    int32_t mDepthBias = 0;
    float mSlopeScaledDepthBias = 0.0f;
};

struct GFXDepthDesc {
    bool mbDepthTest = true;
    bool mbDepthWrite = true;
    GFXCompare mDepthCompare = GFXCompare::LessEqual;
    bool mbStencil = false;
    uint8_t mStencilReadMask = 0xFF;
    uint8_t mStencilWriteMask = 0xFF;
    GFXCompare mStencilCompare = GFXCompare::Always;
    // 1 keep, 2 zero, 3 replace, 4 increment-saturate, 5 decrement-saturate, 6 invert,
    // 7 increment, 8 decrement.
    int32_t mStencilPass = 1;
    int32_t mStencilFail = 1;
    int32_t mStencilDepthFail = 1;
};

enum class GFXShaderStage : int32_t { Vertex = 0, Pixel = 1, Geometry = 2, Compute = 3 };
constexpr int32_t kGFXShaderStageCount = 4;

// One vertex attribute of an input layout: the semantic and its index, the attribute format,
// the vertex-buffer slot and the byte offset in that slot's vertex.
struct GFXInputElement {
    int32_t mSemantic = 0;
    uint32_t mSemanticIndex = 0;
    int32_t mFormat = 0;
    uint32_t mSlot = 0;
    uint32_t mOffset = 0;
    bool mbPerInstance = false;
};

// Primitive types as the renderer numbers them: 1 point list, 2 line list, 3 line strip,
// 4 triangle list, 5 triangle strip, 8 triangle list with adjacency.
enum class GFXTopology : int32_t {
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
    TriangleListAdjacency = 8
};

// Read: staging resources. WriteDiscard, WriteNoOverwrite: dynamic ones. Write: staging ones
// (an upload copy the CPU fills in place).
enum class GFXMapMode : int32_t { Read = 0, WriteDiscard = 1, WriteNoOverwrite = 2, Write = 3 };
struct GFXMapped {
    void* mpData = nullptr;
    uint32_t mRowPitch = 0;
    uint32_t mSlicePitch = 0;
};

// A region of a subresource: [left, right) x [top, bottom) x [front, back).
struct GFXBox {
    uint32_t mLeft = 0;
    uint32_t mTop = 0;
    uint32_t mFront = 0;
    uint32_t mRight = 0;
    uint32_t mBottom = 0;
    uint32_t mBack = 1;
};

struct GFXViewport {
    float mX = 0.0f;
    float mY = 0.0f;
    float mWidth = 0.0f;
    float mHeight = 0.0f;
    float mMinDepth = 0.0f;
    float mMaxDepth = 1.0f;
};

enum class GFXQueryResult : int32_t { Done = 0, NotReady = 1, Failed = 2 };

constexpr uint32_t kGFXMaxRenderTargets = 8;

class GFXDevice {
public:
    virtual ~GFXDevice() = default;

    // Tells whether the calling thread may make context calls (the render layer installs
    // its device-token check); null checks nothing. A back end that checks reports a call
    // without the token as a fault.
    using ContextGuard = bool (*)();
    virtual void SetContextGuard(ContextGuard guard) = 0;

    virtual GFXAdapterDesc GetAdapterDesc() const = 0;
    // Whether textures of format can be written through typed unordered-access views
    // (render targets get that binding only where this holds).
    virtual bool SupportsTypedUnorderedAccess(GFXFormat format) const = 0;

    // The calling thread gives up the device token: a back end whose context can be current
    // on one thread at a time submits its work and lets the context go here, so that the
    // token's next holder can take it. Called only by the holder; nothing for other back ends.
    virtual void ReleaseContext() {}

    // --- Objects (thread-safe). A failed creation returns the empty handle. ---

    // initialData: null, or the whole contents.
    virtual GFXBuffer CreateBuffer(const GFXBufferDesc& desc, const void* initialData) = 0;
    // initialData: null, or one record per subresource (slice-major, mip-minor).
    virtual GFXTexture CreateTexture(const GFXTextureDesc& desc, const GFXSubresourceData* initialData) = 0;
    virtual GFXView CreateTextureView(GFXTexture texture, const GFXViewDesc& desc) = 0;
    virtual GFXView CreateBufferView(GFXBuffer buffer, const GFXViewDesc& desc) = 0;
    virtual GFXSampler CreateSampler(const GFXSamplerDesc& desc) = 0;
    virtual GFXBlendState CreateBlendState(const GFXBlendDesc& desc) = 0;
    virtual GFXRasterState CreateRasterState(const GFXRasterDesc& desc) = 0;
    virtual GFXDepthState CreateDepthState(const GFXDepthDesc& desc) = 0;
    // An event query: signalled once the GPU has passed the point where it was ended.
    virtual GFXQuery CreateQuery() = 0;
    // A GPU timer query: a timestamp (the GPU clock as it passes the point where the query
    // is ended) or, with disjoint, the query around a span of timestamps that tells whether
    // the clock stayed steady. Released like any query.
    virtual GFXQuery CreateTimerQuery(bool disjoint) = 0;
    virtual GFXShader CreateShader(GFXShaderStage stage, const void* code, uint64_t size) = 0;
    virtual GFXInputLayout CreateInputLayout(const GFXInputElement* elements, uint32_t count,
                                             GFXShader vertexShader) = 0;

    virtual void Release(GFXBuffer buffer) = 0;
    virtual void Release(GFXTexture texture) = 0;
    // Views are counted: creation gives one reference, AddRef adds one, Release drops one and
    // frees the view with the last.
    virtual void AddRef(GFXView view) = 0;
    virtual void Release(GFXView view) = 0;
    virtual void Release(GFXSampler sampler) = 0;
    virtual void Release(GFXBlendState state) = 0;
    virtual void Release(GFXRasterState state) = 0;
    virtual void Release(GFXDepthState state) = 0;
    virtual void Release(GFXQuery query) = 0;
    virtual void Release(GFXShader shader) = 0;
    virtual void Release(GFXInputLayout layout) = 0;

    // --- The swap chain of the game window (under the render device's lock). ---

    // Creates or re-creates the swap chain on the window's native surface (the window
    // layer's handle; null for a headless device). False on failure.
    virtual bool CreateSwapChain(void* nativeSurface, uint32_t width, uint32_t height, GFXFormat format) = 0;
    virtual bool ResizeSwapChain(uint32_t width, uint32_t height) = 0;
    virtual void DestroySwapChain() = 0;
    // The back buffer's texture (owned by the swap chain; valid until the next resize).
    virtual GFXTexture GetBackBuffer() = 0;
    // What a present did: shown; the device was lost or reset (the display must be built
    // again); or it failed for another reason, which building the display again would not
    // mend (no swap chain, a surface that went away).
    enum class PresentResult : int32_t { Shown = 0, DeviceLost = 1, Failed = 2 };
    // Shows the back buffer; syncInterval 0 does not wait for the vertical blank. Context call.
    virtual PresentResult Present(uint32_t syncInterval) = 0;

    // --- Immediate context (device token holder only). ---

    // Binds up to kGFXMaxRenderTargets colour views and a depth view as one target set;
    // views beyond count are unbound.
    virtual void SetRenderTargets(const GFXView* views, uint32_t count, GFXView depth) = 0;
    virtual void SetViewport(const GFXViewport& viewport) = 0;
    virtual void SetScissor(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
    virtual void SetStates(GFXBlendState blend, GFXRasterState raster, GFXDepthState depth,
                           uint32_t stencilRef) = 0;
    virtual void SetShader(GFXShaderStage stage, GFXShader shader) = 0;
    // Binds a range of a buffer, in 16-byte constants, as a constant buffer.
    virtual void SetConstantBuffer(GFXShaderStage stage, uint32_t slot, GFXBuffer buffer,
                                   uint32_t firstConstant, uint32_t constantCount) = 0;
    virtual void SetShaderResource(GFXShaderStage stage, uint32_t slot, GFXView view) = 0;
    // Unbinds shader-resource slots 0 to count - 1 of the stage in one call.
    virtual void ClearShaderResources(GFXShaderStage stage, uint32_t count) = 0;
    // Pixel and compute stages only.
    virtual void SetUnorderedAccess(GFXShaderStage stage, uint32_t slot, GFXView view) = 0;
    virtual void SetSampler(GFXShaderStage stage, uint32_t slot, GFXSampler sampler) = 0;
    virtual void SetInputLayout(GFXInputLayout layout) = 0;
    virtual void SetVertexBuffer(uint32_t slot, GFXBuffer buffer, uint32_t stride, uint32_t offset) = 0;
    // 16- or 32-bit indices.
    virtual void SetIndexBuffer(GFXBuffer buffer, bool b32Bit, uint32_t offset) = 0;
    virtual void SetTopology(GFXTopology topology) = 0;

    virtual void Draw(uint32_t vertexCount, uint32_t firstVertex, uint32_t instanceCount) = 0;
    virtual void DrawIndexed(uint32_t indexCount, uint32_t firstIndex, int32_t baseVertex,
                             uint32_t instanceCount) = 0;
    virtual void DrawIndirect(GFXBuffer args, uint32_t byteOffset, bool bIndexed) = 0;
    virtual void Dispatch(uint32_t x, uint32_t y, uint32_t z) = 0;
    virtual void DispatchIndirect(GFXBuffer args, uint32_t byteOffset) = 0;

    // Maps a buffer (subresource 0) or a texture subresource. False when the resource cannot
    // be mapped that way (only dynamic resources for writing, staging ones for reading).
    virtual bool Map(GFXBuffer buffer, GFXMapMode mode, GFXMapped& out) = 0;
    virtual bool Map(GFXTexture texture, uint32_t subresource, GFXMapMode mode, GFXMapped& out) = 0;
    virtual void Unmap(GFXBuffer buffer) = 0;
    virtual void Unmap(GFXTexture texture, uint32_t subresource) = 0;
    // Writes data into a buffer range ([byteOffset, byteOffset + byteSize)).
    virtual void UpdateBuffer(GFXBuffer buffer, uint64_t byteOffset, const void* data, uint64_t byteSize) = 0;
    // The CPU address of a persistently mapped buffer's whole contents, valid until the buffer
    // is released; null for any other buffer and the empty handle. Any thread (not a context call): writes
    // become visible to commands the context issues after the writing thread handed its work over. The writer
    // keeps off ranges the GPU may still be reading.
    virtual void* GetPersistentData(GFXBuffer buffer) = 0;
    // Writes data into a region of a texture subresource (null box: the whole subresource).
    virtual void UpdateTexture(GFXTexture texture, uint32_t subresource, const GFXBox* box,
                               const GFXSubresourceData& data) = 0;
    virtual void CopyBuffer(GFXBuffer destination, GFXBuffer source) = 0;
    virtual void CopyTexture(GFXTexture destination, GFXTexture source) = 0;
    // Copies a region of a source subresource to (x, y, z) of a destination subresource.
    virtual void CopyTextureRegion(GFXTexture destination, uint32_t destinationSubresource, uint32_t x,
                                   uint32_t y, uint32_t z, GFXTexture source, uint32_t sourceSubresource,
                                   const GFXBox* box) = 0;
    // Clears the whole view, or with a region only its rectangle (left, top, right, bottom in
    // texels; a slot of a target others share).
    virtual void ClearRenderTarget(GFXView view, const float color[4], const GFXBox* region = nullptr) = 0;
    // flags: 1 depth, 2 stencil.
    virtual void ClearDepthStencil(GFXView view, uint32_t flags, float depth, uint8_t stencil,
                                   const GFXBox* region = nullptr) = 0;

    // Opens and closes a named stretch of the command stream (the work of one render pass), for
    // whoever reads the stream back: a GPU debugger's groups, the null device's call log. Nothing
    // the GPU draws changes. Pairs nest; name is any text (null reads as empty). A back end
    // without such groups ignores both.
    virtual void BeginPass(const char* name) { (void)name; }
    virtual void EndPass() {}

    // Marks the point in the command stream the query signals.
    virtual void EndQuery(GFXQuery query) = 0;
    // Done once the GPU passed the query's point; flush submits pending work first.
    virtual GFXQueryResult GetQueryResult(GFXQuery query, bool flush) = 0;
    virtual void Flush() = 0;
};

// The device a program draws with unless it installs another factory in the render device
// (the engine program installs the OpenGL back end's); null when none could be made. Here it
// is the null device (which keeps only the hash of its call log and reports faults by ending
// the process).
std::unique_ptr<GFXDevice> PlatformCreateGraphicsDevice();
