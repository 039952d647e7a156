/*
 * Turns a window's stored INI text into a checked Layout, and works out where a window and its
 * controls go. LoadLayout fetches the text and hands it to ParseLayout, which reads [Form] first,
 * because controls are checked against its client size and menu sections against its menu name,
 * then the other sections in file order. Each section gets a SectionReader, and the first wrong
 * value ends the parse with a LayoutError saying where it is. PlaceWindow, FitControls and Scale
 * take no part in parsing: they compute from their arguments and keep no state.
 */
#include "layouts/layout.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <set>

#include "settings/ini_file.h"

namespace layout {
namespace {

constexpr std::string_view kFormSection = "Form";

struct KindInfo {
    Kind kind;
    std::string_view name;
    bool hasGeometry;
    std::vector<std::string_view> keys;  // the keys besides Kind it may carry
};

// Built on first use and never changed, so the references KindOf hands out stay valid. A key that
// ReadControl reads for a kind must also be listed here, or OnlyKeys refuses the layout before the
// control is read.
const std::vector<KindInfo>& Kinds() {
    static const std::vector<KindInfo> kinds = {
        {Kind::Label,
         "Label",
         true,
         {"Caption", "Left", "Top", "Width", "Height", "AutoSize", "FocusControl"}},
        {Kind::Button,
         "Button",
         true,
         {"Caption", "Left", "Top", "Width", "Height", "TabOrder", "Hint", "OnClick"}},
        {Kind::CheckBox,
         "CheckBox",
         true,
         {"Caption", "Left", "Top", "Width", "Height", "TabOrder", "Checked", "AutoSize", "Hint",
          "OnClick"}},
        {Kind::DirectoryEdit,
         "DirectoryEdit",
         true,
         {"Left", "Top", "Width", "Height", "TabOrder", "ButtonWidth", "Hint", "ButtonName",
          "ButtonDescription", "OnChange"}},
        {Kind::MainMenu, "MainMenu", false, {}},
        {Kind::MenuItem, "MenuItem", false, {"Parent", "Caption", "OnClick"}},
    };
    return kinds;
}

// Reads one section and says exactly where a value is wrong.
class SectionReader {
public:
    SectionReader(const ini::File& file, std::string_view layoutName, std::string section)
        : file_(file), layoutName_(layoutName), section_(std::move(section)) {}

    // A message reads: layout "Main", [Ok] Width: 0 is below 1. An empty key is left out, for
    // faults of the section as a whole. Since this never returns, Boolean and KindOf can end with
    // it and need no value to return.
    [[noreturn]] void Fail(std::string_view key, const std::string& what) const {
        std::string where = "layout \"" + std::string(layoutName_) + "\", [" + section_ + "]";
        if (!key.empty()) where += " " + std::string(key);
        throw LayoutError(where + ": " + what);
    }

    // Searches the list of names, so a key that is present with an empty value still counts. The
    // match is case-sensitive.
    bool Has(std::string_view key) const {
        const std::vector<std::string> keys = file_.KeyNames(section_);
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    }

    std::string Text(std::string_view key) const { return file_.ReadString(section_, key, ""); }

    // Only the key's presence is required; an empty value passes.
    std::string RequiredText(std::string_view key) const {
        if (!Has(key)) Fail(key, "is missing");
        return Text(key);
    }

    // The minimum itself is allowed. A missing key fails too, so callers ask Has first where the
    // key is optional.
    int Number(std::string_view key, int minimum) const {
        const std::string text = RequiredText(key);
        int value = 0;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, value);
        // The whole text must be used up: "12px" stops at the p and is refused, and so are " 12"
        // and "+12", which from_chars does not accept. A number too large for an int sets the
        // error and gets the same message.
        if (text.empty() || error != std::errc() || stop != end) {
            Fail(key, "\"" + text + "\" is not a whole number");
        }
        if (value < minimum) {
            Fail(key, std::to_string(value) + " is below " + std::to_string(minimum));
        }
        return value;
    }

    // The spelling must match exactly, so "true" or "1" fails. An absent key reads as empty text
    // and fails as well, hence the Has before each call.
    bool Boolean(std::string_view key) const {
        const std::string text = Text(key);
        if (text == "True") return true;
        if (text == "False") return false;
        Fail(key, "\"" + text + "\" is neither True nor False");
    }

    // Checks the form of the name only: letters, digits and underscores, not starting with a
    // digit. Whether such a handler exists is not known here.
    std::string Handler(std::string_view key) const {
        const std::string name = Text(key);
        const bool identifier =
            !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0])) &&
            std::all_of(name.begin(), name.end(),
                        [](unsigned char c) { return std::isalnum(c) || c == '_'; });
        if (!identifier) Fail(key, "\"" + name + "\" is not a handler name");
        return name;
    }

    // Every key must be one the section's kind knows, so a misspelt key is
    // reported instead of silently doing nothing.
    void OnlyKeys(const std::vector<std::string_view>& allowed) const {
        for (const std::string& key : file_.KeyNames(section_)) {
            if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
                Fail(key, "is not a known key here");
            }
        }
    }

private:
    // Held by reference and by view, so the file and the layout name must outlive the reader; the
    // section name is its own copy.
    const ini::File& file_;
    std::string_view layoutName_;
    std::string section_;
};

const KindInfo& KindOf(const SectionReader& reader) {
    const std::string kind = reader.RequiredText("Kind");
    for (const KindInfo& info : Kinds()) {
        if (info.name == kind) return info;
    }
    reader.Fail("Kind", "\"" + kind + "\" is not a known kind of control");
}

// Must finish before a control or menu section is read, since those are checked against the client
// size and menu name set here.
void ReadForm(const SectionReader& form, std::string_view name, Layout& result) {
    form.OnlyKeys({"Name", "Class", "Caption", "ClientWidth", "ClientHeight", "BorderStyle",
                   "Position", "Menu"});
    result.name = form.RequiredText("Name");
    // The name inside the text must match the one it was asked for by, so a layout stored under
    // the wrong name is caught.
    if (result.name != name)
        form.Fail("Name", "\"" + result.name + "\" is not " + std::string(name));
    result.className = form.RequiredText("Class");
    result.caption = form.Text("Caption");
    result.clientWidth = form.Number("ClientWidth", 1);
    result.clientHeight = form.Number("ClientHeight", 1);
    // A missing BorderStyle means Single, but one present with an empty value is refused. Position
    // differs: empty and missing both leave the Layout's default in place.
    const std::string border = form.Has("BorderStyle") ? form.Text("BorderStyle") : "Single";
    if (border != "Single" && border != "Sizeable") {
        form.Fail("BorderStyle", "\"" + border + "\" is neither Single nor Sizeable");
    }
    result.fixedBorder = border == "Single";
    const std::string position = form.Text("Position");
    if (position == "ScreenCenter") {
        result.position = Position::ScreenCenter;
    } else if (position == "MainFormCenter") {
        result.position = Position::MainFormCenter;
    } else if (!position.empty()) {
        form.Fail("Position", "\"" + position + "\" is not a known placement");
    }
    result.menuName = form.Text("Menu");
}

// Reads the common keys whatever the kind is. OnlyKeys has already refused those the kind does not
// list, so a Button cannot arrive here with Checked, for example.
Control ReadControl(const SectionReader& reader, const KindInfo& info, const std::string& name,
                    const Layout& form) {
    Control control;
    control.name = name;
    control.kind = info.kind;
    control.caption = reader.Text("Caption");
    control.left = reader.Number("Left", 0);
    control.top = reader.Number("Top", 0);
    control.width = reader.Number("Width", 1);
    control.height = reader.Number("Height", 1);
    // Compared by subtraction: left + width could overflow an int.
    if (control.width > form.clientWidth - control.left) {
        reader.Fail("Width", "the control reaches past the client area's right edge");
    }
    if (control.height > form.clientHeight - control.top) {
        reader.Fail("Height", "the control reaches past the client area's bottom edge");
    }
    if (reader.Has("TabOrder")) control.tabOrder = reader.Number("TabOrder", 0);
    if (reader.Has("Checked")) control.checked = reader.Boolean("Checked");
    if (reader.Has("AutoSize")) control.autoSize = reader.Boolean("AutoSize");
    control.hint = reader.Text("Hint");
    control.focusControl = reader.Text("FocusControl");
    if (info.kind == Kind::DirectoryEdit) {
        control.buttonName = reader.Text("ButtonName");
        control.buttonDescription = reader.Text("ButtonDescription");
        control.buttonWidth = reader.Number("ButtonWidth", 1);
        // The button takes its room out of the control's own width: at width 200, a button of 199
        // is the widest allowed.
        if (control.buttonWidth >= control.width) {
            reader.Fail("ButtonWidth", "leaves no room for the text");
        }
    }
    if (reader.Has("OnClick")) control.onClick = reader.Handler("OnClick");
    if (reader.Has("OnChange")) control.onChange = reader.Handler("OnChange");
    return control;
}

// Names the later of two controls in file order. Gaps in the numbering are fine, and controls
// without a tab order are passed over.
void CheckTabOrder(const Layout& result, std::string_view name) {
    std::set<int> seen;
    for (const Control& control : result.controls) {
        if (control.tabOrder && !seen.insert(*control.tabOrder).second) {
            throw LayoutError("layout \"" + std::string(name) + "\", [" + control.name +
                              "] TabOrder: " + std::to_string(*control.tabOrder) +
                              " is already taken");
        }
    }
}

}  // namespace

// The pointer leads into controls, so it holds only while that vector is neither changed nor
// destroyed.
const Control* Layout::Find(std::string_view controlName) const {
    for (const Control& control : controls) {
        if (control.name == controlName) return &control;
    }
    return nullptr;
}

std::vector<const Control*> Layout::TabOrder() const {
    std::vector<const Control*> order;
    for (const Control& control : controls) {
        if (control.tabOrder) order.push_back(&control);
    }
    // std::sort leaves the order of equal elements open; in a parsed layout there are none,
    // because CheckTabOrder refuses duplicates.
    std::sort(order.begin(), order.end(),
              [](const Control* a, const Control* b) { return *a->tabOrder < *b->tabOrder; });
    return order;
}

Layout ParseLayout(std::string_view name, std::string_view text) {
    const std::unique_ptr<ini::File> file = ini::File::FromText(text);
    const std::vector<std::string> sections = file->SectionNames();

    std::set<std::string> seen;
    // A SectionReader knows its section by name alone, so two sections of one name could not be
    // told apart later.
    for (const std::string& section : sections) {
        if (!seen.insert(section).second) {
            throw LayoutError("layout \"" + std::string(name) + "\": [" + section +
                              "] appears twice");
        }
    }
    if (!seen.count(std::string(kFormSection))) {
        throw LayoutError("layout \"" + std::string(name) + "\": the [Form] section is missing");
    }

    Layout result;
    ReadForm(SectionReader(*file, name, std::string(kFormSection)), name, result);

    bool menuFound = false;
    for (const std::string& section : sections) {
        if (section == kFormSection) continue;
        const SectionReader reader(*file, name, section);
        const KindInfo& info = KindOf(reader);
        // A copy, because Kind is added to it and the table is shared. Every section but [Form]
        // carries Kind, so the table leaves it out.
        std::vector<std::string_view> allowed = info.keys;
        allowed.push_back("Kind");
        reader.OnlyKeys(allowed);
        if (info.kind == Kind::MainMenu) {
            // Section names are unique by now, so at most one MainMenu section gets past this.
            if (section != result.menuName) reader.Fail("", "the [Form] Menu does not name it");
            menuFound = true;
        } else if (info.kind == Kind::MenuItem) {
            // Compared with the name from [Form], not with a menu already read, so items may stand
            // before their MainMenu section. The second test stops an empty Parent from matching a
            // window without a menu.
            if (reader.RequiredText("Parent") != result.menuName || result.menuName.empty()) {
                reader.Fail("Parent", "does not name the window's main menu");
            }
            MenuItem item{section, reader.RequiredText("Caption"), {}};
            if (reader.Has("OnClick")) item.onClick = reader.Handler("OnClick");
            result.menu.push_back(std::move(item));
        } else {
            result.controls.push_back(ReadControl(reader, info, section, result));
        }
    }
    // Also catches a Menu that names a section of another kind, such as a Button.
    if (!result.menuName.empty() && !menuFound) {
        throw LayoutError("layout \"" + std::string(name) + "\", [Form] Menu: no section [" +
                          result.menuName + "] of kind MainMenu");
    }
    CheckTabOrder(result, name);
    // Waits until all controls are read, so a label may name a control further down.
    for (const Control& control : result.controls) {
        if (!control.focusControl.empty() && result.Find(control.focusControl) == nullptr) {
            throw LayoutError("layout \"" + std::string(name) + "\", [" + control.name +
                              "] FocusControl: no control \"" + control.focusControl + "\"");
        }
    }
    return result;
}

Layout LoadLayout(std::string_view name) {
    const std::optional<std::string_view> text = FindStoredLayout(name);
    if (!text) {
        throw LayoutError("the window \"" + std::string(name) +
                          "\" cannot be created: its stored layout is missing");
    }
    return ParseLayout(name, *text);
}

namespace {

// The start of a span of `length` inside [start, start + room): moved in
// from the far edge first, so the near edge wins when it does not fit.
int Inside(int position, int length, int start, int room) {
    // With a room of 1000 from 0, a length of 300 wanted at 900 moves in to 700. A length of 1200
    // gives -200 from the inner step, and the outer one brings it back to 0.
    return std::max(start, std::min(position, start + room - length));
}

// Whether [a, a + alength) and [b, b + blength) share a pixel.
bool Overlap(int a, int alength, int b, int blength) {
    // Spans that merely touch, such as [0, 10) and [10, 20), do not overlap.
    return a < b + blength && b < a + alength;
}

}  // namespace

Rect PlaceWindow(Position position, const Rect& frame, const Rect& screen, const Rect& mainWindow,
                 int cascade) {
    Rect placed = frame;
    if (position == Position::ScreenCenter || position == Position::MainFormCenter) {
        const Rect& area = position == Position::ScreenCenter ? screen : mainWindow;
        // A frame 300 wide over an area 800 wide at left 100 lands at 100 + 250 = 350. A frame
        // wider than the area sticks out equally on both sides.
        placed.left = area.left + (area.width - frame.width) / 2;
        placed.top = area.top + (area.height - frame.height) / 2;
    } else if (position == Position::MainFormCascade) {
        placed.left = mainWindow.left + cascade;
        placed.top = mainWindow.top + cascade;
    }
    // Without a usable screen size the wanted place stands as it is; limiting to it would shrink
    // the window to nothing.
    if (screen.width <= 0 || screen.height <= 0) return placed;
    // Size before position, because Inside needs the final length.
    placed.width = std::min(placed.width, screen.width);
    placed.height = std::min(placed.height, screen.height);
    placed.left = Inside(placed.left, placed.width, screen.left, screen.width);
    placed.top = Inside(placed.top, placed.height, screen.top, screen.height);
    return placed;
}

// Controls only grow and move right or down. `frames` keeps the stored picture, which decides who
// stood before whom, while `out` collects the new one. Frames without an entry in `needed` keep
// their size but can still be pushed.
FittedControls FitControls(const std::vector<Rect>& frames, const std::vector<Size>& needed,
                           Size client, int spacing) {
    FittedControls fitted{frames, client};
    std::vector<Rect>& out = fitted.frames;
    const std::size_t count = std::min(frames.size(), needed.size());
    for (std::size_t i = 0; i < count; ++i) {
        out[i].width = std::max(out[i].width, needed[i].width);
        out[i].height = std::max(out[i].height, needed[i].height);
    }
    // Left to right, so a control has moved before those beyond it follow.
    std::vector<std::size_t> order(frames.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return frames[a].left < frames[b].left; });
    for (const std::size_t c : order) {
        for (const std::size_t b : order) {
            const Rect& was = frames[b];
            if (b == c || was.left + was.width > frames[c].left) continue;
            if (!Overlap(was.top, was.height, frames[c].top, frames[c].height)) continue;
            // The stored gap is kept, up to `spacing`. If b at 10 grows from 50 to 80 wide and c
            // stood at 70, the gap of 10 is cut to a spacing of 6 and c moves to 10 + 80 + 6 = 96.
            // Had b not grown, 66 would lose to c's own 70 and c would stay.
            const int gap = std::min(frames[c].left - (was.left + was.width), spacing);
            out[c].left = std::max(out[c].left, out[b].left + out[b].width + gap);
        }
    }
    // Then top to bottom, by the columns the controls now stand in.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return frames[a].top < frames[b].top; });
    for (const std::size_t c : order) {
        for (const std::size_t b : order) {
            const Rect& was = frames[b];
            if (b == c || was.top + was.height > frames[c].top) continue;
            // Uses the new columns, because a control pushed right may now stand below one it was
            // clear of before.
            if (!Overlap(out[b].left, out[b].width, out[c].left, out[c].width)) continue;
            const int gap = std::min(frames[c].top - (was.top + was.height), spacing);
            out[c].top = std::max(out[c].top, out[b].top + out[b].height + gap);
        }
    }
    int storedRight = 0, storedBottom = 0, right = 0, bottom = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        storedRight = std::max(storedRight, frames[i].left + frames[i].width);
        storedBottom = std::max(storedBottom, frames[i].top + frames[i].height);
        right = std::max(right, out[i].left + out[i].width);
        bottom = std::max(bottom, out[i].top + out[i].height);
    }
    // Keeps the stored margin: a client of 200 with controls up to 180 has 20 left over, so
    // controls now reaching 206 make it 226. The client never shrinks, and without controls it
    // stays as it was.
    fitted.client.width = std::max(client.width, right + std::max(0, client.width - storedRight));
    fitted.client.height =
        std::max(client.height, bottom + std::max(0, client.height - storedBottom));
    return fitted;
}

// Returns the value unchanged at kLayoutDpi. At one and a half times that, 5 gives 7.5 and so 8,
// and -5 gives -8. Multiplying as double keeps the product from overflowing an int.
int Scale(int value, int dpi) {
    // Rounded like the platforms' own MulDiv, half away from zero.
    return static_cast<int>(std::lround(static_cast<double>(value) * dpi / kLayoutDpi));
}

}  // namespace layout
