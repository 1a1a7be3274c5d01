#pragma once

#include <string>

// UTF-32 wide text (Linux wchar_t) to UTF-8. strict: false on a code point
// that is not a Unicode scalar value; otherwise such points become U+FFFD.
bool sorvaneWideToUtf8(const wchar_t* text, std::string& out, bool strict);
