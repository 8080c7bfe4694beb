/*
 * Fills one static array with the 66 rows and answers lookups into it. Build first resets all
 * rows, then the Add functions write their own row ranges through the small Row builder, and
 * ResolveSources last links inputs to the rows that produce their targets. Row numbers are
 * identities, not an execution order: a row may name a later one as its source. The array is the
 * only state, so a rebuild changes the rows under pointers already handed out by Get.
 */
#include "Render/Frame/Post/PostEffectTable.h"

#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/RenderTargetTable.h"

namespace {

// Rewritten in place by Build and never reallocated, so a row's address stays the same for the
// whole run while its contents change.
PostEffectDescription gRows[PostEffectTable::kRowCount];

// Fills one row from the table's notation.
class Row {
public:
    // Only the effect is set here. The row must already be at its defaults, because In and Out
    // append to whatever it holds. The row number is not range-checked.
    Row(int32_t row, int32_t effect) : mRow(gRows[row]) { mRow.mEffectId = effect; }
    // Appends, so the order of the calls decides each input's slot. A source of -1 leaves the
    // input open for ResolveSources; any other value is kept as given.
    Row& In(int32_t id, int32_t flags = 0, int32_t source = -1) {
        // A ninth input is dropped silently instead of writing past the array.
        if (mRow.mInputCount < PostEffectDescription::kMaxInputs) {
            mRow.mInputs[mRow.mInputCount++] = {source, id, flags};
        }
        return *this;
    }
    // An input whose producer is the given row.
    Row& From(int32_t source, int32_t id) { return In(id, 0, source); }
    // Appends like In: the first call gives output 0, which is the output whose mip chain is built
    // when a row asks for mips. Outputs beyond the eighth are dropped.
    Row& Out(int32_t id) {
        if (mRow.mOutputCount < PostEffectDescription::kMaxOutputs) {
            mRow.mOutputs[mRow.mOutputCount++] = id;
        }
        return *this;
    }
    Row& Depth(int32_t id) {
        mRow.mDepthTarget = id;
        return *this;
    }
    // Overwrites one field in the row's packed state words. Fields not named by a row keep what
    // Build put there, so the defaults must be in place before this runs.
    Row& State(int32_t field, uint32_t value) {
        RenderStateFields::SetField(mRow.mRenderState, field, value);
        return *this;
    }
    // Gives access to members that have no builder call, such as the clear flags. The reference
    // points into gRows, so it outlives the temporary Row it was taken from. The star applies to
    // the result of the whole call chain, not to the Row in front.
    PostEffectDescription& operator*() { return mRow; }

private:
    PostEffectDescription& mRow;
};

// Gives each open input the lowest-numbered other row that writes its target, as an output or as
// its depth target. It needs the finished table, since a producer may have a higher number than
// its reader: row 2 reads GlowBlur4x, which row 8 writes. An input that finds no producer stays at
// -1.
void ResolveSources() {
    for (int32_t i = 0; i < PostEffectTable::kRowCount; ++i) {
        PostEffectDescription& row = gRows[i];
        for (int32_t j = 0; j < row.mInputCount; ++j) {
            PostEffectInput& input = row.mInputs[j];
            const int32_t id = input.mRenderTargetId;
            // Sources named with From are kept. The test for a negative id matters too: an unset
            // depth target is also -1, so an input without a target would otherwise match the
            // first row that has no depth.
            if (input.mSourceIndex != -1 || id < 0) {
                continue;
            }
            // A fixed target no row is taken to produce keeps no source.
            if (id < eRenderTargetID_FixedCount && RenderTargetTable::Get(id).mExternal != 0) {
                continue;
            }
            for (int32_t k = 0; k < PostEffectTable::kRowCount && input.mSourceIndex == -1; ++k) {
                // Many rows read and write the same target, and such a row must not become its own
                // source. Row 33 is the only one to write DeferredShadows, so its input ends with
                // no source.
                if (k == i) {
                    continue;
                }
                const PostEffectDescription& other = gRows[k];
                // Binding a target for depth counts as producing it, even if the row's state
                // leaves it unwritten.
                bool produces = other.mDepthTarget == id;
                for (int32_t o = 0; o < other.mOutputCount && !produces; ++o) {
                    produces = other.mOutputs[o] == id;
                }
                if (produces) {
                    input.mSourceIndex = k;
                }
            }
        }
    }
}

// Rows 0 to 10: the HDR buffer into the back buffer and into its linear-depth copy, and the
// glow rows (the intensity, its resolve, the blurs and the glow buffers of both glow models).
// s picks the multisample count's effect.
void AddCompositeAndGlowRows(bool noMsaa, int32_t s) {
    // Effect 23 without multisampling, else 24, 25 or 26 for s of 0, 1 or 2.
    const int32_t glowPrepare = noMsaa ? 23 : 24 + s;
    // With multisampling the glow reads the target that row 4 resolves; without it, the intensity
    // target directly, which no row here writes.
    const int32_t glowIntensity =
        noMsaa ? eRenderTargetID_GlowIntensity : eRenderTargetID_GlowIntensityResolved;
    Row(0, 35)
        .In(eRenderTargetID_BackBufferHDR_LinearDepth)
        .In(eRenderTargetID_RadialBlur)
        .In(eRenderTargetID_GBuffer1)
        .Out(eRenderTargetID_BackBuffer)
        .Depth(eRenderTargetID_DepthBuffer);
    Row(1, 34)
        .In(eRenderTargetID_BackBufferHDR)
        .In(eRenderTargetID_LinearDepth)
        .In(eRenderTargetID_AlphaMeshLinearDepth)
        .Out(eRenderTargetID_BackBufferHDR_LinearDepth)
        .Depth(eRenderTargetID_DepthBuffer);
    Row(2, 27)
        .In(eRenderTargetID_BackBufferHDR)
        .In(eRenderTargetID_GlowBlur1x)
        .In(eRenderTargetID_GlowBlur2x)
        .In(eRenderTargetID_GlowBlur3x)
        .In(eRenderTargetID_GlowBlur4x)
        .Out(eRenderTargetID_BackBufferHDR)
        .Depth(eRenderTargetID_DepthBuffer);
    // Shares its effect and inputs with row 10; only the output differs, one for each glow model.
    Row(3, glowPrepare).In(eRenderTargetID_BackBufferHDR).In(glowIntensity).Out(eRenderTargetID_GlowBlur1x);
    Row(4, 161 + s).In(eRenderTargetID_GlowIntensity_MSAA).Out(eRenderTargetID_GlowIntensityResolved);
    Row(5, 29).In(eRenderTargetID_GlowBlur1x).Out(eRenderTargetID_GlowBlur1x);
    Row(6, 29).In(eRenderTargetID_GlowBlur1x).Out(eRenderTargetID_GlowBlur2x);
    Row(7, 29).In(eRenderTargetID_GlowBlur2x).Out(eRenderTargetID_GlowBlur3x);
    Row(8, 29).In(eRenderTargetID_GlowBlur3x).Out(eRenderTargetID_GlowBlur4x);
    Row(9, 126)
        .In(eRenderTargetID_BackBufferHDR)
        .In(eRenderTargetID_NewGlowBlur1x)
        .In(eRenderTargetID_NewGlowBlur2x)
        .In(eRenderTargetID_NewGlowBlur3x)
        .Out(eRenderTargetID_BackBufferHDR)
        .Depth(eRenderTargetID_DepthBuffer);
    Row(10, glowPrepare)
        .In(eRenderTargetID_BackBufferHDR)
        .In(glowIntensity)
        .Out(eRenderTargetID_NewGlowBuffer);
}

// Rows 11 to 18: the depth of field and its blurs, the radial blur and the velocity pass.
void AddDepthOfFieldAndBlurRows() {
    Row(11, 28).In(eRenderTargetID_BackBufferHDR).Out(eRenderTargetID_DepthOfField);
    Row(12, 28).In(eRenderTargetID_BackBufferHDR).Out(eRenderTargetID_DofBlur1x);
    // Two chains share DofBlur1x: rows 11, 13, 15, 16 and rows 12, 14. The sources are named
    // because a search by target cannot tell the chains apart: for row 15 it would stop at row 12
    // instead of 13.
    Row(13, 29).From(11, eRenderTargetID_DepthOfField).Out(eRenderTargetID_DofBlur1x);
    Row(14, 29).From(12, eRenderTargetID_DofBlur1x).Out(eRenderTargetID_DofBlur1x);
    Row(15, 29).From(13, eRenderTargetID_DofBlur1x).Out(eRenderTargetID_DofBlur2x);
    Row(16, 29).In(eRenderTargetID_DofBlur2x).Out(eRenderTargetID_DofBlur3x);
    Row(17, 37)
        .In(eRenderTargetID_BackBufferHDR)
        .In(eRenderTargetID_DepthBuffer_MSAA, 2)
        .Out(eRenderTargetID_RadialBlur);
    Row(18, 33)
        .In(eRenderTargetID_BackBufferHDR)
        .In(eRenderTargetID_Velocity)
        .Out(eRenderTargetID_BackBufferHDR);
}

// Rows 19 to 30: the SMAA passes, the back-buffer passes of the other anti-aliasing, the
// temporal output and the resolves of the multisampled targets (the HDR ones with blurred mips).
void AddAntiAliasingAndResolveRows(int32_t s) {
    {
        // The three flags keep the default clear values: transparent black, depth 1 and stencil 0.
        PostEffectDescription& row = *Row(19, 39)
                                          .In(eRenderTargetID_BackBuffer, 1)
                                          .Out(eRenderTargetID_SMAA_Edges)
                                          .Depth(eRenderTargetID_DepthBuffer);
        row.mbClearColor = row.mbClearDepth = row.mbClearStencil = true;
    }
    (*Row(20, 40)
          .In(eRenderTargetID_SMAA_Edges)
          .Out(eRenderTargetID_SMAA_Blend)
          .Depth(eRenderTargetID_DepthBuffer))
        .mbClearColor = true;
    // This row and the next must keep their numbers, since kRowSMAAFinal (21) and kRowFXAA (22)
    // refer to them and GetAntialiasRow returns those.
    Row(21, 41)
        .In(eRenderTargetID_BackBuffer)
        .In(eRenderTargetID_SMAA_Blend)
        .Out(eRenderTargetID_BackBuffer)
        .Depth(eRenderTargetID_DepthBuffer);
    Row(22, 38)
        .In(eRenderTargetID_BackBuffer)
        .Out(eRenderTargetID_BackBuffer)
        .Depth(eRenderTargetID_DepthBuffer);
    Row(23, 49)
        .In(eRenderTargetID_BackBuffer)
        .Out(eRenderTargetID_BackBuffer)
        .Depth(eRenderTargetID_DepthBuffer);
    Row(24, 167)
        .In(eRenderTargetID_BackBufferHDR)
        .In(eRenderTargetID_GBuffer1)
        .In(eRenderTargetID_Velocity)
        .Out(eRenderTargetID_BackBufferHDR)
        .Out(eRenderTargetID_BackBufferHDR_TAAOutput);
    Row(25, 49).In(eRenderTargetID_BackBufferHDR).Out(eRenderTargetID_BackBufferHDR_TAAOutput);
    Row(26, 164 + s)
        .In(eRenderTargetID_BackBufferHDR_MSAA)
        .In(eRenderTargetID_GBuffer1_MSAA)
        .Out(eRenderTargetID_BackBufferHDR)
        .Out(eRenderTargetID_GBuffer1);
    // Unlike in row 26, the temporal output takes slot 1 here and GBuffer1 moves to slot 2, so the
    // two effects do not share an output layout.
    Row(27, 168 + s)
        .In(eRenderTargetID_BackBufferHDR_MSAA)
        .In(eRenderTargetID_GBuffer1_MSAA)
        .In(eRenderTargetID_Velocity)
        .Out(eRenderTargetID_BackBufferHDR)
        .Out(eRenderTargetID_BackBufferHDR_TAAOutput)
        .Out(eRenderTargetID_GBuffer1);
    // The multisampled depth is bound twice, the second time with flag 2 for another view of it.
    // Both inputs count separately and take slots 0 and 1.
    Row(28, 171 + s)
        .In(eRenderTargetID_DepthBuffer_MSAA)
        .In(eRenderTargetID_DepthBuffer_MSAA, 2)
        .In(eRenderTargetID_GBuffer0_MSAA)
        .In(eRenderTargetID_Velocity_MSAA)
        .Out(eRenderTargetID_LinearDepth)
        .Out(eRenderTargetID_LinearDepthMax)
        .Out(eRenderTargetID_GBuffer0)
        .Out(eRenderTargetID_Velocity)
        .Depth(eRenderTargetID_DepthBuffer)
        .State(1, 1)
        .State(2, 1)
        .State(3, 7);
    {
        PostEffectDescription& row = *Row(29, 161 + s)
                                          .In(eRenderTargetID_BackBufferHDR_MSAA)
                                          .Out(eRenderTargetID_BackBufferHDRResolved);
        row.mbGenerateMips = row.mbBlurMips = true;
    }
    {
        PostEffectDescription& row =
            *Row(30, 49).In(eRenderTargetID_BackBufferHDR).Out(eRenderTargetID_BackBufferHDRResolved);
        row.mbGenerateMips = row.mbBlurMips = true;
    }
}

// Rows 31 to 33: linear depth (reading the stencil too at qualities 2 and below), the quarter
// targets made from it, and the deferred shadows.
void AddLinearDepthAndShadowRows(int32_t q) {
    {
        Row row(31, 42);
        row.In(eRenderTargetID_DepthBuffer);
        // Quality 2 gives the row two inputs, quality 3 only one; the effect is 42 in both cases.
        if (q <= 2) {
            row.In(eRenderTargetID_DepthBuffer, 2);
        }
        row.Out(eRenderTargetID_LinearDepth);
    }
    Row(32, 43)
        .In(eRenderTargetID_LinearDepth)
        .In(eRenderTargetID_GBuffer0)
        .In(eRenderTargetID_Velocity)
        .Out(eRenderTargetID_LinearDepthQuarter)
        .Out(eRenderTargetID_GBuffer0Quarter)
        .Out(eRenderTargetID_VelocityQuarter)
        .Depth(eRenderTargetID_DepthBufferQuarter);
    Row(33, 47)
        .In(eRenderTargetID_DeferredShadows)
        .Out(eRenderTargetID_DeferredShadows)
        .Depth(eRenderTargetID_DepthBuffer);
}

// Rows 34 to 46: the outlines: their source, quarter sizes, blurs, the brush offset and the
// passes into the HDR buffer, two of them stencilled.
void AddOutlineRows() {
    Row(34, 53).Out(eRenderTargetID_OutlineSrc).Depth(eRenderTargetID_DepthBuffer);
    Row(35, 93).In(eRenderTargetID_OutlineSrc).Out(eRenderTargetID_OutlineSrcQuarter);
    Row(36, 93).In(eRenderTargetID_BackBufferHDR).Out(eRenderTargetID_OutlineSrcQuarter);
    Row(37, 54)
        .In(eRenderTargetID_BackBufferHDR)
        .From(35, eRenderTargetID_OutlineSrcQuarter)
        .Out(eRenderTargetID_Outline);
    Row(38, 31).From(37, eRenderTargetID_Outline).Out(eRenderTargetID_OutlineBlur1x);
    Row(39, 31).From(38, eRenderTargetID_OutlineBlur1x).Out(eRenderTargetID_OutlineBlur2x);
    // Runs on the result of row 41, which has the higher number. Row 38 writes OutlineBlur1x too
    // and would be found first, so the source has to be named.
    Row(40, 32)
        .In(eRenderTargetID_Outline)
        .From(41, eRenderTargetID_OutlineBlur1x)
        .Out(eRenderTargetID_Outline);
    Row(41, 32)
        .From(38, eRenderTargetID_OutlineBlur1x)
        .From(39, eRenderTargetID_OutlineBlur2x)
        .Out(eRenderTargetID_OutlineBlur1x);
    Row(42, 55)
        .In(eRenderTargetID_Outline)
        .Out(eRenderTargetID_BrushOffset)
        .Depth(eRenderTargetID_DepthBuffer);
    Row(43, 56)
        .In(eRenderTargetID_Outline)
        .In(eRenderTargetID_BackBufferHDR)
        .Out(eRenderTargetID_BackBufferHDR)
        .Depth(eRenderTargetID_DepthBuffer);
    Row(44, 57)
        .In(eRenderTargetID_BackBufferHDR)
        .In(eRenderTargetID_BrushOffset)
        .Out(eRenderTargetID_BackBufferHDR)
        .Depth(eRenderTargetID_DepthBuffer);
    {
        // The only row with a clear stencil other than 0, and the only one to set
        // mbUseOwnClearValues along with it. Row 46 binds the same depth target but clears
        // nothing.
        PostEffectDescription& row = *Row(45, 58)
                                          .In(eRenderTargetID_BackBufferHDR)
                                          .In(eRenderTargetID_Outline)
                                          .In(eRenderTargetID_LinearDepth)
                                          .Out(eRenderTargetID_BackBufferHDR)
                                          .Depth(eRenderTargetID_DepthBuffer)
                                          .State(16, 1)
                                          .State(19, 2)
                                          .State(20, 7)
                                          .State(21, 0)
                                          .State(22, 128)
                                          .State(23, 128);
        row.mbClearDepth = row.mbClearStencil = true;
        row.mClearStencil = 128;
        row.mPassValue = 1;
        row.mbUseOwnClearValues = true;
    }
    (*Row(46, 59)
          .In(eRenderTargetID_BackBufferHDR)
          .In(eRenderTargetID_Outline)
          .In(eRenderTargetID_LinearDepth)
          .Out(eRenderTargetID_BackBufferHDR)
          .Depth(eRenderTargetID_DepthBuffer)
          .State(16, 1)
          .State(19, 0)
          .State(20, 5)
          .State(21, 0)
          .State(22, 128))
        .mPassValue = 2;
}

// Rows 47 to 55: the quarter depth targets, the stencilled linear-depth pass, the quarter back
// buffer into the HDR buffer, the modulated shadows, two back-buffer passes, the screen-space
// lines and a pass reading the back buffer.
void AddQuarterDepthAndLineRows(bool noMsaa, int32_t s) {
    Row(47, 45).In(eRenderTargetID_DepthBuffer).Out(eRenderTargetID_DepthBufferQuarter);
    {
        // Has a depth target but no colour output, so other rows can find it as a source only
        // through that depth target.
        PostEffectDescription& row = *Row(48, 46)
                                          .In(eRenderTargetID_LinearDepth)
                                          .Depth(eRenderTargetID_DepthBuffer)
                                          .State(11, 0)
                                          .State(16, 1)
                                          .State(17, 1)
                                          .State(18, 1)
                                          .State(19, 2)
                                          .State(20, 7)
                                          .State(21, 128)
                                          .State(23, 255);
        row.mbClearStencil = true;
        row.mPassValue = 1;
    }
    Row(49, 44).Out(eRenderTargetID_LinearDepthQuarter);
    Row(50, 52)
        .In(eRenderTargetID_BackBufferHDR)
        .In(eRenderTargetID_BackBufferQuarter)
        .Out(eRenderTargetID_BackBufferHDR)
        .Depth(eRenderTargetID_DepthBuffer);
    // Draws into the multisampled targets when there are any. No other row writes these, so the
    // inputs of rows 26 and 27 that read them can find a producer only in that configuration.
    Row(51, 60)
        .In(eRenderTargetID_DeferredModulatedShadows)
        .Out(noMsaa ? eRenderTargetID_BackBufferHDR : eRenderTargetID_BackBufferHDR_MSAA)
        .Out(noMsaa ? eRenderTargetID_GBuffer1 : eRenderTargetID_GBuffer1_MSAA)
        .Depth(noMsaa ? eRenderTargetID_DepthBuffer : eRenderTargetID_DepthBuffer_MSAA)
        .State(7, 1)
        .State(8, 0)
        .State(9, 5)
        .State(10, 4)
        .State(12, 1)
        .State(13, 0)
        .State(14, 0)
        .State(15, 1);
    Row(52, 61).In(eRenderTargetID_BackBuffer).Out(eRenderTargetID_BackBuffer);
    Row(53, 62).In(eRenderTargetID_BackBuffer).Out(eRenderTargetID_BackBuffer);
    {
        // A named Row instead of one chain, because the inputs depend on the configuration: one
        // without multisampling, three with it, and effect 149 or 158 to 160.
        Row row(54, noMsaa ? 149 : 158 + s);
        if (noMsaa) {
            row.In(eRenderTargetID_BackBufferHDR);
        } else {
            row.In(eRenderTargetID_DepthBuffer_MSAA)
                .In(eRenderTargetID_GBuffer0_MSAA)
                .In(eRenderTargetID_BackBufferHDR_MSAA);
        }
        row.Out(eRenderTargetID_SSLines);
    }
    // Without outputs or a depth target, this row can never become another row's source.
    Row(55, 213).In(eRenderTargetID_BackBuffer);
}

// Rows 56 to 65: the newer depth of field's half-size passes, and a last back-buffer pass.
void AddNewDepthOfFieldRows() {
    Row(56, 128).In(eRenderTargetID_BackBufferHDR_LinearDepth).Out(eRenderTargetID_NewDepthOfFieldHalf);
    // Rows 57 and 58, rows 59 and 60, and rows 61 to 64 are three variants writing the same near
    // and far targets; the last handles near and far in separate passes. Without From, rows 60, 63
    // and 64 would all be linked to row 57.
    Row(57, 129)
        .From(56, eRenderTargetID_NewDepthOfFieldHalf)
        .Out(eRenderTargetID_NewDofNearH)
        .Out(eRenderTargetID_NewDofFarH1x);
    Row(58, 130)
        .From(57, eRenderTargetID_NewDofNearH)
        .From(57, eRenderTargetID_NewDofFarH1x)
        .Out(eRenderTargetID_NewDofNearV)
        .Out(eRenderTargetID_NewDofFarV1x);
    Row(59, 131)
        .From(56, eRenderTargetID_NewDepthOfFieldHalf)
        .Out(eRenderTargetID_NewDofNearH)
        .Out(eRenderTargetID_NewDofFarH1x);
    Row(60, 132)
        .From(59, eRenderTargetID_NewDofNearH)
        .From(59, eRenderTargetID_NewDofFarH1x)
        .Out(eRenderTargetID_NewDofNearV)
        .Out(eRenderTargetID_NewDofFarV1x);
    Row(61, 133).From(56, eRenderTargetID_NewDepthOfFieldHalf).Out(eRenderTargetID_NewDofNearH);
    Row(62, 134).From(56, eRenderTargetID_NewDepthOfFieldHalf).Out(eRenderTargetID_NewDofFarH1x);
    Row(63, 135).From(61, eRenderTargetID_NewDofNearH).Out(eRenderTargetID_NewDofNearV);
    Row(64, 136).From(62, eRenderTargetID_NewDofFarH1x).Out(eRenderTargetID_NewDofFarV1x);
    Row(65, 178).In(eRenderTargetID_BackBuffer).Out(eRenderTargetID_BackBuffer);
}

} // namespace

// Can be called again at any time the rows are not in use. The Add functions touch only their own
// rows, so their order is free, but the reset must come before them and ResolveSources after them.
void PostEffectTable::Build(int32_t aa, int32_t q) {
    const K4RenderStateBlock defaults = RenderStateFields::Default();
    for (PostEffectDescription& row : gRows) {
        // Without this reset a second Build would append to the old inputs and outputs and keep
        // sources resolved for the previous configuration.
        row = PostEffectDescription();
        for (int32_t w = 0; w < 3; ++w) {
            row.mRenderState[w] = defaults.mData[w];
        }
        // Must follow the copy of the default words, which would otherwise overwrite the field
        // again.
        RenderStateFields::SetField(row.mRenderState, 4, 0);
    }
    // Types 3 to 8 are multisampled; 0 to 2 and 9 are not.
    const bool noMsaa = !(aa >= 3 && aa <= 8);
    // Types 3 and 6 give 0, 4 and 7 give 1, 5 and 8 give 2. Types without multisampling also give
    // 0, so the multisampled rows are still filled, with the first effect of each set.
    const int32_t s = aa == 4 || aa == 7 ? 1 : aa == 5 || aa == 8 ? 2 : 0;
    AddCompositeAndGlowRows(noMsaa, s);
    AddDepthOfFieldAndBlurRows();
    AddAntiAliasingAndResolveRows(s);
    AddLinearDepthAndShadowRows(q);
    AddOutlineRows();
    AddQuarterDepthAndLineRows(noMsaa, s);
    AddNewDepthOfFieldRows();
    ResolveSources();
}

const PostEffectDescription* PostEffectTable::Get(int32_t row) {
    return row >= 0 && row < kRowCount ? &gRows[row] : nullptr;
}

// For example, type 2 gives row 21 at quality 0 and row 22 at quality 1, while type 1 gives row 22
// at either. Type 0 and the types from 3 up give -1, which Get answers with null.
int32_t PostEffectTable::GetAntialiasRow(int32_t antiAliasingType, int32_t quality) {
    if (antiAliasingType == 2 && quality == 0) {
        return kRowSMAAFinal;
    }
    return antiAliasingType == 1 || antiAliasingType == 2 ? kRowFXAA : -1;
}
