// console/line_entry.h: the line entry behind CharModeInput::GetMaskedText and
// GetEchoedLine, reading its keys from any keyboard object.
#pragma once

#include <cstdint>

#include "console/input.h"

// Reads keys from keys.GetKey() into area (size bytes, at most size - 1 kept,
// always terminated unless size is 0), echoing '*' when masked and the key
// itself otherwise. Enter, the code 0 and the key that would take the last
// byte end the entry without being stored; Backspace erases the last
// character on the screen and in the area. Masked: Esc wipes the area and
// ends the program quietly (error 0). Echoed: line feed and Esc also end the
// entry. Answers the key that ended the entry.
int ReadLineKeys(Input& keys, char* area, uint32_t size, bool masked);
