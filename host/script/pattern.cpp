/*
 * Reads a search text into bytes and collects the offsets where those bytes occur in a source. The
 * scanner does the search and reports each match to Hits, whose answer tells it whether to go on,
 * while NoLooks lets it run without interruption.
 */
#include "host/script/pattern.h"

namespace zqhost {
namespace {

namespace rules = zquser::rules;

// find has no indicator to turn and no key to look at.
class NoLooks final : public rules::SearchProgress {
  public:
    bool goOn() override { return true; }
};

class Hits final : public rules::MatchSink {
  public:
    Hits(std::vector<uint32_t>& hits, uint64_t max) : hits_(hits), max_(max) {}
    // Stores the match before testing the bound, so a bound of 0 would still take one; findAll
    // returns early in that case.
    bool another(uint32_t offset) override {
        hits_.push_back(offset);
        return hits_.size() < max_;
    }

  private:
    std::vector<uint32_t>& hits_;
    uint64_t max_;
};

}  // namespace

std::vector<uint8_t> readPattern(const std::string& text) {
    uint8_t bytes[kPatternBytes];
    int n = rules::parsePattern(text.c_str(), bytes);
    return std::vector<uint8_t>(bytes, bytes + n);
}

Found findAll(const std::vector<uint8_t>& pattern, uint32_t start, uint32_t limit,
              rules::SearchSource& source, uint64_t maxHits, uint64_t maxBytes,
              uint32_t blockSize) {
    Found found;
    if (pattern.empty() || pattern.size() > static_cast<size_t>(kPatternBytes) || maxHits == 0)
        return found;
    NoLooks looks;
    Hits hits(found.hits, maxHits);
    rules::Scanner scanner(pattern.data(), static_cast<int>(pattern.size()), limit, source, looks,
                           blockSize, &hits, maxBytes);
    rules::ScanResult result = scanner.scan(start);
    found.bytesRead = result.bytesRead;
    // `next` is passed on just for a scan stopped by the byte bound; otherwise it stays 0.
    if (result.outcome == rules::ScanResult::Outcome::bounded) {
        found.bounded = true;
        found.next = result.next;
    }
    return found;
}

}  // namespace zqhost
