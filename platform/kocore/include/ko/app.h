// Application identity.
#pragma once

extern "C" {
// The application's version text, safe to put in a file name ("1.0.0" unless the host sets one).
const char* KO_get_app_version(void);
// Sets it; characters other than letters, digits, '.', '-' and '_' become '_'. The previous text
// stays valid.
void KO_set_app_version(const char* version);
}
