/*
 * Keeps key 0 in the slot beside the hash index and every other key inside it, so storing null
 * under 0 equals erasing it.
 */
#include "GameEngine/Dialog/Model/DlgIDIndex.h"

bool DlgIDIndex::Set(uint64_t key, void* value) {
    if (key == 0) {
        mpZero = value;
        return true;
    }
    if (mIndex.Find(key) != nullptr) {
        mIndex.Assign(key, value);
        return true;
    }
    return mIndex.Insert(key, value);
}

void DlgIDIndex::Erase(uint64_t key) {
    if (key == 0) {
        mpZero = nullptr;
    } else {
        mIndex.Erase(key);
    }
}

void DlgIDIndex::Clear() {
    mIndex.Clear();
    mpZero = nullptr;
}
