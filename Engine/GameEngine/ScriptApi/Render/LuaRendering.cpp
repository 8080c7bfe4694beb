// The script functions over rendering settings: the texture quality (how many top mips
// textures leave out), a dump of the pooled render targets for debugging, and the effect
// preload recorder (recording the programs a scene uses into a pack, and preloading a pack).
//
// Bad arguments raise no error: a number is truncated toward zero, anything else reads as 0.
// Names come from scripts: the recorder checks them itself (recordings are created only in the
// user location), and a missing name is refused there without changing anything.
#include "Core/Symbol.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Device/RenderTargets.h"
#include "Render/Device/RenderThread.h"
#include "Render/Effects/Preload/K4EffectPreload.h"
#include "Render/Frame/RenderConfig.h"

namespace {

// Textures that are loaded and idle unload and load again under the new limit.
ENGINE_SCRIPT_API(Rendering, RenderSetTextureQuality, "n") {
    const int32_t quality = args.Int(1, 0);
    args.Clear();
    RenderDevice::SetTextureQuality(quality);
    return 0;
}

// The frame built so far goes to the render thread first; the thread is then parked so the
// pool can be walked, and gets the device back with the next frame.
ENGINE_SCRIPT_API(Rendering, RenderTargetDebugDump, "") {
    args.Clear();
    RenderThread::SubmitFrame();
    RenderThread::Suspend();
    RenderTargetPool::DebugDump();
    return 0;
}

// A name argument as the recorder takes it: null when missing, so the recorder refuses it.
class NameArgument {
public:
    NameArgument(const ScriptArguments& args, int index)
        : mbPresent(args.Has(index)), mText(args.Text(index)) {}
    const char* Get() const { return mbPresent ? mText.c_str() : nullptr; }

private:
    bool mbPresent;
    String mText;
};

// A pack's load priority from its name: "low" -1, "normal" 0, "critical" 1; any other name,
// or none, loads at the lowest.
int32_t PreloadPriority(const Symbol& name) {
    if (name == Symbol("normal")) {
        return 0;
    }
    if (name == Symbol("critical")) {
        return 1;
    }
    return -1;
}

ENGINE_SCRIPT_API(Rendering, RenderSetEffectPreloadRecordingEnabled, "b") {
    const bool enabled = args.Bool(1, false);
    args.Clear();
    K4EffectPreload::SetRecordingEnabled(enabled);
    return 0;
}

ENGINE_SCRIPT_API(Rendering, RenderSetEffectPreloadAutoRecordingEnabled, "b") {
    const bool enabled = args.Bool(1, false);
    args.Clear();
    K4EffectPreload::SetAutoRecordingEnabled(enabled);
    return 0;
}

// Records at the current quality level into the pack named for the name ("<User>/" only).
ENGINE_SCRIPT_API(Rendering, RenderBeginEffectPreloadRecording, "s") {
    const NameArgument name(args, 1);
    args.Clear();
    return args.PushBool(K4EffectPreload::BeginRecording(name.Get(), RenderConfig::GetQualityLevel(), false));
}

ENGINE_SCRIPT_API(Rendering, RenderEffectPreloadRecordScene, "s") {
    const NameArgument name(args, 1);
    args.Clear();
    return args.PushBool(K4EffectPreload::RecordScene(name.Get()));
}

ENGINE_SCRIPT_API(Rendering, RenderEndEffectPreloadRecording, "") {
    args.Clear();
    K4EffectPreload::EndRecording();
    return 0;
}

// Name, start time in seconds (0), priority name (lowest), blocking (false). Returns once the
// preload jobs the pack started have finished, whatever the blocking flag.
ENGINE_SCRIPT_API(Rendering, RenderEffectPreloadPackage, "snkb") {
    const NameArgument name(args, 1);
    const float time = args.Float(2, 0.0f);
    const int32_t priority = PreloadPriority(args.Key(3));
    const bool blocking = args.Bool(4, false);
    args.Clear();
    K4EffectPreload::LoadPackage(name.Get(), time, priority, blocking);
    return 0;
}

} // namespace
