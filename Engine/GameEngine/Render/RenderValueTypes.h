// The animated value types of render resources: KeyframedValue, CompressedKeys and SingleValue
// of Handle<K4Texture>. They are registered from the game library, which sees both the
// animation and the render library (neither may include the other); their getters build
// what they need, so registering them after the render types keeps every order intact.
//
// Threads: main thread, at start-up (step 9).
#pragma once

void RegisterRenderValueTypes();
