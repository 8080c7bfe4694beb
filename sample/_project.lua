-- Runs once per start, while the engine starts up.
GameEngine_AddBuildVersionInfo("sample game, episode_number not specified")
