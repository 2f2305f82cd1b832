#pragma once

namespace win {

// The C runtime's wide-text environment setter: sets name to value for this process; 0 on success.
int _wputenv_s(const wchar_t* name, const wchar_t* value);

}  // namespace win
