// 10,000 small textured quads a frame on the OpenGL back end (headless, on Mesa's software
// rasteriser), in one run:
//
//   QuadFrame/Engine      the engine's path: the main thread builds each frame in a frame slot
//                         (a constant range of the frame's constant space and a parameter group
//                         with the texture per quad, a draw record in a draw list) and submits
//                         it; the render thread executes the frame's uploads, then the list
//                         through draw execution (effect cache program, program binding, state
//                         cache) on the device
//   QuadFrame/Reference   one thread issuing the same GL calls itself, in a GL context of its
//                         own (so the device's shadowed state stays true): the quads' constants
//                         written once a frame into constant buffers of the engine's size (each
//                         rewritten whole through a discarding map; one set of three in
//                         rotation), one program per stage (the package's GLSL) in a pipeline,
//                         then per quad a
//                         uniform range bound as the engine binds it (from the quad's constants
//                         to the buffer's end, once per stage), the vertex array bound and a
//                         four-vertex strip drawn
//
// Both clear a 128 x 128 target first and keep at most two frames in flight on the GPU (the
// engine through its frame slots and the device's frame fences, the reference through a fence
// per frame); both end their last frame before the time stops, and both check that their quads
// reached the target. The time of an iteration is one frame. Counters: "draw_ns" is the CPU
// time per draw of the thread that builds the frames (the engine's main thread, the
// reference's loop thread), and the engine's "main_vs_loop" is its draw_ns over the
// reference's. Read the per-frame ratio (at most 1.5x) and main_vs_loop (at most 0.5)
// together. Skips where no EGL display opens.
//
// The engine's run ends with the device's context on its stopped render thread: it is the
// program's last benchmark (this file sorts after the other OpenGL benchmarks' and registers
// the reference first).
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>
#include <time.h>

#include "BenchSupport.h"
#include "Core/Job/JobScheduler.h"
#include "GLBenchDevice.h"
#include "Render/Device/GFXBufferCache.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Device/K4GFXBuffer.h"
#include "Render/Device/K4GFXVertexState.h"
#include "Render/Device/K4Texture.h"
#include "Render/Device/RenderFrameBase.h"
#include "Render/Device/RenderThread.h"
#include "Render/Device/SurfaceFormat.h"
#include "Render/Effects/Binding/EffectDraw.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/Binding/ProgramBindingState.h"
#include "Render/Effects/EffectShaderBlob.h"
#include "Render/Effects/EffectTables.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Effects/ShaderPackageFormat.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderDraw.h"
#include "Resources/Streams/DataStreamMemory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kQuads = 10000;
constexpr uint32_t kTargetSide = 128;
// The package's ids: the constant block (two vec4) at binding 5, the texture at unit 9.
constexpr int32_t kQuadBlock = 5;
constexpr int32_t kQuadTexture = 70;
constexpr GLuint kQuadTextureUnit = 9;
constexpr uint32_t kQuadEffectType = 8;
// Each quad's constants take 64 words of constant space (the frame's allocation step), in
// constant buffers of 8192 words: 128 quads a buffer.
constexpr uint32_t kConstantStride = 256;
constexpr uint32_t kConstantBufferBytes = 8192 * 4;
constexpr int32_t kQuadsPerBuffer = kConstantBufferBytes / kConstantStride;
constexpr int32_t kBuffersPerFrame = (kQuads + kQuadsPerBuffer - 1) / kQuadsPerBuffer;

double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The constants of quad i: a colour that changes from quad to quad and the scale of the corners
// (a quad about 4 pixels across).
void QuadConstants(int32_t i, float out[8]) {
    const float block[8] = {static_cast<float>(i % 7) / 64.0f,
                            static_cast<float>(i % 5) / 64.0f,
                            0.0f,
                            0.0f,
                            0.03f,
                            0.0f,
                            0.0f,
                            0.0f};
    std::memcpy(out, block, sizeof(block));
}

const float kCorners[8] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
const float kTint[4] = {0.0f, 0.0f, 0.1f, 0.0f};
const uint8_t kPattern[16] = {200, 0, 0, 255, 0, 200, 0, 255, 0, 0, 120, 255, 40, 40, 40, 255};

Ptr<DataStream> MemoryStream(const std::vector<uint8_t>& bytes) {
    Ptr<DataStream> stream(new DataStreamMemory(ResourceAddress(), 0x1000, nullptr));
    DataStreamOp op;
    op.mpBuffer = const_cast<uint8_t*>(bytes.data());
    op.mLength = static_cast<uint32_t>(bytes.size());
    stream->Write(op);
    return stream;
}

// CPU time the render thread spent executing the quads' draw lists (render thread only; read
// once it stopped).
double gRenderThreadSeconds = 0.0;

// Runs a frame's draw list on the render thread into the target.
class QuadListItem : public RenderDrawItem {
public:
    QuadListItem(const RenderDrawList& list, uint32_t frameNumber) : mList(list), mFrameNumber(frameNumber) {}
    void Execute(GFXPlatformContext& context, GFXRenderStatistics& statistics) override {
        GFXViewport viewport;
        viewport.mWidth = static_cast<float>(kTargetSide);
        viewport.mHeight = static_cast<float>(kTargetSide);
        context.GetDevice().SetViewport(viewport);
        ProgramBindingState binding(context, mFrameNumber, GFXPlatformGetFrameCounter());
        EffectPassContext pass;
        pass.mpBinding = &binding;
        pass.mpStatistics = &statistics;
        const double start = ThreadSeconds();
        mList.Execute(pass, RenderVisibilitySet());
        context.UnbindAll();
        gRenderThreadSeconds += ThreadSeconds() - start;
    }

private:
    RenderDrawList mList;
    uint32_t mFrameNumber;
};

// The texel at the target's centre, read through a staging copy on the calling thread (which
// holds the device's context); 0 when it cannot be read.
uint32_t CentreTexel(GFXDevice& device, GFXTexture target) {
    GFXTextureDesc desc;
    desc.mFormat = GFXFormat::RGBA8;
    desc.mWidth = kTargetSide;
    desc.mHeight = kTargetSide;
    desc.mUsage = GFXUsage::Staging;
    GFXTexture staging = device.CreateTexture(desc, nullptr);
    uint32_t texel = 0;
    if (staging) {
        device.CopyTextureRegion(staging, 0, 0, 0, 0, target, 0, nullptr);
        GFXMapped mapped;
        if (device.Map(staging, 0, GFXMapMode::Read, mapped)) {
            std::memcpy(&texel,
                        static_cast<const uint8_t*>(mapped.mpData) + (kTargetSide / 2) * mapped.mRowPitch +
                            (kTargetSide / 2) * 4,
                        4);
            device.Unmap(staging, 0);
        }
        device.Release(staging);
    }
    return texel;
}

// Reads the target's centre texel on the render thread, after the frame's draws.
class CentreTexelItem : public RenderDrawItem {
public:
    CentreTexelItem(GFXTexture target, uint32_t& texel) : mTarget(target), mTexel(texel) {}
    void Execute(GFXPlatformContext& context, GFXRenderStatistics&) override {
        mTexel = CentreTexel(context.GetDevice(), mTarget);
    }

private:
    GFXTexture mTarget;
    uint32_t& mTexel;
};

// The engine's side, made once for the run: job threads, effect tables, the dynamic resource
// cache and the effect cache with the quad package's program, a 2 x 2 texture, a vertex state
// of four corners and a constant tint, and the target. Never torn down: the process ends with
// the run.
struct EngineQuads {
    bool mbReady = false;
    std::string mWhyNot;
    K4EffectCacheProgram* mpProgram = nullptr;
    K4Texture* mpTexture = nullptr;
    K4GFXVertexState* mpVertexState = nullptr;
    K4GFXBuffer* mpCorners = nullptr;
    K4GFXBuffer* mpTint = nullptr;
    GFXTexture mTarget;
    GFXView mTargetView;

    EngineQuads() {
        GFXDevice_GL* device = glbench::Device().mpDevice.get();
        if (device == nullptr) {
            mWhyNot = "no GL device: " + glbench::Device().mWhyNot;
            return;
        }
        std::ifstream file(ENGINE_BENCH_GL_QUAD_PACKAGE, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
        if (bytes.empty() || !JobScheduler::Create(2)) {
            mWhyNot = "no package or no job threads";
            return;
        }
        EffectTables::Initialize();
        RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(0));
        if (!GFXBufferCache::Create()) {
            mWhyNot = "no dynamic resource cache";
            return;
        }
        GFXFrameContext::SetParameterBufferSource(&GFXBufferCache::ParameterBufferSource);
        K4EffectCache::SetDevice(device);
        K4EffectCache::Create();
        if (!K4EffectCache::Get()->LoadPackage(MemoryStream(bytes))) {
            mWhyNot = "the package did not load";
            return;
        }
        GFXTextureDesc desc;
        desc.mFormat = GFXFormat::RGBA8;
        desc.mWidth = kTargetSide;
        desc.mHeight = kTargetSide;
        desc.mBindFlags = eGFXBind_RenderTarget | eGFXBind_ShaderResource;
        mTarget = device->CreateTexture(desc, nullptr);
        GFXViewDesc view;
        view.mKind = GFXViewKind::RenderTarget;
        mTargetView = device->CreateTextureView(mTarget, view);
        mpTexture = new K4Texture();
        mpVertexState = new K4GFXVertexState();
        mpVertexState->AdjustRefCount(1);
        const K4GFXVertexState::AttributeDesc position{2, 0, 0}; // two floats, POSITION0
        mpCorners = mpVertexState->AddInterleavedBuffer(4, &position, 1, 1, 0, 0, nullptr);
        if (!mTargetView || mpCorners == nullptr ||
            mpVertexState->AddConstantAttribute({4, 5, 0}, kTint) < 0) {
            mWhyNot = "the target or the vertex state could not be made";
            return;
        }
        mpTint = mpVertexState->FindBufferWithUsage(eGFXBufferUsage_ConstantElement, 5, 0);
        mbReady = mpTint != nullptr;
    }
};

EngineQuads& Engine() {
    return bench::Shared<EngineQuads>();
}

// Builds the current frame: the first one also records the texture, the vertex buffers and the
// program's creation.
bool BuildFrame(EngineQuads& engine, bool first) {
    if (!RenderThread::BeginFrame()) {
        return false;
    }
    GFXFrameContext& frame = *RenderThread::GetCurrentFrameContext();
    auto* renderFrame = static_cast<RenderFrameClear*>(RenderThread::GetCurrentRenderFrame());
    LinearHeap& heap = frame.GetHeap();
    const uint32_t frameNumber = frame.GetFrameNumber();
    if (first) {
        K4TextureCreateParams params;
        params.mFormat = eSurface_RGBA8;
        params.mWidth = 2;
        params.mHeight = 2;
        params.mMipCount = 1;
        if (!engine.mpTexture->HasGPUResource() &&
            !frame.UploadTexture(engine.mpTexture, kPattern, &params, 0, 0, 2, 2, eSurface_RGBA8)) {
            return false;
        }
        void* corners = frame.UpdateBuffer(engine.mpVertexState, engine.mpCorners, 4);
        if (corners == nullptr) {
            return false;
        }
        std::memcpy(corners, kCorners, sizeof(kCorners));
        frame.UploadBufferCopy(engine.mpTint);
        engine.mpProgram =
            K4EffectCache::Get()->GetDefaultProgram(&frame, frameNumber, kQuadEffectType, "quad");
        if (engine.mpProgram == nullptr) {
            return false;
        }
    }
    EffectParameterMask mask;
    mask.Set(kQuadBlock);
    mask.Set(kQuadTexture);
    const K4RenderStateBlock state = RenderStateFields::Default();
    RenderDrawList list;
    for (int32_t i = 0; i < kQuads; ++i) {
        EffectParameterGroup* group = EffectParameterGroup::AllocateForMask(heap, mask);
        RenderDraw* draw = heap.NewObject<RenderDraw>();
        if (group == nullptr || draw == nullptr) {
            return false;
        }
        auto* constants = static_cast<float*>(group->AllocateConstants(frame, kQuadBlock, 8));
        if (constants == nullptr) {
            return false;
        }
        QuadConstants(i, constants);
        group->SetTexture(kQuadTexture, engine.mpTexture, 0);
        group->MarkResourcesUsed(frame);
        draw->mParameters.mpGroup = group;
        draw->mParameters.mMask = mask;
        draw->mpProgram = engine.mpProgram;
        draw->mpVertexState = engine.mpVertexState;
        draw->mPrimitiveType = 5;
        draw->mCount = 4;
        draw->SetSortKey(0, 0, 0);
        for (int32_t w = 0; w < 3; ++w) {
            draw->mRenderState[w] = state.mData[w];
        }
        list.PushDraw(draw);
    }
    renderFrame->SetTarget(engine.mTargetView, GFXView{});
    renderFrame->SetClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    renderFrame->AddItem(heap.NewObject<QuadListItem>(list, frameNumber));
    return true;
}

double gReferenceDrawSeconds = 0.0;

void EngineQuadFrames(benchmark::State& state) {
    EngineQuads& engine = Engine();
    if (!engine.mbReady) {
        state.SkipWithError(engine.mWhyNot.c_str());
        return;
    }
    // The render thread takes the context at its first device call.
    glbench::Device().mpDevice->ReleaseContext();
    RenderThread::Start();
    bool ok = BuildFrame(engine, true);
    RenderThread::SubmitFrame();
    ok = ok && K4EffectCache::Get()->WaitForProgram(engine.mpProgram) == 0;
    RenderThread::Sync();
    // The program's creation hands the first frame back once (its follow-up runs here); later
    // submissions queue it again.
    for (int32_t i = 0; i < 8 && ok && !engine.mpTexture->HasGPUResource(); ++i) {
        RenderThread::SubmitFrame();
        RenderThread::Sync();
    }
    ok = ok && engine.mpTexture->HasGPUResource();
    double threadSeconds = 0.0;
    gRenderThreadSeconds = 0.0;
    if (!ok) {
        state.SkipWithError("the first frame could not be built or drawn");
    } else {
        const double start = ThreadSeconds();
        for (auto _ : state) {
            if (!BuildFrame(engine, false)) {
                state.SkipWithError("a frame could not be built");
                break;
            }
            RenderThread::SubmitFrame();
        }
        RenderThread::Sync();
        threadSeconds = ThreadSeconds() - start;
    }
    // The quads cover the centre: a target still cleared to white drew nothing.
    uint32_t centre = 0;
    if (RenderThread::BeginFrame()) {
        auto* renderFrame = static_cast<RenderFrameClear*>(RenderThread::GetCurrentRenderFrame());
        renderFrame->AddItem(renderFrame->GetHeap().NewObject<CentreTexelItem>(engine.mTarget, centre));
    }
    RenderThread::SubmitFrame();
    RenderThread::Sync();
    const GFXRenderStatistics statistics = RenderThread::GetStatistics(1);
    // The render thread keeps the device's context when it stops: no benchmark after this one
    // uses the device.
    RenderThread::Stop();
    if (ok && (centre == 0 || centre == 0xFFFFFFFFu)) {
        state.SkipWithError("the quads did not reach the target");
        ok = false;
    }
    if (ok && state.iterations() > 0) {
        const double perDraw = threadSeconds / (static_cast<double>(state.iterations()) * kQuads);
        state.counters["draw_ns"] = perDraw * 1e9;
        state.counters["render_draw_ns"] =
            gRenderThreadSeconds / (static_cast<double>(state.iterations()) * kQuads) * 1e9;
        state.counters["draws"] = statistics.mDraws;
        if (gReferenceDrawSeconds > 0.0) {
            state.counters["main_vs_loop"] = perDraw / gReferenceDrawSeconds;
        }
    }
}

// The reference's GL objects, made on the benchmark thread once.
struct ReferenceQuads {
    bool mbReady = false;
    GLuint mVertexProgram = 0;
    GLuint mPixelProgram = 0;
    GLuint mPipeline = 0;
    GLint mPositionLocation = -1;
    GLint mTintLocation = -1;
    GLuint mVertexArray = 0;
    GLuint mCorners = 0;
    GLuint mTint = 0;
    GLuint mTexture = 0;
    GLuint mTarget = 0;
    GLuint mFramebuffer = 0;
    std::vector<GLuint> mConstants;
    std::vector<uint8_t> mConstantBytes;

    // The GLSL of the package's two shaders, as the engine hands them to the device (vertex
    // first); empty when the package cannot be read.
    static std::vector<std::string> PackageTexts() {
        std::ifstream file(ENGINE_BENCH_GL_QUAD_PACKAGE, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
        std::vector<std::string> texts;
        // The tool's container: "CVCN", the 64-bit contents size, the contents.
        if (bytes.size() <= 12) {
            return texts;
        }
        const uint8_t* contents = bytes.data() + 12;
        const uint64_t contentsSize = bytes.size() - 12;
        ShaderPackageHeader header;
        ShaderPackageDescription description;
        if (!ShaderPackageFormat::ReadHeader(contents, contentsSize, header) ||
            !ShaderPackageFormat::CheckHeader(header, contentsSize) ||
            !ShaderPackageFormat::ParseBlock(
                header, contents + 20, header.mBlockEnd - 20, contentsSize, [](uint32_t) { return false; },
                description)) {
            return texts;
        }
        for (const ShaderPackageShaderRecord& record : description.mShaders) {
            EffectShaderBlobInfo info;
            if (!EffectShaderBlob::Read(contents + record.mOffset, record.mSize, record.mKind, info)) {
                return {};
            }
            texts.emplace_back(info.mpText, info.mTextSize);
        }
        return texts;
    }

    ReferenceQuads() {
        // One program a stage in a pipeline, as the device makes them.
        std::vector<std::string> texts = PackageTexts();
        texts.resize(2);
        const std::string& vertexText = texts[0];
        const std::string& pixelText = texts[1];
        const char* vertexSource = vertexText.c_str();
        const char* pixelSource = pixelText.c_str();
        mVertexProgram = glCreateShaderProgramv(GL_VERTEX_SHADER, 1, &vertexSource);
        mPixelProgram = glCreateShaderProgramv(GL_FRAGMENT_SHADER, 1, &pixelSource);
        GLint vertexLinked = GL_FALSE;
        GLint pixelLinked = GL_FALSE;
        glGetProgramiv(mVertexProgram, GL_LINK_STATUS, &vertexLinked);
        glGetProgramiv(mPixelProgram, GL_LINK_STATUS, &pixelLinked);
        const GLint linked = vertexLinked == GL_TRUE && pixelLinked == GL_TRUE ? GL_TRUE : GL_FALSE;
        glCreateProgramPipelines(1, &mPipeline);
        glUseProgramStages(mPipeline, GL_VERTEX_SHADER_BIT, mVertexProgram);
        glUseProgramStages(mPipeline, GL_FRAGMENT_SHADER_BIT, mPixelProgram);
        // The inputs at the locations the linker gave them.
        mPositionLocation = glGetProgramResourceLocation(mVertexProgram, GL_PROGRAM_INPUT, "in_POSITION0");
        mTintLocation = glGetProgramResourceLocation(mVertexProgram, GL_PROGRAM_INPUT, "in_COLOR0");
        glCreateBuffers(1, &mCorners);
        glNamedBufferStorage(mCorners, sizeof(kCorners), kCorners, 0);
        glCreateVertexArrays(1, &mVertexArray);
        const GLuint position = static_cast<GLuint>(std::max(mPositionLocation, 0));
        const GLuint tint = static_cast<GLuint>(std::max(mTintLocation, 0));
        glEnableVertexArrayAttrib(mVertexArray, position);
        glVertexArrayAttribFormat(mVertexArray, position, 2, GL_FLOAT, GL_FALSE, 0);
        glVertexArrayAttribBinding(mVertexArray, position, 0);
        glVertexArrayVertexBuffer(mVertexArray, 0, mCorners, 0, 2 * sizeof(float));
        // The tint from a buffer read with stride 0, as the engine binds a constant attribute.
        glCreateBuffers(1, &mTint);
        glNamedBufferStorage(mTint, sizeof(kTint), kTint, 0);
        glEnableVertexArrayAttrib(mVertexArray, tint);
        glVertexArrayAttribFormat(mVertexArray, tint, 4, GL_FLOAT, GL_FALSE, 0);
        glVertexArrayAttribBinding(mVertexArray, tint, 1);
        glVertexArrayVertexBuffer(mVertexArray, 1, mTint, 0, 0);
        glCreateTextures(GL_TEXTURE_2D, 1, &mTexture);
        glTextureStorage2D(mTexture, 1, GL_RGBA8, 2, 2);
        glTextureSubImage2D(mTexture, 0, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, kPattern);
        glCreateTextures(GL_TEXTURE_2D, 1, &mTarget);
        glTextureStorage2D(mTarget, 1, GL_RGBA8, kTargetSide, kTargetSide);
        glCreateFramebuffers(1, &mFramebuffer);
        glNamedFramebufferTexture(mFramebuffer, GL_COLOR_ATTACHMENT0, mTarget, 0);
        mConstants.assign(size_t{kBuffersPerFrame} * 3, 0);
        glCreateBuffers(static_cast<GLsizei>(mConstants.size()), mConstants.data());
        for (GLuint buffer : mConstants) {
            glNamedBufferStorage(buffer, kConstantBufferBytes, nullptr,
                                 GL_MAP_WRITE_BIT | GL_DYNAMIC_STORAGE_BIT);
        }
        mConstantBytes.assign(size_t{kBuffersPerFrame} * kConstantBufferBytes, 0);
        mbReady =
            linked == GL_TRUE && mPositionLocation >= 0 && mTintLocation >= 0 && glGetError() == GL_NO_ERROR;
    }

    ~ReferenceQuads() {
        glDeleteProgramPipelines(1, &mPipeline);
        glDeleteProgram(mVertexProgram);
        glDeleteProgram(mPixelProgram);
        glDeleteVertexArrays(1, &mVertexArray);
        glDeleteBuffers(1, &mCorners);
        glDeleteBuffers(1, &mTint);
        glDeleteBuffers(static_cast<GLsizei>(mConstants.size()), mConstants.data());
        glDeleteTextures(1, &mTexture);
        glDeleteFramebuffers(1, &mFramebuffer);
        glDeleteTextures(1, &mTarget);
    }
};

// A GL 4.5 core context of the reference's own on Mesa's surfaceless display, current on the
// thread that made it until it is destroyed: the device's context and its state stay as the
// device left them.
class OwnContext {
public:
    OwnContext() {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay == nullptr) {
            return;
        }
        // The device's display: initialised already, and never terminated here.
        mDisplay = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0;
        EGLint minor = 0;
        if (mDisplay == EGL_NO_DISPLAY || eglInitialize(mDisplay, &major, &minor) != EGL_TRUE ||
            eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
            return;
        }
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     4,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     5,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
        mContext = eglCreateContext(mDisplay, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        mbCurrent = mContext != EGL_NO_CONTEXT &&
                    eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, mContext) == EGL_TRUE;
    }
    ~OwnContext() {
        if (mbCurrent) {
            eglMakeCurrent(mDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        }
        if (mContext != EGL_NO_CONTEXT) {
            eglDestroyContext(mDisplay, mContext);
        }
    }
    OwnContext(const OwnContext&) = delete;
    OwnContext& operator=(const OwnContext&) = delete;
    bool IsCurrent() const { return mbCurrent; }

private:
    EGLDisplay mDisplay = EGL_NO_DISPLAY;
    EGLContext mContext = EGL_NO_CONTEXT;
    bool mbCurrent = false;
};

// Requests frames of the reference's thread and waits for each.
struct ReferenceThread {
    std::mutex mLock;
    std::condition_variable mChanged;
    int64_t mRequested = 0;
    int64_t mDone = 0;
    bool mbStop = false;
    bool mbReady = false;
    bool mbStarted = false;
    bool mbDrew = false;
    double mSeconds = 0.0;
};

// The reference's thread: makes a context of its own, its objects, and draws a frame for each
// request.
void ReferenceThreadMain(ReferenceThread& shared) {
    OwnContext context;
    bool ready = false;
    {
        std::unique_ptr<ReferenceQuads> made;
        if (context.IsCurrent()) {
            made = std::make_unique<ReferenceQuads>();
        }
        ready = made != nullptr && made->mbReady;
        ReferenceQuads* quads = made.get(); // only read when ready
        {
            std::lock_guard<std::mutex> lock(shared.mLock);
            shared.mbReady = ready;
            shared.mbStarted = true;
        }
        shared.mChanged.notify_all();
        GLsync fences[3] = {};
        uint32_t frame = 0;
        const double start = ThreadSeconds();
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(shared.mLock);
                shared.mChanged.wait(lock, [&] { return shared.mbStop || shared.mRequested > shared.mDone; });
                if (shared.mbStop) {
                    break;
                }
            }
            if (ready) {
                const uint32_t slot = frame % 3;
                // At most two frames in flight: the frame that used this slot's buffer has ended.
                if (fences[slot] != nullptr) {
                    glClientWaitSync(fences[slot], GL_SYNC_FLUSH_COMMANDS_BIT, GL_TIMEOUT_IGNORED);
                    glDeleteSync(fences[slot]);
                    fences[slot] = nullptr;
                }
                // The frame's constants in memory of the CPU's, then each buffer rewritten whole through a
                // discarding map, as the engine's frame writes its constant space and the render thread
                // uploads it.
                for (int32_t i = 0; i < kQuads; ++i) {
                    QuadConstants(i, reinterpret_cast<float*>(quads->mConstantBytes.data() +
                                                              size_t(i) * kConstantStride));
                }
                const GLuint* constants = quads->mConstants.data() + size_t{slot} * kBuffersPerFrame;
                for (int32_t b = 0; b < kBuffersPerFrame; ++b) {
                    void* to = glMapNamedBufferRange(constants[b], 0, kConstantBufferBytes,
                                                     GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
                    if (to != nullptr) {
                        std::memcpy(to, quads->mConstantBytes.data() + size_t(b) * kConstantBufferBytes,
                                    kConstantBufferBytes);
                        glUnmapNamedBuffer(constants[b]);
                    }
                }
                glBindFramebuffer(GL_DRAW_FRAMEBUFFER, quads->mFramebuffer);
                glViewport(0, 0, kTargetSide, kTargetSide);
                const float clear[4] = {1.0f, 1.0f, 1.0f, 1.0f};
                glClearNamedFramebufferfv(quads->mFramebuffer, GL_COLOR, 0, clear);
                // The device leaves its own state behind: opaque, no tests, every channel written.
                glDisable(GL_CULL_FACE);
                glDisable(GL_DEPTH_TEST);
                glDisable(GL_STENCIL_TEST);
                glDisable(GL_SCISSOR_TEST);
                glDisable(GL_BLEND);
                glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
                glUseProgram(0);
                glBindProgramPipeline(quads->mPipeline);
                glBindVertexArray(quads->mVertexArray);

                glBindTextureUnit(kQuadTextureUnit, quads->mTexture);
                for (int32_t i = 0; i < kQuads; ++i) {
                    // As the engine binds a constant range: from the quad's offset to the buffer's end,
                    // once for each stage that reads the block (both stages share the GL binding).
                    const GLintptr offset = GLintptr{i % kQuadsPerBuffer} * kConstantStride;
                    const GLuint buffer = constants[i / kQuadsPerBuffer];
                    glBindBufferRange(GL_UNIFORM_BUFFER, kQuadBlock, buffer, offset,
                                      kConstantBufferBytes - offset);
                    glBindBufferRange(GL_UNIFORM_BUFFER, kQuadBlock, buffer, offset,
                                      kConstantBufferBytes - offset);
                    glBindVertexArray(quads->mVertexArray); // the device binds its vertex array for each draw
                    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, 1);
                }
                fences[slot] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
                glFlush();
                ++frame;
            }
            {
                std::lock_guard<std::mutex> lock(shared.mLock);
                ++shared.mDone;
            }
            shared.mChanged.notify_all();
        }
        glFinish();
        const double seconds = ThreadSeconds() - start;
        uint32_t centre = 0xFFFFFFFFu;
        if (ready)
            glGetTextureSubImage(quads->mTarget, 0, kTargetSide / 2, kTargetSide / 2, 0, 1, 1, 1, GL_RGBA,
                                 GL_UNSIGNED_BYTE, sizeof(centre), &centre);
        for (GLsync fence : fences) {
            if (fence != nullptr) {
                glDeleteSync(fence);
            }
        }
        std::lock_guard<std::mutex> lock(shared.mLock);
        shared.mSeconds = seconds;
        shared.mbDrew = ready && frame > 0 && centre != 0xFFFFFFFFu && glGetError() == GL_NO_ERROR;
    }
}

void ReferenceQuadFrames(benchmark::State& state) {
    GFXDevice_GL* device = glbench::Device().mpDevice.get();
    if (device == nullptr) {
        state.SkipWithError(("no GL device: " + glbench::Device().mWhyNot).c_str());
        return;
    }
    // The loop runs on a thread of its own in a context of its own, as the engine's render
    // thread draws: both issue their calls from a thread that is not the program's first (whose
    // allocator gives memory back to the system more eagerly).
    ReferenceThread shared;
    std::thread thread([&] { ReferenceThreadMain(shared); });
    bool ready = false;
    {
        std::unique_lock<std::mutex> lock(shared.mLock);
        shared.mChanged.wait(lock, [&] { return shared.mbStarted; });
        ready = shared.mbReady;
    }
    if (ready) {
        for (auto _ : state) {
            std::unique_lock<std::mutex> lock(shared.mLock);
            ++shared.mRequested;
            shared.mChanged.notify_all();
            shared.mChanged.wait(lock, [&] { return shared.mDone == shared.mRequested; });
        }
    }
    {
        std::lock_guard<std::mutex> lock(shared.mLock);
        shared.mbStop = true;
    }
    shared.mChanged.notify_all();
    thread.join();
    if (!ready) {
        state.SkipWithError("the reference program could not be made");
    } else if (!shared.mbDrew) {
        state.SkipWithError("the reference's quads did not reach the target or GL reported an error");
    } else if (state.iterations() > 0) {
        gReferenceDrawSeconds = shared.mSeconds / (static_cast<double>(state.iterations()) * kQuads);
        state.counters["draw_ns"] = gReferenceDrawSeconds * 1e9;
    }
}

// The reference first, so the engine's run can compare its main thread with it.
BENCHMARK(ReferenceQuadFrames)
    ->Name("QuadFrame/Reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(EngineQuadFrames)
    ->Name("QuadFrame/Engine")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

} // namespace
