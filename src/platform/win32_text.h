// Text conversions and error texts for the Windows API (Windows only).
#ifndef ORVIK_PLATFORM_WIN32_TEXT_H_
#define ORVIK_PLATFORM_WIN32_TEXT_H_

#include <string>

namespace orvik::platform {

// UTF-8 <-> UTF-16 as the wide Windows API wants it.
std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);

// The system's description of a GetLastError() code, without the trailing
// line end.
std::string WindowsErrorText(unsigned long code);

}  // namespace orvik::platform

#endif  // ORVIK_PLATFORM_WIN32_TEXT_H_
