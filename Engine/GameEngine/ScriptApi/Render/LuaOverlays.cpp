// The overlay script functions: show, hide and bump overlays and ask whether one is showing.
// The requests go to the overlay manager as commands the render thread carries out in its
// next pass, so an overlay shown here is showing at once and hides itself on the render
// thread once its time is up.
//
// An overlay argument is a resource name (".overlay" is added when it has no extension), a
// Symbol or a resource object. An overlay that does not load, an empty argument or an engine
// without an overlay manager change nothing, and OverlayIsShowing answers false; nothing
// raises a Lua error.
#include "GameEngine/Render/Overlay/EngineOverlays.h"
#include "GameEngine/Render/Overlay/K4OverlayData.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"
#include "Render/Overlay/RenderOverlayManager.h"

namespace {

HandleBase OverlayArgument(const ScriptArguments& args, int index) {
    return args.Resource(index, GetMetaClassDescription<K4OverlayData>());
}

// A missing or false show hides; hiding an overlay never shown does nothing.
ENGINE_SCRIPT_API(Overlays, OverlayShow, "Ob") {
    const HandleBase overlay = OverlayArgument(args, 1);
    if (!overlay.IsEmpty()) {
        RenderOverlayManager::Show(overlay,
                                   args.Bool(2) ? RenderOverlayManager::kShow : RenderOverlayManager::kHide);
    }
    return 0;
}

ENGINE_SCRIPT_API(Overlays, OverlayBump, "On") {
    const HandleBase overlay = OverlayArgument(args, 1);
    if (!overlay.IsEmpty()) {
        RenderOverlayManager::Bump(overlay, args.Float(2));
    }
    return 0;
}

ENGINE_SCRIPT_API(Overlays, OverlayBumpOnHitch, "On") {
    const HandleBase overlay = OverlayArgument(args, 1);
    if (!overlay.IsEmpty()) {
        RenderOverlayManager::BumpOnHitch(overlay, args.Float(2));
    }
    return 0;
}

ENGINE_SCRIPT_API(Overlays, OverlayIsShowing, "O") {
    const HandleBase overlay = OverlayArgument(args, 1);
    const bool showing = !overlay.IsEmpty() && RenderOverlayManager::IsShowing(overlay);
    args.Clear();
    return args.PushBool(showing);
}

// The preferences' loading screen, held until hidden; nothing while they name none.
ENGINE_SCRIPT_API(Overlays, OverlayShowLoadingScreen, "b") {
    EngineOverlays::ShowLoadingScreen(args.Bool(1));
    return 0;
}

ENGINE_SCRIPT_API(Overlays, OverlayIsLoadingScreenShowing, "") {
    const bool showing = EngineOverlays::IsLoadingScreenShowing();
    args.Clear();
    return args.PushBool(showing);
}

} // namespace
