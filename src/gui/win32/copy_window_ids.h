#pragma once

// The copy window's controls, by identifier: the window and the test driver
// find each one by these.
namespace copywindowid {

inline constexpr int kCurrentFile = 100;
inline constexpr int kCounts = 101;
inline constexpr int kBar = 102;
inline constexpr int kTimes = 103;
inline constexpr int kOutcome = 104;
inline constexpr int kFailuresTitle = 105;
inline constexpr int kFailures = 106;
inline constexpr int kSummary = 107;
inline constexpr int kOutput = 108;
inline constexpr int kOpenLog = 109;
inline constexpr int kOpenFolder = 110;
inline constexpr int kPause = 111;
inline constexpr int kStop = 112;
inline constexpr int kClose = 113;

}  // namespace copywindowid

// The copy window's window class, for the test driver.
inline constexpr const wchar_t* kCopyWindowClass = L"FerrydockCopyWindow";
