// The log-file writer's own texts.
#pragma once

constexpr const wchar_t* kLogFileName = L"log.txt";
constexpr const wchar_t* kLogDeletionFailed = L"Logfile deletion failed";
