-- The sample's boot script. It names the game; on a cold start it marks script bit 0 and asks
-- the engine to restart, so every run of the sample goes through one restart. After the
-- restart the reset code says the engine was reset by a script, and the bit is still set.
GameSetName("Sample")
if GetResetCode() == 1 then
    SetResetUserBit(0, true)
    ResetEngine()
end
