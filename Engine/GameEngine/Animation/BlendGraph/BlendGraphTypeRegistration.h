// Start-up registration of the blend-graph types: the entry, the graph and the manager with the
// records and handles they hold, so that "bgh" and "bgm" files are found by their extensions.
// Main thread, at type registration.
#pragma once

void RegisterBlendGraphTypes();
