// Every key, file name and user-visible text of the configuration subsystem.
// Tests compare against these same constants.
#pragma once

#include <cstdint>

// Files beside the exe.
constexpr const wchar_t* kConfigFileName = L"config.ini";
constexpr const wchar_t* kBanlistFileName = L"banlist.ban";

// config.ini keys, in the order in which they are tried on a line.
constexpr const wchar_t* kKeySource = L"source";
constexpr const wchar_t* kKeyDest = L"dest";
constexpr const wchar_t* kKeyLog = L"log";
constexpr const wchar_t* kKeyInfo = L"info";
constexpr const wchar_t* kKeyStartup = L"startup";
constexpr const wchar_t* kKeyDummy = L"dummy";
constexpr const wchar_t* kKeyDellog = L"dellog";
constexpr const wchar_t* kKeyKeepdirname = L"keepdirname";
constexpr const wchar_t* kKeySync = L"sync";
constexpr const wchar_t* kKeySyncdel = L"syncdel";
constexpr const wchar_t* kKeyExclude = L"exclude";
constexpr const wchar_t* kKeyArchive = L"archive";
constexpr const wchar_t* kKeyArchivedays = L"archivedays";
constexpr const wchar_t* kKeyDeletelimit = L"deletelimit";
constexpr const wchar_t* kKeyVerify = L"verify";

constexpr const wchar_t* kYes = L"yes";

// The configuration load.
constexpr const wchar_t* kOpeningConfig = L"Opening configurator file :";
constexpr const wchar_t* kNoConfigFound =
    L"No coniguration file found. Creating a typical one. Please fill it with the right parameters.";
constexpr const wchar_t* kPleaseFillConfig =
    L"Please close the program and fill the configurator file correctly.";
constexpr const wchar_t* kConfigurationHeader = L"Configuration :";
constexpr const wchar_t* kConfigOpenError = L"Error while opening configuration file.";
// A line that holds no key: kLineWithoutSettingBefore + its number +
// kLineWithoutSettingMiddle + the line (its first kShownLineCharacters
// characters, then kLineCut) and, when a key is close to what it begins with,
// kDidYouMeanBefore + that key + kDidYouMeanAfter: "Line 1 of config.ini holds
// no setting: sorce=C:\Data (did you mean source=?)". After the first ten,
// the count of the others + kMoreLinesWithoutSetting (kOneMoreLineWithoutSetting).
constexpr const wchar_t* kLineWithoutSettingBefore = L"Line ";
constexpr const wchar_t* kLineWithoutSettingMiddle = L" of config.ini holds no setting: ";
constexpr uint32_t kShownLineCharacters = 120;
constexpr const wchar_t* kLineCut = L"...";
constexpr const wchar_t* kDidYouMeanBefore = L" (did you mean ";
constexpr const wchar_t* kDidYouMeanAfter = L"=?)";
constexpr const wchar_t* kMoreLinesWithoutSetting = L" more lines of config.ini hold no setting";
constexpr const wchar_t* kOneMoreLineWithoutSetting = L" more line of config.ini holds no setting";

// The echo labels, one per setting.
constexpr const wchar_t* kLabelSource = L"Monitoring folders :";
constexpr const wchar_t* kLabelDest = L"Source folder for files operations:";
constexpr const wchar_t* kLabelLog = L"Create log file :";
constexpr const wchar_t* kLabelInfo = L"Show operations info :";
constexpr const wchar_t* kLabelStartup = L"Run Quarnel at startup :";
constexpr const wchar_t* kLabelDummy = L"Start in suspend mode :";
constexpr const wchar_t* kLabelDellog = L"Automatic delete the log file at :";
constexpr const wchar_t* kLabelKeepdirname = L"Preserve folder structure :";
constexpr const wchar_t* kLabelSync = L"Synch when Quarnel starts :";
constexpr const wchar_t* kLabelSyncdel = L"Disable Delete actions during synch :";
constexpr const wchar_t* kLabelExclude = L"Enforce ignore lists :";
constexpr const wchar_t* kKilobyteSuffix = L" KB";
constexpr const wchar_t* kLabelArchive = L"Archive of deleted and replaced files :";
constexpr const wchar_t* kLabelArchivedays = L"Keep archived files for :";
constexpr const wchar_t* kDaysSuffix = L" days";
constexpr const wchar_t* kForEver = L"ever";
constexpr const wchar_t* kLabelDeletelimit = L"Hold deletions of more than :";
constexpr const wchar_t* kItemsSuffix = L" items";
constexpr const wchar_t* kNoLimit = L"no limit";
constexpr const wchar_t* kLabelVerify = L"Verify the target when quiet, every :";
constexpr const wchar_t* kMinutesSuffix = L" minutes";
constexpr const wchar_t* kVerifyOff = L"no";
// Not a key: what the target's file system needs, found at start.
constexpr const wchar_t* kLabelTimeTolerance = L"Last-write times on the target compared :";
constexpr const wchar_t* kToleranceExact = L"exactly";
// "within " + amount + " (" + file system + ")", e.g. "within 2 s (FAT32)"
constexpr const wchar_t* kToleranceWithin = L"within ";
constexpr const wchar_t* kUnknownFileSystem = L"file system unknown";

// The exclusion lists.
constexpr const wchar_t* kExtensionSeparator = L"ext";
constexpr const wchar_t* kOpeningBanlist = L"Opening banlist file :";
constexpr const wchar_t* kBanlistNotFound = L"Banlist file not found. Exclusions will be disabled ";
constexpr const wchar_t* kBanlistOpenError = L"Error while opening the banlist file.";

// The start-up registration.
constexpr const wchar_t* kRunKey = L"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\RUN";
constexpr const wchar_t* kRunValueName = L"Quarnel";
constexpr const wchar_t* kStartupInstalled = L"The program will run at startup from now on.";
constexpr const wchar_t* kStartupInstallError = L"Error while installing the startup entry.";
constexpr const wchar_t* kStartupRemoved = L"The program will not run at startup from now on.";
constexpr const wchar_t* kStartupRemoveError = L"Error while removing startup entry";
// Where the machine-wide Run key cannot be written, the user's own (the same
// subkey below HKEY_CURRENT_USER) takes the value.
constexpr const wchar_t* kStartupInstalledForUser =
    L"The program will run at startup from now on, for this user only: the machine-wide startup "
    L"entry cannot be written without administrator rights.";

// The folder checks. "source folder" in these texts means the target folder.
constexpr const wchar_t* kLookingForTarget = L"Looking for source folder";
constexpr const wchar_t* kTargetReady = L"The destination folder is ready";
constexpr const wchar_t* kTargetIsFile =
    L"The item set as source folder is a file and not a folder. Quarnel will now exit...";
constexpr const wchar_t* kTargetMissingCreating =
    L"Source folder does not exists. Quarnel will now try to create it...";
constexpr const wchar_t* kTargetCreated = L"Target folder created successfully";
constexpr const wchar_t* kTargetCannotBeCreated =
    L"Target folder cannot be created. Quarnel will now exit...";
// A target (or archive) folder on a drive that is not there: kTargetOnMissingDrive
// + the folder + kDriveMissingMiddle + the drive + kDriveMissingAfter, e.g.
// "The target folder Q:\Mirror cannot be created: its drive Q:\ is not there
// (not plugged in, not connected, or under another letter). Quarnel will now
// exit..."; on a share, kShareMissingMiddle + the share + kShareMissingAfter.
constexpr const wchar_t* kTargetOnMissingDrive = L"The target folder ";
constexpr const wchar_t* kArchiveOnMissingDrive = L"The archive folder ";
constexpr const wchar_t* kDriveMissingMiddle = L" cannot be created: its drive ";
constexpr const wchar_t* kDriveMissingAfter =
    L" is not there (not plugged in, not connected, or under another letter). Quarnel will now exit...";
constexpr const wchar_t* kShareMissingMiddle = L" cannot be created: its network share ";
constexpr const wchar_t* kShareMissingAfter = L" cannot be reached. Quarnel will now exit...";
constexpr const wchar_t* kTargetAccessError =
    L"Target folder access error. Please check the path is valid and entered correctly. Quarnel "
    L"will now exit...";

// The configuration checks, before anything is created. Each refusal is a
// log line and a box, then the program ends.
constexpr const wchar_t* kTooManySourceFolders =
    L"The max. supported amount of 100 source folders has been exceeded. Please edit the "
    L"config.ini file accordingly";
constexpr const wchar_t* kTargetNotSet =
    L"No target folder is set: the line dest= in config.ini must name the target folder. Quarnel "
    L"will now exit...";
// kTargetNamed + the value as written + kTargetNotFull (or kNotUsable)
constexpr const wchar_t* kTargetNamed = L"The target folder \"";
constexpr const wchar_t* kTargetNotFull =
    L"\" in config.ini is not a full path: dest= must begin with a drive letter (E:\\Mirror) or "
    L"with \\\\server\\share. Quarnel will now exit...";
constexpr const wchar_t* kSourceEmpty =
    L"A source folder in config.ini is empty (two ; in a row, or a ; right after source=): each "
    L"folder of source= must be a full path. Quarnel will now exit...";
// kSourceNamed + the value as written + kSourceNotFull (or kNotUsable)
constexpr const wchar_t* kSourceNamed = L"The source folder \"";
constexpr const wchar_t* kSourceNotFull =
    L"\" in config.ini is not a full path: each folder of source= must begin with a drive letter "
    L"(C:\\Data) or with \\\\server\\share. Quarnel will now exit...";
constexpr const wchar_t* kNotUsable =
    L"\" in config.ini cannot be used: it holds a character that no folder name may hold, or "
    L"names a device. Quarnel will now exit...";
// kTargetNamed or kSourceNamed + the path + kPathTooLong
constexpr const wchar_t* kPathTooLong =
    L"\" in config.ini is longer than 1024 characters, the longest folder path Quarnel can "
    L"mirror. Quarnel will now exit...";
// "The target folder and the source folder " + source + " overlap. Quarnel will now exit..."
constexpr const wchar_t* kOverlapBefore = L"The target folder and the source folder ";
constexpr const wchar_t* kOverlapAfter = L" overlap. Quarnel will now exit...";
// "The source folders " + one + " and " + another + " overlap. Quarnel will now exit..."
constexpr const wchar_t* kSourcesOverlapBefore = L"The source folders ";
constexpr const wchar_t* kSourcesOverlapAnd = L" and ";
// kNumberOutOfRangeBefore + key + kNumberOutOfRangeMiddle + the largest value
// + its unit + kNumberOutOfRangeAfter, e.g. "The value of archivedays= in
// config.ini is out of range: it must be a whole number no larger than
// 36500 days. Quarnel will now exit..."
constexpr const wchar_t* kNumberOutOfRangeBefore = L"The value of ";
constexpr const wchar_t* kNumberOutOfRangeMiddle =
    L"= in config.ini is out of range: it must be a whole number no larger than ";
constexpr const wchar_t* kNumberOutOfRangeAfter = L". Quarnel will now exit...";

// The archive folder's checks, beside the target folder's.
constexpr const wchar_t* kArchiveReady = L"The archive folder is ready";
constexpr const wchar_t* kArchiveIsFile =
    L"The item set as archive folder is a file and not a folder. Quarnel will now exit...";
constexpr const wchar_t* kArchiveMissingCreating =
    L"The archive folder does not exist. Quarnel will now try to create it...";
constexpr const wchar_t* kArchiveCreated = L"Archive folder created successfully";
constexpr const wchar_t* kArchiveCannotBeCreated =
    L"Archive folder cannot be created. Quarnel will now exit...";
// kArchiveNamed + the value as written + kArchiveNotFull (or kNotUsable, kPathTooLong)
constexpr const wchar_t* kArchiveNamed = L"The archive folder \"";
constexpr const wchar_t* kArchiveNotFull =
    L"\" in config.ini is not a full path: archive= must begin with a drive letter (F:\\Old) or "
    L"with \\\\server\\share. Quarnel will now exit...";
// "The archive folder and the source folder " + source + " overlap. Quarnel will now exit..."
constexpr const wchar_t* kArchiveOverlapsSource = L"The archive folder and the source folder ";
// "The archive folder and the target folder " + target root + " overlap. Quarnel will now exit..."
constexpr const wchar_t* kArchiveOverlapsTarget = L"The archive folder and the target folder ";
