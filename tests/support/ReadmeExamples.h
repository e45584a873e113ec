#pragma once
// The examples of the README, read by the tests that run them through the
// programs, so that the README cannot drift from what the programs do. An
// example is the indented code block that follows a line
// "<!-- example: NAME -->" (blank lines between them allowed).
#include <string>

namespace vrtest {

// The whole README of the repository.
std::string ReadmeText();
// The block of example `name` without its indentation, lines ended by "\n";
// fails the test and answers "" when the README has no such example.
std::string ReadmeExample(const std::string& name);
// `text` with every `from` replaced by `to`; fails the test when `from`
// does not occur, so a substitution cannot silently stop applying.
std::string Substitute(std::string text, const std::string& from, const std::string& to);

}  // namespace vrtest
