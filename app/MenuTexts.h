// The popup menu's item texts, its messages and the confirmation questions.
#pragma once

// One fixed label serves both directions, here and in the next three items, so the text does not
// tell which state is current.
constexpr const wchar_t* kMenuShowHide = L"Show/Hide Window";
constexpr const wchar_t* kMenuSimulation = L"Normal/Simulation operation";
constexpr const wchar_t* kMenuBalloons = L"Enable/Disable balloon tips";
constexpr const wchar_t* kMenuSync = L"Start/Stop Synch";
constexpr const wchar_t* kMenuHomepage = L"Quarnel homepage";
// The window's own close button only hides it while closeConfirmed is unset, so this text speaks
// of the program, not of the window.
constexpr const wchar_t* kMenuClose = L"Close Program";
// Shown only while deletions are held.
constexpr const wchar_t* kMenuApplyHeld = L"Apply held deletions";
// Held deletions are restored at the next start, so this may concern ones from an earlier session.
constexpr const wchar_t* kMenuDiscardHeld = L"Discard held deletions";

// Shown when the menu or one of its items cannot be created.
constexpr const wchar_t* kMenuCreateError = L"An error occurred while creating the system menu";
// These errors spell out their item instead of being built from the labels above: renaming a label
// means editing its error too.
constexpr const wchar_t* kMenuShowHideError =
    L"An error occurred while creating the Show Window menu item";
constexpr const wchar_t* kMenuSimulationError =
    L"An error occurred while creating the Normal/Simulation operation menu item";
constexpr const wchar_t* kMenuBalloonsError =
    L"An error occurred while attempting to stop balloon tips creation";
constexpr const wchar_t* kMenuSyncError = L"An error occurred while creating the Start Synch menu item";
constexpr const wchar_t* kMenuHomepageError = L"An error occurred while creating the Home Menu item";
constexpr const wchar_t* kMenuCloseError =
    L"An error occurred while creating the Close Program menu item";
constexpr const wchar_t* kMenuApplyHeldError =
    L"An error occurred while creating the Apply held deletions menu item";
constexpr const wchar_t* kMenuDiscardHeldError =
    L"An error occurred while creating the Discard held deletions menu item";

// Confirmation boxes: this caption, OK and Cancel.
constexpr const wchar_t* kConfirmCaption = L"Quarnel";
constexpr const wchar_t* kConfirmClose = L"Exit Quarnel now?";
constexpr const wchar_t* kConfirmStopSync = L"Stop synchronization now?";
constexpr const wchar_t* kConfirmStartSync = L"Start synchronization now?";
// "Apply the " + count + " held deletions now?"
constexpr const wchar_t* kConfirmApplyBefore = L"Apply the ";
// The spaces at the inner ends set off the number: a count of 3 gives "Apply the 3 held deletions
// now?".
constexpr const wchar_t* kConfirmApplyAfter = L" held deletions now?";

// Runs and the applying of held deletions have worker threads of their own, so these three texts
// announce a beginning, not a result.
constexpr const wchar_t* kSyncStopping = L"Synchronization is stopping...";
constexpr const wchar_t* kSyncStarting = L"Synchronization is starting...";
constexpr const wchar_t* kApplyingHeld = L"Applying the held deletions...";
// This refusal and the next are two sides of one rule: a run and the applying of held deletions
// must not overlap, whichever began first.
constexpr const wchar_t* kApplyRefusedDuringSync =
    L"The held deletions cannot be applied while a synch operation is in progress";
constexpr const wchar_t* kSyncRefusedWhileApplying =
    L"The synchronization cannot start while the held deletions are being applied";
constexpr const wchar_t* kApplyRefusedInSimulation =
    L"The held deletions cannot be applied while the program is in simulation mode";
// The opposite case, a run asked for during simulation, has its text in AppTexts.h:
// kSyncRefusedInSimulation, which the start-up sequence logs in place of a launch synchronization.
constexpr const wchar_t* kSimulationRefusedDuringSync =
    L"The program cannot enter Simulation mode while a synch operation is in progress";

// The product homepage opened by "Quarnel homepage".
constexpr const wchar_t* kHomepageAddress = L"https://quarnel.example.org/";
