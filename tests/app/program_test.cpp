// The start-up sequence, the same for every front end, on a front end whose
// windows are fake views: what comes in which order, and how a window that
// cannot be built ends the program.
#include "app/program.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controllers/fake_view.h"
#include "helpers/recording_sink.h"
#include "helpers/temp_folder.h"
#include "state/program_state.h"

namespace {

using Steps = std::vector<std::string>;

// Writes down each step the sequence asks of it, with what the windows
// show at that moment.
class RecordingFrontEnd : public FrontEnd {
public:
    bool windowsFail = false;
    Steps steps;
    RecordingSink messages;
    std::vector<std::string> handlersRan;
    std::unique_ptr<FakeView> main, options;

    MessageSink& Messages() override { return messages; }
    void EndProgram() override { steps.push_back("end"); }
    void MakeWindows(Form1Controller& mainController, Form2Controller& optionsController) override {
        if (windowsFail) throw layout::LayoutError("no window today");
        main = std::make_unique<FakeView>(mainController, handlersRan);
        options = std::make_unique<FakeView>(optionsController, handlersRan);
        steps.push_back("make windows");
    }
    void ShowLayoutError(const std::string& reason) override {
        steps.push_back("layout error: " + reason);
    }
    void AfterShown(std::function<void()> step) override {
        steps.push_back(main->Visible() ? "after shown" : "after shown, but hidden");
        step();
    }
    int RunEventLoop() override {
        steps.push_back("event loop, source " + main->Text("DirectoryEdit1"));
        main->Click("Button2");  // "Exit"
        return 5;
    }
};

}  // namespace

TEST(RunProgram, TheCoreThenTheWindowsShownThenTheEventLoop) {
    TempFolder folder;
    folder.Write("Ferrydock.ini", "[Robocopy]\r\nSource=/srv/photos\r\n");
    RecordingFrontEnd frontEnd;
    EXPECT_EQ(RunProgram(frontEnd, {"+extra"}), 5);

    EXPECT_EQ(frontEnd.steps,
              (Steps{"make windows", "after shown", "event loop, source /srv/photos", "end"}));
    EXPECT_EQ(frontEnd.main->Caption(), "Ferrydock v1.10");
    EXPECT_FALSE(frontEnd.options->Visible());
    EXPECT_EQ(AppState().WarnExtraFiles, tsTrue);
    EXPECT_TRUE(frontEnd.messages.shown.empty());
}

TEST(RunProgram, AWindowThatCannotBeBuiltIsToldAndEndsWithOne) {
    TempFolder folder;
    RecordingFrontEnd frontEnd;
    frontEnd.windowsFail = true;
    EXPECT_EQ(RunProgram(frontEnd, {}), 1);
    EXPECT_EQ(frontEnd.steps, Steps{"layout error: no window today"});
}
