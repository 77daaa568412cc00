#include "base/PutAside.h"

// Set once at start-up (and by tests between their cases), before any worker
// starts; only read afterwards.
static PutAsideHooks hooks = {nullptr, nullptr, nullptr};

void handPutAside(const PutAsideHooks& given) { hooks = given; }

bool putsAside(const String& item) { return hooks.takes && hooks.takes(item); }

bool putAside(const String& item, bool forOverwrite, String& where, String& failure) {
    failure = String();
    return hooks.putAside && hooks.putAside(item, forOverwrite, where, failure);
}

bool putBack(const String& where, const String& item) { return hooks.putBack && hooks.putBack(where, item); }

bool makeRoomFor(const String& target, String& where, String& failure) {
    if (!putsAside(target)) return true;
    return putAside(target, true, where, failure);
}
