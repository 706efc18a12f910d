#pragma once

#include "libs/QZCommonUtils/CommAppInfo.h"

#include <memory>

class QWidget;

// The library's entry: the application-information record in force and the window its dialogs
// attach to. Thread-safe.
class QZCommonUtils
{
public:
    // Once at start-up, before any dialog of the library opens; sets the interface language
    // from the record's appLang.
    static void initWithCommAppInfo_parentWindow(
        std::shared_ptr<CommAppInfo> appInfo, QWidget *parentWindow);
    // Replaces the record (after a language change) and switches the interface language.
    static void setAppInfo(std::shared_ptr<CommAppInfo> appInfo);
    // The record in force; an empty record before the first init, never nullptr.
    static std::shared_ptr<CommAppInfo> appInfo();
    // The parent of the library's dialogs; nullptr when none was given or it was destroyed.
    // Main thread only.
    static QWidget *parentWindow();
};
