// SPDX-License-Identifier: MIT
#pragma once

// The program's modal boxes. Every text is code page 932 and is shown as plain text: page text
// and typed codes are outside input, never markup. What runs while one is open:
// docs/ARCHITECTURE.md. Each has a fixed size, minimum and maximum alike, so that tiling
// compositors float it.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct DialogRequest {
  enum Kind { Message, ErrorReport, Input };
  Kind kind;
  std::string caption;
  std::string text;  // the message, or the input box's prompt
  std::string defaultText;
  std::string refusal;  // the input box asks again: why its last answer was refused
};

// While a hook is set, no box is shown: each request goes to the hook instead, and for the input
// box its answer is what the user typed (nullopt: cancelled). Tests set it; nothing else does.
using DialogHook = std::function<std::optional<std::string>(const DialogRequest&)>;
void SetDialogHook(DialogHook hook);

// One message box or error report at a time: asked for while one is open, either returns at
// once and shows nothing.

// No icon, one OK button.
void ShowMessageBox(std::string_view caption, std::string_view text);

// The error report: error icon, one OK button.
void ShowErrorBox(std::string_view caption, std::string_view text);

// What a check makes of a confirmed text: the text to hand back, or, when `refusal` is not
// empty, why it cannot be taken.
struct InputVerdict {
  std::string text;
  std::string refusal;
};
using InputCheck = std::function<InputVerdict(std::string_view typed)>;

// Caption, prompt above a one-line field holding `defaultText` selected, at most 255
// characters; "OK" (default, Enter) and "ｷｬﾝｾﾙ" (Esc). The field's text when confirmed,
// `defaultText` when cancelled or closed. With a check, a confirmed text goes through it: a
// refused one keeps the box open with the refusal shown under the field and the text selected,
// so the user types again; an accepted one comes back as the check made it. One input box at a
// time: asked for while one is open, it raises that one and returns `defaultText` at once.
std::string InputBox(std::string_view caption, std::string_view prompt,
                     std::string_view defaultText, const InputCheck& check = {});
