/*
 * Implements a graphics device on OpenGL 4.5. Create functions check a description, make the GL
 * object through State::Create on the draw context or the creation thread, and store it in one
 * table under a 32-bit handle. Context calls first pass State::EnterContext, which checks the
 * guard, takes the draw context and runs queued releases, then look their handles up with Require.
 * Shaders, states and targets reach GL at once, while the layout, vertex and index buffers are
 * only recorded and reach GL in ApplyVertexInput at a draw. Mirrors of GL state let Present and
 * the clears change it and put it back.
 */
#include "GFXDevice_GL.h"

#include "EGLContextSet.h"
#include "GLCreationThread.h"
#include "GLFormatTable.h"
#include "GLImageUnitMap.h"

// Must stand before the GL headers below: without it they declare function pointer types only, and
// the direct calls in this code would have no prototypes.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <GL/glext.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// Tags each entry of the one object table. Find compares it, so a handle passed where another kind
// is expected is treated as naming nothing.
enum class GLKind : int32_t { Buffer, Texture, View, Sampler, Blend, Raster, Depth, Query, Shader, Layout };

// Where one subresource lies in a CPU copy (staging and dynamic textures), in blocks.
struct GLSubresource {
    // Counts bytes from the start of the whole copy. It is 64 bits wide because it sums every mip
    // and slice before this one, while a single row or slice pitch stays in 32.
    uint64_t mOffset = 0;
    uint32_t mRowPitch = 0;
    uint32_t mSlicePitch = 0;
    // Block counts are rounded up, so a partly covered block at the edge still has its place: 10
    // texels in blocks of 4 are 3 blocks.
    uint32_t mBlocksAcross = 0;
    uint32_t mBlocksDown = 0;
    // Width, height and depth are in texels, unlike the block counts above. The transfer functions
    // need them to cut a region that is rounded up to whole blocks back to the real edge of the
    // mip.
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    uint32_t mDepth = 1;
    // Mip and slice become GL's level and layer in the transfer and copy calls. A volume texture
    // has a single entry per mip with slice 0, and its depth is addressed through the box instead.
    uint32_t mMip = 0;
    uint32_t mSlice = 0;
};

// One attribute an input layout binds: its location in the vertex shader, its format, the
// binding point its buffer went to and its offset in the vertex.
struct GLAttribute {
    // Asked from the linked vertex program by name in CreateInputLayout, so a layout fits programs
    // that place the same inputs at the same locations.
    GLuint mLocation = 0;
    int32_t mFormat = 0;
    // An index into the layout's mBindingSlots, not the slot number the caller gave.
    // ApplyVertexInput goes through that list to reach the recorded vertex buffer.
    GLuint mBinding = 0;
    uint32_t mOffset = 0;
};

// Also the length of State::mVertexBuffers. CreateInputLayout and SetVertexBuffer both refuse
// slots from 16 up, which keeps ApplyVertexInput's lookups by slot inside that array.
constexpr uint32_t kGLVertexSlots = 16;

// One struct serves every kind, and mKind decides which fields mean something. It has no
// destructor that frees GL names: State::Destroy does that with the draw context current. A
// creation that fails has to delete its name itself, since its object never enters the table.
struct GLObject {
    GLKind mKind = GLKind::Buffer;
    // Stays 0 where no GL object of this sort exists: staging textures, storage buffer views,
    // attachment views that use the viewed texture directly, and states, queries and layouts. Many
    // branches test for 0 to tell these cases apart.
    GLuint mName = 0;
    // Buffers.
    GFXBufferDesc mBuffer;
    // Set by Map and cleared by Unmap, so a second Map is refused and Destroy knows to unmap
    // first. A persistent mapping does not set it, as mpPersistent tells that case apart.
    bool mbMapped = false;
    // A persistently mapped buffer's address (mapped once at creation, coherent).
    void* mpPersistent = nullptr;
    // Textures.
    GFXTextureDesc mTexture;
    // The GL texture target picked when storage is made. It decides later whether transfers use
    // the 2D or 3D entry points and whether z means a depth or a layer.
    GLenum mTarget = 0;
    // Indexed by the interface's subresource number, which is slice times mip count plus mip. With
    // 4 mips, slice 2 mip 1 is entry 9.
    std::vector<GLSubresource> mSubresources;
    // Filled for staging and dynamic textures and empty for the others. Map hands out pointers
    // into it, so it must not be resized after creation.
    std::vector<uint8_t> mCpuCopy;
    // While set, ReleaseObject reports a fault instead of releasing. The swap chain code clears it
    // just before it lets the texture go.
    bool mbBackBuffer = false;
    // Views: what they view and how.
    uint32_t mViewOf = 0;
    // For a texture view, mFormat here is the resolved format, no longer the Unknown a caller may
    // have passed to mean the texture's own.
    GFXViewDesc mView;
    // The viewed buffer's or texture's GL name, copied at creation. The view does not own it:
    // Destroy deletes mName only.
    GLuint mResourceName = 0;
    bool mbBufferView = false;
    bool mbStorageView = false;
    bool mbDepthView = false;
    bool mbStencilView = false;
    // True when the target has layers or depth slices. Attach then picks one layer to attach, and
    // SetUnorderedAccess passes it on to bind all layers of the view.
    bool mbLayered = false;
    // The internal format the view reads or writes with. SetUnorderedAccess names it again when it
    // binds the view as an image.
    GLenum mViewInternal = 0;
    // Both in bytes. CreateBufferView has checked that the range lies within the buffer and starts
    // on the driver's alignment, so the bind calls use them without further checks.
    uint64_t mBufferOffset = 0;
    uint64_t mBufferSize = 0;
    // References the view holds (creation gives one); under the device's lock.
    int32_t mRefCount = 1;
    // States.
    GFXBlendDesc mBlend;
    GFXRasterDesc mRaster;
    GFXDepthDesc mDepth;
    // Queries: event queries (and disjoint timer queries, which GL's clock never needs) are
    // fences; timestamp queries a GL query object, made on the draw context at first use.
    GLsync mFence = nullptr;
    // Chooses between the two query mechanisms in EndQuery and GetQueryResult: true uses mQuery,
    // false uses mFence.
    bool mbTimestamp = false;
    GLuint mQuery = 0;
    // Until the first EndQuery there is no GL query object to ask, so GetQueryResult answers
    // NotReady from this flag alone.
    bool mbQueryEnded = false;
    // Shaders.
    GFXShaderStage mStage = GFXShaderStage::Vertex;
    // Clip distances a vertex shader writes (gl_ClipDistance's size): the device enables that
    // many clip planes while the shader is bound.
    int32_t mClipDistances = 0;
    // Input layouts: attributes, slot of each binding point, per-instance flag per binding;
    // the vertex array is made on the draw context at first use (vertex arrays are not
    // shared between contexts).
    std::vector<GLAttribute> mAttributes;
    // Entry i holds the interface slot that feeds GL binding point i. Bindings are handed out in
    // the order slots first appear among the elements the shader reads.
    std::vector<uint32_t> mBindingSlots;
    // Runs parallel to mBindingSlots. GL keeps the step rate per binding point, so the first
    // element seen for a slot decides it for the others there.
    std::vector<bool> mBindingPerInstance;
    GLuint mVertexArray = 0;
    // What the vertex array has bound (buffer name, offset, stride per binding; index buffer).
    std::vector<uint64_t> mBoundBuffers;
    // The GL name of the element buffer the vertex array holds. DrawIndirect swaps that buffer for
    // a moment and must restore it, or this record would be false.
    GLuint mBoundIndexBuffer = 0;
};

// Indexed by GFXInputElement::mSemantic, 0 to 6. The order is part of the interface, and the names
// must match the inputs shaders declare with the prefix in_ and an index at the end.
const char* const kGLSemanticNames[] = {"POSITION",     "NORMAL", "TANGENT", "BLENDWEIGHT",
                                        "BLENDINDICES", "COLOR",  "TEXCOORD"};

// Shared by the depth test, the stencil test and comparison samplers. A value outside the
// enumeration passes everything.
GLenum ToGLCompare(GFXCompare compare) {
    switch (compare) {
    case GFXCompare::Never:
        return GL_NEVER;
    case GFXCompare::Less:
        return GL_LESS;
    case GFXCompare::Equal:
        return GL_EQUAL;
    case GFXCompare::LessEqual:
        return GL_LEQUAL;
    case GFXCompare::Greater:
        return GL_GREATER;
    case GFXCompare::NotEqual:
        return GL_NOTEQUAL;
    case GFXCompare::GreaterEqual:
        return GL_GEQUAL;
    case GFXCompare::Always:
    default:
        return GL_ALWAYS;
    }
}

// Blend factors as the device's blend description numbers them (1 zero, 2 one, 3 source
// colour, ... 10 inverse destination colour, 11 saturated source alpha, 14 and 15 the blend
// factor, 16 to 19 the second source).
GLenum ToGLBlendFactor(int32_t factor) {
    // Codes with no case, such as 0, 12 and 13, end in the default and act as one.
    switch (factor) {
    case 1:
        return GL_ZERO;
    case 2:
        return GL_ONE;
    case 3:
        return GL_SRC_COLOR;
    case 4:
        return GL_ONE_MINUS_SRC_COLOR;
    case 5:
        return GL_SRC_ALPHA;
    case 6:
        return GL_ONE_MINUS_SRC_ALPHA;
    case 7:
        return GL_DST_ALPHA;
    case 8:
        return GL_ONE_MINUS_DST_ALPHA;
    case 9:
        return GL_DST_COLOR;
    case 10:
        return GL_ONE_MINUS_DST_COLOR;
    case 11:
        return GL_SRC_ALPHA_SATURATE;
    case 14:
        return GL_CONSTANT_COLOR;
    case 15:
        return GL_ONE_MINUS_CONSTANT_COLOR;
    case 16:
        return GL_SRC1_COLOR;
    case 17:
        return GL_ONE_MINUS_SRC1_COLOR;
    case 18:
        return GL_SRC1_ALPHA;
    case 19:
        return GL_ONE_MINUS_SRC1_ALPHA;
    default:
        return GL_ONE;
    }
}

// 1 add, 2 subtract, 3 reverse subtract, 4 min, 5 max.
GLenum ToGLBlendOp(int32_t op) {
    // Code 1 has no case of its own: it shares the default with unknown codes, so both add.
    switch (op) {
    case 2:
        return GL_FUNC_SUBTRACT;
    case 3:
        return GL_FUNC_REVERSE_SUBTRACT;
    case 4:
        return GL_MIN;
    case 5:
        return GL_MAX;
    default:
        return GL_FUNC_ADD;
    }
}

// The codes start at 1, so the table's entry 0 is only a filler. Code 4 gives GL_INCR, which stops
// at the maximum, while 7 gives GL_INCR_WRAP, which goes round to 0. Codes outside 1 to 8 keep the
// stencil value.
GLenum ToGLStencilOp(int32_t op) {
    static const GLenum kOps[] = {GL_KEEP, GL_KEEP,   GL_ZERO,      GL_REPLACE,  GL_INCR,
                                  GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return op >= 1 && op <= 8 ? kOps[op] : GL_KEEP;
}

// Code 1 and any unknown code repeat. Clamping to the border uses the border colour that
// CreateSampler sets on every sampler.
GLenum ToGLAddress(int32_t mode) {
    switch (mode) {
    case 2:
        return GL_MIRRORED_REPEAT;
    case 3:
        return GL_CLAMP_TO_EDGE;
    case 4:
        return GL_CLAMP_TO_BORDER;
    default:
        return GL_REPEAT;
    }
}

// Turns the interface's topology into GL's drawing mode. Anything not listed draws as a triangle
// list.
GLenum ToGLTopology(GFXTopology topology) {
    switch (topology) {
    case GFXTopology::PointList:
        return GL_POINTS;
    case GFXTopology::LineList:
        return GL_LINES;
    case GFXTopology::LineStrip:
        return GL_LINE_STRIP;
    case GFXTopology::TriangleStrip:
        return GL_TRIANGLE_STRIP;
    case GFXTopology::TriangleListAdjacency:
        return GL_TRIANGLES_ADJACENCY;
    case GFXTopology::TriangleList:
    default:
        return GL_TRIANGLES;
    }
}

// Gives the bit glUseProgramStages takes. StageShaderType below gives the type for compiling the
// same stage: the two GL enumerations have different values and cannot stand in for each other.
GLbitfield StageBit(GFXShaderStage stage) {
    switch (stage) {
    case GFXShaderStage::Vertex:
        return GL_VERTEX_SHADER_BIT;
    case GFXShaderStage::Pixel:
        return GL_FRAGMENT_SHADER_BIT;
    case GFXShaderStage::Geometry:
        return GL_GEOMETRY_SHADER_BIT;
    default:
        return GL_COMPUTE_SHADER_BIT;
    }
}

// Used by CreateShader only. As in StageBit, any stage that is not vertex, pixel or geometry
// counts as compute.
GLenum StageShaderType(GFXShaderStage stage) {
    switch (stage) {
    case GFXShaderStage::Vertex:
        return GL_VERTEX_SHADER;
    case GFXShaderStage::Pixel:
        return GL_FRAGMENT_SHADER;
    case GFXShaderStage::Geometry:
        return GL_GEOMETRY_SHADER;
    default:
        return GL_COMPUTE_SHADER;
    }
}

// The clip planes a vertex shader may write and the device enables for it.
constexpr int32_t kGLClipDistances = 8;

// The clip distances a vertex shader's text writes: the size gl_ClipDistance is declared with,
// else one past the highest element it names (0 when it names none). Drivers do not agree on
// how the built-in appears among a program's outputs, so the text is read instead.
int32_t ClipDistancesWritten(const std::string& source) {
    // The opening bracket is part of the name searched for, so uses of the array without an index
    // are not found.
    static const std::string kName = "gl_ClipDistance[";
    int32_t declared = 0;
    int32_t used = 0;
    for (size_t at = source.find(kName); at != std::string::npos; at = source.find(kName, at + 1)) {
        size_t end = at + kName.size();
        int32_t value = 0;
        // The bound on value keeps a long run of digits from overflowing. For 1234 the loop stops
        // at 123, the next character is then no closing bracket, and the occurrence is skipped.
        while (end < source.size() && source[end] >= '0' && source[end] <= '9' && value < 100) {
            value = value * 10 + (source[end] - '0');
            ++end;
        }
        // Only a plain number between the brackets counts. An index such as [i] leaves no digits
        // read and says nothing about the highest element.
        if (end == at + kName.size() || end >= source.size() || source[end] != ']') {
            continue;
        }
        // A declaration is told from a use by the six characters "float " directly before the
        // name. The test on at comes first because at - 6 would wrap for a name near the start of
        // the text.
        const bool declaration = at >= 6 && source.compare(at - 6, 6, "float ") == 0;
        if (declaration) {
            declared = std::max(declared, value);
        } else {
            // Elements count from 0, so writing gl_ClipDistance[3] means 4 distances are in use.
            used = std::max(used, value + 1);
        }
    }
    // A declared size wins over the elements named: with "float gl_ClipDistance[2]" the result is
    // 2. The clamp to 8 keeps SetShader's loop over planes and its mask shift in range.
    return std::clamp(declared > 0 ? declared : used, 0, kGLClipDistances);
}

// Binding points, the same in every stage (see the header): slots name GL binding points
// directly, except that buffer slots from kGLStorageSlotBase up are shader-storage bindings
// from 0 when the view is a structured or raw buffer.
constexpr uint32_t kGLStorageSlotBase = 91;
// The upper bound on slots for textures, samplers and unordered access. For textures and samplers
// the driver's own number of units can lower it further.
constexpr uint32_t kGLResourceSlots = 128;

// Ends the process, so with this handler nothing after a Fault call runs. The returns that follow
// such calls matter as soon as SetFaultHandler has installed a handler that comes back.
void DefaultGLFault(const std::string& message) {
    std::fprintf(stderr, "GFXDevice_GL: %s\n", message.c_str());
    std::abort();
}

// The device whose draw context is current on this thread (null: none).
thread_local GFXDevice_GL::State* tCurrentDevice = nullptr;

// Turns GL errors into a result for the calls it covers: a creation the driver refuses fails
// cleanly instead of being reported as a fault.
class GLErrorProbe {
public:
    // With debug output off, ReportGLDebugMessage does not turn an expected failure into a fault.
    // Errors left over from earlier calls are then read away, so that Failed sees only those made
    // under the probe. Both steps act on the context current on this thread.
    GLErrorProbe() {
        glDisable(GL_DEBUG_OUTPUT);
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    // Switches debug output on without looking at what it was before, so probes must not be
    // nested: the inner one would end the outer one's quiet.
    ~GLErrorProbe() { glEnable(GL_DEBUG_OUTPUT); }
    GLErrorProbe(const GLErrorProbe&) = delete;
    GLErrorProbe& operator=(const GLErrorProbe&) = delete;
    // Reading an error clears it, so a second call reports only what went wrong since the first.
    // The loop is needed because GL can hold more than one error flag.
    bool Failed() {
        bool failed = false;
        while (glGetError() != GL_NO_ERROR) {
            failed = true;
        }
        return failed;
    }
};

// Lays out a texture's subresources in a CPU copy (slice-major, mip-minor, rows of blocks).
uint64_t LayOutSubresources(const GFXTextureDesc& desc, std::vector<GLSubresource>& out) {
    // Traced for an 8 by 8 texture with 3 mips in 4 by 4 blocks of 8 bytes: mip 0 is 2 by 2
    // blocks, 32 bytes at offset 0; mip 1 is one block at 32; mip 2, only 2 by 2 texels, still
    // takes a whole block at 40. The function returns 48, the size of the CPU copy.
    const GFXFormatSize size = GFXGetFormatSize(desc.mFormat);
    const bool volume = desc.mKind == GFXTextureKind::Texture3D;
    // A volume's mDepthOrSlices is depth, not slices: it counts as one slice whose depth shrinks
    // with each mip. Arrays and cubes keep their slice count at every mip.
    const uint32_t slices = volume ? 1 : std::max(desc.mDepthOrSlices, 1u);
    uint64_t offset = 0;
    out.clear();
    for (uint32_t slice = 0; slice < slices; ++slice) {
        uint32_t width = desc.mWidth;
        uint32_t height = desc.mHeight;
        uint32_t depth = volume ? std::max(desc.mDepthOrSlices, 1u) : 1;
        for (uint32_t mip = 0; mip < std::max(desc.mMipCount, 1u); ++mip) {
            GLSubresource sub;
            sub.mOffset = offset;
            sub.mWidth = width;
            sub.mHeight = height;
            sub.mDepth = depth;
            sub.mMip = mip;
            sub.mSlice = slice;
            sub.mBlocksAcross = (width + size.mBlockWidth - 1) / size.mBlockWidth;
            sub.mBlocksDown = (height + size.mBlockHeight - 1) / size.mBlockHeight;
            sub.mRowPitch = sub.mBlocksAcross * size.mBytesPerBlock;
            sub.mSlicePitch = sub.mRowPitch * sub.mBlocksDown;
            // The cast makes the product 64-bit, since a slice's bytes times a large depth can
            // pass 32 bits.
            offset += static_cast<uint64_t>(sub.mSlicePitch) * depth;
            out.push_back(sub);
            // Each size halves rounding down and stops at 1, as GL sizes its mips: 5 becomes 2,
            // then 1, then stays 1.
            width = std::max(width / 2, 1u);
            height = std::max(height / 2, 1u);
            depth = std::max(depth / 2, 1u);
        }
    }
    return offset;
}

// Copies rows of bytes between two pitched layouts.
void CopyPitchedRows(uint8_t* to, uint64_t toRowPitch, uint64_t toSlicePitch, const uint8_t* from,
                     uint64_t fromRowPitch, uint64_t fromSlicePitch, uint64_t rowBytes, uint32_t rows,
                     uint32_t depth) {
    // Copies rowBytes of each row and leaves the padding between rows in the destination as it is.
    // Memory from one mapped row to the next may therefore be part of another region. Source and
    // destination must not overlap, as memcpy requires.
    for (uint32_t z = 0; z < depth; ++z) {
        for (uint32_t y = 0; y < rows; ++y) {
            std::memcpy(to + z * toSlicePitch + y * toRowPitch, from + z * fromSlicePitch + y * fromRowPitch,
                        rowBytes);
        }
    }
}

} // namespace

// Everything the device keeps. mObjects, the pending releases and the fault handler are guarded by
// mLock. The members from mPipeline on belong to the thread that holds the draw context and are
// read and written without a lock.
struct GFXDevice_GL::State {
    EGLContextSet mContexts;
    // Runs creations asked for by threads that do not hold the draw context. Its thread uses
    // mContexts, so the destructor stops it before anything else.
    std::unique_ptr<GLCreationThread> mpCreation;
    GFXAdapterDesc mAdapter;
    // Read from the driver in Start, and CreateTexture refuses higher sample counts.
    GLint mMaxSamples = 1;
    // In bytes. SetConstantBuffer refuses ranges that do not start on a multiple of it.
    GLint mUniformAlignment = 16;
    // Where shader-storage and texture-buffer ranges may start (bytes).
    GLint mStorageAlignment = 16;
    GLint mTextureBufferAlignment = 16;
    // The driver's binding-point counts, read once at start-up.
    GLint mUniformBindings = 0;
    // SetShaderResource, SetSampler and ClearShaderResources check their slots against it, as a
    // slot is the texture unit's number.
    GLint mTextureUnits = 0;
    GLint mStorageBindings = 0;
    GLint mImageUnits = 0;
    // Debug groups around render passes (KHR_debug, core since 4.3): the deepest stack the
    // driver keeps (0: no groups) and the longest message it takes, read at start-up; the
    // groups pushed now, and the passes begun beyond the stack's depth, which push nothing.
    GLint mDebugGroupDepth = 0;
    // The limit includes the terminating null, which is why BeginPass cuts names to one character
    // less.
    GLint mDebugMessageLength = 0;
    GLint mPushedGroups = 0;
    GLint mUnpushedGroups = 0;
    // Unordered-access texture slots onto the driver's image units.
    GLImageUnitMap mImageUnitMap;

    // Objects by handle; creations from any thread insert under the lock, and only the draw
    // context's thread erases (releases from elsewhere are queued).
    mutable std::mutex mLock;
    // Holds the objects through pointers, so an address returned by Find stays valid when the
    // table grows while another thread inserts.
    std::unordered_map<uint32_t, std::unique_ptr<GLObject>> mObjects;
    // Starts at 1 because 0 is the null handle. Numbers are not handed out again after a release,
    // so an old handle finds nothing rather than a newer object.
    uint32_t mNextId = 1;
    std::vector<uint32_t> mPendingReleases;
    // Lets EnterContext see that nothing is queued without taking the lock on every context call.
    // It is set and cleared with mLock held, together with the queue.
    std::atomic<bool> mbReleasesPending{false};
    FaultHandler mFaultHandler = &DefaultGLFault;
    // A plain function pointer, atomic so that it can be set while another thread reads it. Null
    // switches the check off.
    std::atomic<ContextGuard> mGuard{nullptr};

    // The swap chain: the back buffer texture, and the window it is shown in (0: headless).
    uint32_t mBackBuffer = 0;
    // Stays true through a resize. Present and ResizeSwapChain refuse to work while it is false.
    bool mbSwapChain = false;
    WindowResolver mResolver = nullptr;
    unsigned long mWindow = 0;
    // The interval last given to the window surface. -1 matches no small interval, so the first
    // Present on a new surface sets it.
    int32_t mSwapInterval = -1;
    // The framebuffer Present reads the back buffer through (draw context).
    GLuint mPresentFramebuffer = 0;
    uint32_t mPresentSource = 0;

    // --- Draw context state (the token holder's thread only) ---
    GLuint mPipeline = 0;
    // Bound for draws without an input layout, where the vertex shader makes its own vertices. The
    // core profile refuses to draw with no vertex array bound.
    GLuint mEmptyVertexArray = 0;
    // The indices of an indexed indirect draw from the bound offset on: GL's indirect records
    // count their first index from the element buffer's start and take no byte offset.
    GLuint mIndirectIndexCopy = 0;
    // The room in the buffer, not the bytes in use. DrawIndirect replaces the buffer only when a
    // draw needs more.
    uint64_t mIndirectIndexCopyBytes = 0;
    // The key is the colour view ids in slot order followed by the depth view id, 0 standing for
    // an empty place. {5, 0} is colour view 5 alone, while {5, 0, 7, 9} has colour views in slots
    // 0 and 2 and depth view 9. The last entry is always the depth, so sets of different length
    // cannot be confused.
    std::map<std::vector<uint32_t>, GLuint> mFramebuffers;
    uint32_t mTargets[kGFXMaxRenderTargets] = {};
    uint32_t mDepthTarget = 0;
    // The bound shader's handle by stage number, 0 for none. SetShader skips the GL calls when the
    // handle does not change.
    uint32_t mShaders[kGFXShaderStageCount] = {};
    // Bit i: GL_CLIP_DISTANCE0 + i is enabled (by the bound vertex shader's clip distances).
    uint32_t mClipDistanceMask = 0;
    uint32_t mLayout = 0;
    // All bits set means no known state is applied. 0 could not serve for that, because 0 is a
    // real request for the default state.
    uint32_t mBlendState = ~0u;
    uint32_t mRasterState = ~0u;
    uint32_t mDepthState = ~0u;
    uint32_t mStencilRef = ~0u;
    // What SetVertexBuffer recorded for one slot. It cannot go to GL at that point, since only the
    // layout bound at the draw decides which binding point the slot feeds.
    struct VertexBinding {
        uint32_t mBuffer = 0;
        uint32_t mStride = 0;
        uint32_t mOffset = 0;
    };
    VertexBinding mVertexBuffers[kGLVertexSlots];
    uint32_t mIndexBuffer = 0;
    // DrawIndexed and DrawIndirect take the GL index type from it, and DrawIndexed also the size
    // used to turn a first index into bytes.
    bool mbIndex32 = false;
    // In bytes from the start of the index buffer, not in indices.
    uint32_t mIndexOffset = 0;
    GLenum mTopology = GL_TRIANGLES;
    // A mirror of GL's scissor switch as the raster state set it. Present and ClearUnmasked turn
    // the test on or off for their own work and go back to this value.
    bool mbScissorEnabled = false;
    // Bits 0 to 3 are red, green, blue and alpha. Like the two masks below, it is what the clears
    // and Present restore after opening the mask.
    uint32_t mColorMask = 0xF;
    bool mbDepthMask = true;
    uint8_t mStencilWriteMask = 0xFF;

    // The handler is copied out and called after the lock is dropped: a handler that used the
    // device again would otherwise block on the same mutex. For the same reason no caller may hold
    // mLock here.
    void Fault(const std::string& message) {
        FaultHandler handler;
        {
            std::lock_guard<std::mutex> lock(mLock);
            handler = mFaultHandler;
        }
        handler(message);
    }

    // The pointer is used after the lock is gone. That works because only Destroy removes entries,
    // on the draw context's thread. A creation on another thread depends on its caller not
    // releasing the object it builds on in the meantime.
    GLObject* Find(uint32_t id, GLKind kind) {
        std::lock_guard<std::mutex> lock(mLock);
        auto it = mObjects.find(id);
        return it == mObjects.end() || it->second->mKind != kind ? nullptr : it->second.get();
    }

    // The object of a handle; a fault when it names none of that kind.
    GLObject* Require(uint32_t id, GLKind kind, const char* call) {
        // Handle 0 is reported as well, so callers for whom null means unbind must test for it
        // before they come here.
        GLObject* object = Find(id, kind);
        if (object == nullptr) {
            Fault(std::string(call) + ": " + std::to_string(id) + " names no live object of its kind");
        }
        return object;
    }

    // Takes the finished object over and makes it visible to other threads. Creation functions
    // call it last, after the GL work has succeeded.
    uint32_t Add(std::unique_ptr<GLObject> object) {
        std::lock_guard<std::mutex> lock(mLock);
        const uint32_t id = mNextId++;
        mObjects.emplace(id, std::move(object));
        return id;
    }

    // Answers for the calling thread only, since tCurrentDevice is kept per thread.
    bool HoldsContext() const { return tCurrentDevice == this; }

    // Runs a creation where its objects can be made: here when this thread holds the draw
    // context, else on the creation thread (waiting for it, and for the GPU to finish it).
    template <typename Function>
    bool Create(Function&& function) {
        // On the draw context the new object needs no wait, because later commands follow it in
        // the same stream. On the other path the callable is captured by reference, as are the
        // creators' locals inside it, so this relies on Run returning only after it has run. A
        // false result means it did not run.
        if (HoldsContext()) {
            function();
            return true;
        }
        // The draw context sees the object complete: the creation waits for the GPU.
        return mpCreation->Run([&function] {
            function();
            GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
            // The flush bit submits the fence: without it the wait could be for a command that
            // never leaves the context's queue. The timeout is the largest there is, so this waits
            // as long as the driver allows.
            glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, ~0ull);
            glDeleteSync(fence);
        });
    }

    // Every context call begins here: the guard, the draw context made current on this
    // thread when it is not, and the releases queued by other threads carried out.
    bool EnterContext(const char* call) {
        // The guard is asked before anything touches the context, so a caller without the token
        // cannot take the context away from its holder. It is loaded once, to test and call the
        // same pointer even if it is replaced meanwhile.
        const ContextGuard guard = mGuard.load();
        if (guard != nullptr && !guard()) {
            Fault(std::string(call) + ": a context call without the device token");
            return false;
        }
        // Skips the EGL call when this thread already holds the context, which is the usual case.
        // Code that gives the context up must also clear tCurrentDevice, or this test would let GL
        // calls run without a context.
        if (tCurrentDevice != this) {
            if (!mContexts.MakeDrawCurrent()) {
                Fault(std::string(call) + ": the draw context is current on another thread");
                return false;
            }
            tCurrentDevice = this;
        }
        // Done on entry because this is where the draw context is sure to be current, which
        // Destroy needs. An object released on another thread therefore lives on until the next
        // context call.
        if (mbReleasesPending.load(std::memory_order_acquire)) {
            RunPendingReleases();
        }
        return true;
    }

    void RunPendingReleases() {
        // The queue is swapped out under the lock and worked through after it, as Destroy takes
        // the lock itself. The flag is cleared under the same lock that ReleaseObject sets it
        // under, so an id queued later raises it again.
        std::vector<uint32_t> ids;
        {
            std::lock_guard<std::mutex> lock(mLock);
            ids.swap(mPendingReleases);
            mbReleasesPending = false;
        }
        for (uint32_t id : ids) {
            Destroy(id);
        }
    }

    // Frees an object's GL names and forgets it; draw context current.
    void Destroy(uint32_t id) {
        // The entry is moved out under the lock and dies at the end of the function, so the GL
        // calls run without the lock and no new lookup finds the object. An id already gone is
        // passed over silently.
        std::unique_ptr<GLObject> object;
        {
            std::lock_guard<std::mutex> lock(mLock);
            auto it = mObjects.find(id);
            if (it == mObjects.end()) {
                return;
            }
            object = std::move(it->second);
            mObjects.erase(it);
        }
        // Runs before the names are deleted: cached framebuffers and the pipeline still refer to
        // them.
        ForgetBindings(id, *object);
        switch (object->mKind) {
        case GLKind::Buffer:
            if (object->mbMapped) {
                glUnmapNamedBuffer(object->mName);
            }
            glDeleteBuffers(1, &object->mName);
            break;
        case GLKind::Texture:
        case GLKind::View:
            // Views that use the viewed texture directly have no name of their own, and that
            // texture must outlive them, so nothing is deleted for them here.
            if (object->mName != 0) {
                glDeleteTextures(1, &object->mName);
            }
            break;
        case GLKind::Sampler:
            glDeleteSamplers(1, &object->mName);
            break;
        case GLKind::Query:
            if (object->mFence != nullptr) {
                glDeleteSync(object->mFence);
            }
            if (object->mQuery != 0) {
                glDeleteQueries(1, &object->mQuery);
            }
            break;
        case GLKind::Shader:
            glDeleteProgram(object->mName);
            break;
        case GLKind::Layout:
            if (object->mVertexArray != 0) {
                glDeleteVertexArrays(1, &object->mVertexArray);
            }
            break;
        // Blend, raster and depth states are descriptions only, with no GL object behind them.
        default:
            break;
        }
    }

    // Drops what the context and the framebuffer cache hold of an object going away.
    void ForgetBindings(uint32_t id, const GLObject& object) {
        // A framebuffer is dropped as soon as any view in its key goes, since it would otherwise
        // be found again with a dead attachment. If it is the bound one, GL falls back to
        // framebuffer 0.
        if (object.mKind == GLKind::View || object.mKind == GLKind::Texture) {
            for (auto it = mFramebuffers.begin(); it != mFramebuffers.end();) {
                if (std::find(it->first.begin(), it->first.end(), id) != it->first.end()) {
                    glDeleteFramebuffers(1, &it->second);
                    it = mFramebuffers.erase(it);
                } else {
                    ++it;
                }
            }
            for (uint32_t& target : mTargets) {
                target = target == id ? 0 : target;
            }
            mDepthTarget = mDepthTarget == id ? 0 : mDepthTarget;
        }
        if (object.mKind == GLKind::Shader) {
            // Takes the program out of the pipeline before it is deleted and records the stage as
            // empty, so a later SetShader is compared with what the pipeline really holds.
            for (int32_t stage = 0; stage < kGFXShaderStageCount; ++stage) {
                if (mShaders[stage] == id) {
                    mShaders[stage] = 0;
                    glUseProgramStages(mPipeline, StageBit(static_cast<GFXShaderStage>(stage)), 0);
                }
            }
        }
        if (object.mKind == GLKind::Layout && mLayout == id) {
            mLayout = 0;
        }
        if (object.mKind == GLKind::Buffer) {
            // Only the records are cleared here. The next draw finds 0 in them and binds no buffer
            // for that slot.
            for (VertexBinding& binding : mVertexBuffers) {
                binding.mBuffer = binding.mBuffer == id ? 0 : binding.mBuffer;
            }
            mIndexBuffer = mIndexBuffer == id ? 0 : mIndexBuffer;
        }
        if (object.mKind == GLKind::Blend && mBlendState == id) {
            // GL still has the dead state's settings, so the record becomes unknown rather than 0.
            // Otherwise a request for the default state could be skipped as already applied. The
            // raster and depth records below follow the same rule.
            mBlendState = ~0u;
        }
        if (object.mKind == GLKind::Raster && mRasterState == id) {
            mRasterState = ~0u;
        }
        if (object.mKind == GLKind::Depth && mDepthState == id) {
            mDepthState = ~0u;
        }
    }

    void ReleaseObject(uint32_t id, GLKind kind) {
        // Releasing a null handle does nothing, while any other handle that names no object of the
        // kind is a fault.
        if (id == 0) {
            return;
        }
        GLObject* object = Require(id, kind, "Release");
        if (object == nullptr) {
            return;
        }
        if (object->mbBackBuffer) {
            Fault("Release: the back buffer belongs to the swap chain");
            return;
        }
        // Only the thread that holds the draw context may delete at once. Others queue the id, and
        // the object stays in the table and can still be found until RunPendingReleases reaches
        // it.
        if (HoldsContext()) {
            Destroy(id);
            return;
        }
        std::lock_guard<std::mutex> lock(mLock);
        mPendingReleases.push_back(id);
        mbReleasesPending = true;
    }

    // The framebuffer object of a target set (colour views, then the depth view), made at
    // first use; 0 when a view cannot be attached.
    GLuint Framebuffer(const uint32_t* colours, uint32_t count, uint32_t depth) {
        // The empty places between targets stay in the key, as slot i must become attachment i.
        // ClearRenderTarget and ClearDepthStencil come through here too, with sets of one view,
        // and share the cache.
        std::vector<uint32_t> key(colours, colours + count);
        key.push_back(depth);
        auto found = mFramebuffers.find(key);
        if (found != mFramebuffers.end()) {
            return found->second;
        }
        GLuint framebuffer = 0;
        glCreateFramebuffers(1, &framebuffer);
        GLenum drawBuffers[kGFXMaxRenderTargets];
        for (uint32_t i = 0; i < count; ++i) {
            // Every entry up to count is written, so a gap keeps GL_NONE and the shader's output
            // for that slot is thrown away. With ids {5, 0, 7} the draw buffers are attachment 0,
            // none and attachment 2.
            drawBuffers[i] = GL_NONE;
            if (colours[i] == 0) {
                continue;
            }
            GLObject* view = Find(colours[i], GLKind::View);
            if (view == nullptr) {
                continue;
            }
            Attach(framebuffer, GL_COLOR_ATTACHMENT0 + i, *view);
            drawBuffers[i] = GL_COLOR_ATTACHMENT0 + i;
        }
        glNamedFramebufferDrawBuffers(framebuffer, static_cast<GLsizei>(count), drawBuffers);
        if (depth != 0) {
            if (GLObject* view = Find(depth, GLKind::View)) {
                // A format with stencil is attached to both aspects at once. Attached as depth
                // only, stencil tests and clears would have nothing to act on.
                const GLSurfaceFormat& format = GLGetSurfaceFormat(view->mView.mFormat);
                Attach(framebuffer, format.mbStencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                       *view);
            }
        }
        // An incomplete set is deleted and not cached, so asking for it again builds it and
        // reports it again. Callers must be ready for 0, which would name the window's
        // framebuffer.
        if (glCheckNamedFramebufferStatus(framebuffer, GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            glDeleteFramebuffers(1, &framebuffer);
            Fault("SetRenderTargets: the views make no complete target set");
            return 0;
        }
        mFramebuffers.emplace(std::move(key), framebuffer);
        return framebuffer;
    }

    // Lets ResizeSwapChain keep the back buffer's format. A handle that names no texture gives
    // Unknown rather than a fault.
    GFXFormat FormatOf(uint32_t texture) {
        GLObject* object = Find(texture, GLKind::Texture);
        return object != nullptr ? object->mTexture.mFormat : GFXFormat::Unknown;
    }

    void Attach(GLuint framebuffer, GLenum attachment, const GLObject& view) {
        // Views with a texture of their own (another format) attach that; the others attach
        // the viewed texture's mip and slice.
        const GLuint name = view.mName != 0 ? view.mName : view.mResourceName;
        // A view with its own texture already begins at the wanted mip and slice, so both count
        // from 0 there. With mFirstMip 3, such a view attaches its own level 0, while a view
        // without a texture attaches level 3 of the viewed one.
        const GLint level = view.mName != 0 ? 0 : static_cast<GLint>(view.mView.mFirstMip);
        const GLint layer = view.mName != 0 ? 0 : static_cast<GLint>(view.mView.mFirstSlice);
        // Attaches one layer only. The plain call would attach the whole array, cube or volume,
        // and drawing would then be layered.
        if (view.mbLayered) {
            glNamedFramebufferTextureLayer(framebuffer, attachment, name, level, layer);
        } else {
            glNamedFramebufferTexture(framebuffer, attachment, name, level);
        }
    }

    // A handle of 0 stands for the default description of that kind. Handles are compared with the
    // last applied ones, and only the groups that changed are sent.
    void ApplyStates(uint32_t blendId, uint32_t rasterId, uint32_t depthId, uint32_t stencilRef);
    // Brings the recorded layout, vertex buffers and index buffer into GL. Each draw calls it
    // before issuing its command.
    bool ApplyVertexInput();
    // A null box means the whole subresource. bCpuCopy is false when data already points into the
    // texture's own CPU copy, as in Unmap, where copying would put bytes onto themselves.
    void UploadSubresource(GLObject& texture, const GLSubresource& sub, const GFXBox* box,
                           const GFXSubresourceData& data, bool bCpuCopy = true);
    // The box must have been checked against the subresource by the caller. CopyTextureRegion does
    // so.
    void ReadSubresource(GLObject& texture, const GLSubresource& sub, uint8_t* to, uint32_t toRowPitch,
                         uint32_t toSlicePitch, const GFXBox& box);
};

namespace {

// Integer textures are complete only with point filtering: fetches from them without a
// sampler (the interface's loads) must not read an incomplete texture.
void SetIntegerFiltering(GLuint texture) {
    // GL's defaults filter linearly, when magnifying and between mips, and that makes an integer
    // texture incomplete.
    glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

// Fills a texture's storage and initial contents; the calling thread has a current context.
bool MakeTextureStorage(GFXDevice_GL::State& state, GLObject& object, const GFXSubresourceData* initialData) {
    // Storage is immutable: size, format and mip count are fixed here, which glTextureView also
    // requires of the textures it views. The texture's name is made on whichever context is
    // current and is shared with the other one.
    const GFXTextureDesc& desc = object.mTexture;
    const GLSurfaceFormat& format = GLGetSurfaceFormat(desc.mFormat);
    const GLsizei levels = static_cast<GLsizei>(std::max(desc.mMipCount, 1u));
    const GLsizei width = static_cast<GLsizei>(desc.mWidth);
    const GLsizei height = static_cast<GLsizei>(desc.mHeight);
    const GLsizei depth = static_cast<GLsizei>(std::max(desc.mDepthOrSlices, 1u));
    GLErrorProbe probe;
    switch (desc.mKind) {
    case GFXTextureKind::Texture2D:
        // A multisample texture has a single level and takes no initial data. The last argument
        // asks for the same sample positions in every texel.
        if (desc.mSampleCount > 1) {
            object.mTarget = GL_TEXTURE_2D_MULTISAMPLE;
            glCreateTextures(object.mTarget, 1, &object.mName);
            glTextureStorage2DMultisample(object.mName, static_cast<GLsizei>(desc.mSampleCount),
                                          format.mInternal, width, height, GL_TRUE);
        } else {
            object.mTarget = GL_TEXTURE_2D;
            glCreateTextures(object.mTarget, 1, &object.mName);
            glTextureStorage2D(object.mName, levels, format.mInternal, width, height);
        }
        break;
    case GFXTextureKind::TextureArray:
        object.mTarget = GL_TEXTURE_2D_ARRAY;
        glCreateTextures(object.mTarget, 1, &object.mName);
        glTextureStorage3D(object.mName, levels, format.mInternal, width, height, depth);
        break;
    case GFXTextureKind::TextureCube:
        // Up to 6 slices make a plain cube, more make a cube array whose depth counts faces: 12
        // slices are 2 cubes. CreateTexture has already refused counts that do not divide by 6.
        object.mTarget = depth > 6 ? GL_TEXTURE_CUBE_MAP_ARRAY : GL_TEXTURE_CUBE_MAP;
        glCreateTextures(object.mTarget, 1, &object.mName);
        if (depth > 6) {
            glTextureStorage3D(object.mName, levels, format.mInternal, width, height, depth);
        } else {
            glTextureStorage2D(object.mName, levels, format.mInternal, width, height);
        }
        break;
    case GFXTextureKind::Texture3D:
        object.mTarget = GL_TEXTURE_3D;
        glCreateTextures(object.mTarget, 1, &object.mName);
        glTextureStorage3D(object.mName, levels, format.mInternal, width, height, depth);
        break;
    }
    // On failure the name is deleted and set back to 0, and the caller returns a null handle
    // instead of storing the object.
    if (probe.Failed()) {
        glDeleteTextures(1, &object.mName);
        object.mName = 0;
        return false;
    }
    // Formats GL stores in other channels than the interface promises are put right when sampled,
    // through the texture's own swizzle.
    if (format.mbSwizzled) {
        glTextureParameteriv(object.mName, GL_TEXTURE_SWIZZLE_RGBA, format.mSwizzle);
    }
    // Multisample textures are left out because they have no filter settings, and setting one on
    // them is a GL error.
    if (format.mbInteger && object.mTarget != GL_TEXTURE_2D_MULTISAMPLE) {
        SetIntegerFiltering(object.mName);
    }
    // initialData must hold one entry per subresource, in the order of mSubresources. Entries
    // without data leave their subresource's contents undefined on the GPU.
    if (initialData != nullptr && desc.mSampleCount <= 1) {
        for (size_t i = 0; i < object.mSubresources.size(); ++i) {
            if (initialData[i].mpData != nullptr) {
                state.UploadSubresource(object, object.mSubresources[i], nullptr, initialData[i]);
            }
        }
    }
    return true;
}

} // namespace

void GFXDevice_GL::State::UploadSubresource(GLObject& texture, const GLSubresource& sub, const GFXBox* box,
                                            const GFXSubresourceData& data, bool bCpuCopy) {
    // Works in blocks first and goes back to texels for GL. Left and top round down, right and
    // bottom round up: with 4 by 4 blocks, a box from 4 to 10 covers blocks 1 up to, not
    // including, 3.
    const GLSurfaceFormat& format = GLGetSurfaceFormat(texture.mTexture.mFormat);
    const GFXFormatSize size = GFXGetFormatSize(texture.mTexture.mFormat);
    GFXBox whole{0, 0, 0, sub.mWidth, sub.mHeight, sub.mDepth};
    const GFXBox& region = box != nullptr ? *box : whole;
    const uint32_t left = region.mLeft / size.mBlockWidth;
    const uint32_t top = region.mTop / size.mBlockHeight;
    const uint32_t right = (region.mRight + size.mBlockWidth - 1) / size.mBlockWidth;
    const uint32_t bottom = (region.mBottom + size.mBlockHeight - 1) / size.mBlockHeight;
    // Empty or inverted boxes, boxes past the edge and missing data all end in the same fault.
    // Testing left against right first also keeps the subtractions below from wrapping.
    if (left >= right || top >= bottom || region.mFront >= region.mBack || right > sub.mBlocksAcross ||
        bottom > sub.mBlocksDown || region.mBack > sub.mDepth || data.mpData == nullptr) {
        Fault("UpdateTexture: the box lies outside the subresource");
        return;
    }
    const uint32_t rowBytes = (right - left) * size.mBytesPerBlock;
    const uint32_t rows = bottom - top;
    const uint32_t slices = region.mBack - region.mFront;
    // The CPU copy of a staging or dynamic texture takes the bytes too.
    if (bCpuCopy && !texture.mCpuCopy.empty()) {
        uint8_t* to =
            texture.mCpuCopy.data() + sub.mOffset + static_cast<uint64_t>(region.mFront) * sub.mSlicePitch +
            static_cast<uint64_t>(top) * sub.mRowPitch + static_cast<uint64_t>(left) * size.mBytesPerBlock;
        CopyPitchedRows(to, sub.mRowPitch, sub.mSlicePitch, static_cast<const uint8_t*>(data.mpData),
                        data.mRowPitch, data.mSlicePitch, rowBytes, rows, slices);
    }
    // A staging texture ends here: its CPU copy is all there is, and no GL call is made, so
    // CreateTexture can fill one on any thread.
    if (texture.mName == 0) {
        return;
    }
    // GL reads tightly packed rows: bytes that lie so already go as they are, others are packed
    // into a copy first.
    const uint64_t tightBytes = static_cast<uint64_t>(rowBytes) * rows * slices;
    // A slice pitch of 0 means slices follow each other at the row pitch, as in the copy below.
    const bool packed =
        data.mRowPitch == rowBytes &&
        (slices == 1 || data.mSlicePitch == 0 || data.mSlicePitch == static_cast<uint64_t>(rowBytes) * rows);
    std::vector<uint8_t> copy;
    if (!packed) {
        // Happens only for padded sources. The copy lives to the end of the function, and GL has
        // read the bytes by the time the upload call returns.
        copy.resize(static_cast<size_t>(tightBytes));
        CopyPitchedRows(copy.data(), rowBytes, static_cast<uint64_t>(rowBytes) * rows,
                        static_cast<const uint8_t*>(data.mpData), data.mRowPitch,
                        data.mSlicePitch != 0 ? data.mSlicePitch
                                              : static_cast<uint64_t>(data.mRowPitch) * rows,
                        rowBytes, rows, slices);
    }
    const void* tight = packed ? data.mpData : copy.data();
    const GLint level = static_cast<GLint>(sub.mMip);
    // Back in texels. The size below is cut at the mip's edge: in a mip 10 wide, blocks 1 to 3
    // give x 4 and min(12, 10) - 4 = 6 texels. For compressed data GL takes a size that is no
    // multiple of the block only if it reaches the edge.
    const GLint x = static_cast<GLint>(left * size.mBlockWidth);
    const GLint y = static_cast<GLint>(top * size.mBlockHeight);
    const GLsizei w = static_cast<GLsizei>(std::min(right * size.mBlockWidth, sub.mWidth) - x);
    const GLsizei h = static_cast<GLsizei>(std::min(bottom * size.mBlockHeight, sub.mHeight) - y);
    // Cube maps go through the 3D calls as well: direct state access addresses their faces as
    // layers.
    const bool layered = texture.mTarget != GL_TEXTURE_2D;
    // For a volume z is the box's front and d its depth. For arrays and cubes z is the slice the
    // subresource belongs to, and one layer is written.
    const GLint z = static_cast<GLint>(texture.mTarget == GL_TEXTURE_3D ? region.mFront : sub.mSlice);
    const GLsizei d = static_cast<GLsizei>(texture.mTarget == GL_TEXTURE_3D ? slices : 1);
    // Compressed data is passed with its internal format and exact byte count, while the others
    // name a pixel format and type. The uncompressed calls rely on the unpack alignment of 1 set
    // by PrepareContext, as the rows here have no padding.
    if (format.mbCompressed) {
        const GLsizei bytes = static_cast<GLsizei>(tightBytes);
        if (layered) {
            glCompressedTextureSubImage3D(texture.mName, level, x, y, z, w, h, d, format.mInternal, bytes,
                                          tight);
        } else {
            glCompressedTextureSubImage2D(texture.mName, level, x, y, w, h, format.mInternal, bytes, tight);
        }
    } else if (layered) {
        glTextureSubImage3D(texture.mName, level, x, y, z, w, h, d, format.mFormat, format.mType, tight);
    } else {
        glTextureSubImage2D(texture.mName, level, x, y, w, h, format.mFormat, format.mType, tight);
    }
}

void GFXDevice_GL::State::ReadSubresource(GLObject& texture, const GLSubresource& sub, uint8_t* to,
                                          uint32_t toRowPitch, uint32_t toSlicePitch, const GFXBox& box) {
    // The reverse of UploadSubresource, with the same rounding to blocks, but without a check of
    // the box and without touching mCpuCopy itself.
    const GLSurfaceFormat& format = GLGetSurfaceFormat(texture.mTexture.mFormat);
    const GFXFormatSize size = GFXGetFormatSize(texture.mTexture.mFormat);
    const uint32_t left = box.mLeft / size.mBlockWidth;
    const uint32_t top = box.mTop / size.mBlockHeight;
    const uint32_t right = (box.mRight + size.mBlockWidth - 1) / size.mBlockWidth;
    const uint32_t bottom = (box.mBottom + size.mBlockHeight - 1) / size.mBlockHeight;
    const uint32_t rowBytes = (right - left) * size.mBytesPerBlock;
    const uint32_t rows = bottom - top;
    const uint32_t slices = box.mBack - box.mFront;
    // GL writes rows without gaps into this buffer, and the loop at the end spreads them out to
    // the destination's pitches. The size is also given to GL, which refuses to write more.
    std::vector<uint8_t> tight(static_cast<size_t>(rowBytes) * rows * slices);
    const GLint x = static_cast<GLint>(left * size.mBlockWidth);
    const GLint y = static_cast<GLint>(top * size.mBlockHeight);
    const GLsizei w = static_cast<GLsizei>(std::min(right * size.mBlockWidth, sub.mWidth) - x);
    const GLsizei h = static_cast<GLsizei>(std::min(bottom * size.mBlockHeight, sub.mHeight) - y);
    const GLint z = static_cast<GLint>(texture.mTarget == GL_TEXTURE_3D ? box.mFront : sub.mSlice);
    const GLsizei d = static_cast<GLsizei>(texture.mTarget == GL_TEXTURE_3D ? slices : 1);
    // Both calls return with the data in memory, so they wait for the GPU to finish the drawing
    // that produced it. They take z and depth for every target, and a plain 2D texture passes 0
    // and 1.
    if (format.mbCompressed) {
        glGetCompressedTextureSubImage(texture.mName, static_cast<GLint>(sub.mMip), x, y, z, w, h, d,
                                       static_cast<GLsizei>(tight.size()), tight.data());
    } else {
        glGetTextureSubImage(texture.mName, static_cast<GLint>(sub.mMip), x, y, z, w, h, d, format.mFormat,
                             format.mType, static_cast<GLsizei>(tight.size()), tight.data());
    }
    CopyPitchedRows(to, toRowPitch, toSlicePitch, tight.data(), rowBytes,
                    static_cast<uint64_t>(rowBytes) * rows, rowBytes, rows, slices);
}

void GFXDevice_GL::State::ApplyStates(uint32_t blendId, uint32_t rasterId, uint32_t depthId,
                                      uint32_t stencilRef) {
    // The three groups are independent: a new blend state does not resend raster or depth
    // settings. The records are written at the end of each group.
    if (blendId != mBlendState) {
        const GLObject* object = blendId != 0 ? Find(blendId, GLKind::Blend) : nullptr;
        const GFXBlendDesc blend = object != nullptr ? object->mBlend : GFXBlendDesc{};
        if (blend.mbEnable) {
            glEnable(GL_BLEND);
            glBlendFuncSeparate(ToGLBlendFactor(blend.mSrcColor), ToGLBlendFactor(blend.mDstColor),
                                ToGLBlendFactor(blend.mSrcAlpha), ToGLBlendFactor(blend.mDstAlpha));
            glBlendEquationSeparate(ToGLBlendOp(blend.mColorOp), ToGLBlendOp(blend.mAlphaOp));
        } else {
            glDisable(GL_BLEND);
        }
        // A write mask of 0x7 writes colour but not alpha. The mask is set even when blending is
        // off, since it applies to every draw.
        mColorMask = blend.mWriteMask & 0xF;
        glColorMask((mColorMask & 1) != 0, (mColorMask & 2) != 0, (mColorMask & 4) != 0,
                    (mColorMask & 8) != 0);
        if (blend.mbAlphaToCoverage) {
            glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        } else {
            glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        }
        mBlendState = blendId;
    }
    if (rasterId != mRasterState) {
        const GLObject* object = rasterId != 0 ? Find(rasterId, GLKind::Raster) : nullptr;
        const GFXRasterDesc raster = object != nullptr ? object->mRaster : GFXRasterDesc{};
        // Code 2 culls front faces and 3 back faces. Any other code draws both sides.
        if (raster.mCullMode == 2 || raster.mCullMode == 3) {
            glEnable(GL_CULL_FACE);
            glCullFace(raster.mCullMode == 2 ? GL_FRONT : GL_BACK);
        } else {
            glDisable(GL_CULL_FACE);
        }
        // GL decides facing before the upper-left origin mirrors rows, so its winding is the
        // one seen on screen.
        glFrontFace(raster.mbFrontCounterClockwise ? GL_CCW : GL_CW);
        glPolygonMode(GL_FRONT_AND_BACK, raster.mbWireframe ? GL_LINE : GL_FILL);
        // Recorded as well as applied, so that Present and the clears can put the test back as the
        // draws expect it.
        mbScissorEnabled = raster.mbScissor;
        if (raster.mbScissor) {
            glEnable(GL_SCISSOR_TEST);
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
        // Without depth clip, depth is clamped to the viewport's range instead of cutting
        // primitives at the near and far planes.
        if (raster.mbDepthClip) {
            glDisable(GL_DEPTH_CLAMP);
        } else {
            glEnable(GL_DEPTH_CLAMP);
        }
        // Either bias alone is enough to need the offset. GL takes the slope factor first and the
        // constant second, the other way round from the order tested here.
        if (raster.mDepthBias != 0 || raster.mSlopeScaledDepthBias != 0.0f) {
            glEnable(GL_POLYGON_OFFSET_FILL);
            glPolygonOffset(raster.mSlopeScaledDepthBias, static_cast<float>(raster.mDepthBias));
        } else {
            glDisable(GL_POLYGON_OFFSET_FILL);
        }
        mRasterState = rasterId;
    }
    // The reference value is an argument of glStencilFunc along with the state's compare and read
    // mask, so a new reference sends the whole depth group again.
    if (depthId != mDepthState || stencilRef != mStencilRef) {
        const GLObject* object = depthId != 0 ? Find(depthId, GLKind::Depth) : nullptr;
        GFXDepthDesc depth = object != nullptr ? object->mDepth : GFXDepthDesc{};
        // Without a state object the depth comparison is Less, whatever GFXDepthDesc starts with.
        if (object == nullptr) {
            depth.mDepthCompare = GFXCompare::Less;
        }
        if (depth.mbDepthTest) {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(ToGLCompare(depth.mDepthCompare));
        } else {
            glDisable(GL_DEPTH_TEST);
        }
        // Depth is written only when the test is on too, because GL writes no depth with the test
        // off. Keeping the product in mbDepthMask lets ClearUnmasked restore exactly this.
        mbDepthMask = depth.mbDepthTest && depth.mbDepthWrite;
        glDepthMask(mbDepthMask ? GL_TRUE : GL_FALSE);
        if (depth.mbStencil) {
            glEnable(GL_STENCIL_TEST);
            glStencilFunc(ToGLCompare(depth.mStencilCompare), static_cast<GLint>(stencilRef & 0xFF),
                          depth.mStencilReadMask);
            glStencilOp(ToGLStencilOp(depth.mStencilFail), ToGLStencilOp(depth.mStencilDepthFail),
                        ToGLStencilOp(depth.mStencilPass));
            mStencilWriteMask = depth.mStencilWriteMask;
        } else {
            glDisable(GL_STENCIL_TEST);
            // Sets the mask to full when stencil is off, so the write mask of an earlier state
            // does not linger.
            mStencilWriteMask = 0xFF;
        }
        glStencilMask(mStencilWriteMask);
        mDepthState = depthId;
        mStencilRef = stencilRef;
    }
}

bool GFXDevice_GL::State::ApplyVertexInput() {
    // A layout released since it was set leaves mLayout at 0, so such draws take the path without
    // attributes.
    GLObject* layout = mLayout != 0 ? Find(mLayout, GLKind::Layout) : nullptr;
    if (layout == nullptr) {
        // The element buffer belongs to the vertex array, so it is set on this one too: an indexed
        // draw may have no layout.
        glBindVertexArray(mEmptyVertexArray);
        GLObject* index = mIndexBuffer != 0 ? Find(mIndexBuffer, GLKind::Buffer) : nullptr;
        glVertexArrayElementBuffer(mEmptyVertexArray, index != nullptr ? index->mName : 0);
        return true;
    }
    // Made at the first draw rather than in CreateInputLayout, which may run on the creation
    // thread, where a vertex array would belong to the wrong context. The format setup in this
    // block is done once per layout.
    if (layout->mVertexArray == 0) {
        glCreateVertexArrays(1, &layout->mVertexArray);
        for (const GLAttribute& attribute : layout->mAttributes) {
            const GLVertexFormat format = GLGetVertexFormat(attribute.mFormat);
            glEnableVertexArrayAttrib(layout->mVertexArray, attribute.mLocation);
            if (format.mbInteger) {
                glVertexArrayAttribIFormat(layout->mVertexArray, attribute.mLocation, format.mComponents,
                                           format.mType, attribute.mOffset);
            } else {
                // For BGRA data GL takes GL_BGRA in place of the component count and swaps red and
                // blue while fetching.
                glVertexArrayAttribFormat(layout->mVertexArray, attribute.mLocation,
                                          format.mbBGRA ? GL_BGRA : format.mComponents, format.mType,
                                          format.mbNormalized ? GL_TRUE : GL_FALSE, attribute.mOffset);
            }
            glVertexArrayAttribBinding(layout->mVertexArray, attribute.mLocation, attribute.mBinding);
        }
        // A divisor of 1 moves to the next element once per instance, 0 once per vertex.
        for (size_t binding = 0; binding < layout->mBindingSlots.size(); ++binding) {
            glVertexArrayBindingDivisor(layout->mVertexArray, static_cast<GLuint>(binding),
                                        layout->mBindingPerInstance[binding] ? 1 : 0);
        }
        // All bits set means nothing is recorded, so the loop below binds every buffer at the
        // first draw, and the index buffer is set likewise.
        layout->mBoundBuffers.assign(layout->mBindingSlots.size(), ~0ull);
        layout->mBoundIndexBuffer = ~0u;
    }
    glBindVertexArray(layout->mVertexArray);
    for (size_t binding = 0; binding < layout->mBindingSlots.size(); ++binding) {
        // Goes from binding point to the caller's slot. If the layout has slots {0, 3}, binding 1
        // takes what SetVertexBuffer recorded for slot 3.
        const VertexBinding& vertex = mVertexBuffers[layout->mBindingSlots[binding]];
        GLObject* buffer = vertex.mBuffer != 0 ? Find(vertex.mBuffer, GLKind::Buffer) : nullptr;
        const GLuint name = buffer != nullptr ? buffer->mName : 0;
        // Name, offset and stride in one word, to skip rebinding what is bound.
        const uint64_t key = (static_cast<uint64_t>(name) << 40) ^
                             (static_cast<uint64_t>(vertex.mOffset) << 16) ^ vertex.mStride;
        if (layout->mBoundBuffers[binding] != key) {
            glVertexArrayVertexBuffer(layout->mVertexArray, static_cast<GLuint>(binding), name,
                                      vertex.mOffset, static_cast<GLsizei>(vertex.mStride));
            layout->mBoundBuffers[binding] = key;
        }
    }
    // Without an index buffer the name is 0, which takes the old one off the vertex array.
    // DrawIndexed and DrawIndirect check for that case themselves.
    GLObject* index = mIndexBuffer != 0 ? Find(mIndexBuffer, GLKind::Buffer) : nullptr;
    const GLuint indexName = index != nullptr ? index->mName : 0;
    if (layout->mBoundIndexBuffer != indexName) {
        glVertexArrayElementBuffer(layout->mVertexArray, indexName);
        layout->mBoundIndexBuffer = indexName;
    }
    return true;
}

// --- Creation ---

namespace {

// Only errors of high severity become faults, and performance hints and other notes are dropped.
// Fault takes mLock, and the driver may call this from within a GL call, so no GL call may be made
// while holding mLock.
void ReportGLDebugMessage(GLenum, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message,
                          const void* user) {
    if (type == GL_DEBUG_TYPE_ERROR && severity == GL_DEBUG_SEVERITY_HIGH) {
        static_cast<GFXDevice_GL::State*>(const_cast<void*>(user))->Fault(std::string("GL: ") + message);
    }
}

// Settings both contexts share: tight rows, and GL errors reported as faults.
void PrepareContext(GFXDevice_GL::State& state) {
    // Pixel store settings belong to one context, so each of the two needs them. With GL's default
    // of 4, a row of 3 bytes would be read as if a padding byte followed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glEnable(GL_DEBUG_OUTPUT);
    glDebugMessageCallback(&ReportGLDebugMessage, &state);
}

} // namespace

GFXDevice_GL::GFXDevice_GL() : mpState(std::make_unique<State>()) {}

// Returns a device with its draw context current on the calling thread, or null with the reason in
// whyNot. A device that fails half way is destroyed on return.
std::unique_ptr<GFXDevice_GL> GFXDevice_GL::CreateHeadless(std::string& whyNot, bool& noDisplay) {
    std::unique_ptr<GFXDevice_GL> device(new GFXDevice_GL());
    if (!device->mpState->mContexts.Open(whyNot, noDisplay) || !device->Start(whyNot)) {
        return nullptr;
    }
    return device;
}

std::unique_ptr<GFXDevice_GL> GFXDevice_GL::CreateForWindow(void* nativeSurface, WindowResolver resolver,
                                                            std::string& whyNot) {
    // The resolver turns the caller's surface into an X11 display, window and visual. Only the
    // display and visual are used here: the surface for the window itself is made in
    // CreateSwapChain.
    NativeWindow window;
    if (resolver == nullptr || !resolver(nativeSurface, window)) {
        whyNot = "the window is no X11 window";
        return nullptr;
    }
    std::unique_ptr<GFXDevice_GL> device(new GFXDevice_GL());
    // Kept for CreateSwapChain. A headless device has none, and that is how it refuses a window.
    device->mpState->mResolver = resolver;
    if (!device->mpState->mContexts.OpenOnX11(window.mpX11Display, window.mVisualId, whyNot) ||
        !device->Start(whyNot)) {
        return nullptr;
    }
    return device;
}

// Order matters: the context must be current before any GL call, and the limits must be known
// before the image unit map is sized. The draw context is still current on this thread when it
// returns, until ReleaseContext.
bool GFXDevice_GL::Start(std::string& whyNot) {
    State& state = *mpState;
    if (!state.mContexts.MakeDrawCurrent()) {
        whyNot = "the OpenGL context cannot be made current";
        return false;
    }
    tCurrentDevice = &state;
    PrepareContext(state);
    // Gives clip space the conventions of the interface: row 0 at the top and depth from 0 to 1,
    // where GL's own are the bottom and -1 to 1. Viewports, scissors and the winding in
    // ApplyStates build on it.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // Encodes only on writes to targets with an sRGB format, so the view's format decides. Present
    // turns it off for its copy.
    glEnable(GL_FRAMEBUFFER_SRGB);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    // One pipeline stays bound for the device's whole life, and SetShader swaps single stages in
    // it. No program is made current with glUseProgram, which would take precedence over the
    // pipeline.
    glCreateProgramPipelines(1, &state.mPipeline);
    glBindProgramPipeline(state.mPipeline);
    glCreateVertexArrays(1, &state.mEmptyVertexArray);
    glBindVertexArray(state.mEmptyVertexArray);
    glGetIntegerv(GL_MAX_SAMPLES, &state.mMaxSamples);
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &state.mUniformAlignment);
    glGetIntegerv(GL_SHADER_STORAGE_BUFFER_OFFSET_ALIGNMENT, &state.mStorageAlignment);
    glGetIntegerv(GL_TEXTURE_BUFFER_OFFSET_ALIGNMENT, &state.mTextureBufferAlignment);
    glGetIntegerv(GL_MAX_UNIFORM_BUFFER_BINDINGS, &state.mUniformBindings);
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &state.mTextureUnits);
    glGetIntegerv(GL_MAX_SHADER_STORAGE_BUFFER_BINDINGS, &state.mStorageBindings);
    glGetIntegerv(GL_MAX_IMAGE_UNITS, &state.mImageUnits);
    GLint major = 0;
    GLint minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // The two debug limits exist from version 4.3. If they are not read they stay 0, and BeginPass
    // then pushes nothing.
    if (major > 4 || (major == 4 && minor >= 3)) {
        glGetIntegerv(GL_MAX_DEBUG_GROUP_STACK_DEPTH, &state.mDebugGroupDepth);
        glGetIntegerv(GL_MAX_DEBUG_MESSAGE_LENGTH, &state.mDebugMessageLength);
    }
    state.mImageUnitMap.SetUnitCount(static_cast<uint32_t>(std::max(state.mImageUnits, 0)));
    // The recorded handles start as unknown, so asking for handle 0 everywhere applies the
    // defaults of all three groups and brings the mirrors in line with GL.
    state.ApplyStates(0, 0, 0, 0);

    GFXAdapterDesc& adapter = state.mAdapter;
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    adapter.mName = renderer != nullptr ? renderer : "OpenGL";
    const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    const std::string vendorName = vendor != nullptr ? vendor : "";
    // PCI vendor ids of the vendors GL names (0 for the others, Mesa's software renderers).
    if (vendorName.find("NVIDIA") != std::string::npos) {
        adapter.mVendorId = 0x10DE;
    } else if (vendorName.find("AMD") != std::string::npos || vendorName.find("ATI") != std::string::npos) {
        adapter.mVendorId = 0x1002;
    } else if (vendorName.find("Intel") != std::string::npos) {
        adapter.mVendorId = 0x8086;
    }
    GLint extensionCount = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &extensionCount);
    // The core profile lists extensions one by one. The memory query is only made when the driver
    // names its extension, as the enumerant is a GL error elsewhere.
    for (GLint i = 0; i < extensionCount; ++i) {
        const char* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (name != nullptr && std::strcmp(name, "GL_NVX_gpu_memory_info") == 0) {
            GLint kilobytes = 0;
            glGetIntegerv(0x9047 /* GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX */, &kilobytes);
            // The driver answers in kilobytes: 8388608 become 8589934592 bytes, or 8 GiB. The
            // widening cast comes before the multiplication so that it cannot overflow.
            adapter.mDedicatedVideoMemory = static_cast<uint64_t>(kilobytes) * 1024u;
            adapter.mbDedicatedMemoryKnown = kilobytes > 0;
        }
    }
    // Constants are 16 bytes, so with an alignment of at most 16 a range may start at any
    // constant. With 256 only every sixteenth would do.
    adapter.mbConstantBufferRanges = state.mUniformAlignment <= 16;
    // Buffer storage (GL 4.4, which the device's direct state access calls exceed) maps
    // persistently and coherently.
    adapter.mbPersistentBuffers = true;

    // The callables keep a plain pointer to the state. The destructor ends the creation thread
    // before the state goes away.
    State* statePointer = &state;
    // The first callable makes the creation context current and gives it the settings the draw
    // context got above, the second lets it go. EGL acts on the calling thread, so both have to
    // run on the thread that does the creating.
    state.mpCreation = std::make_unique<GLCreationThread>(
        [statePointer] {
            if (!statePointer->mContexts.MakeCreationCurrent()) {
                return false;
            }
            PrepareContext(*statePointer);
            return true;
        },
        [statePointer] { statePointer->mContexts.ReleaseCurrent(); });
    return true;
}

GFXDevice_GL::~GFXDevice_GL() {
    State& state = *mpState;
    // The creation thread goes first: while it runs it could still add objects to the table that
    // is emptied below.
    state.mpCreation.reset();
    if (tCurrentDevice == &state || state.mContexts.MakeDrawCurrent()) {
        tCurrentDevice = &state;
        // The ids are gathered first because Destroy erases from the table, which would upset a
        // loop over it. Objects queued for release are still in the table and go with the rest.
        std::vector<uint32_t> ids;
        for (const auto& entry : state.mObjects) {
            ids.push_back(entry.first);
        }
        for (uint32_t id : ids) {
            state.Destroy(id);
        }
        // Destroying views has already removed the framebuffers that named them, and this takes
        // what is left in the cache.
        for (const auto& entry : state.mFramebuffers) {
            glDeleteFramebuffers(1, &entry.second);
        }
        if (state.mPresentFramebuffer != 0) {
            glDeleteFramebuffers(1, &state.mPresentFramebuffer);
        }
        glDeleteProgramPipelines(1, &state.mPipeline);
        glDeleteVertexArrays(1, &state.mEmptyVertexArray);
        if (state.mIndirectIndexCopy != 0) {
            glDeleteBuffers(1, &state.mIndirectIndexCopy);
        }
        // Waits until the GPU is done with the deletions and everything before them, then gives up
        // the context so that the display can be closed.
        glFinish();
        state.mContexts.ReleaseCurrent();
    }
    tCurrentDevice = nullptr;
}

// Takes the lock because Fault copies the handler under it, possibly on another thread. An empty
// handler brings the default back.
void GFXDevice_GL::SetFaultHandler(FaultHandler handler) {
    std::lock_guard<std::mutex> lock(mpState->mLock);
    mpState->mFaultHandler = handler ? std::move(handler) : FaultHandler(&DefaultGLFault);
}

void GFXDevice_GL::SetContextGuard(ContextGuard guard) {
    mpState->mGuard = guard;
}

// Compressed and depth formats cannot be bound as images at all, and for the rest the format
// table's list decides.
bool GFXDevice_GL::SupportsTypedUnorderedAccess(GFXFormat format) const {
    const GLSurfaceFormat& entry = GLGetSurfaceFormat(format);
    return !entry.mbCompressed && !entry.mbDepth && GLSupportsImageFormat(entry.mInternal);
}

GFXAdapterDesc GFXDevice_GL::GetAdapterDesc() const {
    return mpState->mAdapter;
}

// Does nothing on a thread that does not hold the context. The flush submits what was recorded, so
// that work does not wait for the next holder to come along.
void GFXDevice_GL::ReleaseContext() {
    State& state = *mpState;
    if (tCurrentDevice != &state) {
        return;
    }
    glFlush();
    state.mContexts.ReleaseCurrent();
    tCurrentDevice = nullptr;
}

GFXBuffer GFXDevice_GL::CreateBuffer(const GFXBufferDesc& desc, const void* initialData) {
    State& state = *mpState;
    // Up to 2 GiB are accepted. An immutable buffer can be filled only at creation, so one without
    // data is refused.
    if (desc.mByteSize == 0 || desc.mByteSize > (1ull << 31) ||
        (desc.mUsage == GFXUsage::Immutable && initialData == nullptr)) {
        return {};
    }
    auto object = std::make_unique<GLObject>();
    object->mKind = GLKind::Buffer;
    object->mBuffer = desc;
    GLbitfield flags = 0;
    switch (desc.mUsage) {
    case GFXUsage::Default:
        // This flag is what allows glNamedBufferSubData on immutable storage. Immutable buffers go
        // without it, and UpdateBuffer refuses them before GL would.
        flags = GL_DYNAMIC_STORAGE_BIT;
        break;
    case GFXUsage::Immutable:
        flags = 0;
        break;
    case GFXUsage::Dynamic:
        flags = GL_MAP_WRITE_BIT | GL_DYNAMIC_STORAGE_BIT;
        // The storage must be declared persistent and coherent for the mapping further down to ask
        // for the same.
        if (desc.mbPersistent) {
            flags |= GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
        }
        break;
    case GFXUsage::Staging:
        flags = GL_MAP_READ_BIT | GL_MAP_WRITE_BIT | GL_CLIENT_STORAGE_BIT | GL_DYNAMIC_STORAGE_BIT;
        break;
    }
    bool made = false;
    // The object stays in this function's hands until Add. If the creation fails it is simply
    // dropped, and no handle ever names it.
    GLObject* raw = object.get();
    state.Create([&] {
        GLErrorProbe probe;
        glCreateBuffers(1, &raw->mName);
        glNamedBufferStorage(raw->mName, static_cast<GLsizeiptr>(desc.mByteSize), initialData, flags);
        if ((flags & GL_MAP_PERSISTENT_BIT) != 0) {
            raw->mpPersistent =
                glMapNamedBufferRange(raw->mName, 0, static_cast<GLsizeiptr>(desc.mByteSize),
                                      GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT);
        }
        // A refused mapping counts as a failed creation even when GL raised no error, since the
        // caller would have no address to write to.
        made = !probe.Failed() && ((flags & GL_MAP_PERSISTENT_BIT) == 0 || raw->mpPersistent != nullptr);
        if (!made) {
            glDeleteBuffers(1, &raw->mName);
        }
    });
    return made ? GFXBuffer{state.Add(std::move(object))} : GFXBuffer{};
}

GFXTexture GFXDevice_GL::CreateTexture(const GFXTextureDesc& desc, const GFXSubresourceData* initialData) {
    State& state = *mpState;
    const GLSurfaceFormat& format = GLGetSurfaceFormat(desc.mFormat);
    // 16384 texels are 2 to the power 14, which gives 15 mips down to 1, hence the limit of 15.
    // Multisampling is for single-mip 2D textures, and cubes need square faces in sixes. What the
    // driver refuses beyond this is caught when the storage is made.
    if (desc.mWidth == 0 || desc.mHeight == 0 || desc.mWidth > 16384 || desc.mHeight > 16384 ||
        desc.mDepthOrSlices > 2048 || desc.mMipCount > 15 || format.mInternal == 0 ||
        GFXGetFormatSize(desc.mFormat).mBytesPerBlock == 0 || desc.mSampleCount == 0 ||
        desc.mSampleCount > static_cast<uint32_t>(state.mMaxSamples) ||
        (desc.mSampleCount > 1 && (desc.mKind != GFXTextureKind::Texture2D || desc.mMipCount > 1)) ||
        (desc.mKind == GFXTextureKind::TextureCube &&
         (desc.mDepthOrSlices % 6 != 0 || desc.mWidth != desc.mHeight)) ||
        (desc.mKind == GFXTextureKind::Texture2D && desc.mDepthOrSlices > 1)) {
        return {};
    }
    auto object = std::make_unique<GLObject>();
    object->mKind = GLKind::Texture;
    object->mTexture = desc;
    // Comes before the storage, as MakeTextureStorage walks this list to upload the initial data.
    const uint64_t bytes = LayOutSubresources(desc, object->mSubresources);
    if (desc.mUsage == GFXUsage::Staging || desc.mUsage == GFXUsage::Dynamic) {
        // Starts as zeros, so subresources without initial data map to defined bytes.
        object->mCpuCopy.assign(bytes, 0);
    }
    if (desc.mUsage == GFXUsage::Staging) {
        // Staging textures are CPU memory: copies into them read the GPU texture back.
        object->mTarget = GL_TEXTURE_2D;
        if (initialData != nullptr) {
            for (size_t i = 0; i < object->mSubresources.size(); ++i) {
                if (initialData[i].mpData != nullptr) {
                    state.UploadSubresource(*object, object->mSubresources[i], nullptr, initialData[i]);
                }
            }
        }
        return {state.Add(std::move(object))};
    }
    bool made = false;
    GLObject* raw = object.get();
    // The lambda may run on the creation thread. It uses references to this function's locals,
    // which stay alive because Create waits.
    state.Create([&] { made = MakeTextureStorage(state, *raw, initialData); });
    return made ? GFXTexture{state.Add(std::move(object))} : GFXTexture{};
}

GFXView GFXDevice_GL::CreateTextureView(GFXTexture texture, const GFXViewDesc& desc) {
    State& state = *mpState;
    GLObject* target = state.Require(texture.mValue, GLKind::Texture, "CreateTextureView");
    // Staging textures have no GL texture to look at and cannot be viewed.
    if (target == nullptr || target->mName == 0) {
        return {};
    }
    const GFXTextureDesc& textureDesc = target->mTexture;
    const uint32_t mips = std::max(textureDesc.mMipCount, 1u);
    const uint32_t slices =
        textureDesc.mKind == GFXTextureKind::Texture3D ? 1 : std::max(textureDesc.mDepthOrSlices, 1u);
    // The mip range must lie inside the texture. A volume's first slice is checked against its
    // depth instead of its slice count, which is 1.
    if (desc.mFirstMip >= mips || desc.mMipCount == 0 || desc.mFirstMip + desc.mMipCount > mips ||
        desc.mFirstSlice >= std::max(slices, textureDesc.mKind == GFXTextureKind::Texture3D
                                                 ? std::max(textureDesc.mDepthOrSlices, 1u)
                                                 : slices)) {
        return {};
    }
    // Attachment views are treated apart below: they cover one mip and, if they need their own
    // texture, one slice, and they cannot show stencil alone.
    const bool attachment =
        desc.mKind == GFXViewKind::RenderTarget || desc.mKind == GFXViewKind::DepthStencil;
    const GLSurfaceFormat& own = GLGetSurfaceFormat(textureDesc.mFormat);
    GFXFormat viewFormat = desc.mFormat != GFXFormat::Unknown ? desc.mFormat : textureDesc.mFormat;
    GLenum internal = 0;
    bool integer = false;
    bool stencil = false;
    const GLint* swizzle = nullptr;
    // No explicit view format: the interface's format names the texels and mbSRGB picks the
    // variant. Asking for sRGB where the format has none gives a null handle.
    if (desc.mViewFormat == 0) {
        const GLSurfaceFormat& viewed = GLGetSurfaceFormat(viewFormat);
        internal = desc.mbSRGB && viewed.mSRGBInternal != 0 ? viewed.mSRGBInternal : viewed.mInternal;
        if (internal == 0 || (desc.mbSRGB && viewed.mSRGBInternal == 0)) {
            return {};
        }
        integer = viewed.mbInteger;
        swizzle = viewed.mbSwizzled ? viewed.mSwizzle : nullptr;
    } else {
        // An explicit view format: it names the internal format itself (so sRGB follows from
        // it), or the depth or stencil of a depth-stencil texture.
        viewFormat = textureDesc.mFormat;
        const GLViewFormat& viewed = GLGetViewFormat(desc.mViewFormat);
        if (own.mbDepth) {
            // The typed reads of a 32-bit float or 16-bit depth format's typeless resource
            // (R32 float, R16 unorm) read its depth.
            const bool depth = viewed.mAspect == GLViewAspect::Depth ||
                               (viewed.mAspect == GLViewAspect::Colour && !attachment &&
                                ((viewed.mInternal == GL_R32F && own.mInternal == GL_DEPTH_COMPONENT32F) ||
                                 (viewed.mInternal == GL_R16 && own.mInternal == GL_DEPTH_COMPONENT16)));
            // Stencil can be viewed for reading only. For drawing, the whole depth-stencil format
            // is attached.
            stencil = viewed.mAspect == GLViewAspect::Stencil && own.mbStencil && !attachment;
            if (!depth && !stencil) {
                return {};
            }
            // A depth texture is viewed in its own internal format, as GL has no views of depth as
            // colour. Which aspect is read is set on the view texture further down.
            internal = own.mInternal;
            integer = stencil;
        } else {
            if (viewed.mAspect != GLViewAspect::Colour) {
                return {};
            }
            internal = viewed.mInternal;
            integer = viewed.mbInteger;
            swizzle = viewed.mbSwizzled ? viewed.mSwizzle : nullptr;
            // A view texture starts with GL's plain channel order and does not take over the
            // viewed texture's swizzle, so it is set again when the format is the same.
            if (internal == own.mInternal && swizzle == nullptr && own.mbSwizzled) {
                swizzle = own.mSwizzle;
            }
        }
    }
    // The stencil as the device format names it (green), and in red as GL reads it.
    static const GLint kStencilSwizzle[4] = {GL_RED, GL_RED, GL_ZERO, GL_ONE};
    if (stencil) {
        swizzle = kStencilSwizzle;
    }
    auto object = std::make_unique<GLObject>();
    object->mKind = GLKind::View;
    object->mViewOf = texture.mValue;
    object->mView = desc;
    object->mView.mFormat = viewFormat;
    object->mResourceName = target->mName;
    object->mViewInternal = internal;
    object->mbDepthView = !stencil && GLGetSurfaceFormat(viewFormat).mbDepth;
    object->mbStencilView = stencil;
    const uint32_t sliceCount = std::max(desc.mSliceCount, 1u);
    // Arrays, cubes and volumes count as layered. The branch for attachments below takes this back
    // when it makes a plain 2D view.
    object->mbLayered = target->mTarget != GL_TEXTURE_2D && target->mTarget != GL_TEXTURE_2D_MULTISAMPLE;
    // Attachments of the texture's own format attach the texture itself; everything else is a
    // texture view of its own.
    const bool needsView = !attachment || internal != own.mInternal || viewFormat != textureDesc.mFormat;
    // GL can view a volume only as a volume, so a slice of one cannot become a 2D target in
    // another format.
    if (attachment && target->mTarget == GL_TEXTURE_3D && needsView) {
        return {};
    }
    bool made = true;
    if (needsView) {
        GLenum viewTarget = target->mTarget;
        // An attachment's own texture is a plain 2D one of a single mip and slice, which lets
        // Attach use level 0 without a layer.
        if (attachment) {
            viewTarget =
                target->mTarget == GL_TEXTURE_2D_MULTISAMPLE ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
            object->mbLayered = false;
        }
        const GLuint minSlice = target->mTarget == GL_TEXTURE_3D ? 0 : desc.mFirstSlice;
        // Volumes and attachments view 1 layer and a plain cube must have all 6. Otherwise the
        // count is cut at the end: with 10 slices, first slice 8 and a count of 4, the view has 2.
        const GLuint numSlices = target->mTarget == GL_TEXTURE_3D ? 1
                                 : attachment                     ? 1
                                 : target->mTarget == GL_TEXTURE_CUBE_MAP && viewTarget == GL_TEXTURE_CUBE_MAP
                                     ? 6
                                     : std::min(sliceCount, slices - desc.mFirstSlice);
        const GLuint firstMip = desc.mFirstMip;
        const GLuint mipCount = attachment ? 1 : desc.mMipCount;
        GLObject* raw = object.get();
        // The lambda clears made on a GL failure, and the result of Create covers the case that it
        // did not run. The operands are evaluated left to right, so made is read after the lambda
        // has had its say.
        made = state.Create([&] {
            GLErrorProbe probe;
            // The name must come from glGenTextures: glCreateTextures would give it a target at
            // once, and glTextureView accepts only a name that has none yet.
            glGenTextures(1, &raw->mName);
            glTextureView(raw->mName, viewTarget, target->mName, internal, firstMip, mipCount, minSlice,
                          numSlices);
            if (probe.Failed()) {
                glDeleteTextures(1, &raw->mName);
                raw->mName = 0;
                made = false;
                return;
            }
            // Makes sampling return the stencil of a depth-stencil texture instead of its depth.
            if (stencil) {
                glTextureParameteri(raw->mName, GL_DEPTH_STENCIL_TEXTURE_MODE, GL_STENCIL_INDEX);
            }
            if (swizzle != nullptr) {
                glTextureParameteriv(raw->mName, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
            }
            if (integer) {
                SetIntegerFiltering(raw->mName);
            }
        }) && made;
    }
    return made ? GFXView{state.Add(std::move(object))} : GFXView{};
}

GFXView GFXDevice_GL::CreateBufferView(GFXBuffer buffer, const GFXViewDesc& desc) {
    State& state = *mpState;
    GLObject* target = state.Require(buffer.mValue, GLKind::Buffer, "CreateBufferView");
    if (target == nullptr) {
        return {};
    }
    auto object = std::make_unique<GLObject>();
    object->mKind = GLKind::View;
    object->mViewOf = buffer.mValue;
    object->mView = desc;
    object->mbBufferView = true;
    object->mResourceName = target->mName;
    // An explicit view format names raw words (shader storage, 4-byte elements) or the texel
    // format of a texture buffer; without one, mFormat does, or the buffer's stride.
    uint64_t elementSize = 0;
    GLenum typedInternal = 0;
    // Leaves elementSize at 0 for anything that cannot be viewed as a buffer, which is refused
    // just after. A typedInternal of 0 means shader storage from here on.
    if (desc.mViewFormat != 0) {
        const GLViewFormat& viewed = GLGetViewFormat(desc.mViewFormat);
        if (viewed.mAspect == GLViewAspect::Raw) {
            elementSize = 4;
        } else if (viewed.mAspect == GLViewAspect::Colour && !viewed.mbSwizzled) {
            elementSize = viewed.mBytes;
            typedInternal = viewed.mInternal;
        }
    } else if (desc.mFormat != GFXFormat::Unknown) {
        const GLSurfaceFormat& format = GLGetSurfaceFormat(desc.mFormat);
        if (!format.mbCompressed && !format.mbDepth) {
            elementSize = GFXGetFormatSize(desc.mFormat).mBytesPerBlock;
            typedInternal = format.mInternal;
        }
    } else {
        // A structured view steps by the buffer's stride, and a buffer without one is viewed in
        // words of 4 bytes.
        elementSize = target->mBuffer.mStride != 0 ? target->mBuffer.mStride : 4u;
    }
    if (elementSize == 0) {
        return {};
    }
    // With a stride of 32, first element 8 and 10 elements, the range starts at byte 256 and is
    // 320 bytes long.
    object->mBufferOffset = desc.mFirstElement * elementSize;
    object->mBufferSize =
        (desc.mElementCount != 0 ? desc.mElementCount : (target->mBuffer.mByteSize / elementSize)) *
        elementSize;
    // The range must fit in the buffer and hold at least one element. A buffer smaller than one
    // element fails here.
    if (object->mBufferOffset + object->mBufferSize > target->mBuffer.mByteSize || object->mBufferSize == 0) {
        return {};
    }
    // GL binds ranges only from its alignment on: a view starting elsewhere cannot be bound
    // and is refused here rather than failing at every bind.
    const GLint alignment = typedInternal == 0 ? state.mStorageAlignment : state.mTextureBufferAlignment;
    // If the alignment is 256 and elements have 32 bytes, a view may start at element 8 but not at
    // 9, which is byte 288.
    if (object->mBufferOffset % static_cast<uint64_t>(std::max(alignment, 1)) != 0) {
        return {};
    }
    if (typedInternal == 0) {
        // Structured and raw views: a range bound as shader storage.
        object->mbStorageView = true;
        return {state.Add(std::move(object))};
    }
    // Typed views: a texture buffer.
    object->mViewInternal = typedInternal;
    bool made = true;
    GLObject* raw = object.get();
    // The buffer texture refers to the buffer's storage and copies nothing, so later updates of
    // the buffer show through it. As in CreateTextureView, made joins the two ways this can fail.
    made = state.Create([&] {
        GLErrorProbe probe;
        glCreateTextures(GL_TEXTURE_BUFFER, 1, &raw->mName);
        glTextureBufferRange(raw->mName, typedInternal, target->mName,
                             static_cast<GLintptr>(raw->mBufferOffset),
                             static_cast<GLsizeiptr>(raw->mBufferSize));
        if (probe.Failed()) {
            glDeleteTextures(1, &raw->mName);
            raw->mName = 0;
            made = false;
        }
    }) && made;
    return made ? GFXView{state.Add(std::move(object))} : GFXView{};
}

GFXSampler GFXDevice_GL::CreateSampler(const GFXSamplerDesc& desc) {
    State& state = *mpState;
    auto object = std::make_unique<GLObject>();
    object->mKind = GLKind::Sampler;
    GLObject* raw = object.get();
    state.Create([&] {
        glCreateSamplers(1, &raw->mName);
        const GLuint sampler = raw->mName;
        GLenum minFilter = GL_NEAREST_MIPMAP_NEAREST;
        GLenum magFilter = GL_NEAREST;
        // Filter 0 is point sampling, 1 is linear within the nearest mip, 2 is linear between mips
        // too, and 3 adds anisotropy to that. The two variables are set for all four cases.
        if (desc.mFilter == 1) {
            minFilter = GL_LINEAR_MIPMAP_NEAREST;
            magFilter = GL_LINEAR;
        } else if (desc.mFilter >= 2) {
            minFilter = GL_LINEAR_MIPMAP_LINEAR;
            magFilter = GL_LINEAR;
        }
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(magFilter));
        // The requested anisotropy is kept between 1 and 16, so a description left at 0 still
        // passes a value GL accepts.
        if (desc.mFilter == 3) {
            glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY,
                                static_cast<float>(std::clamp(desc.mMaxAnisotropy, 1u, 16u)));
        }
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(ToGLAddress(desc.mAddressU)));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(ToGLAddress(desc.mAddressV)));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, static_cast<GLint>(ToGLAddress(desc.mAddressW)));
        glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, desc.mMipLodBias);
        glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, desc.mBorderColor);
        // Never means this is no comparison sampler, so GL's comparison stays off and the
        // texture's values are returned. It is not passed on as a comparison that always fails.
        if (desc.mCompare != GFXCompare::Never) {
            glSamplerParameteri(sampler, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
            glSamplerParameteri(sampler, GL_TEXTURE_COMPARE_FUNC,
                                static_cast<GLint>(ToGLCompare(desc.mCompare)));
        }
    });
    return object->mName != 0 ? GFXSampler{state.Add(std::move(object))} : GFXSampler{};
}

// Like the raster and depth states below, this only stores the description. No GL call is made, so
// any thread can do it without the creation thread. ApplyStates translates it when it is first
// bound.
GFXBlendState GFXDevice_GL::CreateBlendState(const GFXBlendDesc& desc) {
    auto object = std::make_unique<GLObject>();
    object->mKind = GLKind::Blend;
    object->mBlend = desc;
    return {mpState->Add(std::move(object))};
}

GFXRasterState GFXDevice_GL::CreateRasterState(const GFXRasterDesc& desc) {
    auto object = std::make_unique<GLObject>();
    object->mKind = GLKind::Raster;
    object->mRaster = desc;
    return {mpState->Add(std::move(object))};
}

GFXDepthState GFXDevice_GL::CreateDepthState(const GFXDepthDesc& desc) {
    auto object = std::make_unique<GLObject>();
    object->mKind = GLKind::Depth;
    object->mDepth = desc;
    return {mpState->Add(std::move(object))};
}

// No GL object yet: EndQuery makes the fence at the point in the command stream it is to mark.
GFXQuery GFXDevice_GL::CreateQuery() {
    auto object = std::make_unique<GLObject>();
    object->mKind = GLKind::Query;
    return {mpState->Add(std::move(object))};
}

GFXQuery GFXDevice_GL::CreateTimerQuery(bool disjoint) {
    auto object = std::make_unique<GLObject>();
    object->mKind = GLKind::Query;
    // A disjoint query stays a fence, and the others record a time.
    object->mbTimestamp = !disjoint;
    return {mpState->Add(std::move(object))};
}

GFXShader GFXDevice_GL::CreateShader(GFXShaderStage stage, const void* code, uint64_t size) {
    State& state = *mpState;
    // Refuses sources above 16 MiB along with empty ones.
    if (code == nullptr || size == 0 || size > (1u << 24)) {
        return {};
    }
    auto object = std::make_unique<GLObject>();
    object->mKind = GLKind::Shader;
    object->mStage = stage;
    // Copied by length, because the caller's text need not end in a null, while GL is given one
    // that does.
    std::string source(static_cast<const char*>(code), static_cast<size_t>(size));
    std::string log;
    // Comes before the compiler because everything after it works on this string.
    // SetUnorderedAccess asks the same map for units, so shader and bindings agree on them.
    if (!state.mImageUnitMap.Rewrite(source, log)) {
        std::fprintf(stderr, "GFXDevice_GL: a shader cannot be made: %s\n", log.c_str());
        return {};
    }
    GLObject* raw = object.get();
    state.Create([&] {
        // A shader that does not compile is a failed creation, reported below, not a fault.
        GLErrorProbe probe;
        const char* text = source.c_str();
        // Compiles and links a separable program of one stage in one call, which is the form the
        // pipeline needs. Compile errors end up in the program's log, so one link check covers
        // both steps.
        raw->mName = glCreateShaderProgramv(StageShaderType(stage), 1, &text);
        GLint linked = GL_FALSE;
        if (raw->mName != 0) {
            glGetProgramiv(raw->mName, GL_LINK_STATUS, &linked);
        }
        // Read once here and kept, so that SetShader only has to compare counts.
        if (linked == GL_TRUE && stage == GFXShaderStage::Vertex) {
            raw->mClipDistances = ClipDistancesWritten(source);
        }
        if (linked != GL_TRUE) {
            if (raw->mName != 0) {
                // GL's length includes the terminating null. At least one byte is kept so that the
                // string is never empty when its data is passed on.
                GLint length = 0;
                glGetProgramiv(raw->mName, GL_INFO_LOG_LENGTH, &length);
                log.assign(static_cast<size_t>(std::max(length, 1)), '\0');
                glGetProgramInfoLog(raw->mName, length, nullptr, log.data());
                glDeleteProgram(raw->mName);
            }
            // A zero name is how the failure leaves the lambda. The test after Create also catches
            // the case that it did not run at all.
            raw->mName = 0;
        }
    });
    if (object->mName == 0) {
        // The compiler's messages go to the error stream; the creation fails.
        std::fprintf(stderr, "GFXDevice_GL: a shader does not compile:\n%s\n", log.c_str());
        return {};
    }
    return {state.Add(std::move(object))};
}

GFXInputLayout GFXDevice_GL::CreateInputLayout(const GFXInputElement* elements, uint32_t count,
                                               GFXShader vertexShader) {
    State& state = *mpState;
    GLObject* shader = state.Require(vertexShader.mValue, GLKind::Shader, "CreateInputLayout");
    // The layout is tied to a vertex shader because attribute locations come from it. No elements
    // at all is allowed and gives a layout that binds nothing.
    if (shader == nullptr || shader->mStage != GFXShaderStage::Vertex ||
        (elements == nullptr && count != 0)) {
        return {};
    }
    auto object = std::make_unique<GLObject>();
    object->mKind = GLKind::Layout;
    const GLuint program = shader->mName;
    bool valid = true;
    GLint maxAttributes = 16;
    // Goes through Create because the queries need a current context, though no GL object is made.
    // The lambda clears valid on a bad element, and as before the right operand is read after it
    // has run.
    valid = state.Create([&] {
        glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &maxAttributes);
        for (uint32_t i = 0; i < count && valid; ++i) {
            const GFXInputElement& element = elements[i];
            // The semantic is checked before it indexes the name table, and the slot before
            // ApplyVertexInput will use it as an index.
            if (element.mSemantic < 0 || element.mSemantic > 6 || element.mSlot >= kGLVertexSlots ||
                GLGetVertexFormat(element.mFormat).mComponents == 0) {
                valid = false;
                break;
            }
            // Semantic 6 with index 1 looks for in_TEXCOORD1. The index is always written, so the
            // first position input is in_POSITION0.
            const std::string name = std::string("in_") + kGLSemanticNames[element.mSemantic] +
                                     std::to_string(element.mSemanticIndex);
            const GLint location = glGetProgramResourceLocation(program, GL_PROGRAM_INPUT, name.c_str());
            if (location < 0) {
                continue; // the shader does not read it
            }
            GLAttribute attribute;
            attribute.mLocation = static_cast<GLuint>(location);
            attribute.mFormat = element.mFormat;
            attribute.mOffset = element.mOffset;
            // Elements from the same slot share a binding point. Slots 0, 3, 0 in that order
            // become bindings 0, 1, 0 with mBindingSlots {0, 3}.
            auto slot = std::find(object->mBindingSlots.begin(), object->mBindingSlots.end(), element.mSlot);
            if (slot == object->mBindingSlots.end()) {
                object->mBindingSlots.push_back(element.mSlot);
                object->mBindingPerInstance.push_back(element.mbPerInstance);
                slot = object->mBindingSlots.end() - 1;
            }
            attribute.mBinding = static_cast<GLuint>(slot - object->mBindingSlots.begin());
            object->mAttributes.push_back(attribute);
        }
    }) && valid;
    // Only attributes the shader reads are counted against the driver's limit, as the others were
    // skipped.
    if (!valid || object->mAttributes.size() > static_cast<size_t>(maxAttributes)) {
        return {};
    }
    return {state.Add(std::move(object))};
}

void GFXDevice_GL::Release(GFXBuffer buffer) {
    mpState->ReleaseObject(buffer.mValue, GLKind::Buffer);
}
void GFXDevice_GL::Release(GFXTexture texture) {
    mpState->ReleaseObject(texture.mValue, GLKind::Texture);
}
void GFXDevice_GL::AddRef(GFXView view) {
    State& state = *mpState;
    {
        std::lock_guard<std::mutex> lock(state.mLock);
        auto it = state.mObjects.find(view.mValue);
        if (it != state.mObjects.end() && it->second->mKind == GLKind::View) {
            ++it->second->mRefCount;
            return;
        }
    }
    // Raised after the scope that holds the lock has closed, because Fault takes the same lock.
    state.Fault("AddRef: " + std::to_string(view.mValue) + " names no live view");
}

void GFXDevice_GL::Release(GFXView view) {
    State& state = *mpState;
    // Checked first, so that a null view does not go through the table at all.
    if (view.mValue == 0) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(state.mLock);
        auto it = state.mObjects.find(view.mValue);
        // Releases other than the last only drop a reference; a handle naming no view falls
        // through to the release below, which reports it.
        if (it != state.mObjects.end() && it->second->mKind == GLKind::View && --it->second->mRefCount > 0) {
            return;
        }
    }
    // Reached with the last reference gone. The lock has been dropped, since ReleaseObject takes
    // it again. The object is destroyed here or queued, depending on the thread.
    state.ReleaseObject(view.mValue, GLKind::View);
}
void GFXDevice_GL::Release(GFXSampler sampler) {
    mpState->ReleaseObject(sampler.mValue, GLKind::Sampler);
}
void GFXDevice_GL::Release(GFXBlendState state) {
    mpState->ReleaseObject(state.mValue, GLKind::Blend);
}
void GFXDevice_GL::Release(GFXRasterState state) {
    mpState->ReleaseObject(state.mValue, GLKind::Raster);
}
void GFXDevice_GL::Release(GFXDepthState state) {
    mpState->ReleaseObject(state.mValue, GLKind::Depth);
}
void GFXDevice_GL::Release(GFXQuery query) {
    mpState->ReleaseObject(query.mValue, GLKind::Query);
}
void GFXDevice_GL::Release(GFXShader shader) {
    mpState->ReleaseObject(shader.mValue, GLKind::Shader);
}
void GFXDevice_GL::Release(GFXInputLayout layout) {
    mpState->ReleaseObject(layout.mValue, GLKind::Layout);
}

// --- Swap chain ---

namespace {

// Replaces the back buffer with one of the given size and format; the old one must have no
// views left.
bool MakeGLBackBuffer(GFXDevice_GL& device, GFXDevice_GL::State& state, uint32_t width, uint32_t height,
                      GFXFormat format) {
    // The size is checked before the old back buffer is given up, so a bad size leaves the swap
    // chain as it was.
    if (width == 0 || height == 0 || width > 16384 || height > 16384) {
        return false;
    }
    if (state.mBackBuffer != 0) {
        {
            std::lock_guard<std::mutex> lock(state.mLock);
            for (const auto& entry : state.mObjects) {
                // A view whose last reference was released on another thread is still in the
                // table, but counts as gone. The queue is read under the same lock that guards it.
                const bool leaving = std::find(state.mPendingReleases.begin(), state.mPendingReleases.end(),
                                               entry.first) != state.mPendingReleases.end();
                if (entry.second->mKind == GLKind::View && entry.second->mViewOf == state.mBackBuffer &&
                    !leaving) {
                    // Views of the old back buffer would dangle.
                    return false;
                }
            }
            // Without this ReleaseObject would refuse the texture as belonging to the swap chain.
            // The lock's scope ends before the release, which locks again.
            state.mObjects.at(state.mBackBuffer)->mbBackBuffer = false;
        }
        device.Release(GFXTexture{state.mBackBuffer});
        state.mBackBuffer = 0;
    }
    GFXTextureDesc desc;
    desc.mFormat = format;
    desc.mWidth = width;
    desc.mHeight = height;
    desc.mBindFlags = eGFXBind_RenderTarget | eGFXBind_ShaderResource;
    const GFXTexture texture = device.CreateTexture(desc, nullptr);
    // By now the old back buffer is gone, so a failure here leaves the device without one until a
    // later call succeeds.
    if (!texture) {
        return false;
    }
    std::lock_guard<std::mutex> lock(state.mLock);
    // Marks the texture as owned by the swap chain, so the handle GetBackBuffer gives out cannot
    // be used to release it.
    state.mObjects.at(texture.mValue)->mbBackBuffer = true;
    state.mBackBuffer = texture.mValue;
    state.mbSwapChain = true;
    return true;
}

} // namespace

bool GFXDevice_GL::CreateSwapChain(void* nativeSurface, uint32_t width, uint32_t height, GFXFormat format) {
    State& state = *mpState;
    // A null surface makes a back buffer only, the headless way. Nothing in this branch touches an
    // existing window surface.
    if (nativeSurface != nullptr) {
        NativeWindow window;
        if (state.mResolver == nullptr || !state.mResolver(nativeSurface, window)) {
            return false; // a headless device, or no X11 window
        }
        // The surface is made anew only for another window. Calling again for the same window just
        // replaces the back buffer.
        if (window.mX11Window != state.mWindow || !state.mContexts.HasWindowSurface()) {
            // The context is let go before the surface changes under it. The next EnterContext
            // makes it current again, and with that it takes the new surface.
            if (state.HoldsContext()) {
                state.mContexts.ReleaseCurrent();
                tCurrentDevice = nullptr;
            }
            if (!state.mContexts.CreateWindowSurface(window.mX11Window)) {
                state.mWindow = 0;
                return false;
            }
            state.mWindow = window.mX11Window;
            state.mSwapInterval = -1;
        }
    }
    return MakeGLBackBuffer(*this, state, width, height, format);
}

bool GFXDevice_GL::ResizeSwapChain(uint32_t width, uint32_t height) {
    State& state = *mpState;
    if (!state.mbSwapChain) {
        return false;
    }
    // The format is read as an argument, before the old back buffer is released. Views of that
    // buffer must be released first, or the resize returns false.
    return MakeGLBackBuffer(*this, state, width, height, state.FormatOf(state.mBackBuffer));
}

void GFXDevice_GL::DestroySwapChain() {
    State& state = *mpState;
    if (state.mContexts.HasWindowSurface()) {
        // The draw context leaves the surface; the next context call takes the context again.
        if (state.HoldsContext()) {
            // Submits what was drawn so far before the context leaves the surface.
            glFlush();
            state.mContexts.ReleaseCurrent();
            tCurrentDevice = nullptr;
        }
        state.mContexts.DestroyWindowSurface();
        state.mWindow = 0;
    }
    if (state.mBackBuffer != 0) {
        {
            std::lock_guard<std::mutex> lock(state.mLock);
            // Cleared for the same reason as in MakeGLBackBuffer: a marked texture cannot be
            // released.
            state.mObjects.at(state.mBackBuffer)->mbBackBuffer = false;
        }
        Release(GFXTexture{state.mBackBuffer});
    }
    state.mBackBuffer = 0;
    state.mbSwapChain = false;
}

// The handle changes with every resize, so callers must ask again. Without a swap chain it is
// null.
GFXTexture GFXDevice_GL::GetBackBuffer() {
    return {mpState->mBackBuffer};
}

bool GFXDevice_GL::ReportsContextResets() const {
    return mpState->mContexts.HasResetNotification();
}

bool GFXDevice_GL::HasRobustBufferAccess() const {
    return mpState->mContexts.HasRobustAccess();
}

GFXDevice::PresentResult GFXDevice_GL::Present(uint32_t syncInterval) {
    State& state = *mpState;
    if (!state.EnterContext("Present")) {
        return PresentResult::Failed;
    }
    if (!state.mbSwapChain) {
        return PresentResult::Failed;
    }
    // A driver reset loses the contexts and everything made on them: the display is set up
    // again, as for a lost window surface.
    if (state.mContexts.HasResetNotification() && glGetGraphicsResetStatus() != GL_NO_ERROR) {
        return PresentResult::DeviceLost;
    }
    if (!state.mContexts.HasWindowSurface()) {
        // Headless: the back buffer stays where it is; its commands are submitted.
        glFlush();
        return PresentResult::Shown;
    }
    // The handle is looked up for its GL name and size. The window's own size is asked each time,
    // since it can differ from the back buffer's until a resize.
    GLObject* back = state.Find(state.mBackBuffer, GLKind::Texture);
    int32_t width = 0;
    int32_t height = 0;
    if (back == nullptr || !state.mContexts.GetWindowSurfaceSize(width, height)) {
        return PresentResult::Failed;
    }
    // Made at first use on the draw context, because framebuffer objects, like vertex arrays, are
    // not shared between contexts.
    if (state.mPresentFramebuffer == 0) {
        glCreateFramebuffers(1, &state.mPresentFramebuffer);
    }
    if (state.mPresentSource != back->mName) {
        glNamedFramebufferTexture(state.mPresentFramebuffer, GL_COLOR_ATTACHMENT0, back->mName, 0);
        glNamedFramebufferReadBuffer(state.mPresentFramebuffer, GL_COLOR_ATTACHMENT0);
        state.mPresentSource = back->mName;
    }
    // A blit obeys the scissor test, so the box left by the last draw would cut the picture. This
    // and the colour mask are changed without touching their mirrors, which say what to restore
    // afterwards.
    if (state.mbScissorEnabled) {
        glDisable(GL_SCISSOR_TEST);
    }
    if (state.mColorMask != 0xF) {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    // The back buffer's bytes go to the window as they are: a window surface that can hold
    // sRGB must not encode them again.
    glDisable(GL_FRAMEBUFFER_SRGB);
    // The window's row 0 is its bottom: the copy turns the back buffer's rows over, and
    // scales it to the window's size.
    glBlitNamedFramebuffer(state.mPresentFramebuffer, 0, 0, 0, static_cast<GLint>(back->mTexture.mWidth),
                           static_cast<GLint>(back->mTexture.mHeight), 0, height, width, 0,
                           GL_COLOR_BUFFER_BIT, GL_LINEAR);
    // Everything changed for the copy is put back here. ApplyStates skips states it believes are
    // applied, so a setting left behind would stay wrong for later draws.
    glEnable(GL_FRAMEBUFFER_SRGB);
    if (state.mbScissorEnabled) {
        glEnable(GL_SCISSOR_TEST);
    }
    if (state.mColorMask != 0xF) {
        glColorMask((state.mColorMask & 1) != 0, (state.mColorMask & 2) != 0, (state.mColorMask & 4) != 0,
                    (state.mColorMask & 8) != 0);
    }
    // The interval is sent only when it changes, and again after a new surface, for which the
    // record was set to -1.
    if (static_cast<int32_t>(syncInterval) != state.mSwapInterval) {
        state.mContexts.SetSwapInterval(static_cast<int32_t>(syncInterval));
        state.mSwapInterval = static_cast<int32_t>(syncInterval);
    }
    switch (state.mContexts.SwapBuffers()) {
    case EGLContextSet::SwapResult::Shown:
        return PresentResult::Shown;
    case EGLContextSet::SwapResult::ContextLost:
        return PresentResult::DeviceLost;
    default:
        return PresentResult::Failed;
    }
}

// --- Immediate context ---

void GFXDevice_GL::SetRenderTargets(const GFXView* views, uint32_t count, GFXView depth) {
    State& state = *mpState;
    if (!state.EnterContext("SetRenderTargets")) {
        return;
    }
    // Places beyond count stay 0, and entries beyond the maximum are ignored. All handles are
    // checked before anything is recorded, so a bad one leaves the old targets in place.
    uint32_t ids[kGFXMaxRenderTargets] = {};
    uint32_t used = 0;
    for (uint32_t i = 0; i < kGFXMaxRenderTargets && i < count; ++i) {
        ids[i] = views != nullptr ? views[i].mValue : 0;
        if (ids[i] != 0) {
            if (state.Require(ids[i], GLKind::View, "SetRenderTargets") == nullptr) {
                return;
            }
            // One past the last target in use, so trailing nulls do not enter the key: views {5,
            // 0, 7, 0} give 3 and share a framebuffer with {5, 0, 7}.
            used = i + 1;
        }
    }
    if (depth && state.Require(depth.mValue, GLKind::View, "SetRenderTargets") == nullptr) {
        return;
    }
    std::copy(ids, ids + kGFXMaxRenderTargets, state.mTargets);
    state.mDepthTarget = depth.mValue;
    // With neither colour nor depth the default framebuffer is bound, so no object has to be built
    // for an empty set.
    if (used == 0 && !depth) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        return;
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, state.Framebuffer(ids, used, depth.mValue));
}

void GFXDevice_GL::SetViewport(const GFXViewport& viewport) {
    State& state = *mpState;
    if (!state.EnterContext("SetViewport")) {
        return;
    }
    // Sets viewport 0 only. The indexed call takes fractions, where the plain one would round to
    // integers.
    glViewportIndexedf(0, viewport.mX, viewport.mY, viewport.mWidth, viewport.mHeight);
    glDepthRangeIndexed(0, viewport.mMinDepth, viewport.mMaxDepth);
}

void GFXDevice_GL::SetScissor(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    State& state = *mpState;
    if (!state.EnterContext("SetScissor")) {
        return;
    }
    // An inverted rectangle becomes an empty one, since GL raises an error for negative sizes. The
    // top passes as GL's y unchanged, as the clip control set in Start makes row 0 the top.
    glScissorIndexed(0, left, top, std::max(right - left, 0), std::max(bottom - top, 0));
}

void GFXDevice_GL::SetStates(GFXBlendState blend, GFXRasterState raster, GFXDepthState depth,
                             uint32_t stencilRef) {
    State& state = *mpState;
    if (!state.EnterContext("SetStates")) {
        return;
    }
    // Null handles ask for the defaults and are not looked up. All three are checked before any is
    // applied, so a bad handle does not leave a mix of old and new states.
    if ((blend && state.Require(blend.mValue, GLKind::Blend, "SetStates") == nullptr) ||
        (raster && state.Require(raster.mValue, GLKind::Raster, "SetStates") == nullptr) ||
        (depth && state.Require(depth.mValue, GLKind::Depth, "SetStates") == nullptr)) {
        return;
    }
    state.ApplyStates(blend.mValue, raster.mValue, depth.mValue, stencilRef);
}

void GFXDevice_GL::SetShader(GFXShaderStage stage, GFXShader shader) {
    State& state = *mpState;
    if (!state.EnterContext("SetShader")) {
        return;
    }
    const int32_t index = static_cast<int32_t>(stage);
    // Setting the shader that is already bound returns here, before the handle is even looked up.
    if (index < 0 || index >= kGFXShaderStageCount || state.mShaders[index] == shader.mValue) {
        return;
    }
    GLuint program = 0;
    int32_t clipDistances = 0;
    if (shader) {
        GLObject* object = state.Require(shader.mValue, GLKind::Shader, "SetShader");
        if (object == nullptr) {
            return;
        }
        // A separable program holds one stage, so binding it to another would leave that stage
        // empty.
        if (object->mStage != stage) {
            state.Fault("SetShader: the shader is of another stage");
            return;
        }
        program = object->mName;
        clipDistances = object->mClipDistances;
    }
    // Takes effect at the next draw without relinking anything. A program of 0 empties the stage.
    glUseProgramStages(state.mPipeline, StageBit(stage), program);
    state.mShaders[index] = shader.mValue;
    if (stage == GFXShaderStage::Vertex) {
        // Clip planes the vertex shader does not write would clip by undefined values.
        for (int32_t plane = 0; plane < kGLClipDistances; ++plane) {
            const bool on = plane < clipDistances;
            // Only planes whose switch differs from the recorded bit cost a GL call.
            if (on != (((state.mClipDistanceMask >> plane) & 1u) != 0)) {
                on ? glEnable(GL_CLIP_DISTANCE0 + static_cast<GLenum>(plane))
                   : glDisable(GL_CLIP_DISTANCE0 + static_cast<GLenum>(plane));
            }
        }
        // The bits below the count are set: 3 distances give binary 111, and none give 0. The
        // count is at most 8, so the shift stays in range.
        state.mClipDistanceMask = (1u << clipDistances) - 1u;
    }
}

void GFXDevice_GL::SetConstantBuffer(GFXShaderStage, uint32_t slot, GFXBuffer buffer, uint32_t firstConstant,
                                     uint32_t constantCount) {
    State& state = *mpState;
    if (!state.EnterContext("SetConstantBuffer")) {
        return;
    }
    if (slot >= static_cast<uint32_t>(state.mUniformBindings)) {
        state.Fault("SetConstantBuffer: slot out of range");
        return;
    }
    // The stage is not used: binding points are common to all stages, so setting a slot for one
    // stage replaces it for the others.
    const GLuint binding = slot;
    if (!buffer) {
        glBindBufferBase(GL_UNIFORM_BUFFER, binding, 0);
        return;
    }
    GLObject* object = state.Require(buffer.mValue, GLKind::Buffer, "SetConstantBuffer");
    if (object == nullptr) {
        return;
    }
    // Constants are 16 bytes each. First constant 16 and a count of 4 give offset 256 and size 64.
    // The casts come first, so large numbers do not wrap before the check below.
    const uint64_t offset = static_cast<uint64_t>(firstConstant) * 16;
    const uint64_t size = static_cast<uint64_t>(constantCount) * 16;
    if (offset + size > object->mBuffer.mByteSize || size == 0 ||
        offset % static_cast<uint64_t>(state.mUniformAlignment) != 0) {
        state.Fault("SetConstantBuffer: the range passes the buffer's end or is misaligned");
        return;
    }
    glBindBufferRange(GL_UNIFORM_BUFFER, binding, object->mName, static_cast<GLintptr>(offset),
                      static_cast<GLsizeiptr>(size));
}

namespace {

// The shader-storage binding of a buffer slot (-1: the slot is not a buffer slot, or past the
// driver's bindings).
int32_t StorageBindingOf(const GFXDevice_GL::State& state, uint32_t slot) {
    // The first test protects the unsigned subtraction in the second. Slot 93 is storage binding
    // 2, and slot 90 gives -1.
    if (slot < kGLStorageSlotBase ||
        slot - kGLStorageSlotBase >= static_cast<uint32_t>(state.mStorageBindings)) {
        return -1;
    }
    return static_cast<int32_t>(slot - kGLStorageSlotBase);
}

} // namespace

void GFXDevice_GL::SetShaderResource(GFXShaderStage, uint32_t slot, GFXView view) {
    State& state = *mpState;
    if (!state.EnterContext("SetShaderResource")) {
        return;
    }
    if (slot >= kGLResourceSlots || slot >= static_cast<uint32_t>(state.mTextureUnits)) {
        state.Fault("SetShaderResource: slot out of range");
        return;
    }
    const int32_t storage = StorageBindingOf(state, slot);
    if (!view) {
        // Texture slots and buffer slots never share a number, so this clears only what the
        // slot itself bound.
        glBindTextureUnit(slot, 0);
        // The view that was there is not known, so both places a buffer slot can bind to are
        // cleared.
        if (storage >= 0) {
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, static_cast<GLuint>(storage), 0);
        }
        return;
    }
    GLObject* object = state.Require(view.mValue, GLKind::View, "SetShaderResource");
    if (object == nullptr) {
        return;
    }
    // Structured and raw views have no texture and go to shader storage, so they need a buffer
    // slot. Typed buffer views carry a buffer texture and are bound to a texture unit like any
    // other.
    if (object->mbStorageView) {
        if (storage < 0) {
            state.Fault("SetShaderResource: a structured or raw buffer at a texture slot");
            return;
        }
        glBindBufferRange(GL_SHADER_STORAGE_BUFFER, static_cast<GLuint>(storage), object->mResourceName,
                          static_cast<GLintptr>(object->mBufferOffset),
                          static_cast<GLsizeiptr>(object->mBufferSize));
        return;
    }
    // The second choice is for views made for attachment in the texture's own format, which have
    // no texture of their own. They bind the whole viewed texture.
    glBindTextureUnit(slot, object->mName != 0 ? object->mName : object->mResourceName);
}

void GFXDevice_GL::ClearShaderResources(GFXShaderStage, uint32_t count) {
    State& state = *mpState;
    if (!state.EnterContext("ClearShaderResources")) {
        return;
    }
    if (count > kGLResourceSlots || count > static_cast<uint32_t>(state.mTextureUnits)) {
        state.Fault("ClearShaderResources: slot out of range");
        return;
    }
    if (count == 0) {
        return;
    }
    // A null array unbinds every unit of the range, and the storage bindings of its buffer
    // slots. The points are the other stages' too: the platform context clears every stage.
    glBindTextures(0, static_cast<GLsizei>(count), nullptr);
    if (count > kGLStorageSlotBase) {
        // For a count of 95, units 0 to 94 are cleared above and storage bindings 0 to 3 here. The
        // minimum keeps the range within what the driver has, as a longer one would be a GL error.
        const uint32_t storage =
            std::min(count - kGLStorageSlotBase, static_cast<uint32_t>(state.mStorageBindings));
        glBindBuffersBase(GL_SHADER_STORAGE_BUFFER, 0, static_cast<GLsizei>(storage), nullptr);
    }
}

void GFXDevice_GL::SetUnorderedAccess(GFXShaderStage stage, uint32_t slot, GFXView view) {
    State& state = *mpState;
    if (!state.EnterContext("SetUnorderedAccess")) {
        return;
    }
    if ((stage != GFXShaderStage::Pixel && stage != GFXShaderStage::Compute) || slot >= kGLResourceSlots) {
        state.Fault("SetUnorderedAccess: stage or slot out of range");
        return;
    }
    const int32_t storage = StorageBindingOf(state, slot);
    if (!view) {
        // Clearing only looks for a unit the slot already has and skips the call when there is
        // none. Binding further down asks for one with UnitOf.
        const int32_t unit = state.mImageUnitMap.FindUnit(slot);
        if (unit >= 0) {
            glBindImageTexture(static_cast<GLuint>(unit), 0, 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32UI);
        }
        if (storage >= 0) {
            glBindBufferBase(GL_SHADER_STORAGE_BUFFER, static_cast<GLuint>(storage), 0);
        }
        return;
    }
    GLObject* object = state.Require(view.mValue, GLKind::View, "SetUnorderedAccess");
    if (object == nullptr) {
        return;
    }
    // Every buffer view is bound as shader storage here, typed ones too, unlike in
    // SetShaderResource. A typed view thus needs a buffer slot for unordered access.
    if (object->mbBufferView) {
        if (storage < 0) {
            state.Fault("SetUnorderedAccess: a buffer at a texture slot");
            return;
        }
        glBindBufferRange(GL_SHADER_STORAGE_BUFFER, static_cast<GLuint>(storage), object->mResourceName,
                          static_cast<GLintptr>(object->mBufferOffset),
                          static_cast<GLsizeiptr>(object->mBufferSize));
        return;
    }
    const int32_t unit = state.mImageUnitMap.UnitOf(slot);
    if (unit < 0) {
        state.Fault("SetUnorderedAccess: every image unit is taken by other slots");
        return;
    }
    // Level 0 is the view's first mip, because the view's texture begins there. The layer argument
    // has no effect when all layers are bound.
    glBindImageTexture(static_cast<GLuint>(unit), object->mName, 0, object->mbLayered ? GL_TRUE : GL_FALSE, 0,
                       GL_READ_WRITE, object->mViewInternal);
}

void GFXDevice_GL::SetSampler(GFXShaderStage, uint32_t slot, GFXSampler sampler) {
    State& state = *mpState;
    if (!state.EnterContext("SetSampler")) {
        return;
    }
    if (slot >= kGLResourceSlots || slot >= static_cast<uint32_t>(state.mTextureUnits)) {
        state.Fault("SetSampler: slot out of range");
        return;
    }
    GLuint name = 0;
    if (sampler) {
        GLObject* object = state.Require(sampler.mValue, GLKind::Sampler, "SetSampler");
        if (object == nullptr) {
            return;
        }
        name = object->mName;
    }
    // The unit has the same number as the texture slot. Name 0 leaves the unit without a sampler,
    // and the filter settings on the texture itself apply then.
    glBindSampler(slot, name);
}

void GFXDevice_GL::SetInputLayout(GFXInputLayout layout) {
    State& state = *mpState;
    if (!state.EnterContext("SetInputLayout")) {
        return;
    }
    if (layout && state.Require(layout.mValue, GLKind::Layout, "SetInputLayout") == nullptr) {
        return;
    }
    // Only recorded. A following SetVertexBuffer may come before or after it, since the two meet
    // in ApplyVertexInput.
    state.mLayout = layout.mValue;
}

void GFXDevice_GL::SetVertexBuffer(uint32_t slot, GFXBuffer buffer, uint32_t stride, uint32_t offset) {
    State& state = *mpState;
    if (!state.EnterContext("SetVertexBuffer")) {
        return;
    }
    if (slot >= kGLVertexSlots) {
        state.Fault("SetVertexBuffer: slot out of range");
        return;
    }
    if (buffer && state.Require(buffer.mValue, GLKind::Buffer, "SetVertexBuffer") == nullptr) {
        return;
    }
    // Stride and offset are in bytes and kept as given. They reach GL at the next draw, if the
    // layout reads this slot.
    state.mVertexBuffers[slot] = {buffer.mValue, stride, offset};
}

void GFXDevice_GL::SetIndexBuffer(GFXBuffer buffer, bool b32Bit, uint32_t offset) {
    State& state = *mpState;
    if (!state.EnterContext("SetIndexBuffer")) {
        return;
    }
    if (buffer && state.Require(buffer.mValue, GLKind::Buffer, "SetIndexBuffer") == nullptr) {
        return;
    }
    // Takes effect at the next draw through ApplyVertexInput. A null buffer is allowed here, and
    // indexed draws report it.
    state.mIndexBuffer = buffer.mValue;
    state.mbIndex32 = b32Bit;
    state.mIndexOffset = offset;
}

void GFXDevice_GL::SetTopology(GFXTopology topology) {
    State& state = *mpState;
    if (!state.EnterContext("SetTopology")) {
        return;
    }
    state.mTopology = ToGLTopology(topology);
}

void GFXDevice_GL::Draw(uint32_t vertexCount, uint32_t firstVertex, uint32_t instanceCount) {
    State& state = *mpState;
    if (!state.EnterContext("Draw") || !state.ApplyVertexInput()) {
        return;
    }
    // An instance count of 0 draws one instance, so callers can leave it out for plain draws.
    glDrawArraysInstanced(state.mTopology, static_cast<GLint>(firstVertex), static_cast<GLsizei>(vertexCount),
                          static_cast<GLsizei>(std::max(instanceCount, 1u)));
}

void GFXDevice_GL::DrawIndexed(uint32_t indexCount, uint32_t firstIndex, int32_t baseVertex,
                               uint32_t instanceCount) {
    State& state = *mpState;
    if (!state.EnterContext("DrawIndexed") || !state.ApplyVertexInput()) {
        return;
    }
    // Without an element buffer the offset below would be taken as a memory address, so this must
    // be caught before the call.
    if (state.mIndexBuffer == 0) {
        state.Fault("DrawIndexed: no index buffer is bound");
        return;
    }
    // A bound offset of 64 and first index 10 with 16-bit indices start at byte 84. GL expects
    // this number in the guise of a pointer.
    const uint64_t offset =
        state.mIndexOffset + static_cast<uint64_t>(firstIndex) * (state.mbIndex32 ? 4 : 2);
    glDrawElementsInstancedBaseVertex(state.mTopology, static_cast<GLsizei>(indexCount),
                                      state.mbIndex32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                      reinterpret_cast<const void*>(static_cast<uintptr_t>(offset)),
                                      static_cast<GLsizei>(std::max(instanceCount, 1u)), baseVertex);
}

void GFXDevice_GL::DrawIndirect(GFXBuffer args, uint32_t byteOffset, bool bIndexed) {
    State& state = *mpState;
    if (!state.EnterContext("DrawIndirect")) {
        return;
    }
    GLObject* object = state.Require(args.mValue, GLKind::Buffer, "DrawIndirect");
    if (object == nullptr || !state.ApplyVertexInput()) {
        return;
    }
    // The argument records match GL's: vertex or index count, instance count, first vertex
    // or index, (base vertex,) first instance.
    glBindBuffer(GL_DRAW_INDIRECT_BUFFER, object->mName);
    // With a buffer bound for indirect draws, this pointer argument is a byte offset into it.
    const void* at = reinterpret_cast<const void*>(static_cast<uintptr_t>(byteOffset));
    if (bIndexed) {
        GLObject* index = state.mIndexBuffer != 0 ? state.Find(state.mIndexBuffer, GLKind::Buffer) : nullptr;
        if (index == nullptr) {
            state.Fault("DrawIndirect: no index buffer is bound");
            return;
        }
        const GLenum indexType = state.mbIndex32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
        // The common case draws from the buffer directly and needs no copy.
        if (state.mIndexOffset == 0) {
            glDrawElementsIndirect(state.mTopology, indexType, at);
            return;
        }
        // The record's first index counts from the bound offset: draw from a copy of the
        // indices that starts there, then give the vertex array its element buffer back.
        if (state.mIndexOffset >= index->mBuffer.mByteSize) {
            state.Fault("DrawIndirect: the index buffer's offset is past its end");
            return;
        }
        const uint64_t bytes = index->mBuffer.mByteSize - state.mIndexOffset;
        // The copy only grows, so draws that alternate between sizes do not remake it each time.
        // It is created as a resizable buffer without contents and filled just below.
        if (state.mIndirectIndexCopyBytes < bytes) {
            if (state.mIndirectIndexCopy != 0) {
                glDeleteBuffers(1, &state.mIndirectIndexCopy);
            }
            glCreateBuffers(1, &state.mIndirectIndexCopy);
            glNamedBufferData(state.mIndirectIndexCopy, static_cast<GLsizeiptr>(bytes), nullptr,
                              GL_STREAM_COPY);
            state.mIndirectIndexCopyBytes = bytes;
        }
        // Runs on the GPU in command order, so index data written by earlier commands is included
        // and an earlier draw from the copy has read it before it changes.
        glCopyNamedBufferSubData(index->mName, state.mIndirectIndexCopy,
                                 static_cast<GLintptr>(state.mIndexOffset), 0,
                                 static_cast<GLsizeiptr>(bytes));
        // ApplyVertexInput may have bound the layout's vertex array or the empty one, so the
        // context is asked which.
        GLint vertexArray = 0;
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
        glVertexArrayElementBuffer(static_cast<GLuint>(vertexArray), state.mIndirectIndexCopy);
        glDrawElementsIndirect(state.mTopology, indexType, at);
        // The layout's mBoundIndexBuffer still names the original buffer. If the copy stayed
        // attached, the next draw would take the record as true and read the wrong indices.
        glVertexArrayElementBuffer(static_cast<GLuint>(vertexArray), index->mName);
    } else {
        glDrawArraysIndirect(state.mTopology, at);
    }
}

void GFXDevice_GL::Dispatch(uint32_t x, uint32_t y, uint32_t z) {
    State& state = *mpState;
    if (!state.EnterContext("Dispatch")) {
        return;
    }
    glDispatchCompute(x, y, z);
    // GL does not order a shader's writes to images and storage buffers before later reads. The
    // barrier covers every kind of use, so callers need not say what comes next.
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
}

void GFXDevice_GL::DispatchIndirect(GFXBuffer args, uint32_t byteOffset) {
    State& state = *mpState;
    if (!state.EnterContext("DispatchIndirect")) {
        return;
    }
    GLObject* object = state.Require(args.mValue, GLKind::Buffer, "DispatchIndirect");
    if (object == nullptr) {
        return;
    }
    glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, object->mName);
    // Here the offset is passed as a plain number, and the group counts are read from the buffer
    // bound above.
    glDispatchComputeIndirect(static_cast<GLintptr>(byteOffset));
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
}

bool GFXDevice_GL::Map(GFXBuffer buffer, GFXMapMode mode, GFXMapped& out) {
    State& state = *mpState;
    if (!state.EnterContext("Map")) {
        return false;
    }
    GLObject* object = state.Require(buffer.mValue, GLKind::Buffer, "Map");
    // Mapping twice or mapping a persistent buffer just returns false. The persistent address
    // comes from GetPersistentData.
    if (object == nullptr || object->mbMapped || object->mpPersistent != nullptr) {
        return false;
    }
    // Staging buffers map to be read or filled in place; dynamic ones to be rewritten.
    const bool staging = mode == GFXMapMode::Read || mode == GFXMapMode::Write;
    // Read and Write need a staging buffer, the two discard and overwrite modes a dynamic one. The
    // flags given in CreateBuffer allow no more than this.
    if ((staging && object->mBuffer.mUsage != GFXUsage::Staging) ||
        (!staging && object->mBuffer.mUsage != GFXUsage::Dynamic)) {
        return false;
    }
    // Read and Write wait for the GPU to be done with the buffer. WriteDiscard gives up the old
    // contents so that the driver need not wait. WriteNoOverwrite does not wait at all, so the
    // caller must keep away from ranges the GPU still uses.
    GLbitfield access = GL_MAP_READ_BIT;
    if (mode == GFXMapMode::Write) {
        access = GL_MAP_READ_BIT | GL_MAP_WRITE_BIT;
    } else if (mode == GFXMapMode::WriteDiscard) {
        access = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT;
    } else if (mode == GFXMapMode::WriteNoOverwrite) {
        access = GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
    }
    void* data =
        glMapNamedBufferRange(object->mName, 0, static_cast<GLsizeiptr>(object->mBuffer.mByteSize), access);
    if (data == nullptr) {
        return false;
    }
    object->mbMapped = true;
    out.mpData = data;
    out.mRowPitch = static_cast<uint32_t>(std::min<uint64_t>(object->mBuffer.mByteSize, UINT32_MAX));
    out.mSlicePitch = out.mRowPitch;
    return true;
}

bool GFXDevice_GL::Map(GFXTexture texture, uint32_t subresource, GFXMapMode mode, GFXMapped& out) {
    State& state = *mpState;
    if (!state.EnterContext("Map")) {
        return false;
    }
    GLObject* object = state.Require(texture.mValue, GLKind::Texture, "Map");
    if (object == nullptr || subresource >= object->mSubresources.size()) {
        return false;
    }
    // Reading needs a staging texture, while the writing modes also take a dynamic one.
    const bool read = mode == GFXMapMode::Read;
    if ((read && object->mTexture.mUsage != GFXUsage::Staging) ||
        (!read && object->mTexture.mUsage != GFXUsage::Dynamic &&
         object->mTexture.mUsage != GFXUsage::Staging)) {
        return false;
    }
    const GLSubresource& sub = object->mSubresources[subresource];
    // Points into the CPU copy, so nothing is mapped in GL and nothing waits: a copy into a
    // staging texture has already brought the data here. The old contents stay even in
    // WriteDiscard mode.
    out.mpData = object->mCpuCopy.data() + sub.mOffset;
    out.mRowPitch = sub.mRowPitch;
    out.mSlicePitch = sub.mSlicePitch;
    return true;
}

void GFXDevice_GL::Unmap(GFXBuffer buffer) {
    State& state = *mpState;
    if (!state.EnterContext("Unmap")) {
        return;
    }
    GLObject* object = state.Require(buffer.mValue, GLKind::Buffer, "Unmap");
    if (object == nullptr) {
        return;
    }
    // Unmapping what is not mapped is a fault, while Map only returns false when refused, so
    // callers must check its result first.
    if (!object->mbMapped) {
        state.Fault("Unmap: the buffer is not mapped");
        return;
    }
    glUnmapNamedBuffer(object->mName);
    object->mbMapped = false;
}

void GFXDevice_GL::Unmap(GFXTexture texture, uint32_t subresource) {
    State& state = *mpState;
    if (!state.EnterContext("Unmap")) {
        return;
    }
    GLObject* object = state.Require(texture.mValue, GLKind::Texture, "Unmap");
    if (object == nullptr || subresource >= object->mSubresources.size()) {
        return;
    }
    // The whole subresource is uploaded, whatever part was written. For staging textures there is
    // nothing to do, as the CPU copy is the texture.
    if (object->mTexture.mUsage == GFXUsage::Dynamic && object->mName != 0) {
        // The CPU copy's subresource goes to the GPU texture.
        const GLSubresource& sub = object->mSubresources[subresource];
        GFXSubresourceData data;
        data.mpData = object->mCpuCopy.data() + sub.mOffset;
        data.mRowPitch = sub.mRowPitch;
        data.mSlicePitch = sub.mSlicePitch;
        state.UploadSubresource(*object, sub, nullptr, data, false);
    }
}

// Makes no GL call and does not enter the context, so a thread without the token may ask. Buffers
// not created as persistent give null.
void* GFXDevice_GL::GetPersistentData(GFXBuffer buffer) {
    if (!buffer) {
        return nullptr;
    }
    GLObject* object = mpState->Require(buffer.mValue, GLKind::Buffer, "GetPersistentData");
    return object != nullptr ? object->mpPersistent : nullptr;
}

void GFXDevice_GL::UpdateBuffer(GFXBuffer buffer, uint64_t byteOffset, const void* data, uint64_t byteSize) {
    State& state = *mpState;
    if (!state.EnterContext("UpdateBuffer")) {
        return;
    }
    GLObject* object = state.Require(buffer.mValue, GLKind::Buffer, "UpdateBuffer");
    if (object == nullptr) {
        return;
    }
    // The size is compared with what is left after the offset rather than added to it, so huge
    // values cannot wrap past the check. An empty update passes and does nothing.
    if (byteOffset > object->mBuffer.mByteSize || byteSize > object->mBuffer.mByteSize - byteOffset ||
        (data == nullptr && byteSize != 0) || object->mBuffer.mUsage == GFXUsage::Immutable) {
        state.Fault("UpdateBuffer: the range passes the buffer's end, or the buffer is immutable");
        return;
    }
    if (byteSize != 0) {
        glNamedBufferSubData(object->mName, static_cast<GLintptr>(byteOffset),
                             static_cast<GLsizeiptr>(byteSize), data);
    }
}

void GFXDevice_GL::UpdateTexture(GFXTexture texture, uint32_t subresource, const GFXBox* box,
                                 const GFXSubresourceData& data) {
    State& state = *mpState;
    if (!state.EnterContext("UpdateTexture")) {
        return;
    }
    GLObject* object = state.Require(texture.mValue, GLKind::Texture, "UpdateTexture");
    if (object == nullptr) {
        return;
    }
    // Multisample textures have no texel layout the CPU could supply, so they count as having no
    // such subresource.
    if (subresource >= object->mSubresources.size() || data.mpData == nullptr ||
        object->mTexture.mSampleCount > 1) {
        state.Fault("UpdateTexture: no such subresource");
        return;
    }
    // The box itself is checked in there. A dynamic or staging texture gets the same bytes in its
    // CPU copy.
    state.UploadSubresource(*object, object->mSubresources[subresource], box, data);
}

void GFXDevice_GL::CopyBuffer(GFXBuffer destination, GFXBuffer source) {
    State& state = *mpState;
    if (!state.EnterContext("CopyBuffer")) {
        return;
    }
    GLObject* to = state.Require(destination.mValue, GLKind::Buffer, "CopyBuffer");
    GLObject* from = state.Require(source.mValue, GLKind::Buffer, "CopyBuffer");
    if (to == nullptr || from == nullptr) {
        return;
    }
    // Copies whole buffers only, so the sizes must match. A buffer copied to itself would overlap,
    // which GL refuses.
    if (to == from || to->mBuffer.mByteSize != from->mBuffer.mByteSize) {
        state.Fault("CopyBuffer: the buffers differ in size or are one");
        return;
    }
    glCopyNamedBufferSubData(from->mName, to->mName, 0, 0, static_cast<GLsizeiptr>(from->mBuffer.mByteSize));
}

void GFXDevice_GL::CopyTexture(GFXTexture destination, GFXTexture source) {
    State& state = *mpState;
    if (!state.EnterContext("CopyTexture")) {
        return;
    }
    GLObject* to = state.Require(destination.mValue, GLKind::Texture, "CopyTexture");
    GLObject* from = state.Require(source.mValue, GLKind::Texture, "CopyTexture");
    if (to == nullptr || from == nullptr) {
        return;
    }
    // Only the block size is compared, not the format: textures of different formats with equally
    // large blocks can be copied, and the bits go over unconverted.
    if (to == from || to->mSubresources.size() != from->mSubresources.size() ||
        to->mTexture.mWidth != from->mTexture.mWidth || to->mTexture.mHeight != from->mTexture.mHeight ||
        GFXGetFormatSize(to->mTexture.mFormat).mBytesPerBlock !=
            GFXGetFormatSize(from->mTexture.mFormat).mBytesPerBlock) {
        state.Fault("CopyTexture: the textures differ in layout or are one");
        return;
    }
    // Equal counts and sizes let the same index name matching subresources on both sides. Each
    // region copy picks its own route through CPU or GPU.
    for (uint32_t i = 0; i < to->mSubresources.size(); ++i) {
        CopyTextureRegion(destination, i, 0, 0, 0, source, i, nullptr);
    }
}

void GFXDevice_GL::CopyTextureRegion(GFXTexture destination, uint32_t destinationSubresource, uint32_t x,
                                     uint32_t y, uint32_t z, GFXTexture source, uint32_t sourceSubresource,
                                     const GFXBox* box) {
    State& state = *mpState;
    if (!state.EnterContext("CopyTextureRegion")) {
        return;
    }
    GLObject* to = state.Require(destination.mValue, GLKind::Texture, "CopyTextureRegion");
    GLObject* from = state.Require(source.mValue, GLKind::Texture, "CopyTextureRegion");
    if (to == nullptr || from == nullptr) {
        return;
    }
    const GFXFormatSize size = GFXGetFormatSize(from->mTexture.mFormat);
    // The sample counts must agree as well, since the copy moves samples and does not resolve
    // them.
    if (destinationSubresource >= to->mSubresources.size() ||
        sourceSubresource >= from->mSubresources.size() ||
        GFXGetFormatSize(to->mTexture.mFormat).mBytesPerBlock != size.mBytesPerBlock ||
        to->mTexture.mSampleCount != from->mTexture.mSampleCount) {
        state.Fault("CopyTextureRegion: no such subresource, or the formats or sample counts differ");
        return;
    }
    const GLSubresource& in = from->mSubresources[sourceSubresource];
    const GLSubresource& out = to->mSubresources[destinationSubresource];
    GFXBox whole{0, 0, 0, in.mWidth, in.mHeight, in.mDepth};
    const GFXBox& region = box != nullptr ? *box : whole;
    // Subtracting the smaller of the two gives 0 for an inverted box instead of a huge number:
    // right 3 and left 5 become 3 - 3. The test for empty regions then catches it.
    const uint32_t width = region.mRight - std::min(region.mRight, region.mLeft);
    const uint32_t height = region.mBottom - std::min(region.mBottom, region.mTop);
    const uint32_t depth = region.mBack - std::min(region.mBack, region.mFront);
    // Sums in 64 bits: positions near the top of the 32-bit range must not wrap past the check.
    if (width == 0 || height == 0 || depth == 0 || region.mRight > in.mWidth || region.mBottom > in.mHeight ||
        region.mBack > in.mDepth || uint64_t{x} + width > out.mWidth || uint64_t{y} + height > out.mHeight ||
        uint64_t{z} + depth > out.mDepth || region.mLeft % size.mBlockWidth != 0 ||
        region.mTop % size.mBlockHeight != 0 || x % size.mBlockWidth != 0 || y % size.mBlockHeight != 0) {
        state.Fault("CopyTextureRegion: the region lies outside a subresource");
        return;
    }
    // The destination was checked to lie on a block boundary, so these divisions leave no rest.
    const uint32_t toLeft = x / size.mBlockWidth;
    const uint32_t toTop = y / size.mBlockHeight;
    // A GL name of 0 marks a staging texture. The four pairings follow one after the other: both
    // in CPU memory, into one, out of one, and both on the GPU.
    if (to->mName == 0 && from->mName == 0) {
        // CPU copy to CPU copy.
        const uint32_t left = region.mLeft / size.mBlockWidth;
        const uint32_t top = region.mTop / size.mBlockHeight;
        const uint32_t rowBytes = ((width + size.mBlockWidth - 1) / size.mBlockWidth) * size.mBytesPerBlock;
        const uint32_t rows = (height + size.mBlockHeight - 1) / size.mBlockHeight;
        // Source and destination may be the same staging texture with overlapping regions, which
        // memcpy does not allow, so the rows are read from a copy.
        std::vector<uint8_t> scratch(from->mCpuCopy);
        CopyPitchedRows(to->mCpuCopy.data() + out.mOffset + static_cast<uint64_t>(z) * out.mSlicePitch +
                            static_cast<uint64_t>(toTop) * out.mRowPitch +
                            static_cast<uint64_t>(toLeft) * size.mBytesPerBlock,
                        out.mRowPitch, out.mSlicePitch,
                        scratch.data() + in.mOffset + static_cast<uint64_t>(region.mFront) * in.mSlicePitch +
                            static_cast<uint64_t>(top) * in.mRowPitch +
                            static_cast<uint64_t>(left) * size.mBytesPerBlock,
                        in.mRowPitch, in.mSlicePitch, rowBytes, rows, depth);
        return;
    }
    if (to->mName == 0) {
        // Into a staging texture: read the GPU texture back into the CPU copy.
        uint8_t* at = to->mCpuCopy.data() + out.mOffset + static_cast<uint64_t>(z) * out.mSlicePitch +
                      static_cast<uint64_t>(toTop) * out.mRowPitch +
                      static_cast<uint64_t>(toLeft) * size.mBytesPerBlock;
        // Blocks until the GPU has produced the texture, so a following Map for reading finds the
        // finished data.
        state.ReadSubresource(*from, in, at, out.mRowPitch, out.mSlicePitch, region);
        return;
    }
    if (from->mName == 0) {
        // From a staging texture: upload the CPU copy's region.
        const uint32_t left = region.mLeft / size.mBlockWidth;
        const uint32_t top = region.mTop / size.mBlockHeight;
        GFXSubresourceData data;
        data.mpData =
            from->mCpuCopy.data() + in.mOffset + static_cast<uint64_t>(region.mFront) * in.mSlicePitch +
            static_cast<uint64_t>(top) * in.mRowPitch + static_cast<uint64_t>(left) * size.mBytesPerBlock;
        data.mRowPitch = in.mRowPitch;
        data.mSlicePitch = in.mSlicePitch;
        // The region's size moved to the destination's corner. The pitches are the source's, and
        // the upload packs the rows if they are wider than the region.
        GFXBox target{x, y, z, x + width, y + height, z + depth};
        state.UploadSubresource(*to, out, &target, data);
        return;
    }
    // For a volume GL's z is the depth inside the mip, for other targets it is the layer, which
    // the subresource already fixes. The two textures may differ in this, so each has its own
    // test.
    const bool fromVolume = from->mTarget == GL_TEXTURE_3D;
    const bool toVolume = to->mTarget == GL_TEXTURE_3D;
    glCopyImageSubData(from->mName, from->mTarget, static_cast<GLint>(in.mMip),
                       static_cast<GLint>(region.mLeft), static_cast<GLint>(region.mTop),
                       static_cast<GLint>(fromVolume ? region.mFront : in.mSlice), to->mName, to->mTarget,
                       static_cast<GLint>(out.mMip), static_cast<GLint>(x), static_cast<GLint>(y),
                       static_cast<GLint>(toVolume ? z : out.mSlice), static_cast<GLsizei>(width),
                       static_cast<GLsizei>(height), static_cast<GLsizei>(depth));
}

namespace {

// Runs a clear on a framebuffer with the scissor test off and every channel written, as the
// interface's clears ignore both; the context's state is put back after.
template <typename Function>
void ClearUnmasked(GFXDevice_GL::State& state, bool colour, const GFXBox* region, Function&& clear) {
    GLint scissorBox[4] = {};
    if (region != nullptr) {
        // Only the region: through the scissor box, the draws' box put back after.
        glGetIntegerv(GL_SCISSOR_BOX, scissorBox);
        glEnable(GL_SCISSOR_TEST);
        glScissorIndexed(
            0, static_cast<GLint>(region->mLeft), static_cast<GLint>(region->mTop),
            static_cast<GLsizei>(region->mRight > region->mLeft ? region->mRight - region->mLeft : 0),
            static_cast<GLsizei>(region->mBottom > region->mTop ? region->mBottom - region->mTop : 0));
    } else if (state.mbScissorEnabled) {
        // The scissor test applies to clears too, so the box of the last draw would otherwise
        // limit a clear of the whole target.
        glDisable(GL_SCISSOR_TEST);
    }
    if (colour && state.mColorMask != 0xF) {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    // GL's clears obey the depth and stencil write masks, and a state that writes no depth would
    // make the clear do nothing.
    if (!colour) {
        glDepthMask(GL_TRUE);
        glStencilMask(0xFF);
    }
    // The callable must make the clear only: what it changes beyond that is not put back here.
    clear();
    // The restore mirrors the setup above, from the saved box and from the state's mirrors.
    // ApplyStates is not asked, since it would see unchanged handles and skip the work.
    if (region != nullptr) {
        glScissorIndexed(0, scissorBox[0], scissorBox[1], scissorBox[2], scissorBox[3]);
        if (!state.mbScissorEnabled) {
            glDisable(GL_SCISSOR_TEST);
        }
    } else if (state.mbScissorEnabled) {
        glEnable(GL_SCISSOR_TEST);
    }
    if (colour && state.mColorMask != 0xF) {
        glColorMask((state.mColorMask & 1) != 0, (state.mColorMask & 2) != 0, (state.mColorMask & 4) != 0,
                    (state.mColorMask & 8) != 0);
    }
    if (!colour) {
        glDepthMask(state.mbDepthMask ? GL_TRUE : GL_FALSE);
        glStencilMask(state.mStencilWriteMask);
    }
}

} // namespace

void GFXDevice_GL::ClearRenderTarget(GFXView view, const float color[4], const GFXBox* region) {
    State& state = *mpState;
    if (!state.EnterContext("ClearRenderTarget")) {
        return;
    }
    GLObject* object = state.Require(view.mValue, GLKind::View, "ClearRenderTarget");
    if (object == nullptr) {
        return;
    }
    const uint32_t id = view.mValue;
    // A set of this one colour view, found or made in the common cache. The clears name the
    // framebuffer directly, so the targets bound for drawing stay bound.
    const GLuint framebuffer = state.Framebuffer(&id, 1, 0);
    if (framebuffer == 0) {
        return;
    }
    const GLSurfaceFormat& format = GLGetSurfaceFormat(object->mView.mFormat);
    ClearUnmasked(state, true, region, [&] {
        // Integer targets need a clear with integers, as GL leaves the result undefined for a
        // mismatch. The colour's fractions are cut off: 3.7 clears to 3.
        if (format.mbInteger) {
            const GLuint values[4] = {static_cast<GLuint>(color[0]), static_cast<GLuint>(color[1]),
                                      static_cast<GLuint>(color[2]), static_cast<GLuint>(color[3])};
            glClearNamedFramebufferuiv(framebuffer, GL_COLOR, 0, values);
        } else {
            glClearNamedFramebufferfv(framebuffer, GL_COLOR, 0, color);
        }
    });
}

void GFXDevice_GL::ClearDepthStencil(GFXView view, uint32_t flags, float depth, uint8_t stencil,
                                     const GFXBox* region) {
    State& state = *mpState;
    if (!state.EnterContext("ClearDepthStencil")) {
        return;
    }
    GLObject* object = state.Require(view.mValue, GLKind::View, "ClearDepthStencil");
    if (object == nullptr) {
        return;
    }
    // With no colour views the key is just the depth view's id.
    const GLuint framebuffer = state.Framebuffer(nullptr, 0, view.mValue);
    if (framebuffer == 0) {
        return;
    }
    const GLSurfaceFormat& format = GLGetSurfaceFormat(object->mView.mFormat);
    ClearUnmasked(state, false, region, [&] {
        // Bit 0 of flags clears depth and bit 1 stencil, so 3 clears both. Asking for stencil on a
        // format without it is ignored.
        if ((flags & 1) != 0) {
            glClearNamedFramebufferfv(framebuffer, GL_DEPTH, 0, &depth);
        }
        if ((flags & 2) != 0 && format.mbStencil) {
            const GLint value = stencil;
            glClearNamedFramebufferiv(framebuffer, GL_STENCIL, 0, &value);
        }
    });
}

void GFXDevice_GL::BeginPass(const char* name) {
    State& state = *mpState;
    if (!state.EnterContext("BeginPass")) {
        return;
    }
    // The default group takes one place of the stack; a message must stay below the length
    // limit. Either overrun would be a GL error, which the device reports as a fault.
    if (state.mDebugMessageLength <= 1 || state.mPushedGroups + 1 >= state.mDebugGroupDepth) {
        // Counted so that the matching EndPass pops nothing. With a stack of 64, 63 groups fit
        // beside the default one, and the next pass lands here.
        ++state.mUnpushedGroups;
        return;
    }
    const char* text = name != nullptr ? name : "";
    // A longer name is cut rather than refused. The length is passed along, so the text needs no
    // terminator at the cut.
    const size_t length = std::min(std::strlen(text), static_cast<size_t>(state.mDebugMessageLength - 1));
    glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, static_cast<GLsizei>(length), text);
    ++state.mPushedGroups;
}

void GFXDevice_GL::EndPass() {
    State& state = *mpState;
    if (!state.EnterContext("EndPass")) {
        return;
    }
    // The innermost passes are the ones that pushed nothing; an end without a begin pops
    // nothing (the stack's underflow would be a GL error).
    if (state.mUnpushedGroups > 0) {
        // Passes end in the reverse order of their beginning, and once one has not been pushed,
        // those begun inside it are not pushed either. The unpushed ones thus end before any real
        // group is popped.
        --state.mUnpushedGroups;
    } else if (state.mPushedGroups > 0) {
        glPopDebugGroup();
        --state.mPushedGroups;
    }
}

void GFXDevice_GL::EndQuery(GFXQuery query) {
    State& state = *mpState;
    if (!state.EnterContext("EndQuery")) {
        return;
    }
    GLObject* object = state.Require(query.mValue, GLKind::Query, "EndQuery");
    if (object == nullptr) {
        return;
    }
    if (object->mbTimestamp) {
        // Query objects belong to the context that made them: the draw context's.
        if (object->mQuery == 0) {
            glCreateQueries(GL_TIMESTAMP, 1, &object->mQuery);
        }
        // Records the GPU's time once the commands before it are finished. Ending the query again
        // overwrites the earlier time.
        glQueryCounter(object->mQuery, GL_TIMESTAMP);
        object->mbQueryEnded = true;
        return;
    }
    // A query can be used again: the new fence takes the old one's place, and a result asked for
    // afterwards concerns the latest end only.
    if (object->mFence != nullptr) {
        glDeleteSync(object->mFence);
    }
    object->mFence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
}

GFXQueryResult GFXDevice_GL::GetQueryResult(GFXQuery query, bool flush) {
    State& state = *mpState;
    if (!state.EnterContext("GetQueryResult")) {
        return GFXQueryResult::Failed;
    }
    GLObject* object = state.Require(query.mValue, GLKind::Query, "GetQueryResult");
    if (object == nullptr) {
        return GFXQueryResult::Failed;
    }
    if (object->mbTimestamp) {
        // Asking a query that was never ended is no fault, it just stays NotReady. The fence path
        // below behaves the same.
        if (!object->mbQueryEnded) {
            return GFXQueryResult::NotReady;
        }
        GLint available = 0;
        glGetQueryObjectiv(object->mQuery, GL_QUERY_RESULT_AVAILABLE, &available);
        // Without a flush the time stamp command might sit in the queue for ever while the caller
        // polls. The answer is still the one read before it, so the caller has to ask again.
        if (available == 0 && flush) {
            glFlush();
        }
        return available != 0 ? GFXQueryResult::Done : GFXQueryResult::NotReady;
    }
    if (object->mFence == nullptr) {
        return GFXQueryResult::NotReady;
    }
    // A timeout of 0 makes this a poll and never a wait. The flush bit submits the fence so that
    // repeated polls can succeed.
    switch (glClientWaitSync(object->mFence, flush ? GL_SYNC_FLUSH_COMMANDS_BIT : 0, 0)) {
    case GL_ALREADY_SIGNALED:
    case GL_CONDITION_SATISFIED:
        return GFXQueryResult::Done;
    case GL_TIMEOUT_EXPIRED:
        return GFXQueryResult::NotReady;
    default:
        return GFXQueryResult::Failed;
    }
}

void GFXDevice_GL::Flush() {
    State& state = *mpState;
    if (!state.EnterContext("Flush")) {
        return;
    }
    // Submits the commands without waiting for them. To learn when they are done, a caller ends a
    // query and polls its result.
    glFlush();
}
