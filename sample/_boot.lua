-- The sample's boot script. It names the game; on a cold start it marks script bit 0 and asks
-- the engine to restart, so every run of the sample goes through one restart. After the
-- restart the reset code says the engine was reset by a script, and the bit is still set; the
-- second start opens the sample's scene.
GameSetName("Sample")

-- The scene's start call: every agent of the scene exists, the camera agent is the scene's
-- camera and the meshes load with their materials. A scene that fails a check is closed again,
-- so a run shows it was not open.
function SampleSceneStart()
    local ok = true
    for _, name in ipairs({"sample.scene", "SampleCamera", "SampleOpaque", "SampleAlpha", "SampleTextured"}) do
        ok = ok and AgentExists(name)
    end
    ok = ok and MeshGetVertCount("sample_opaque.d3dmesh") == 4 and MeshGetVertCount("sample_textured.d3dmesh") == 4
    ok = ok and MeshGetAlphaMode("sample_opaque.d3dmesh", 0) == 0 and MeshGetAlphaMode("sample_opaque.d3dmesh", 1) == 0
    ok = ok and MeshGetAlphaMode("sample_alpha.d3dmesh", 0) == 1
    local camera = SceneGetCamera("sample.scene")
    ok = ok and camera ~= nil and AgentGetName(camera) == "SampleCamera"
    if not ok then
        SceneRemove("sample.scene")
    end
end

if GetResetCode() == 1 then
    SetResetUserBit(0, true)
    ResetEngine()
else
    SceneOpen("sample.scene", "SampleSceneStart")
end
