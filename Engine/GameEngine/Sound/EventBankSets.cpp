// The event-bank sets of the main thread: per owner, the banks it holds and the banks asked for
// or released since the last settling. Settling merges a frame's requests so that a bank loaded
// and released in one frame costs nothing, and tells the audio thread the rest through the
// request queue (which never drops a message).
#include "SoundMainThread.h"

#include "Meta/Handles/Handle.h"
#include "PlatformEvent.h"
#include "Resources/Locations/ResourceConcreteLocation.h"
#include "Resources/Locations/ResourceLogicalLocation.h"
#include "Sound/SoundMessageQueue.h"
#include "Sound/SoundMessages.h"
#include "SoundEventBankMap.h"

#include <algorithm>
#include <iterator>

namespace SoundSystemInternal {

const Symbol MainThread::kGlobalBankOwner("Global Bank Maps");

namespace {

using BankSet = std::set<Symbol>;

BankSet SetDifference(const BankSet& a, const BankSet& b) {
    BankSet out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

void PostBankMessage(SoundMessageQueue& requests, uint64_t type, const Symbol& bank, const Symbol& location,
                     const Symbol& owner) {
    SoundMessages::BankForOwner message;
    message.mBank = bank;
    message.mLocation = location;
    message.mOwner = owner;
    requests.Post(type, &message, sizeof(message));
}

Symbol LocationNameOf(const Symbol& bank) {
    Ptr<ResourceConcreteLocation> location = ResourceFindLocation(bank);
    return location ? location->GetName() : Symbol();
}

} // namespace

void MainThread::SettleBankRequests(SoundMessageQueue& requests, PlatformEvent* wakeEvent) {
    if (mbBankMessagesUnpublished && requests.Flush()) {
        // Bank messages an earlier frame could not publish go out first.
        mbBankMessagesUnpublished = false;
        if (wakeEvent != nullptr) {
            wakeEvent->Set();
        }
    }
    if (mPendingLoadBanks.empty() && mPendingUnloadBanks.empty()) {
        return;
    }
    // Opposite requests of one owner cancel, both sides computed from the old sets.
    for (auto load = mPendingLoadBanks.begin(); load != mPendingLoadBanks.end();) {
        auto unload = mPendingUnloadBanks.find(load->first);
        if (unload == mPendingUnloadBanks.end()) {
            ++load;
            continue;
        }
        BankSet loads = SetDifference(load->second, unload->second);
        BankSet unloads = SetDifference(unload->second, load->second);
        if (unloads.empty()) {
            mPendingUnloadBanks.erase(unload);
        } else {
            unload->second = std::move(unloads);
        }
        if (loads.empty()) {
            load = mPendingLoadBanks.erase(load);
        } else {
            load->second = std::move(loads);
            ++load;
        }
    }

    bool posted = false;
    for (const auto& [owner, banks] : mPendingLoadBanks) {
        const auto loaded = mCurrentBanks.find(owner);
        for (const Symbol& bank : banks) {
            if (loaded != mCurrentBanks.end() && loaded->second.count(bank) != 0) {
                continue;
            }
            // A bank no location holds is not sent, but still counts as the owner's.
            const Symbol location = LocationNameOf(bank);
            if (!location.IsEmpty()) {
                PostBankMessage(requests, SoundMessages::kLoadBank, bank, location, owner);
                posted = true;
            }
        }
    }
    for (const auto& [owner, banks] : mPendingUnloadBanks) {
        const auto loaded = mCurrentBanks.find(owner);
        if (loaded != mCurrentBanks.end() && loaded->second == banks) {
            // Everything the owner holds: one message releases it all.
            PostBankMessage(requests, SoundMessages::kUnloadBank, Symbol(), Symbol(), owner);
            posted = true;
            continue;
        }
        for (const Symbol& bank : banks) {
            PostBankMessage(requests, SoundMessages::kUnloadBank, bank, LocationNameOf(bank), owner);
            posted = true;
        }
    }
    if (posted) {
        // While the audio thread has not taken the previous buffer the messages stay queued
        // in order and go out with a later frame's flush.
        mbBankMessagesUnpublished = !requests.Flush();
        if (!mbBankMessagesUnpublished && wakeEvent != nullptr) {
            wakeEvent->Set();
        }
    }

    if (!mPendingLoadBanks.empty()) {
        ++mBankLoadsSettled;
    }
    for (auto& [owner, banks] : mPendingLoadBanks) {
        mCurrentBanks[owner].insert(banks.begin(), banks.end());
    }
    for (const auto& [owner, banks] : mPendingUnloadBanks) {
        auto loaded = mCurrentBanks.find(owner);
        if (loaded == mCurrentBanks.end()) {
            continue;
        }
        for (const Symbol& bank : banks) {
            loaded->second.erase(bank);
        }
        if (loaded->second.empty()) {
            mCurrentBanks.erase(loaded);
        }
    }
    mPendingLoadBanks.clear();
    mPendingUnloadBanks.clear();
    mbBankRequestsSettled = true;
}

void MainThread::RescanBankMapsIfAsked() {
    if (!mbRescanBankMaps) {
        return;
    }
    ResourceNameSet names;
    if (ResourceLogicalLocation* master = ResourceGetMasterLocation()) {
        const String pattern("*.soundeventbankmap");
        master->GetResourceNames(names, &pattern);
    }
    mbRescanBankMaps = false;
    mBankMapNames.clear();
    for (const String& name : names) {
        mBankMapNames.insert(Symbol(name.c_str()));
    }

    BankSet& loaded = mCurrentBanks[kGlobalBankOwner];
    BankSet& toLoad = mPendingLoadBanks[kGlobalBankOwner];
    const Symbol masterBank("Master Bank.bank");
    const Symbol masterStrings("Master Bank.strings.bank");
    BankSet named;
    for (const Symbol& name : mBankMapNames) {
        Handle<SoundEventBankMap> handle(name);
        const auto* map =
            handle.EnsureLoaded() ? static_cast<const SoundEventBankMap*>(handle.GetObject()) : nullptr;
        if (map == nullptr || !map->mbLoadAllBanksGlobally) {
            continue;
        }
        for (const auto& entry : map->mBankMap) {
            for (const String& bankName : entry.second) {
                String file = bankName;
                file += ".bank";
                const Symbol bank(file.c_str());
                named.insert(bank);
                if (bank == masterBank || bank == masterStrings || loaded.count(bank) != 0) {
                    continue;
                }
                toLoad.insert(bank);
                mbBankRequestsSettled = false;
            }
        }
    }
    for (const Symbol& bank : loaded) {
        if (named.count(bank) == 0) {
            mPendingUnloadBanks[kGlobalBankOwner].insert(bank);
        }
    }
    // Empty sets leave no owner behind.
    if (loaded.empty()) {
        mCurrentBanks.erase(kGlobalBankOwner);
    }
    if (toLoad.empty()) {
        mPendingLoadBanks.erase(kGlobalBankOwner);
    }
}

} // namespace SoundSystemInternal
