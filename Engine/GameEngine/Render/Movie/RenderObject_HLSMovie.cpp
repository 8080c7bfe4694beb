/*
 * Draws a movie as a screen quad and plays its sound, steered by the properties of the agent it
 * belongs to. Construction links the object into a list of all movies and follows six property
 * keys, whose callbacks pass source, pause, volume and time-out on to one player. In each frame
 * the first view prepared moves the player on and publishes a picture, which later views of that
 * frame reuse. Sound opens from that same update once the player has audio. The paused property,
 * application suspension and window pauses each take their own pauses on the player and must give
 * back just those. The list and its counters are plain statics without a lock.
 */
#include "GameEngine/Render/Movie/RenderObject_HLSMovie.h"

#include "Core/Delegate/MethodImpl.h"
#include "Core/Diagnostics/LoadRefusal.h"
#include "Core/Math/Color.h"
#include "GameEngine/Application/GameEngine.h"
#include "GameEngine/Render/Graph/RenderFrame.h"
#include "GameEngine/Render/Graph/RenderSceneView.h"
#include "GameEngine/Scene/Agent.h"
#include "GameEngine/Scene/AgentModuleRegistry.h"
#include "GameEngine/Scene/Node.h"
#include "GameEngine/Scene/Scene.h"
#include "GameEngine/Sound/SoundSystem.h"
#include "Meta/PropertySets/ModulePropertyNames.h"
#include "Meta/PropertySets/PropertySet.h"
#include "Meta/PropertySets/PropertySetCache.h"
#include "Render/Device/Movie/MovieSoundFeed.h"
#include "Render/Effects/Binding/EffectParameterGroup.h"
#include "Render/Effects/EffectParameters.h"
#include "Render/Effects/EffectTypes.h"
#include "Render/Effects/K4EffectCache.h"
#include "Render/Effects/RenderStateFields.h"
#include "Render/Frame/EffectParameterSet.h"
#include "Render/Frame/RenderUtility.h"
#include "Sound/SoundMessages.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Head of a doubly linked list threaded through the movies themselves, newest first. It owns
// nothing: a movie enters in its constructor and leaves in its destructor.
RenderObject_HLSMovie* sFirstMovie = nullptr;
int32_t sMovieCount = 0;
// Kept apart from the movies so that one created during a suspension can start out paused.
bool sMoviesSuspended = false;

// The view's pass a movie draws in.
constexpr int32_t kMoviePass = 6;

// Changes of volume and stall time-out smaller than this are not passed on.
constexpr float kMovieValueEpsilon = 0.000001f;

} // namespace

// Starts from the default block, so every field not set here keeps its default.
K4RenderStateBlock RenderObject_HLSMovie::MovieRenderState() {
    K4RenderStateBlock state = RenderStateFields::Default();
    RenderStateFields::SetField(state.mData.Data(), eRenderState_CullMode, 0);
    RenderStateFields::SetField(state.mData.Data(), eRenderState_DepthWrite, 1);
    RenderStateFields::SetField(state.mData.Data(), eRenderState_DepthFunc, 3);
    RenderStateFields::SetField(state.mData.Data(), eRenderState_DepthTest, 1);
    return state;
}

Matrix4 RenderObject_HLSMovie::MovieQuadPlacement(float scaleX, float scaleY) {
    // Row vectors: the unit quad scaled about the viewport's centre (0.5, 0.5).
    Matrix4 placement;
    // The offset keeps the quad centred: a scale of 0.5 gives an offset of 0.25, so the quad spans
    // 0.25 to 0.75. A scale of 1 gives no offset and fills the viewport, and a scale of 2 gives
    // -0.5, so the quad spans -0.5 to 1.5 and runs over the edges.
    placement.SetScaleTranslation(Vector3(scaleX, scaleY, 1.0f),
                                  Vector3(0.5f - 0.5f * scaleX, 0.5f - 0.5f * scaleY, 0.0f));
    return placement;
}

// The key is a local static, built on the first call, so it can be used whatever the order in
// which source files are initialised. The other key functions work alike.
const Symbol& RenderObject_HLSMovie::SourceKey() {
    static const Symbol key("Movie - Source");
    return key;
}
const Symbol& RenderObject_HLSMovie::ScaleXKey() {
    static const Symbol key("Movie - Scale X");
    return key;
}
const Symbol& RenderObject_HLSMovie::ScaleYKey() {
    static const Symbol key("Movie - Scale Y");
    return key;
}
const Symbol& RenderObject_HLSMovie::PausedKey() {
    static const Symbol key("Movie - Paused");
    return key;
}
const Symbol& RenderObject_HLSMovie::VolumeKey() {
    static const Symbol key("Movie - Volume");
    return key;
}
const Symbol& RenderObject_HLSMovie::StallTimeoutKey() {
    static const Symbol key("Movie - Stall Timeout");
    return key;
}

void RenderObject_HLSMovie::FillDefaults(PropertySet& props) {
    props.SetKeyValue(SourceKey(), String());
    props.SetKeyValue(ScaleXKey(), 1.0f);
    props.SetKeyValue(ScaleYKey(), 1.0f);
    props.SetKeyValue(PausedKey(), false);
    props.SetKeyValue(VolumeKey(), 1.0f);
    props.SetKeyValue(StallTimeoutKey(), 5.0f);
}

bool RenderObject_HLSMovie::WriteDefaults(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    FillDefaults(defaults);
    return PropertySetCache::SaveToResourceLocation(
        location, ModulePropertyNames::Get(ModulePropertyName::ModuleHLS), defaults);
}

RenderObject_HLSMovie::RenderObject_HLSMovie(Ptr<Scene>& scene, Agent* agent)
    : RenderObjectBase_PerView(scene, eCategory_Movie | eRenderFlag_Visible, eInsert_Back), mpAgent(agent) {
    mpNextMovie = sFirstMovie;
    if (sFirstMovie != nullptr) {
        sFirstMovie->mpPrevMovie = this;
    }
    sFirstMovie = this;
    ++sMovieCount;
    // The flag records that this movie holds a suspension pause, so that the later resume releases
    // it exactly once.
    if (sMoviesSuspended) {
        mbSuspendHeld = true;
        mPlayer.AddPause();
    }
    PropertySet* props = agent != nullptr ? agent->GetAgentProps() : nullptr;
    // Without properties the movie stays in the list and can still be paused, but it follows no
    // key and so is never given a source.
    if (props == nullptr) {
        return;
    }
    RenderObject_HLSMovie* self = this;
    props->AddKeyCallback(SourceKey(), MakeMethodDelegate(self, &RenderObject_HLSMovie::OnSource));
    props->AddKeyCallback(ScaleXKey(), MakeMethodDelegate(self, &RenderObject_HLSMovie::OnScaleX));
    props->AddKeyCallback(ScaleYKey(), MakeMethodDelegate(self, &RenderObject_HLSMovie::OnScaleY));
    props->AddKeyCallback(PausedKey(), MakeMethodDelegate(self, &RenderObject_HLSMovie::OnPaused));
    props->AddKeyCallback(VolumeKey(), MakeMethodDelegate(self, &RenderObject_HLSMovie::OnVolume));
    props->AddKeyCallback(StallTimeoutKey(),
                          MakeMethodDelegate(self, &RenderObject_HLSMovie::OnStallTimeout));
    // Brings the properties' present values in at once instead of waiting for the first change.
    // The movie is already linked and, if need be, paused by now, so a source opened here starts
    // under the right pauses.
    props->CallAllCallbacks(this);
}

RenderObject_HLSMovie::~RenderObject_HLSMovie() {
    // The callbacks go first, so that no property change can reach the movie while it is being
    // taken apart.
    if (mpAgent) {
        if (PropertySet* props = mpAgent->GetAgentProps()) {
            props->RemoveAllCallbacks(this);
        }
    }
    // The stream reads from the player's sound feed, so it is closed before the player.
    CloseSound();
    mPlayer.Close();
    if (mpPrevMovie != nullptr) {
        mpPrevMovie->mpNextMovie = mpNextMovie;
    } else {
        sFirstMovie = mpNextMovie;
    }
    if (mpNextMovie != nullptr) {
        mpNextMovie->mpPrevMovie = mpPrevMovie;
    }
    --sMovieCount;
}

MetaClassDescription* RenderObject_HLSMovie::GetObjectMetaClassDescription() {
    return GetMetaClassDescription<RenderObject_HLSMovie>();
}

void* RenderObject_HLSMovie::GetMetaObjectPointer() {
    return this;
}

void RenderObject_HLSMovie::OnSource(const String& source) {
    // Setting the same source again does nothing, so it does not restart the movie.
    if (source == mSource) {
        return;
    }
    mSource = source;
    CloseSound();
    // A refusal belongs to the old source; the new one gets its own attempt at sound.
    mbSoundRefused = false;
    mPlayer.Open(mSource.c_str());
    // The volume and time-out callbacks skip unchanged values, so the stored ones are handed over
    // here for the newly opened movie.
    mPlayer.SetVolume(mVolume);
    mPlayer.SetStallTimeout(mStallTimeout);
}

void RenderObject_HLSMovie::OnPaused(bool paused) {
    // Keeps pauses and releases in pairs: if true arrived twice, a second pause would be taken
    // that a single false could not undo.
    if (paused == mbPaused) {
        return;
    }
    mbPaused = paused;
    if (paused) {
        mPlayer.AddPause();
    } else {
        mPlayer.ReleasePause();
    }
}

void RenderObject_HLSMovie::OnVolume(float volume) {
    // The comparison is with the last value passed on, not the last one received, so a slow fade
    // in tiny steps still gets through once the steps add up to more than the threshold.
    if (std::fabs(volume - mVolume) <= kMovieValueEpsilon) {
        return;
    }
    mVolume = volume;
    mPlayer.SetVolume(volume);
}

void RenderObject_HLSMovie::OnStallTimeout(float seconds) {
    if (std::fabs(seconds - mStallTimeout) <= kMovieValueEpsilon) {
        return;
    }
    mStallTimeout = seconds;
    mPlayer.SetStallTimeout(seconds);
}

void RenderObject_HLSMovie::PrepareView(RenderSceneView& view, RenderObjectFrameParams& params) {
    if (!mpAgent || params.mpRenderFrame == nullptr || params.mpRenderFrame->GetFrameContext() == nullptr) {
        return;
    }
    GFXFrameContext& context = *params.mpRenderFrame->GetFrameContext();
    // The movie effect's program; until it is ready the movie neither moves on nor draws.
    K4EffectCache* cache = K4EffectCache::Get();
    K4EffectCacheProgram* program = cache != nullptr
                                        ? cache->GetDefaultProgram(&context, context.GetFrameNumber(),
                                                                   eEffectType_SceneHLSMovieRGB, "Movie")
                                        : nullptr;
    // Leaving before mLastFrame is set means the frame does not count as updated, so a later view
    // of the same frame can still do the update if the program is ready by then.
    if (program == nullptr || program->mPassCount == 0) {
        return;
    }
    // One update a frame, however many views show the movie.
    if (mLastFrame != params.mFrameNumber) {
        mLastFrame = params.mFrameNumber;
        // When the player's update returns false nothing is published, and the null picture keeps
        // every view of this frame from drawing.
        mpShown = mPlayer.Update(GameEngine::GetFrameDelta()) ? mPlayer.PublishFrame(context) : nullptr;
        mbShow = mpShown != nullptr;
        if (mSoundStream < 0 && !mbSoundRefused && mPlayer.HasAudio()) {
            OpenSound();
        }
    }
    // Looked up only after the update, so a view lacking this pass still moves the movie and its
    // sound on.
    RenderPass* pass = view.GetPass(kMoviePass);
    if (mpShown == nullptr || pass == nullptr) {
        return;
    }
    EffectParameterSet parameters;
    EffectParameterMask mask;
    mask.Set(eEffectParameter_Sampler_sHLSMovieRGB);
    EffectParameterGroup* group = parameters.AddGroupForMaskNoConstants(view.GetHeap(), mask);
    if (group == nullptr) {
        return;
    }
    group->SetTexture(eEffectParameter_Sampler_sHLSMovieRGB, mpShown, 0);
    const K4RenderStateBlock state = MovieRenderState();
    RenderUtility::AddScreenQuadDraw(*pass, program, parameters, state.mData.Data(),
                                     MovieQuadPlacement(mScaleX, mScaleY));
}

void RenderObject_HLSMovie::OpenSound() {
    if (mSoundStream >= 0 || mbSoundRefused) {
        return;
    }
    SoundSystem* sound = SoundSystem::Get();
    if (sound == nullptr || !sound->IsAudioAvailable()) {
        // Missing output counts as a refusal, so it is reported once instead of every frame. The
        // attempt is not repeated until a different source is set.
        RefuseSound(sound == nullptr ? "the sound system is not running" : "no sound output is available");
        return;
    }
    MovieSoundFeed* feed = mPlayer.GetSoundFeed();
    // The movie's sound as the player gives it: 48 kHz float stereo, at the movie's volume, read
    // about 20 ms at a time so that it keeps close to the pictures.
    SoundMessages::StartStreamChannel start;
    start.mpFill = &MovieSoundFeed::Fill;
    start.mpFillData = feed;
    start.mpRelease = &MovieSoundFeed::Release;
    start.mpReleaseData = feed;
    start.mChannelCount = MoviePlayer::kAudioChannels;
    start.mFrequency = MoviePlayer::kAudioRate;
    // At 48,000 samples a second, 1024 samples last about 21 ms.
    start.mDecodeBufferSize = 1024;
    // The stream's reference, given back by its release.
    feed->AddReference();
    mSoundStream = sound->OpenUserStream(start);
    if (mSoundStream < 0) {
        RefuseSound("the sound system refused its stream");
    }
}

void RenderObject_HLSMovie::RefuseSound(const char* why) {
    mbSoundRefused = true;
    char reason[160];
    // The longest reason passed in this file makes a text of 68 characters, well within the
    // buffer; a longer one would be cut off, not overrun it.
    std::snprintf(reason, sizeof(reason), "the movie's sound is not played: %s", why);
    ReportLoadRefusal(mSource.c_str(), reason);
}

void RenderObject_HLSMovie::CloseSound() {
    // May be called repeatedly, as the reset index makes further calls do nothing. If the sound
    // system is already gone, only the index is reset.
    if (mSoundStream >= 0) {
        if (SoundSystem* sound = SoundSystem::Get()) {
            sound->CloseUserStream(mSoundStream);
        }
        mSoundStream = -1;
    }
}

RenderObject_HLSMovie* RenderObject_HLSMovie::Find(Agent* agent) {
    if (agent == nullptr || !agent->mpNode) {
        return nullptr;
    }
    return agent->mpNode->GetObjData<RenderObject_HLSMovie>(Symbol(), false);
}

void RenderObject_HLSMovie::SetApplicationSuspended(bool suspended) {
    sMoviesSuspended = suspended;
    for (RenderObject_HLSMovie* movie = sFirstMovie; movie != nullptr; movie = movie->mpNextMovie) {
        // The flag for each movie makes repeated calls harmless: two suspends followed by one
        // resume take one pause and release one.
        if (suspended && !movie->mbSuspendHeld) {
            movie->mbSuspendHeld = true;
            movie->mPlayer.AddPause();
        } else if (!suspended && movie->mbSuspendHeld) {
            movie->mbSuspendHeld = false;
            movie->mPlayer.ReleasePause();
        }
    }
}

void RenderObject_HLSMovie::AddWindowPause() {
    for (RenderObject_HLSMovie* movie = sFirstMovie; movie != nullptr; movie = movie->mpNextMovie) {
        // Window pauses nest, so they are counted for each movie rather than flagged.
        ++movie->miWindowPauses;
        movie->mPlayer.AddPause();
    }
}

void RenderObject_HLSMovie::ReleaseWindowPause() {
    for (RenderObject_HLSMovie* movie = sFirstMovie; movie != nullptr; movie = movie->mpNextMovie) {
        // A movie created while a window pause was in force never took it and has a count of 0.
        // Skipping it keeps this release from giving up a pause held for another reason.
        if (movie->miWindowPauses > 0) {
            --movie->miWindowPauses;
            movie->mPlayer.ReleasePause();
        }
    }
}

int32_t RenderObject_HLSMovie::GetMovieCount() {
    return sMovieCount;
}

void RenderObject_HLSMovie::DescribeMeta(MetaClassBuilder<RenderObject_HLSMovie>& meta) {
    meta.DefaultObjectFunctions().Base<RenderObjectInterface>();
}

void RenderAddMovieModule(Agent* agent, const Handle<PropertySet>& moduleFile) {
    // The search for an existing movie makes a repeated setup harmless: an agent's node gets no
    // second one.
    if (!AgentModuleRegistry::AgentHasModule(agent, moduleFile) || !agent->mpNode || !agent->mpScene ||
        RenderObject_HLSMovie::Find(agent) != nullptr) {
        return;
    }
    Ptr<Scene> scene = agent->mpScene;
    auto* movie = new RenderObject_HLSMovie(scene, agent);
    if (!agent->mpNode->AddObjData(GetMetaClassDescription<RenderObject_HLSMovie>(), Symbol(), movie)) {
        // The node did not take the object, so it is deleted here; its destructor also undoes the
        // callbacks and the list entry made during construction.
        delete movie;
    }
}

void RegisterMovieRenderObjectTypes() {
    GetMetaClassDescription<RenderObject_HLSMovie>();
    for (int32_t slot = 0; slot < AgentModuleRegistry::kSlotCount; ++slot) {
        const char* name = AgentModuleRegistry::GetSlotFileName(slot);
        // The slot is found by its file name, not by a fixed number, so the slots can be
        // reordered. Slots without a name are passed over because strcmp needs a valid string.
        if (name != nullptr &&
            std::strcmp(name, ModulePropertyNames::GetText(ModulePropertyName::ModuleHLS)) == 0) {
            AgentModuleRegistry::SetModuleSetup(slot, &RenderAddMovieModule);
        }
    }
}
