// CriticalSectionScope: holds a critical section for the lifetime of a stack object, so that
// every path out of a block (early returns included) leaves the lock. The critical section
// must outlive the scope; the scope is used on the thread that made it.
#pragma once

#include "CriticalSection.h"

class CriticalSectionScope {
public:
    // Enters the lock (never null); waits while another thread holds it.
    explicit CriticalSectionScope(CriticalSection* lock) : mpLock(lock) { mpLock->Enter(); }
    ~CriticalSectionScope() { mpLock->Leave(); }
    CriticalSectionScope(const CriticalSectionScope&) = delete;
    CriticalSectionScope& operator=(const CriticalSectionScope&) = delete;

private:
    CriticalSection* const mpLock;
};
