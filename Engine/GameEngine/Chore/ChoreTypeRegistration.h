// RegisterChoreTypes: the start-up registration of the reflected types of the chore resource
// (the chore, its resources with their blocks, its agents with their attachments and actor
// bindings, the chore handle), of the chore recording settings by name, and of the containers
// and property values their members and resource properties use, after the walk-path records a
// chore keeps, and the acting types (RegisterActingTypes). Run once per engine start on the main thread,
// beside the other game types; the getters build any of them on first use as well. It also installs the chore
// side of the camera selection (which candidates a playing chore animates).
#pragma once

void RegisterChoreTypes();
