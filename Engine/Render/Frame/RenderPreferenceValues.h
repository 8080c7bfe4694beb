// RenderPreferenceValues: the user's render preferences as the render library reads them. The
// game side owns the preferences themselves and pushes each value here when it changes; until
// it does, every read gives the preference's default.
//
// Threads: pushed by the main thread, read by the threads building a frame; each value is an
// atomic of its own.
#pragma once

class RenderPreferenceValues {
public:
    // Every mesh batch carries its batch effect feature [true].
    static bool UseMeshBatchFeature();
    static void SetMeshBatchFeature(bool on);
    // Back to every default (tests, shut-down).
    static void Reset();
};
