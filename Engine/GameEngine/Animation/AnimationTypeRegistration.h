// RegisterAnimationTypes: the start-up registration of the reflected types of animation
// playback and mixing, and the hooks by which scenes and saved games reach the controllers.
// Run once per engine start, on the main thread, beside the scene types' registration.
#pragma once

void RegisterAnimationTypes();
