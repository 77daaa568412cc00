#include "base/Deletion.h"
#include "base/HeldDeletions.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include <windows.h>

#include "base/BaseTexts.h"
#include "base/ItemAccess.h"
#include "base/Log.h"
#include "base/StateFlags.h"
#include "base/TrayIcon.h"
#include "text/LetterCase.h"
#include "text/Paths.h"
#include "text/Text.h"

// A handful of files: half of the mirrored files counts above it.
static const uint64_t kFewFiles = 10;

// Set once at start-up, before any worker starts; only read afterwards.
static int32_t deleteLimit = 0;

// What is held, in the order it came, and where each target item stands in
// it (upper case). Filled by the processors and the synchronization, taken
// by the menu's commands (the UI thread or the apply worker); heldGuard
// guards both.
static std::mutex heldGuard;
static std::vector<HeldDeletion> held;
static std::unordered_map<std::wstring, size_t> heldIndex;

void setDeleteLimit(int32_t limit) { deleteLimit = limit; }

bool deleteLimitOn() { return deleteLimit > 0; }

bool deletionsMustWait(uint64_t items, uint64_t files, uint64_t mirroredFiles) {
    if (!deleteLimitOn()) return false;
    if (items > static_cast<uint64_t>(deleteLimit)) return true;
    return files > kFewFiles && files * 2 > mirroredFiles;
}

static uint64_t countHeld() {
    uint64_t items = 0;
    for (const HeldDeletion& deletion : held) items += deletion.items;
    return items;
}

uint64_t heldItemCount() {
    std::lock_guard<std::mutex> hold(heldGuard);
    return countHeld();
}

static String numberText(uint64_t value) {
    return String(std::to_wstring(static_cast<unsigned long long>(value)).c_str());
}

// The icon at rest: grey while something is held, blue again once nothing is
// (the simulation's and a synchronization's own icons are left as they are).
static void showTargetState() {
    if (!simulation) setTrayIcon(IconNormal);
}

void holdDeletions(const std::vector<HeldDeletion>& deletions, const String& sourceFolder) {
    uint64_t items = 0;
    uint64_t total = 0;
    {
        std::lock_guard<std::mutex> hold(heldGuard);
        for (const HeldDeletion& deletion : deletions) {
            items += deletion.items;
            std::wstring key = caseKey(withoutTrailingBackslash(deletion.target));
            auto found = heldIndex.find(key);
            if (found != heldIndex.end()) {
                held[found->second] = deletion;
                continue;
            }
            heldIndex[key] = held.size();
            held.push_back(deletion);
        }
        total = countHeld();
        deletionsWaiting = !held.empty();
    }
    logLine(joinTexts({kHeldBefore, numberText(items).orEmpty(), kHeldMiddle, sourceFolder.orEmpty(),
                       kHeldAfter}),
            LogInfo);
    showTargetState();
    // After the icon, which would otherwise show the balloon a second time.
    SYSTEMTIME now;
    GetLocalTime(&now);
    String balloon = joinTexts({kHeldBalloonBefore, numberText(total).orEmpty(), kHeldBalloonAfter});
    showBalloon(formatLogLine(now, balloon.orEmpty()).orEmpty());
}

// Everything held, now no longer held.
static std::vector<HeldDeletion> takeHeld() {
    std::lock_guard<std::mutex> hold(heldGuard);
    std::vector<HeldDeletion> taken;
    taken.swap(held);
    heldIndex.clear();
    deletionsWaiting = false;
    return taken;
}

static void afterTaking() {
    {
        std::lock_guard<std::mutex> hold(heldGuard);
        deletionsWaiting = !held.empty();  // held meanwhile
    }
    showTargetState();
}

HeldOutcome applyHeldDeletions() {
    std::vector<HeldDeletion> taken = takeHeld();
    HeldOutcome outcome = {0, 0, 0};
    for (const HeldDeletion& deletion : taken) {
        if (exitRequested) break;
        if (!deletion.source.isEmpty() && attributesExist(deletion.source)) {
            outcome.kept += deletion.items;
        } else if (!attributesExist(deletion.target) || deleteWithRetry(deletion.target.orEmpty())) {
            outcome.deleted += deletion.items;  // gone already, or now
        } else {
            outcome.failed += deletion.items;
        }
    }
    logLine(joinTexts({kAppliedBefore, numberText(outcome.deleted).orEmpty(), kAppliedDeleted,
                       numberText(outcome.failed).orEmpty(), kAppliedFailed,
                       numberText(outcome.kept).orEmpty(), kAppliedKept}),
            LogInfo);
    afterTaking();
    return outcome;
}

uint64_t discardHeldDeletions() {
    std::vector<HeldDeletion> taken = takeHeld();
    uint64_t items = 0;
    for (const HeldDeletion& deletion : taken) items += deletion.items;
    logLine(joinTexts({kDiscardedBefore, numberText(items).orEmpty(), kDiscardedAfter}), LogInfo);
    afterTaking();
    return items;
}

int applyHeldDeletionsThread(void*) {
    applyHeldDeletions();
    return 0;
}
