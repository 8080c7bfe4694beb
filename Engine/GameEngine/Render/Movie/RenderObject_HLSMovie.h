// RenderObject_HLSMovie: the render object of an agent that shows a movie full screen. It owns
// the movie's player (HLSPlayer_MediaEngine), follows the agent's movie keys (source, scale,
// paused, volume, stall time-out), and each frame, for every view that shows it, lets the
// player publish the frame due into the texture that view's draw binds: the movie effect
// (SceneHLSMovieRGB) over the screen quad in the view's opaque pass. A movie with sound plays it
// through a user stream of the sound system, from the first frame its movie is known to have
// sound until the source changes or the object goes.
//
// Every movie object is in one process-wide list, so that the application going inactive
// pauses every movie at once (a pause held beside the movie's own paused key).
//
// Invariants: the object is in the list from construction to destruction; it holds one pause
// of its player while its paused key is true and one while the application is suspended.
//
// Threads: main thread.
#pragma once

#include "Core/Math/Matrix4.h"
#include "Core/Ptr.h"
#include "Core/String.h"
#include "Core/Symbol.h"
#include "GameEngine/Render/RenderObjectInterface.h"
#include "Render/Device/Movie/HLSPlayer_MediaEngine.h"
#include "Render/Effects/RenderStateFields.h"

class Agent;
class PropertySet;
class ResourceConcreteLocation;

class RenderObject_HLSMovie final : public RenderObjectBase_PerView {
public:
    // The movie keys of an agent's properties (module "module_hls.prop").
    static const Symbol& SourceKey();
    static const Symbol& ScaleXKey();
    static const Symbol& ScaleYKey();
    static const Symbol& PausedKey();
    static const Symbol& VolumeKey();
    static const Symbol& StallTimeoutKey();
    // The module's keys with their defaults, in order.
    static void FillDefaults(PropertySet& props);
    // Writes the module's default file ("module_hls.prop") into location.
    static bool WriteDefaults(const Ptr<ResourceConcreteLocation>& location);

    // Joins scene (taken over) for agent and follows agent's movie keys, each called once now.
    RenderObject_HLSMovie(Ptr<Scene>& scene, Agent* agent);
    // Stops following the keys, closes the player, leaves the list and lets go of the agent.
    ~RenderObject_HLSMovie() override;

    void PrepareView(RenderSceneView& view, RenderObjectFrameParams& params) override;
    MetaClassDescription* GetObjectMetaClassDescription() override;
    void* GetMetaObjectPointer() override;

    // The movie's status (0 none ... 6 finished), time and length in seconds.
    int32_t GetState() const { return mPlayer.GetStatus(); }
    double GetCurrentTime() const { return mPlayer.GetCurrentTime(); }
    double GetDuration() const { return mPlayer.GetDuration(); }
    void SetCurrentTime(double seconds) { mPlayer.SetCurrentTime(seconds); }
    HLSPlayer_MediaEngine& GetPlayer() { return mPlayer; }
    const String& GetSource() const { return mSource; }
    // Whether the last frame built had a movie frame to draw.
    bool IsShowing() const { return mbShow; }
    float GetScaleX() const { return mScaleX; }
    float GetScaleY() const { return mScaleY; }
    float GetVolume() const { return mVolume; }
    int32_t GetSoundStream() const { return mSoundStream; }

    // What the movie's draw uses: no culling, depth test and write with less-or-equal over the
    // default state; the unit screen quad scaled by scale x and y about the viewport's centre.
    static K4RenderStateBlock MovieRenderState();
    static Matrix4 MovieQuadPlacement(float scaleX, float scaleY);

    // The agent's movie object (object data of its node under the empty name), or null.
    static RenderObject_HLSMovie* Find(Agent* agent);
    // The application went inactive (true) or came back: every movie holds or releases one
    // pause.
    static void SetApplicationSuspended(bool suspended);
    // The game window's holds (deactivation and its modal loops): every movie now playing
    // takes one more pause; a release gives one back on each movie that took one, so a movie
    // made in between is not played by the release.
    static void AddWindowPause();
    static void ReleaseWindowPause();
    static int32_t GetMovieCount();

    // Starts the stream of the movie's sound (the frame calls it once the movie has sound).
    // When the sound cannot be played, the movie's source and the reason go once to the error
    // stream, as for a refused resource, and the movie stays silent until its source changes.
    void OpenSound();
    bool IsSoundRefused() const { return mbSoundRefused; }

    // Key callbacks.
    void OnSource(const String& source);
    void OnScaleX(float scale) { mScaleX = scale; }
    void OnScaleY(float scale) { mScaleY = scale; }
    void OnPaused(bool paused);
    void OnVolume(float volume);
    void OnStallTimeout(float seconds);

    static void DescribeMeta(MetaClassBuilder<RenderObject_HLSMovie>& meta);

private:
    Ptr<Agent> mpAgent;
    HLSPlayer_MediaEngine mPlayer;
    String mSource;
    float mScaleX = 1.0f;
    float mScaleY = 1.0f;
    bool mbPaused = false;
    bool mbSuspendHeld = false;
    // Pauses held for the game window (AddWindowPause).
    int32_t miWindowPauses = 0;
    float mVolume = 1.0f;
    float mStallTimeout = 5.0f;
    void CloseSound();
    // Marks the sound refused and names the source and why once.
    void RefuseSound(const char* why);

    // The sound stream of the movie, or -1.
    int32_t mSoundStream = -1;
    // The sound of the current source could not be played; not tried again.
    bool mbSoundRefused = false;
    // The frame the player was last updated in, and whether it had a frame to show then.
    int32_t mLastFrame = -1;
    bool mbShow = false;
    // The texture the last frame built shows; null when none.
    K4Texture* mpShown = nullptr;
    // The process-wide list of movie objects.
    RenderObject_HLSMovie* mpPrevMovie = nullptr;
    RenderObject_HLSMovie* mpNextMovie = nullptr;
};

ENGINE_TYPE_NAME(RenderObject_HLSMovie);

// Gives agent a movie object when its properties inherit moduleFile ("module_hls.prop"),
// hung on its node as object data under the empty name; an agent that has one keeps it.
void RenderAddMovieModule(Agent* agent, const Handle<PropertySet>& moduleFile);
// Registers the movie object's description and installs RenderAddMovieModule as the set-up
// of the module's slot (start-up, with the other render objects).
void RegisterMovieRenderObjectTypes();
