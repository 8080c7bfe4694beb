// RegisterAnimationTypes: the start-up registration of the reflected types of animation
// playback and mixing, with the animated-value rows (keyframed, compressed and single values and
// the keyframed key records) of the value types the value library cannot see: animation-or-chore
// values and the handles of the game's resource classes; and the hooks by which scenes and saved
// games reach the controllers. Run once per engine start, on the main thread, beside the scene
// types' registration.
#pragma once

void RegisterAnimationTypes();
