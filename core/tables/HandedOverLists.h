#pragma once
// The lists the loader hands to the executor in the log folder
// ("vrVerify.lcm", "vrExec.req"), bound to their content. The log folder is
// written by every user of the workstation, and an owner check cannot tell
// who wrote what a file holds where others may rename files: a file this
// user's program wrote for another purpose (the history) can be renamed
// over a list. So each program remembers the SHA-256 digest of every list
// it saves, by the list's host path; the loader hands those digests to the
// executor it starts, in the setting VRUPDATE_HANDED_OVER_LISTS of that
// program alone, and a list is loaded only when the bytes read have the
// digest remembered for its path.
#include <map>
#include <string>
#include <string_view>

namespace vr {

// The setting that carries the digests to the executor.
inline constexpr std::string_view kHandedOverListsSetting = "VRUPDATE_HANDED_OVER_LISTS";

// Remembers that this process wrote `bytes` as the list at `hostPath`
// (replacing what it remembered for that path).
void RegisterHandedOverList(const std::string& hostPath, std::string_view bytes);
// True when `bytes`, read from the list at `hostPath`, are exactly what this
// process (or the loader that started it) wrote there last.
bool IsHandedOverList(const std::string& hostPath, std::string_view bytes);
// True when this process (or the loader that started it) wrote a list at
// `hostPath`: one started by hand has none.
bool HasHandedOverList(const std::string& hostPath);

// The digests remembered, as the `NAME=value` entry of the environment of
// the program that takes the lists over; empty when there is none.
std::string HandedOverListsEntry();
// Takes over the digests handed to this program at its start, and removes
// the setting from the environment so that no program started from here
// inherits it. Called once, at the start, before any other thread runs.
void TakeHandedOverLists();
// Forgets every digest (for a test that plays several programs).
void ForgetHandedOverLists();

// The setting's value: one line per list, "<SHA-256 in lower-case hex>:<host
// path>", the lines separated by a line feed; in the path "%" is written
// "%25" and a line feed "%0A", so that any path reads back as it was.
std::string FormatHandedOverLists(const std::map<std::string, std::string>& digestByPath);
// The lines of a value of that form; a line that is not of it is left out
// (its list is then refused, as one never handed over).
std::map<std::string, std::string> ParseHandedOverLists(std::string_view text);
// The SHA-256 digest of `bytes` in lower-case hex.
std::string Sha256Hex(std::string_view bytes);

}  // namespace vr
