#pragma once

#include <windows.h>

#include <chrono>
#include <memory>
#include <string>

#include "controllers/copy_watch.h"
#include "controllers/copy_window_controller.h"
#include "copyjob/launcher.h"
#include "copyjob/tool_monitor.h"

// The copy tool's window on Windows: it draws what its controller decides
// and forwards Stop, Pause and closing. While the tool runs the main window
// is disabled but keeps painting: the copy is watched from a timer of the
// message loop, never by a wait. Once the result message is dismissed the
// window stays, for reading, until the user closes it.
class Win32CopyWindow : public CopyWindowView, public CopyToolControl {
public:
    Win32CopyWindow(RunningTool& tool, HWND over);
    // For a tool that never started: the window tells why.
    Win32CopyWindow(const std::string& reason, HWND over);
    ~Win32CopyWindow() override;
    Win32CopyWindow(const Win32CopyWindow&) = delete;
    Win32CopyWindow& operator=(const Win32CopyWindow&) = delete;

    // Runs the message loop until the tool has ended and its last words are in.
    void RunUntilEnded();
    // The result message is gone: the main window takes input again.
    void ResultDismissed();
    WatchedEnd End() const { return controller_->End(); }

    // CopyWindowView
    void Draw(const CopyWindowState& state) override;
    void AddFailures(const std::vector<std::string>& rows) override;
    void AddSummary(const std::vector<std::string>& lines) override;
    void AddOutput(std::string_view bytes, bool sideMatter) override;
    bool AskStopAnyway(const std::string& question) override;
    void Announce(const std::string& sentence) override;
    void Notify(const std::string& summary, const std::string& body) override;
    bool IsActive() const override;

    // CopyToolControl
    void Stop() override;
    void Pause(bool countsPauses) override;
    void Resume() override;

private:
    Win32CopyWindow(RunningTool* tool, const ToolCommand& command, HWND over);
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateControls();
    void Command(int id);
    void Turn();
    void CloseRequested();
    void Open(const std::string& path);
    HWND Item(int id) const { return GetDlgItem(window_, id); }
    double Now() const;

    RunningTool* tool_;
    HWND over_;
    HWND window_ = nullptr;
    HFONT font_ = nullptr;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::unique_ptr<ToolFeed> feed_;
    std::unique_ptr<CopyWindowController> controller_;
    std::unique_ptr<CopyWatch> watch_;
    bool marquee_ = false;
    bool running_ = false;  // the message loop of RunUntilEnded
};

// Opens a copy window for each copy; the last one stays open for reading
// until the user closes it or starts the next copy.
class Win32CopyMonitor : public ToolMonitor {
public:
    // `over`: the main window, disabled while a copy runs.
    explicit Win32CopyMonitor(HWND over) : over_(over) {}
    ~Win32CopyMonitor() override;

    WatchedEnd Watch(RunningTool& tool) override;
    void CouldNotStart(const std::string& reason) override;
    void ResultDismissed() override;

private:
    HWND over_;
    std::unique_ptr<Win32CopyWindow> window_;
};

// Whether a top-level window is a copy window, for the dialog keys of the
// program's message loop.
bool IsCopyWindow(HWND window);
