// The performance monitor's script function: FlushPerformanceMonitor sends and restarts the
// monitor's figures when it is on and has gathered enough frames (see PerformanceMonitor).
#include "GameEngine/EventLog/PerformanceMonitor.h"
#include "GameEngine/ScriptApi/ScriptArguments.h"

namespace {

// No arguments are read; nothing is returned.
ENGINE_SCRIPT_API(EventLogsAndSessionLogs, FlushPerformanceMonitor, "") {
    PerformanceMonitor::Flush();
    args.Clear();
    return 0;
}

} // namespace
