// Suggestions for a mistyped name: the nearest of the names a place knows, for an "unknown ..."
// message (target files' keys and stop reasons, script commands).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zqhost {

// How many single-letter edits turn `a` into `b` (insert, delete, change, or swap two).
size_t editDistance(std::string_view a, std::string_view b);

// The one of `names` that `word` most likely meant, without regard to case: the same name in
// another case, the only name it begins, or one one or two edits away (never all of a short
// word); nullopt when none is that near.
std::optional<std::string_view> nearestName(std::string_view word,
                                            const std::vector<std::string_view>& names);

// The end of an "unknown ..." message: ": did you mean 'NAME'?" when a name is near, then the
// names (" (the keys are a, b, c)").
std::string nearestOf(std::string_view word, const std::vector<std::string_view>& names,
                      const char* kind = "keys");

}  // namespace zqhost
