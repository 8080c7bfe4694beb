// The hooks that connect the resource layers to the services above them: the disk cache asks
// the platform for free space and tells it when cache files change, and every change of the
// resource sets ends with a disk-cache update. Start-up installs them once the disk cache
// exists; shut-down removes them before the disk cache goes.
//
// Threads: main thread (start-up and shut-down).
#pragma once

namespace ResourceServiceHooks {

void Install();
void Remove();

} // namespace ResourceServiceHooks
