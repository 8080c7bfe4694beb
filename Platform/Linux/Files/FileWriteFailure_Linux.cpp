/*
 * Maps an errno value to a fixed sentence, first by a switch and then by the C library's own
 * table, and can record the result as the calling thread's write failure.
 */
#include "FileWriteFailure_Linux.h"

#include "Core/Diagnostics/WriteFailure.h"

#include <cerrno>
#include <cstring>

const char* FileWriteFailureReason(int error) {
    switch (error) {
    case ENOSPC:
        return "no space is left on the device";
    case EDQUOT:
        return "the user's disk quota is used up";
    case EFBIG:
        return "the file would grow past the largest size this program may write";
    case EROFS:
        return "the folder is read-only (its file system is mounted read-only)";
    case EACCES:
        return "the folder or the file is read-only to this program (permission denied)";
    case EPERM:
        return "the folder or the file may not be changed (operation not permitted)";
    case ENAMETOOLONG:
        return "the name is too long for the file system";
    case ENOENT:
        return "the folder does not exist";
    case ENOTDIR:
        return "a part of the folder's path is not a folder";
    case EISDIR:
        return "a folder stands in place of the file";
    default:
        break;
    }
    // The C library's own fixed text (never one formatted for this call).
    const char* text = strerrordesc_np(error);
    // An unlisted EIO gives "Input/output error" here; a number the library does not know, such as
    // -1, gives null and takes the fallback, so callers never receive null.
    return text != nullptr ? text : "the system reported an unknown error";
}

// Does not read errno itself: pass the value before another call can overwrite it.
void RecordFileWriteFailure(int error) {
    RecordWriteFailure(FileWriteFailureReason(error));
}
