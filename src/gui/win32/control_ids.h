#pragma once

#include <cstddef>

// Each control's identifier follows from its place in the stored layout, so
// anything that reads the layout (the windows, the test driver) finds a
// control by its layout name: Button1 is the control at its index in
// layout::Layout::controls, menu items likewise in layout::Layout::menu.
namespace controlid {

// Clear of IDOK and IDCANCEL, which the dialog manager sends for Enter and
// Escape; the windows give those keys no meaning.
inline constexpr int kFirstControl = 1000;
inline constexpr int kFirstFolderButton = 2000;
inline constexpr int kFirstMenuItem = 3000;

inline constexpr int Control(std::size_t index) {
    return kFirstControl + static_cast<int>(index);
}
// The folder button beside a folder field.
inline constexpr int FolderButton(std::size_t index) {
    return kFirstFolderButton + static_cast<int>(index);
}
inline constexpr int MenuItem(std::size_t index) {
    return kFirstMenuItem + static_cast<int>(index);
}

}  // namespace controlid
