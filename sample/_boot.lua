-- The sample's boot script. It names the game and sets the background colour preference; on a
-- cold start it marks script bit 0 and asks the engine to restart, so every run of the sample
-- goes through one restart. After the
-- restart the reset code says the engine was reset by a script, and the bit is still set; the
-- second start opens the sample's scene and plays the sample's tone.
GameSetName("Sample")

-- The scene's start call: every agent of the scene exists, the camera agent is the scene's
-- camera and the meshes load with their materials. A scene that fails a check is closed again,
-- so a run shows it was not open.
function SampleSceneStart()
    local ok = true
    for _, name in ipairs({"sample.scene", "SampleCamera", "SampleOpaque", "SampleAlpha", "SampleTextured",
                           "SampleOpaqueFar", "SampleCaption", "SampleMarkup"}) do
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

-- The sample's sound: the scripts ask for the sample's event bank and, once its events are known
-- (the bank loads on the audio thread in a later frame), play its tone once. The tone's
-- controller follows its channel rather than the game clock, so it ends when the audio thread
-- reports the channel ended; and each frame the script waits until the audio thread has played
-- on, since a headless run's frames pass faster than real time.
function SamplePlayTone()
    SoundLoadEventBank("Sample.bank")
    local tone = nil
    for _ = 1, 60 do
        WaitForNextFrame()
        tone = SoundPlayEventByName("event:/SFX/Tone")
        if tone ~= nil then
            break
        end
    end
    if tone == nil then
        return
    end
    ControllerDisableTimeSync(tone, true)
    local position = -1
    while ControllerIsPlaying(tone) do
        for _ = 1, 100 do
            local now = SoundGetRawTime(tone)
            if now ~= position then
                position = now
                break
            end
        end
        WaitForNextFrame()
    end
end

-- The background colour preference; the device takes it when it starts, so the restart applies it.
PropertyCreate(GetPreferences(), 'Background Color', 'Color', {r = 0.25, g = 0.5, b = 0.375, a = 1})

if GetResetCode() == 1 then
    SetResetUserBit(0, true)
    ResetEngine()
else
    SceneOpen("sample.scene", "SampleSceneStart")
    ThreadStart(SamplePlayTone)
end
