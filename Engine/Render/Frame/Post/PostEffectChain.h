// PostEffectChain: works out the passes of a post effect for one frame. A row of the
// post-effect table is rendered by first rendering, recursively, the rows that produce the
// inputs its program reads and that nothing has produced yet this frame, then recording the
// row's passes: each with its targets (a temporary where a pass is not the last or where the
// effect reads what it writes, named "\"<effect>\" pass<p> output<k>"), the render targets its
// program reads and the outputs that take over a temporary's texture after the pass. What the
// passes become (graph passes, draws and bindings) is the sink's business: the chain only
// plans them.
//
// Invariants: a row is never rendered again while it is being rendered further up the same
// request (two rows that produce each other's input would otherwise recurse without end): such
// an input counts as missing. Every temporary the chain allocates is named and written by
// exactly one pass.
//
// Threads: the thread building the frame.
#pragma once

#include "Render/Device/RenderTargets.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Frame/Post/PostEffectTable.h"

#include <cstdint>

class RenderTargetRegistry;

// What the caller asks of one row.
struct PostEffectRequest {
    static constexpr int32_t kMaxInputs = PostEffectDescription::kMaxInputs;

    uint64_t mFeatures = 0;
    uint64_t mMaterialKey = 0;
    int32_t mPassKind = 0;
    // Used with mbUseExplicitTargets only.
    RenderPassTargets mTargets;
    int32_t mTargetSlice = 0;
    // A render target in place of the row's input i (-1 keeps the row's), with its flags.
    int32_t mInputOverride[kMaxInputs] = {-1, -1, -1, -1, -1, -1, -1, -1};
    uint16_t mInputOverrideFlags[kMaxInputs] = {};
    // Thread counts of a compute effect; negative: the targets' size.
    int32_t mDispatchWidth = -1;
    int32_t mDispatchHeight = -1;
    bool mbUseExplicitTargets = false;
    // The last pass draws into the device back buffer.
    bool mbToBackBuffer = false;
    bool mbOwnSubView = false;
    bool mbOwnSubViewAlt = false;
    bool mbMarkFirstPass = false;
    // The caller's own data for the sink (parameters, the last pass's callback); a producer
    // rendered on the request's behalf gets a default request carrying the same.
    const void* mpUserData = nullptr;
};

// What the sink answers about a row's program.
struct PostEffectProgramInfo {
    const char* mpName = "PostEffect";
    int32_t mPassCount = 0;
    // The parameter ids the program reads.
    EffectParameterMask mUsed;
    bool mbCompute = false;
    // The sink's own handle of the program.
    const void* mpProgram = nullptr;
};

// One texture a pass binds.
struct PostEffectBinding {
    int32_t mParameter = -1;
    int32_t mRenderTargetId = -1;
    uint16_t mFlags = 0;
    // A compute program's output.
    bool mbWritable = false;
};

// One pass of a row.
struct PostEffectPass {
    static constexpr int32_t kMaxBindings = 32;

    int32_t mRow = -1;
    const PostEffectDescription* mpRow = nullptr;
    const PostEffectRequest* mpRequest = nullptr;
    const PostEffectProgramInfo* mpProgram = nullptr;
    int32_t mPass = 0;
    bool mbLast = false;
    // The last pass of a request with mbToBackBuffer: drawn into the device back buffer.
    bool mbToBackBuffer = false;
    RenderPassTargets mTargets;
    int32_t mTargetSlice = 0;
    // Per colour target k: the output id that takes the temporary's texture after the pass, or -1.
    int32_t mReplace[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    PostEffectBinding mBindings[kMaxBindings];
    int32_t mBindingCount = 0;
};

class PostEffectSink {
public:
    virtual ~PostEffectSink() = default;
    // The row's program for request; false when there is none.
    virtual bool GetProgram(int32_t row, const PostEffectRequest& request, PostEffectProgramInfo& out) = 0;
    // Records pass; false when it could not (the request then fails).
    virtual bool AddPass(const PostEffectPass& pass) = 0;
    // After the last pass of a row asking for mips: builds the chain of output 0.
    virtual bool GenerateMips(int32_t /*renderTargetId*/, bool /*blur*/) { return true; }
    // A sub-view for the row's passes opens before the first and closes after the last.
    virtual bool BeginSubView(const PostEffectProgramInfo& /*program*/, bool /*alternate*/) { return true; }
    virtual void EndSubView() {}
};

// The fixed render targets bound by parameter wherever a program reads the parameter.
struct PostEffectNamedTarget {
    int32_t mRenderTargetId;
    int32_t mParameter;
};
const PostEffectNamedTarget* PostEffectNamedTargets(int32_t& count);

// Renders row of the table through sink; false for row -1 or a row outside the table, a row
// without a program, a producer that failed or a pass the sink refused (passes recorded
// before stay).
bool RenderPostEffectRow(PostEffectSink& sink, RenderTargetRegistry& registry, int32_t row,
                         const PostEffectRequest& request);
