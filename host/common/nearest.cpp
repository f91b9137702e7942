/*
 * Guesses which known name a mistyped word meant and words the hint for the message. nearestOf
 * formats what nearestName picks; nearestName weighs lower-case copies by prefix and by
 * editDistance but returns the name as the list spells it. That result is a view into the caller's
 * characters, so they must outlive it.
 */
#include "host/common/nearest.h"

#include <algorithm>
#include <cctype>

namespace zqhost {
namespace {

std::string lowered(std::string_view text) {
    std::string lower;
    for (char c : text)
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return lower;
}

}  // namespace

size_t editDistance(std::string_view a, std::string_view b) {
    // d[i][j] is the cost of turning the first i characters of `a` into the first j of `b`, so row
    // and column 0 stand for an empty text.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t change = d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, change});
            // Two neighbours swapped cost one edit, not two: "sotp" to "stop" takes d[1][1] + 1 =
            // 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

std::optional<std::string_view> nearestName(std::string_view word,
                                            const std::vector<std::string_view>& names) {
    std::string lower = lowered(word);
    std::string_view best;
    size_t bestDistance = 0;
    int prefixes = 0;
    std::string_view prefixOf;
    for (std::string_view shown : names) {
        std::string name = lowered(shown);
        if (lower.size() >= 2 && name.substr(0, lower.size()) == lower) {
            ++prefixes;
            prefixOf = shown;
        }
        size_t distance = editDistance(lower, name);
        if (best.empty() || distance < bestDistance) {
            best = shown;
            bestDistance = distance;
        }
    }
    if (bestDistance == 0 && !best.empty()) return best;  // only the case differs
    if (prefixes == 1) return prefixOf;
    // "st" begins both "step" and "stop", so no prefix decides, and distance 2 is not below its
    // length 2: no suggestion. An empty word fails here too.
    if (bestDistance <= 2 && bestDistance < lower.size()) return best;
    return std::nullopt;
}

std::string nearestOf(std::string_view word, const std::vector<std::string_view>& names,
                      const char* kind) {
    std::string list;
    for (std::string_view name : names) list += (list.empty() ? "" : ", ") + std::string(name);
    std::string all = " (the " + std::string(kind) + " are " + list + ")";
    auto near = nearestName(word, names);
    if (!near) return all;
    return ": did you mean '" + std::string(*near) + "'?" + all;
}

}  // namespace zqhost
