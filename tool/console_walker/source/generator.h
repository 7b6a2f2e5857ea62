// Scripts for console_host over the sample installation, drawn from a seed: the console's calls in
// random orders that reach deep states (pages of several configurators, lists, editors in modal
// runs, releases and deinit anywhere), and seeds' scripts mutated.
#pragma once

#include "sections.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace walker {

// A walk from nothing.
std::string GenerateWalk(std::uint64_t seed, const Dialogs& dialogs);

// A seed's script changed: spliced with another, lines dropped, moved or doubled, lines of a walk
// inserted.
std::string MutateScript(std::uint64_t seed, const std::vector<std::string>& scripts, const Dialogs& dialogs);

std::vector<std::string> Lines(const std::string& script);
std::string Join(const std::vector<std::string>& lines);

}  // namespace walker
