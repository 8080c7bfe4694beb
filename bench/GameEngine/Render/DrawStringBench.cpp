// Drawing a string through the render utility beside a plain loop, in one run:
//
//   DrawString/Draw        1,000 characters of words (a line break every 80) in DejaVu Sans at
//                          16 pixels: RenderUtility::DrawString into a screen pass of a frame on
//                          the null device (its draw, blocks and dynamic vertices included)
//   DrawString/Reference   the same characters through a plain loop that looks up each glyph
//                          record (Font::GetGlyph) and writes the same four vertices per quad
//                          into the same kind of dynamic buffer, taken from the frame's list
//
// The glyphs are rasterised once before either runs; each iteration starts from a new frame
// (outside the timing). Read the results as a ratio: the aim is at most 1.5 times the
// reference.
#include "Core/Job/JobScheduler.h"
#include "Core/Memory/LinearHeap.h"
#include "Engine/GameEngine/Render/RenderObjectSetup.h"
#include "GFXDevice_Null.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderGraphMips.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "Render/Device/GFXFrameContext.h"
#include "Render/Device/GFXPlatform.h"
#include "Render/Device/GFXPlatformContext.h"
#include "Render/Device/K4GFXResource.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/K4EffectCacheTables.h"
#include "Render/Frame/DebugDrawParams.h"
#include "Render/Frame/DynamicDrawData.h"
#include "Render/Frame/RenderConfig.h"
#include "Render/Frame/RenderUtility.h"
#include "Render/Text/Font.h"
#include "Render/Text/GlyphCache.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace draw_string_bench {

constexpr int32_t kLength = 1000;
constexpr int32_t kPassId = 10;

const std::string& Text() {
    static const std::string text = [] {
        static const char* const kWords[] = {"the",  "quick", "brown", "fox",     "jumps", "over",   "a",
                                             "lazy", "dog",   "while", "anxious", "kings", "rarely", "sing"};
        std::string out;
        size_t next = 0;
        while (out.size() < static_cast<size_t>(kLength)) {
            out += kWords[next++ % std::size(kWords)];
            out += out.size() % 80 < 8 ? '\n' : ' ';
        }
        out.resize(static_cast<size_t>(kLength));
        return out;
    }();
    return text;
}

// The null device, the effect cache with the text program and the render utility, a runtime
// DejaVu Sans with the text's glyphs rasterised, and a frame with one screen pass made anew
// for each iteration.
class DrawStringSetUp {
public:
    DrawStringSetUp() {
        EffectParameterTableInitialize();
        // Constant blocks go to buffers of their own, as the utility's tests have them.
        GFXAdapterDesc adapter;
        adapter.mName = "Null Device";
        adapter.mbConstantBufferRanges = false;
        adapter.mbZeroStrideVertexBuffers = true;
        mDevice.SetAdapterDesc(adapter);
        mDevice.SetCallLogMode(GFXDevice_Null::CallLogMode::Off);
        GFXPlatformInitialize(&mDevice);
        K4GFXResource::CreateManager();
        RenderUtility::Initialize();
        RenderGraphInstallUtilityHooks();
        RenderConfig::SetTestAnswers(RenderConfig::MakePCAnswers(1));
        mbOwnScheduler = !JobScheduler::Exists() && JobScheduler::Create(2);
        render_object_test::FillPlainEffectSeam(mSeam);
        K4EffectCacheTables::SetSeam(&mSeam);
        K4EffectCache::SetDevice(&mDevice);
        K4EffectCache::Create();
        // The text effect alone, with no features.
        ShaderPackageWriter::Package package = render_object_test::MakePassKindPackage(63, 1);
        mbReady = render_object_test::LoadEffectPackage(package) && LoadFont();
    }
    ~DrawStringSetUp() {
        mpFrame.reset();
        mHeap.Reset();
        mpFont.reset();
        GlyphCache::Destroy();
        K4EffectCache::Get()->WaitForPendingJobs();
        K4EffectCache::Destroy();
        K4EffectCache::SetDevice(nullptr);
        K4EffectCacheTables::SetSeam(nullptr);
        if (mbOwnScheduler) {
            JobScheduler::Destroy();
        }
        RenderConfig::ClearTestAnswers();
        RenderUtility::SetGraphHooks(RenderUtilityGraphHooks());
        RenderUtility::ReleaseResources();
        RenderUtility::Shutdown();
        K4GFXResource::DestroyManager();
        GFXPlatformShutdown();
    }
    DrawStringSetUp(const DrawStringSetUp&) = delete;
    DrawStringSetUp& operator=(const DrawStringSetUp&) = delete;

    bool IsReady() const { return mbReady; }
    Font& GetFont() { return *mpFont; }
    RenderFrame& GetFrame() { return *mpFrame; }
    GFXFrameContext& GetContext() { return *mpContext; }
    RenderSceneView& GetView() { return *mpView; }

    bool NewFrame() {
        mpFrame.reset();
        mHeap.Reset();
        mpContext = mHeap.NewObject<GFXFrameContext>(mHeap, ++mFrameNumber, 0u);
        mpFrame = std::make_unique<RenderFrame>(mHeap, mFrameNumber, mpContext);
        RenderScene* scene = mpFrame->AddEmptyRenderScene();
        mpView = scene != nullptr ? mpFrame->AppendView(*scene, RenderSceneViewDescription()) : nullptr;
        if (mpView == nullptr) {
            return false;
        }
        RenderPassDescription pass;
        pass.mPassId = kPassId;
        pass.mWidth = 1280;
        pass.mHeight = 720;
        return mpView->AddPass(pass) != nullptr;
    }

    DebugDraw2DParams Params() {
        DebugDraw2DParams params;
        params.mPass = kPassId;
        params.mTargetSize[0] = 1280;
        params.mTargetSize[1] = 720;
        params.mpFont = mpFont.get();
        return params;
    }

private:
    bool LoadFont() {
        std::ifstream file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
        mpFont = std::make_unique<Font>();
        mpFont->mIsRuntime = true;
        mpFont->mBasePointSize = 16.0f;
        mpFont->mPreferredPointSizes.Push(16);
        mpFont->mTtfData.SetData(static_cast<int32_t>(bytes.size()), bytes.data(), 16);
        if (bytes.empty() || !mpFont->FinishLoad()) {
            return false;
        }
        for (char character : Text()) {
            mpFont->GetGlyph(nullptr, static_cast<uint8_t>(character), 1.0f);
        }
        // The effect cache makes the text program on its workers at the first request.
        if (!NewFrame()) {
            return false;
        }
        RenderUtility::DrawString(*mpView, Params(), Vector2(0.0f, 0.0f), Text().data(), 1);
        K4EffectCache::Get()->WaitForPendingJobs();
        if (!NewFrame() ||
            RenderUtility::DrawString(*mpView, Params(), Vector2(0.0f, 0.0f), Text().data(), 1) == nullptr) {
            return false;
        }
        // The pages go up with a frame that executes, as they would in the frame after the one
        // that rasterised the glyphs.
        GlyphCache::Get().UploadPending(mpContext);
        int32_t shortfall[2] = {};
        GFXRenderStatistics statistics;
        if (mpContext->Execute(mDevice, shortfall, statistics, true, mFrameNumber, 0) != 0 ||
            GlyphCache::Get().IsPagePending(0)) {
            return false;
        }
        return NewFrame();
    }

    GFXDevice_Null mDevice;
    K4EffectCacheTables::Seam mSeam;
    bool mbOwnScheduler = false;
    bool mbReady = false;
    std::unique_ptr<Font> mpFont;
    LinearHeap mHeap{0x100000};
    uint32_t mFrameNumber = 0;
    GFXFrameContext* mpContext = nullptr;
    std::unique_ptr<RenderFrame> mpFrame;
    RenderSceneView* mpView = nullptr;
};

void DrawString_Draw(benchmark::State& state) {
    DrawStringSetUp setUp;
    if (!setUp.IsReady()) {
        state.SkipWithError("the text program or DejaVu Sans did not load");
        return;
    }
    const DebugDraw2DParams params = setUp.Params();
    const std::string& text = Text();
    for (auto _ : state) {
        state.PauseTiming();
        if (!setUp.NewFrame()) {
            state.SkipWithError("no frame");
            break;
        }
        state.ResumeTiming();
        RenderDraw* draw =
            RenderUtility::DrawString(setUp.GetView(), params, Vector2(0.1f, 0.1f), text.data(), kLength);
        if (draw == nullptr) {
            state.SkipWithError("nothing drawn");
            break;
        }
        benchmark::DoNotOptimize(draw);
    }
    state.SetItemsProcessed(state.iterations() * kLength);
}

void DrawString_Reference(benchmark::State& state) {
    DrawStringSetUp setUp;
    if (!setUp.IsReady()) {
        state.SkipWithError("the text program or DejaVu Sans did not load");
        return;
    }
    Font& font = setUp.GetFont();
    const std::string& text = Text();
    for (auto _ : state) {
        state.PauseTiming();
        if (!setUp.NewFrame()) {
            state.SkipWithError("no frame");
            break;
        }
        state.ResumeTiming();
        DynamicDrawResult result;
        // Vertex layout 8 (position, texture coordinate), quads through the shared indices.
        if (!setUp.GetFrame().GetUtilityDrawList().AcquireForLayout(setUp.GetContext(), result, 8,
                                                                    4 * kLength, 1) ||
            result.mpVertices == nullptr) {
            state.SkipWithError("no dynamic vertices");
            break;
        }
        auto* vertices = static_cast<float*>(result.mpVertices);
        const float lineHeight = font.GetLineHeight(1.0f);
        float x = 0.0f;
        float y = 0.0f;
        uint32_t quads = 0;
        for (char c : text) {
            const auto character = static_cast<uint8_t>(c);
            if (character == '\n') {
                x = 0.0f;
                y += lineHeight;
                continue;
            }
            const Font::GlyphInfo& glyph = font.GetGlyph(&setUp.GetContext(), character, 1.0f);
            if (glyph.mWidth > 0.0f && character != ' ') {
                const float x0 = x + glyph.mXOffset;
                const float y0 = y + glyph.mYOffset;
                const float x1 = x0 + glyph.mWidth;
                const float y1 = y0 + glyph.mHeight;
                const FontGlyphRect& uv = glyph.mGlyph;
                const float quad[16] = {x0, y0, uv.left,  uv.top,    x0, y1, uv.left,  uv.bottom,
                                        x1, y1, uv.right, uv.bottom, x1, y0, uv.right, uv.top};
                std::memcpy(vertices + 16 * quads, quad, sizeof(quad));
                ++quads;
            }
            x += glyph.mXAdvance;
        }
        benchmark::DoNotOptimize(quads);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kLength);
}

} // namespace draw_string_bench

BENCHMARK(draw_string_bench::DrawString_Draw)->Name("DrawString/Draw");
BENCHMARK(draw_string_bench::DrawString_Reference)->Name("DrawString/Reference");
