/*
 * Holds the renderer's settings in one heap object behind gpConfig and answers static queries from
 * it, falling back to fixed values while the pointer is null. Create fills the object from the
 * constant tables, picks a level and builds the frame tables; SetQualityLevel, SetFeatureEnabled
 * and SetHDRSurfaceFormat store their change first and then rebuild those tables. A feature counts
 * as on when the current level's row has its bit and the disabled mask does not. The hooks, the
 * running platform's level override and the light-count switch live outside the object, so they
 * outlast Destroy.
 */
#include "Render/Frame/RenderConfig.h"

#include "Render/Device/GFXPlatform.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Frame/RenderPreferenceValues.h"
#include "Render/Frame/RenderTargetTable.h"

#include <atomic>
#include <cmath>
#include <iterator>

namespace {

#define RENDER_QUALITY_LEVEL_NAME(name, value, text) text,
constexpr const char* kQualityLevelNames[] = {RENDER_QUALITY_LEVEL_ROWS(RENDER_QUALITY_LEVEL_NAME)};
#undef RENDER_QUALITY_LEVEL_NAME
// A level row added to the header's list without raising kQualityLevelCount stops the build here,
// before a name lookup could run past the array.
static_assert(std::size(kQualityLevelNames) == RenderConfig::kQualityLevelCount);

// The position is the feature bit, so the order must match the Feature enumeration and
// kFeatureLevels below. The array has a fixed size: a missing entry would compile and leave a null
// name, which NewConfiguration then hands to Symbol::FromNonNullText.
constexpr const char* kFeatureNames[RenderConfig::kFeatureCount] = {
    "dof",
    "glow",
    "motionblur",
    "brush",
    "lowresalpha",
    "finalresolve",
    "bakelit",
    "nprlines",
    "computecullshadows",
    "depthcullshadows",
    "optimizesdsm",
    "bokeh",
    "enlighten",
    "invertz",
    "forwardkeyshadow",
    "occlusion",
    "computelightcluster",
    "lowreslight",
    "histencilshadow",
    "lod",
    "computeskinning",
    "forcedepth",
};

// The levels each feature is in, as a mask over levels 0-4 (bit k = level k).
constexpr uint32_t kFeatureLevels[RenderConfig::kFeatureCount] = {
    0x03, // dof: 0, 1
    0x0F, // glow: 0-3
    0x01, // motionblur: 0
    0x0F, // brush: 0-3
    0x0F, // lowresalpha: 0-3
    0x1F, // finalresolve: 0-4
    0x1F, // bakelit: 0-4
    0x05, // nprlines: 0, 2
    0x0F, // computecullshadows: 0-3
    0x05, // depthcullshadows: 0, 2
    0x05, // optimizesdsm: 0, 2
    0x05, // bokeh: 0, 2
    0x0F, // enlighten: 0-3
    0x1F, // invertz: 0-4
    0x08, // forwardkeyshadow: 3
    0x0F, // occlusion: 0-3
    0x0F, // computelightcluster: 0-3
    0x0F, // lowreslight: 0-3
    0x04, // histencilshadow: 2
    0x1F, // lod: 0-4
    0x1F, // computeskinning: 0-4
    0x1F, // forcedepth: 0-4
};

// The defaults of one level: visibility, shadow visibility, light visibility and decal distance.
struct LevelThresholdDefaults {
    float mVisibility;
    float mShadowVisibility;
    float mLightVisibility;
    float mDecalVisibleDistance;
};

// Indexed by quality level. These are only starting values: NewConfiguration copies them into the
// rows, and the setters change the copies.
constexpr LevelThresholdDefaults kLevelThresholds[RenderConfig::kQualityLevelCount] = {
    {0.0f, 0.0003f, 0.0f, 100.0f}, // High
    {0.0f, 0.001f, 0.0f, 20.0f},   // Mid
    {0.0f, 0.002f, 0.0f, 20.0f},   // Low+
    {0.0f, 0.002f, 0.0f, 20.0f},   // Low
    {0.0f, 0.002f, 0.0f, 20.0f},   // Lowest
};

// The quality levels each platform id may use (bit k = level k): None, All, PC, Wii, Xbox, PS3,
// Mac, iPhone, Android, Vita, Linux, PS4, XBOne, WiiU, Win10, NX.
constexpr uint32_t kPlatformQualityLevels[RenderConfig::kPlatformCount] = {
    0x0, 0x0, 0x3, 0x0, 0x4, 0x4, 0xC, 0x8, 0x18, 0x8, 0x3, 0x1, 0x1, 0x1, 0x3, 0x2,
};
// Keeps the table's entry for the running platform equal to the constant that MakePCAnswers hands
// to tests; changing one without the other stops the build.
static_assert(kPlatformQualityLevels[RenderConfig::kRunningPlatform] ==
              RenderConfig::kPCAllowedQualityLevels);

constexpr int32_t kConfigDefaultShadowQuality = 3;
// Every setting of the dirty mask: what a change that affects how objects draw marks.
constexpr uint32_t kConfigAllDirtyMask = 511;

struct QualityLevelRow {
    uint32_t mFeatures = 0;
    float mVisibilityThreshold = 0.0f;
    float mShadowVisibilityThreshold = 0.0f;
    float mLightVisibilityThreshold = 0.0f;
    float mDecalVisibleDistance = 0.0f;
};

// The configuration object; one instance, owned by gpConfig.
struct RenderConfigData {
    // One row per level, so a threshold set for one level stays with it when the current level
    // changes.
    QualityLevelRow mRows[RenderConfig::kQualityLevelCount];
    // Kept apart from the rows, so a feature switched off by hand stays off across level changes.
    uint32_t mDisabledFeatures = 0;
    const char* mFeatureNames[RenderConfig::kFeatureCount] = {};
    Symbol mFeatureSymbols[RenderConfig::kFeatureCount];
    // Stays -1 until Create or SetTestAnswers sets a level; feature queries answer false while it
    // is -1.
    int32_t mQualityLevel = -1;
    int32_t mHDRSurfaceFormat = 0;
    int32_t mShadowQuality = 0;
    float mRenderScale = 1.0f;
    // Above 0 it takes precedence over mRenderScale; SetRenderScale and
    // SetRenderScaleForResolution each reset the other's field so that only one of them is in
    // force.
    int32_t mTargetVerticalResolution = 0;
    float mHDRColorBufferScale = 1.0f;
    float mMeshLODScale = 1.0f;
    uint32_t mDisabledPassMask = 0;
    uint32_t mPlatformQualityLevels[RenderConfig::kPlatformCount] = {};
    uint32_t mDisallowedQualityLevels = 0;
    // Always 1; only the test seam answers another version.
    int32_t mLightingVersion = 1;
};

RenderConfigData* gpConfig = nullptr;
// Not part of the configuration, so hooks installed before Create are there for its first table
// build and remain after Destroy.
RenderConfig::Hooks gConfigHooks;
// The levels the running platform is let use instead of its own (0: its own), kept across
// configurations.
uint32_t gRunningPlatformLevels = 0;

// Guards both row indexing and the shifts by level: a negative shift count would be undefined
// behaviour.
constexpr bool IsQualityLevelIndex(int32_t level) {
    return level >= 0 && level < RenderConfig::kQualityLevelCount;
}

constexpr bool IsFeatureBitIndex(int32_t bit) {
    return bit >= 0 && bit < RenderConfig::kFeatureCount;
}

// The row a threshold operation addresses: level 0-4, or -2 for the current one; null without
// a configuration or for any other level.
QualityLevelRow* ConfigThresholdRow(int32_t level) {
    if (gpConfig == nullptr) {
        return nullptr;
    }
    // The current level may itself be -1, so the range check has to come after this substitution;
    // -2 then gives null instead of an index of -1.
    if (level == RenderConfig::kCurrentQualityLevel) {
        level = gpConfig->mQualityLevel;
    }
    return IsQualityLevelIndex(level) ? &gpConfig->mRows[level] : nullptr;
}

// A per-level threshold as stored (0 without a configuration or for a level outside the rows),
// and its setter (nothing then).
float ReadThreshold(int32_t level, float QualityLevelRow::*member) {
    // The member pointer picks the field, so one lookup and one range rule serve all four
    // thresholds.
    const QualityLevelRow* row = ConfigThresholdRow(level);
    return row != nullptr ? row->*member : 0.0f;
}

void WriteThreshold(int32_t level, float QualityLevelRow::*member, float value) {
    if (QualityLevelRow* row = ConfigThresholdRow(level)) {
        row->*member = value;
    }
}

// Clamps with a NaN reading as the lower bound.
float ClampNaNLow(float value, float low, float high) {
    // fmax returns the other operand when one is NaN, so the order matters: the lower bound
    // replaces a NaN first, and fmin then applies the upper bound. In 0..1, NaN gives 0, -2 gives
    // 0 and 3 gives 1.
    return std::fmin(std::fmax(value, low), high);
}

void MarkAllObjectsDirtyThroughHook() {
    if (gConfigHooks.mpMarkAllRenderObjectsDirty != nullptr) {
        gConfigHooks.mpMarkAllRenderObjectsDirty(kConfigAllDirtyMask);
    }
}

// The frame tables of a level: the fixed target descriptions and the post-effect table.
void RebuildFrameTablesFor(int32_t level) {
    // GetAntiAliasingType looks at the stored current level, not at the level argument, so callers
    // must write mQualityLevel before coming here. Otherwise the post-effect table would be built
    // for the new level with the old level's anti-aliasing type.
    const int32_t antiAliasingType = RenderConfig::GetAntiAliasingType();
    if (gConfigHooks.mpReleasePostEffectTextures != nullptr) {
        gConfigHooks.mpReleasePostEffectTextures();
    }
    // The old effect textures are released before this and the effect table is built after it, so
    // the effect hook runs when the target descriptions for the level are already in place.
    RenderTargetTable::Build(level);
    if (gConfigHooks.mpRebuildPostEffectTable != nullptr) {
        gConfigHooks.mpRebuildPostEffectTable(level, antiAliasingType);
    }
}

} // namespace

void RenderConfig::SetHooks(const Hooks& hooks) {
    gConfigHooks = hooks;
}

const RenderConfig::Hooks& RenderConfig::GetHooks() {
    return gConfigHooks;
}

// --- Life cycle ---

namespace {

// A configuration with the defaults of every field; no level chosen, nothing rebuilt.
RenderConfigData* NewConfiguration() {
    // The caller must store the pointer in gpConfig, which Destroy deletes.
    auto* config = new RenderConfigData();
    for (int32_t bit = 0; bit < RenderConfig::kFeatureCount; ++bit) {
        config->mFeatureNames[bit] = kFeatureNames[bit];
        config->mFeatureSymbols[bit] = Symbol::FromNonNullText(kFeatureNames[bit]);
    }
    for (int32_t level = 0; level < RenderConfig::kQualityLevelCount; ++level) {
        QualityLevelRow& row = config->mRows[level];
        // gpConfig is still null at this point; this call works because it reads only the constant
        // feature table.
        row.mFeatures = RenderConfig::GetDefaultFeatureRow(level);
        row.mVisibilityThreshold = kLevelThresholds[level].mVisibility;
        row.mShadowVisibilityThreshold = kLevelThresholds[level].mShadowVisibility;
        row.mLightVisibilityThreshold = kLevelThresholds[level].mLightVisibility;
        row.mDecalVisibleDistance = kLevelThresholds[level].mDecalVisibleDistance;
    }
    config->mShadowQuality = kConfigDefaultShadowQuality;
    // The device always reports the flag that selects 1 rather than 2.
    config->mHDRColorBufferScale = 1.0f;
    for (int32_t platform = 0; platform < RenderConfig::kPlatformCount; ++platform) {
        config->mPlatformQualityLevels[platform] = kPlatformQualityLevels[platform];
    }
    // An override set before this configuration existed, or kept from an earlier one, replaces the
    // table's entry. Zero means no override and leaves the entry as copied.
    if (gRunningPlatformLevels != 0) {
        config->mPlatformQualityLevels[RenderConfig::kRunningPlatform] = gRunningPlatformLevels;
    }
    // These features may still be set in the level rows; the mask alone holds them off until
    // SetFeatureEnabled clears their bits.
    config->mDisabledFeatures = RenderConfig::kInitiallyDisabledFeatures;
    return config;
}

} // namespace

void RenderConfig::Create() {
    if (gpConfig != nullptr) {
        return;
    }
    gpConfig = NewConfiguration();
    // The lowest level the running platform allows.
    const uint32_t allowed = GetAllowedQualityLevels();
    // Lowest means the smallest number, which is the best quality: mask 0x3 picks level 0, mask
    // 0x18 picks level 3. With an empty mask the level stays -1 and no frame tables are built.
    for (int32_t level = 0; level < kQualityLevelCount; ++level) {
        if ((allowed & (1u << level)) != 0) {
            if (level != gpConfig->mQualityLevel) {
                gpConfig->mQualityLevel = level;
                RebuildFrameTablesFor(level);
            }
            break;
        }
    }
}

void RenderConfig::Destroy() {
    // The post effects' histories were made for this configuration's tables.
    if (gConfigHooks.mpReleasePostEffectTextures != nullptr) {
        // Called while gpConfig still exists, so a hook that queries the configuration gets its
        // real values. It is called even when there is no configuration.
        gConfigHooks.mpReleasePostEffectTextures();
    }
    delete gpConfig;
    gpConfig = nullptr;
}

bool RenderConfig::Exists() {
    return gpConfig != nullptr;
}

void RenderConfig::RebuildFrameTables() {
    // Without a level there is no row to build from, so a preference changed before Create has no
    // effect here; Create builds the tables itself.
    if (gpConfig != nullptr && IsQualityLevelIndex(gpConfig->mQualityLevel)) {
        RebuildFrameTablesFor(gpConfig->mQualityLevel);
    }
}

// --- Quality level ---

int32_t RenderConfig::GetQualityLevel() {
    return gpConfig != nullptr ? gpConfig->mQualityLevel : -1;
}

void RenderConfig::SetQualityLevel(int32_t level) {
    // The order of the tests matters: the null check comes before any field is read, and the range
    // check comes before the level is used as a shift count.
    if (gpConfig == nullptr || !IsQualityLevelIndex(level) ||
        (GetAllowedQualityLevels() & (1u << level)) == 0 || level == gpConfig->mQualityLevel) {
        return;
    }
    // Stored first because the rebuild reads the current level when it works out the anti-aliasing
    // type.
    gpConfig->mQualityLevel = level;
    RebuildFrameTablesFor(level);
}

uint32_t RenderConfig::GetAllowedQualityLevels() {
    if (gpConfig == nullptr) {
        return 0;
    }
    return gpConfig->mPlatformQualityLevels[kRunningPlatform] & ~gpConfig->mDisallowedQualityLevels;
}

void RenderConfig::SetRunningPlatformQualityLevels(uint32_t mask) {
    // Keeps bits 0 to 4, so 0x3F becomes 0x1F. A mask with only higher bits becomes 0 and so
    // restores the platform's own levels.
    gRunningPlatformLevels = mask & ((1u << kQualityLevelCount) - 1u);
    if (gpConfig != nullptr) {
        gpConfig->mPlatformQualityLevels[kRunningPlatform] =
            gRunningPlatformLevels != 0 ? gRunningPlatformLevels : kPlatformQualityLevels[kRunningPlatform];
    }
}

uint32_t RenderConfig::GetPlatformQualityLevels(int32_t platform) {
    if (gpConfig == nullptr || platform < 0 || platform >= kPlatformCount) {
        return 0;
    }
    return gpConfig->mPlatformQualityLevels[platform];
}

const char* RenderConfig::GetQualityLevelName(int32_t level) {
    return IsQualityLevelIndex(level) ? kQualityLevelNames[level] : "None";
}

int32_t RenderConfig::FindQualityLevelByName(const Symbol& name) {
    for (int32_t level = 0; level < kQualityLevelCount; ++level) {
        // Builds the symbols on each call, so the lookup works without a configuration.
        if (Symbol::FromNonNullText(kQualityLevelNames[level]) == name) {
            return level;
        }
    }
    // The same value the threshold functions take as the current level, so passing an unknown
    // name's result on to them addresses the current row. SetQualityLevel ignores it.
    return kCurrentQualityLevel;
}

// --- Features ---

bool RenderConfig::IsFeatureEnabled(int32_t bit) {
    // The left test must stay first: when it is true, gpConfig is not null and the bit is within 0
    // to 31, which the right side relies on.
    return IsFeatureInQualityLevel(bit) && (gpConfig->mDisabledFeatures & (1u << bit)) == 0;
}

bool RenderConfig::IsFeatureInQualityLevel(int32_t bit) {
    // The limit is the width of the mask, not kFeatureCount. Bits 22 to 31 are valid shifts and
    // simply read as 0 in the default rows.
    if (gpConfig == nullptr || bit < 0 || bit >= 32 || !IsQualityLevelIndex(gpConfig->mQualityLevel)) {
        return false;
    }
    return (gpConfig->mRows[gpConfig->mQualityLevel].mFeatures & (1u << bit)) != 0;
}

void RenderConfig::SetFeatureEnabled(int32_t bit, bool enable) {
    if (gpConfig == nullptr || !IsFeatureBitIndex(bit)) {
        return;
    }
    const uint32_t mask = 1u << bit;
    const bool disabled = (gpConfig->mDisabledFeatures & mask) != 0;
    // The two flags have opposite senses, so differing means nothing to do: disabled false with
    // enable true is already on, disabled true with enable false is already off.
    if (disabled != enable) {
        return; // already as asked
    }
    if (enable) {
        gpConfig->mDisabledFeatures &= ~mask;
    } else {
        gpConfig->mDisabledFeatures |= mask;
    }
    // The mask is already updated, so feature queries made during the rebuild or from the hooks
    // see the new state. This runs even if the current level's row lacks the feature and its
    // effective state stays the same.
    RebuildFrameTables();
    MarkAllObjectsDirtyThroughHook();
    if (bit == eFeature_InvertZ && gConfigHooks.mpInvalidateAllProjections != nullptr) {
        gConfigHooks.mpInvalidateAllProjections();
    }
}

int32_t RenderConfig::FindFeature(const Symbol& name) {
    if (gpConfig == nullptr) {
        return -1;
    }
    for (int32_t bit = 0; bit < kFeatureCount; ++bit) {
        // Compares with the symbols made when the configuration was built, so unlike
        // GetFeatureName this needs a configuration.
        if (gpConfig->mFeatureSymbols[bit] == name) {
            return bit;
        }
    }
    return -1;
}

const char* RenderConfig::GetFeatureName(int32_t bit) {
    return IsFeatureBitIndex(bit) ? kFeatureNames[bit] : "";
}

// --- Anti-aliasing and lighting ---

int32_t RenderConfig::GetAntiAliasingType() {
    const int32_t type = RenderPreferenceValues::GetAntiAliasingType();
    if (GetQualityLevel() == 0 || !IsMultisampledAntiAliasingType(type)) {
        return type;
    }
    // Only types 3 to 8 get here, so one comparison separates the temporal ones from the rest: 7
    // becomes 9 and keeps its temporal part, 4 becomes 1.
    return type >= 6 ? 9 : 1;
}

int32_t RenderConfig::GetLightingVersion() {
    return gpConfig != nullptr ? gpConfig->mLightingVersion : 1;
}

bool RenderConfig::HasLightingVersion() {
    return GetLightingVersion() > 0;
}

namespace {
// Atomic because it may be read while another thread sets it. Relaxed order is enough, as the flag
// publishes no other data.
std::atomic<bool> gbLightCountLimited{true};
} // namespace

bool RenderConfig::IsLightCountLimited() {
    return gbLightCountLimited.load(std::memory_order_relaxed);
}

void RenderConfig::SetLightCountLimited(bool limited) {
    gbLightCountLimited.store(limited, std::memory_order_relaxed);
}

int32_t RenderConfig::GetLightingModeForQuality(int32_t level) {
    return level == 4 ? 0 : 1;
}

bool RenderConfig::IsDeferredLightingMode(int32_t mode) {
    if (mode == 1 || mode == 2) {
        return true;
    }
    // The feature is in the row of level 3 only and starts disabled, so mode 3 counts as deferred
    // until the feature is enabled at that level.
    return mode == 3 && !IsFeatureEnabled(eFeature_ForwardKeyShadow);
}

bool RenderConfig::IsEnlightenActiveForMode(int32_t mode) {
    return mode < 2 && IsFeatureEnabled(eFeature_Enlighten);
}

bool RenderConfig::IsKeyShadowCut(int32_t level) {
    return level == 1 || level == 2 || (level == 3 && !IsFeatureEnabled(eFeature_ForwardKeyShadow));
}

// --- Shadows ---

int32_t RenderConfig::GetShadowQuality() {
    // Level 4 hides the stored quality without changing it, so it applies again after a switch to
    // another level.
    if (gpConfig == nullptr || gpConfig->mQualityLevel == 4) {
        return 0;
    }
    return gpConfig->mShadowQuality;
}

void RenderConfig::SetShadowQuality(int32_t quality) {
    if (gpConfig == nullptr || gpConfig->mShadowQuality == quality) {
        return;
    }
    // Stored before the hook runs, so objects that ask during the marking get the new quality. No
    // frame tables are rebuilt for it.
    gpConfig->mShadowQuality = quality;
    MarkAllObjectsDirtyThroughHook();
}

bool RenderConfig::AreShadowsEnabled() {
    return gpConfig != nullptr && gpConfig->mQualityLevel != 4 && gpConfig->mShadowQuality != 0;
}

// --- Per-level thresholds ---

float RenderConfig::GetVisibilityThreshold(int32_t level) {
    return ClampNaNLow(ReadThreshold(level, &QualityLevelRow::mVisibilityThreshold), 0.0f, 1.0f);
}

void RenderConfig::SetVisibilityThreshold(float value, int32_t level) {
    WriteThreshold(level, &QualityLevelRow::mVisibilityThreshold, value);
}

float RenderConfig::GetShadowVisibilityThreshold(int32_t level) {
    return ClampNaNLow(ReadThreshold(level, &QualityLevelRow::mShadowVisibilityThreshold), 0.0f, 1.0f);
}

void RenderConfig::SetShadowVisibilityThreshold(float value, int32_t level) {
    WriteThreshold(level, &QualityLevelRow::mShadowVisibilityThreshold, value);
}

float RenderConfig::GetLightVisibilityThreshold(int32_t level) {
    return ClampNaNLow(ReadThreshold(level, &QualityLevelRow::mLightVisibilityThreshold), 0.0f, 1.0f);
}

void RenderConfig::SetLightVisibilityThreshold(float value, int32_t level) {
    WriteThreshold(level, &QualityLevelRow::mLightVisibilityThreshold, value);
}

float RenderConfig::GetDecalVisibleDistance(int32_t level) {
    // There is only a lower bound: a NaN or negative distance reads as 0, and large distances pass
    // unchanged.
    return std::fmax(ReadThreshold(level, &QualityLevelRow::mDecalVisibleDistance), 0.0f);
}

void RenderConfig::SetDecalVisibleDistance(float value, int32_t level) {
    WriteThreshold(level, &QualityLevelRow::mDecalVisibleDistance, value);
}

// --- Scales and formats ---

float RenderConfig::GetRenderScale() {
    if (gpConfig == nullptr) {
        return 1.0f;
    }
    if (gpConfig->mTargetVerticalResolution <= 0) {
        return gpConfig->mRenderScale;
    }
    int32_t width = 0;
    int32_t height = 0;
    RenderDevice::GetViewportSize(width, height);
    // Also keeps the division below from dividing by zero.
    if (height <= 0) {
        return 1.0f; // no viewport yet: nothing to scale down
    }
    // 720 lines in a viewport 1080 high give about 0.667; 2160 lines give 1, because a target
    // above the viewport never scales up. The result follows the viewport, since it is worked out
    // on each call.
    return std::fmin(1.0f,
                     static_cast<float>(gpConfig->mTargetVerticalResolution) / static_cast<float>(height));
}

bool RenderConfig::IsRenderScaled() {
    // Says that scaling is requested, not that the result is below 1: a target of 1080 lines in a
    // viewport 1080 high answers true while GetRenderScale gives 1.
    return gpConfig != nullptr && (gpConfig->mRenderScale < 1.0f || gpConfig->mTargetVerticalResolution > 0);
}

void RenderConfig::SetRenderScale(float scale) {
    if (gpConfig != nullptr) {
        gpConfig->mRenderScale = scale;
        gpConfig->mTargetVerticalResolution = 0;
    }
}

void RenderConfig::SetRenderScaleForResolution(int32_t lines) {
    if (gpConfig != nullptr) {
        gpConfig->mRenderScale = 1.0f;
        gpConfig->mTargetVerticalResolution = lines > 0 ? lines : 0;
    }
}

float RenderConfig::GetHDRColorBufferScale() {
    // A stored NaN reads as 0.1 here, not as the default of 1.
    return gpConfig != nullptr ? ClampNaNLow(gpConfig->mHDRColorBufferScale, 0.1f, 10.0f) : 1.0f;
}

void RenderConfig::SetHDRColorBufferScale(float scale) {
    if (gpConfig != nullptr) {
        gpConfig->mHDRColorBufferScale = scale;
    }
}

uint32_t RenderConfig::GetDisabledPassMask() {
    return gpConfig != nullptr ? gpConfig->mDisabledPassMask : 0;
}

void RenderConfig::SetPassDisabled(int32_t passId, bool disabled) {
    // Shifting a 32-bit value by a negative count or by 32 and more is undefined, so such ids must
    // be turned away before the mask is formed.
    if (gpConfig == nullptr || passId < 0 || passId > 31) {
        return;
    }
    const uint32_t bit = 1u << passId;
    gpConfig->mDisabledPassMask =
        disabled ? gpConfig->mDisabledPassMask | bit : gpConfig->mDisabledPassMask & ~bit;
}

float RenderConfig::GetMeshLODScale() {
    return gpConfig != nullptr ? ClampNaNLow(gpConfig->mMeshLODScale, 0.0f, 100.0f) : 1.0f;
}

void RenderConfig::SetMeshLODScale(float scale) {
    if (gpConfig != nullptr) {
        gpConfig->mMeshLODScale = scale;
    }
}

int32_t RenderConfig::GetHDRSurfaceFormat() {
    return gpConfig != nullptr ? gpConfig->mHDRSurfaceFormat : 0;
}

void RenderConfig::SetHDRSurfaceFormat(int32_t format) {
    if (gpConfig == nullptr || gpConfig->mHDRSurfaceFormat == format) {
        return;
    }
    // Stored before the rebuild, so a query made during it already answers the new format.
    gpConfig->mHDRSurfaceFormat = format;
    RebuildFrameTables();
}

// --- Device-dependent queries ---

bool RenderConfig::UseComputePasses() {
    const int32_t level = GetQualityLevel();
    // The lower bound is needed because a missing level is -1, which would pass the test for below
    // 2.
    return level >= 0 && level < 2 && GFXPlatformHasCap(kComputeCap);
}

bool RenderConfig::HasBokehCapability() {
    return GetQualityLevel() == 0 && GFXPlatformHasCap(kBokehCap);
}

uint32_t RenderConfig::GetDefaultFeatureRow(int32_t level) {
    if (!IsQualityLevelIndex(level)) {
        return 0;
    }
    uint32_t row = 0;
    for (int32_t bit = 0; bit < kFeatureCount; ++bit) {
        // Turns the table round, from the levels of a feature to the features of a level. For
        // level 4, bits 5, 6, 13, 19, 20 and 21 pass the test, which gives 0x382060.
        if ((kFeatureLevels[bit] & (1u << level)) != 0) {
            row |= 1u << bit;
        }
    }
    return row;
}

// --- Test seam ---

RenderConfig::TestAnswers RenderConfig::MakePCAnswers(int32_t level) {
    TestAnswers answers;
    answers.mQualityLevel = level;
    answers.mAllowedQualityLevels = kPCAllowedQualityLevels;
    answers.mFeatureRow = GetDefaultFeatureRow(level);
    answers.mDisabledFeatures = kInitiallyDisabledFeatures;
    return answers;
}

void RenderConfig::SetTestAnswers(const TestAnswers& answers) {
    if (gpConfig == nullptr) {
        // A configuration that already exists is reused, and whatever is not overwritten below,
        // such as thresholds and scales, keeps its value from earlier calls.
        gpConfig = NewConfiguration();
    }
    gpConfig->mQualityLevel = answers.mQualityLevel;
    // Stored as given, without the cut to five bits that SetRunningPlatformQualityLevels makes; a
    // later call to that function replaces it.
    gpConfig->mPlatformQualityLevels[kRunningPlatform] = answers.mAllowedQualityLevels;
    gpConfig->mDisallowedQualityLevels = 0;
    // Only the answered level's row changes. With level -1 there is no row to write and the
    // feature row is dropped.
    if (IsQualityLevelIndex(answers.mQualityLevel)) {
        gpConfig->mRows[answers.mQualityLevel].mFeatures = answers.mFeatureRow;
    }
    gpConfig->mDisabledFeatures = answers.mDisabledFeatures;
    gpConfig->mShadowQuality = answers.mShadowQuality;
    gpConfig->mLightingVersion = answers.mLightingVersion;
}

void RenderConfig::ClearTestAnswers() {
    // Also calls the texture release hook. Installed hooks, the platform level override and the
    // light-count switch carry over to the next test.
    Destroy();
}
