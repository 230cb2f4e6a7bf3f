// The pages of the "About Lumora" sheet: About, Credits, License, Help.
#pragma once

#include <windows.h>

#include <string>

namespace lumora {

// The texts the pages show, lines ending in CR LF as an edit wants them.
std::string AboutText();
std::string CreditsText();
// Lumora's licence and the notices of the libraries it contains, from the
// program's resources (the LICENSE and THIRD-PARTY-NOTICES.txt files).
std::wstring LicenseText(HMODULE module);
std::string HelpText();

INT_PTR CALLBACK AboutPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK CreditsPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK LicensePageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK HelpPageProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace lumora
