#pragma once

#include <windows.h>

// A system function that older Windows versions (or Wine) may lack, looked up
// at run time; nullptr when it is missing, and the caller falls back.
template <typename Function>
Function FindSystemFunction(const wchar_t* module, const char* name) {
    HMODULE loaded = GetModuleHandleW(module);
    if (loaded == nullptr) loaded = LoadLibraryW(module);
    if (loaded == nullptr) return nullptr;
    // Through void (*)(), which converts to any function type without a warning.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(loaded, name)));
}
