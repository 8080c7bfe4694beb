/*
 * Reads and writes succeed with zero bytes done without looking at the buffer, offset or length,
 * so only the done count shows that nothing moved.
 */
#include "Resources/Streams/DataStreamNull.h"

DataStreamNull::DataStreamNull(const ResourceAddress& address) : DataStream(address) {}

DataStreamNull::~DataStreamNull() = default;

bool DataStreamNull::DoRead(DataStreamOp& op) {
    op.mDoneCount = 0;
    return true;
}

bool DataStreamNull::DoWrite(DataStreamOp& op) {
    op.mDoneCount = 0;
    return true;
}

void DataStreamNull::GetInfo(DataStreamInfo& info, uint32_t) {
    info.mSize = 0;
    info.mKind = DataStreamInfo::kKindMemory;
}
