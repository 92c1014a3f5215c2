/*
 * Counts the live OwnTypingScope objects in one atomic and keeps the registered drains in a map
 * under one mutex, keyed by an id that grows with each registration. Ending a scope runs every
 * drain, in registration order, before the count drops, so OwnTypingActive stays true while they
 * run.
 */
#include "platform/own_typing.h"

#include <atomic>
#include <map>
#include <mutex>

namespace brevant {
namespace {

std::atomic<int> g_active_scopes{0};

struct DrainRegistry {
    std::mutex mutex;  // held while the drains run, so a drain is never destroyed mid-call
    std::map<int, std::function<void()>> drains;
    int next_id = 1;
};

DrainRegistry& Registry() {
    static DrainRegistry registry;
    return registry;
}

}  // namespace

OwnTypingScope::OwnTypingScope() {
    ++g_active_scopes;
}

OwnTypingScope::~OwnTypingScope() {
    {
        DrainRegistry& registry = Registry();
        std::lock_guard lock(registry.mutex);
        // The mutex stays held while the drains run, so a drain being added or removed elsewhere
        // waits until they are done.
        for (auto& [id, drain] : registry.drains) drain();
    }
    --g_active_scopes;
}

bool OwnTypingActive() {
    return g_active_scopes.load() > 0;
}

OwnTypingDrain::OwnTypingDrain(std::function<void()> drain) {
    DrainRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    id_ = registry.next_id++;
    registry.drains.emplace(id_, std::move(drain));
}

OwnTypingDrain::~OwnTypingDrain() {
    DrainRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    registry.drains.erase(id_);
}

}  // namespace brevant
