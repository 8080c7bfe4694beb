/*
 * Renders a table row by working backwards from it: inputs that the program reads and that are not
 * filled yet are produced first by the same routine, then the row's own passes are recorded in
 * order. Each pass gets its targets, then its bindings, and then goes to the sink. The set of
 * active rows is shared by the whole recursion and cuts cycles, while the set of ids read belongs
 * to one row and decides between writing in place and using a temporary.
 */
#include "Render/Frame/Post/PostEffectChain.h"

#include "Render/Frame/RenderTargetRegistry.h"
#include "Render/Frame/RenderTargetTable.h"

#include <iterator>

namespace {

// Input i is parameter 139 + i and output k is 135 + k; four outputs fill 135 to 138, right up to
// input 0.
constexpr int32_t kPostInput0 = 139;
constexpr int32_t kPostOutput0 = 135;

constexpr PostEffectNamedTarget kNamedTargets[] = {
    {eRenderTargetID_BackBuffer, 75},
    {eRenderTargetID_BackBufferHDR, 76},
    {eRenderTargetID_BackBufferHDRResolved, 78},
    {eRenderTargetID_DepthBuffer, 79},
    {eRenderTargetID_GBuffer0, 84},
    {eRenderTargetID_GBuffer1, 85},
    {eRenderTargetID_LinearDepth, 80},
    {eRenderTargetID_AlphaMeshLinearDepth, 82},
    {eRenderTargetID_DeferredLight0, 91},
    {eRenderTargetID_DeferredLight1, 92},
    {eRenderTargetID_DeferredShadows, 88},
    {eRenderTargetID_DeferredModulatedShadows, 89},
    {eRenderTargetID_DofBlur1x, 93},
    {eRenderTargetID_DofBlur2x, 94},
    {eRenderTargetID_DofBlur3x, 95},
    {eRenderTargetID_NewDepthOfFieldHalf, 96},
    {eRenderTargetID_NewDofNearH, 97},
    {eRenderTargetID_NewDofNearV, 98},
    {eRenderTargetID_NewDofFarH1x, 99},
    {eRenderTargetID_NewDofFarV1x, 100},
    {eRenderTargetID_Bokeh, 101},
    {eRenderTargetID_SSLines, 102},
};

// A set of fixed render-target ids (or of rows, which are fewer).
struct IdSet {
    // Id 70 is bit 6 of the second word. Two words hold ids 0 to 127, so
    // eRenderTargetID_FixedCount must stay at or below 128. Ids outside the fixed range are
    // ignored, and Has answers false for them.
    uint64_t mBits[2] = {0, 0};
    void Add(int32_t id) {
        if (id >= 0 && id < eRenderTargetID_FixedCount) {
            mBits[id / 64] |= uint64_t{1} << (id % 64);
        }
    }
    void Remove(int32_t id) {
        if (id >= 0 && id < eRenderTargetID_FixedCount) {
            mBits[id / 64] &= ~(uint64_t{1} << (id % 64));
        }
    }
    bool Has(int32_t id) const {
        return id >= 0 && id < eRenderTargetID_FixedCount &&
               (mBits[id / 64] & (uint64_t{1} << (id % 64))) != 0;
    }
};

class Chain {
public:
    Chain(PostEffectSink& sink, RenderTargetRegistry& registry) : mSink(sink), mRegistry(registry) {}

    bool Render(int32_t row, const PostEffectRequest& request) {
        const PostEffectDescription* d = PostEffectTable::Get(row);
        if (d == nullptr) {
            return false;
        }
        PostEffectProgramInfo program;
        if (!mSink.GetProgram(row, request, program) || program.mPassCount <= 0) {
            return false;
        }
        // Marked before the inputs are visited, because RenderWith comes back to this method for
        // producers. The mark covers only rows on the current path.
        mActive.Add(row);
        const bool ok = RenderWith(row, *d, request, program);
        mActive.Remove(row);
        return ok;
    }

private:
    bool RenderWith(int32_t row, const PostEffectDescription& d, const PostEffectRequest& request,
                    const PostEffectProgramInfo& program) {
        IdSet needed;
        for (int32_t i = 0; i < d.mInputCount; ++i) {
            const PostEffectInput& input = d.mInputs[i];
            const bool used = program.mUsed.IsSet(kPostInput0 + i);
            const int32_t override = request.mInputOverride[i];
            // An override replaces the row's input entirely: no producer is run for it, so the
            // caller must have its contents ready.
            if (override != -1) {
                if (used && override < eRenderTargetID_FixedCount) {
                    needed.Add(override);
                }
                continue;
            }
            if (!used) {
                needed.Remove(input.mRenderTargetId);
                continue;
            }
            needed.Add(input.mRenderTargetId);
            // A producer already being rendered further up leaves the input missing.
            const int32_t source = input.mSourceIndex;
            // A producer runs only when the input names one and its target has not been used yet;
            // a target already in use is taken as filled.
            if (source >= 0 && !mActive.Has(source) && !mRegistry.IsRenderTargetUsed(input.mRenderTargetId)) {
                // The caller's features, overrides and targets belong to its own row, so the
                // producer starts from defaults and writes its table outputs.
                PostEffectRequest producer;
                producer.mpUserData = request.mpUserData;
                if (!Render(source, producer)) {
                    return false;
                }
            }
        }

        const bool subView = request.mbOwnSubView || request.mbOwnSubViewAlt;
        // Opened after the producers have run, which keeps their passes out of this row's
        // sub-view. With both flags set mbOwnSubView wins and the alternate argument is false.
        if (subView && !mSink.BeginSubView(program, !request.mbOwnSubView)) {
            return false;
        }
        int32_t previous[PostEffectDescription::kMaxOutputs] = {-1, -1, -1, -1, -1, -1, -1, -1};
        bool ok = true;
        for (int32_t p = 0; p < program.mPassCount && ok; ++p) {
            PostEffectPass pass;
            pass.mRow = row;
            pass.mpRow = &d;
            pass.mpRequest = &request;
            pass.mpProgram = &program;
            pass.mPass = p;
            pass.mbLast = p == program.mPassCount - 1;
            pass.mbToBackBuffer = pass.mbLast && request.mbToBackBuffer;
            // The order matters: a compute pass binds its outputs from the targets chosen just
            // before, and the sink gets the pass only when both steps succeeded.
            ok = Targets(pass, d, request, program, needed) &&
                 Bindings(pass, d, request, program, previous) && mSink.AddPass(pass);
            // With the row's own targets, pass 0 of three writes temporary A, pass 1 reads A and
            // writes B, and pass 2 reads B and writes the output.
            for (int32_t k = 0; k < PostEffectDescription::kMaxOutputs; ++k) {
                previous[k] = pass.mTargets.mColor[k].mId;
            }
        }
        if (subView) {
            // Also reached when a pass failed, so an opened sub-view is closed either way.
            mSink.EndSubView();
        }
        if (ok && d.mbGenerateMips && d.mOutputCount > 0) {
            ok = mSink.GenerateMips(d.mOutputs[0], d.mbBlurMips);
        }
        return ok;
    }

    bool Targets(PostEffectPass& pass, const PostEffectDescription& d, const PostEffectRequest& request,
                 const PostEffectProgramInfo& program, const IdSet& needed) {
        if (request.mbUseExplicitTargets) {
            pass.mTargets = request.mTargets;
            pass.mTargetSlice = request.mTargetSlice;
            return true;
        }
        if (pass.mbToBackBuffer) {
            // The device back buffer takes the last pass: the row's outputs are left alone.
            return true;
        }
        for (int32_t k = 0; k < d.mOutputCount; ++k) {
            const int32_t id = d.mOutputs[k];
            // The last pass writes its output in place unless the effect also reads it.
            if (pass.mbLast && !needed.Has(id)) {
                pass.mTargets.SetColor(k, id, 0, 0);
                continue;
            }
            RenderTargetDescription description;
            if (!mRegistry.DescribeRenderTarget(description, id)) {
                return false;
            }
            // The temporary is made from the output's own description, so its texture can take the
            // output's place.
            const int32_t temporary = mRegistry.AllocateRenderTarget(description);
            if (temporary < 0) {
                return false;
            }
            mRegistry.NameRenderTarget(temporary, "\"%s\" pass%d output%d", program.mpName, pass.mPass, k);
            pass.mTargets.SetColor(k, temporary, 0, 0);
            if (pass.mbLast) {
                // For an effect that reads and writes X, the pass reads the old X and writes the
                // temporary, and X takes over the new texture afterwards.
                pass.mReplace[k] = id;
            }
        }
        pass.mTargets.SetDepth(d.mDepthTarget, 0, 0);
        return true;
    }

    static bool Bind(PostEffectPass& pass, int32_t parameter, int32_t id, uint16_t flags, bool writable) {
        // A full list fails the pass, and with it the request, instead of leaving a texture
        // unbound.
        if (pass.mBindingCount >= PostEffectPass::kMaxBindings) {
            return false;
        }
        pass.mBindings[pass.mBindingCount++] = {parameter, id, flags, writable};
        return true;
    }

    static bool Bindings(PostEffectPass& pass, const PostEffectDescription& d,
                         const PostEffectRequest& request, const PostEffectProgramInfo& program,
                         const int32_t previous[]) {
        bool ok = true;
        for (int32_t i = 0; i < d.mInputCount; ++i) {
            const int32_t parameter = kPostInput0 + i;
            if (!program.mUsed.IsSet(parameter)) {
                continue;
            }
            // From the second pass on, the first inputs read what the pass before wrote.
            if (pass.mPass > 0 && i < d.mOutputCount) {
                // With two outputs, inputs 0 and 1 switch to previous[0] and previous[1], even
                // where an override is set, while input 2 keeps its source.
                ok = ok && Bind(pass, parameter, previous[i], 0, false);
            } else if (request.mInputOverride[i] != -1) {
                ok = ok &&
                     Bind(pass, parameter, request.mInputOverride[i], request.mInputOverrideFlags[i], false);
            } else {
                // Only the low 16 bits of the row's flags fit the binding.
                ok = ok && Bind(pass, parameter, d.mInputs[i].mRenderTargetId,
                                static_cast<uint16_t>(d.mInputs[i].mFlags & 0xFFFF), false);
            }
        }
        if (program.mbCompute) {
            for (int32_t k = 0; k < 4; ++k) {
                if (program.mUsed.IsSet(kPostOutput0 + k) && pass.mTargets.mColor[k].mId >= 0) {
                    ok = ok && Bind(pass, kPostOutput0 + k, pass.mTargets.mColor[k].mId, 0, true);
                }
            }
        }
        // These follow the program's parameters alone: they run no producer and do not count as
        // read when the targets are chosen.
        for (const PostEffectNamedTarget& named : kNamedTargets) {
            if (program.mUsed.IsSet(named.mParameter)) {
                ok = ok && Bind(pass, named.mParameter, named.mRenderTargetId, 0, false);
            }
        }
        return ok;
    }

    PostEffectSink& mSink;
    RenderTargetRegistry& mRegistry;
    // Rows being rendered by this request and the producers it asked for.
    IdSet mActive;
};

} // namespace

const PostEffectNamedTarget* PostEffectNamedTargets(int32_t& count) {
    count = static_cast<int32_t>(std::size(kNamedTargets));
    return kNamedTargets;
}

bool RenderPostEffectRow(PostEffectSink& sink, RenderTargetRegistry& registry, int32_t row,
                         const PostEffectRequest& request) {
    if (row < 0 || row >= PostEffectTable::kRowCount) {
        return false;
    }
    Chain chain(sink, registry);
    return chain.Render(row, request);
}
