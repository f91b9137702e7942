// The byte search's scan: candidates from a start offset up to a segment's limit, read in
// blocks of readable runs and compared 32 positions at a time (rules/scankernels.h), with the
// pattern-length-minus-one bytes at the end of a block carried over to the next one. Its answer
// is the byte-wise search's: a candidate that covers an unreadable byte never matches, a match
// may end on the limit byte, the scan never wraps past the top of the offset space, and a
// start beyond the limit examines nothing.
//
// It also keeps the byte-wise search's count of turns, one for every byte that search
// examines: a position whose first byte does not match is one turn, a candidate that matches
// k bytes and then fails (on a different or an unreadable byte) is k + 1, a match is n, and a
// candidate cut off by the limit after k bytes is k. Every 500th turn, before the byte of that
// turn, it asks its progress whether to go on: the dump window turns its indicator and looks
// at the keyboard there, as often as the byte-wise search would. The looks due over a block,
// over pages known not to be there or never written (each passed in one step, with the turns
// of their bytes), are asked for together once the scan has decided the candidates before
// them.
//
// The plug-in's search stops at the first match. The debugger's `find` lists every match: the
// plug-in's search repeated from behind each one, made in one pass (a MatchSink that goes on),
// and may bound the bytes it reads.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "rules/byterun.h"
#include "rules/platform.h"
#include "rules/scankernels.h"

namespace zquser::rules {

inline constexpr uint32_t kSearchLookInterval = 500;
// The most one read of any width's scan asks for.
inline constexpr uint32_t kLargestSearchBlock = kSearchBlockSize<BuildWidth::bits32>;

// Where the scan's bytes come from.
class SearchSource {
  public:
    // Bytes at offset and on, up to the first that cannot be read (see readBytes).
    virtual ByteRun read(uint32_t offset, uint8_t* out, uint32_t size) = 0;
    // How many bytes from offset on, at most `size`, are known to be zeros without reading
    // them (pages never written); 0 when that is not known.
    virtual uint32_t knownZeros(uint32_t offset, uint32_t size) {
        (void)offset;
        (void)size;
        return 0;
    }
    // How many bytes from offset on, at most `size`, are known to be unreadable without trying
    // them (pages that are not there); 0 when that is not known.
    virtual uint32_t knownAbsent(uint32_t offset, uint32_t size) {
        (void)offset;
        (void)size;
        return 0;
    }
    // The bytes read would copy from offset on, at most `size`, where they lie: consecutive
    // pieces, which may end before a byte that read could still copy; how many of `pieces`
    // were filled (0: read them). They hold for the rest of the scan's block, the progress's
    // looks included.
    virtual size_t lend(uint32_t offset, uint32_t size,
                        std::span<std::span<const uint8_t>> pieces) {
        (void)offset;
        (void)size;
        (void)pieces;
        return 0;
    }

  protected:
    ~SearchSource() = default;
};

class SearchProgress {
  public:
    // Called at every kSearchLookInterval-th turn; false stops the scan.
    virtual bool goOn() = 0;
    // `count` looks in a row (at least one) with nothing but the scan between them, as many
    // calls of goOn: how many said go on before one said stop, `count` when none did. A
    // progress whose looks are the same while nothing happens may make them in one.
    virtual uint64_t goOnFor(uint64_t count) {
        for (uint64_t made = 0; made < count; ++made)
            if (!goOn()) return made;
        return count;
    }

  protected:
    ~SearchProgress() = default;
};

// What the scan does with a match: false ends it there (the plug-in's search), true goes on
// with the candidate behind it (find).
class MatchSink {
  public:
    virtual bool another(uint32_t offset) = 0;

  protected:
    ~MatchSink() = default;
};

// The segment behind a selector as the dump window reads it (rules/byterun.h). Nothing is
// readable behind a selector that VERR refuses.
template <Platform P>
class SegmentSource final : public SearchSource {
  public:
    SegmentSource(const Alias<P>& alias, uint16_t selector, bool selectorReadable)
        : alias_(alias), selector_(selector), readable_(selectorReadable) {}
    ByteRun read(uint32_t offset, uint8_t* out, uint32_t size) override {
        if (!readable_) return ByteRun{0, ByteRun::kNoMore};
        return readBytes(alias_, selector_, offset, out, size);
    }
    uint32_t knownZeros(uint32_t offset, uint32_t size) override {
        if (!readable_) return 0;
        return unwrittenBytes(alias_, selector_, offset, size);
    }
    uint32_t knownAbsent(uint32_t offset, uint32_t size) override {
        if (!readable_) return 0;
        return absentBytes(alias_, selector_, offset, size);
    }
    size_t lend(uint32_t offset, uint32_t size,
                std::span<std::span<const uint8_t>> pieces) override {
        if (!readable_) return 0;
        return lendBytes(alias_, selector_, offset, size, pieces);
    }

  private:
    const Alias<P>& alias_;
    uint16_t selector_;
    bool readable_;
};

struct ScanResult {
    // bounded: the bytes read reached the scan's bound before the range was done.
    enum class Outcome { found, absent, cancelled, bounded };
    Outcome outcome = Outcome::absent;
    uint32_t offset = 0;     // the match, when found
    uint32_t looks = 0;      // times the progress was asked
    uint64_t turns = 0;      // bytes the byte-wise search examines up to the end or the match
    uint64_t bytesRead = 0;  // bytes the source copied or lent
    uint64_t next = 0;       // the first candidate not decided (bounded: where to go on)
};

// One scan of the n pattern bytes (0 < n <= 16) over the candidates from `start` up to
// `limit`. `blockSize` (1 to kLargestSearchBlock) is the most each read asks for; `maxBytes`
// bounds the bytes read. Run it once.
class Scanner {
  public:
    Scanner(const uint8_t* pattern, int n, uint32_t limit, SearchSource& source,
            SearchProgress& progress, uint32_t blockSize, MatchSink* sink = nullptr,
            uint64_t maxBytes = UINT64_MAX)
        : n_(n),
          end_(uint64_t{limit} + 1),
          carry_(static_cast<size_t>(n > 0 ? n - 1 : 0)),
          blockSize_(std::clamp<uint32_t>(blockSize, 1, kLargestSearchBlock)),
          maxBytes_(maxBytes),
          source_(source),
          progress_(progress),
          sink_(sink),
          decide_(kernels::kernelFor(kernels::currentKernel())) {
        if (n > 0 && n <= kernels::kMaxPattern)
            std::memcpy(pattern_, pattern, static_cast<size_t>(n));
    }

    ScanResult scan(uint32_t start) {
        if (n_ <= 0 || n_ > kernels::kMaxPattern || start >= end_) return result_;
        windowStart_ = start;
        have_ = 0;
        next_ = start;
        // Bytes known to be zeros (pages never written) are passed without reading them when
        // the pattern has a byte that is not zero: every candidate whose pattern byte
        // `leadingZeros_` falls among them matches the zeros before it and fails there.
        while (leadingZeros_ < static_cast<size_t>(n_) && pattern_[leadingZeros_] == 0)
            ++leadingZeros_;
        passZeros_ = leadingZeros_ < static_cast<size_t>(n_);

        while (next_ < end_) {
            if (passZeros_ && passKnownZeros()) {
                if (step_ != Step::goOn) return finish(outcomeOf(step_));
                if (!lookUpTo(result_.turns)) return finish(ScanResult::Outcome::cancelled);
                continue;
            }
            uint64_t readAt = windowStart_ + have_;
            if (bytesRead_ >= maxBytes_) return finish(ScanResult::Outcome::bounded);
            auto ask = static_cast<uint32_t>(
                std::min<uint64_t>({blockSize_, end_ - readAt, maxBytes_ - bytesRead_}));
            std::span<const uint8_t> pieces[kLentPieces];
            if (size_t lent = source_.lend(static_cast<uint32_t>(readAt), ask, pieces)) {
                if (!scanLent(pieces, lent)) return finish(outcomeOf(step_));
                if (!lookUpTo(result_.turns)) return finish(ScanResult::Outcome::cancelled);
                continue;
            }
            if (!scanRead(readAt, ask)) return finish(outcomeOf(step_));
            if (!lookUpTo(result_.turns)) return finish(ScanResult::Outcome::cancelled);
        }
        return finish(ScanResult::Outcome::absent);
    }

  private:
    enum class Step { goOn, found, ended, cancelled };
    static constexpr uint32_t kPageBytes = platform::kPageSize;
    // The most pieces a block can be lent in: one per page it touches.
    static constexpr size_t kLentPieces = kLargestSearchBlock / kPageBytes + 1;
    // Fewer known zeros than this are read like any other bytes.
    static constexpr uint32_t kLeastZerosPassed = 2 * kPageBytes;

    // The looks due up to the turn `turns` itself, in one call of the progress; false once one
    // has said stop.
    bool lookUpTo(uint64_t turns) {
        uint64_t due = turns / kSearchLookInterval;
        if (stopped_ || result_.looks >= due) return !stopped_;
        uint64_t count = due - result_.looks;
        uint64_t went = progress_.goOnFor(count);
        stopped_ = went < count;
        result_.looks += static_cast<uint32_t>(stopped_ ? went + 1 : count);
        return !stopped_;
    }

    ScanResult finish(ScanResult::Outcome outcome) {
        result_.outcome = lookUpTo(result_.turns) ? outcome : ScanResult::Outcome::cancelled;
        if (result_.outcome != ScanResult::Outcome::found) result_.offset = 0;
        result_.bytesRead = bytesRead_;
        result_.next = next_;
        return result_;
    }

    static ScanResult::Outcome outcomeOf(Step step) {
        switch (step) {
            case Step::found:
                return ScanResult::Outcome::found;
            case Step::cancelled:
                return ScanResult::Outcome::cancelled;
            default:
                return ScanResult::Outcome::absent;
        }
    }

    // Decides the candidates [from, to) of the bytes [0, avail) that lie at `base`. A
    // candidate whose prefix runs into the end costs one turn more for the unreadable byte
    // behind it, or, when the range ends there, ends the scan without a match.
    Step decideIn(const uint8_t* bytes, size_t avail, uint64_t base, size_t from, size_t to,
                  bool rangeEnds) {
        // A sink that goes on takes the matches from the kernel as it finds them.
        matchBase_ = base;
        const kernels::Matches more{&Scanner::another, this};
        for (size_t c = from; c < to;) {
            kernels::Decided d =
                decide_(bytes, c, to, avail, pattern_, n_, sink_ ? &more : nullptr);
            result_.turns += d.turns;
            if (d.stop == to) break;
            if (d.match) {
                result_.turns += static_cast<uint64_t>(n_);
                result_.offset = static_cast<uint32_t>(base + d.stop);
                if (d.reported || !sink_ || !sink_->another(result_.offset)) return Step::found;
                c = d.stop + 1;
                continue;
            }
            uint64_t k = avail - d.stop;
            if (rangeEnds) {
                result_.turns += k;
                return Step::ended;
            }
            result_.turns += k + 1;
            c = d.stop + 1;
        }
        return rangeEnds ? Step::ended : Step::goOn;
    }

    // A match the kernel found, at `at` of the bytes decideIn looks at, handed to the sink.
    static bool another(void* self, size_t at) {
        auto& scanner = *static_cast<Scanner*>(self);
        scanner.result_.offset = static_cast<uint32_t>(scanner.matchBase_ + at);
        return scanner.sink_->another(scanner.result_.offset);
    }

    Step decideWindow(size_t from, size_t to, bool rangeEnds) {
        return decideIn(buffer_, have_, windowStart_, from, to, rangeEnds);
    }

    // The window's bytes go on with `size` more from `bytes` (copied behind them already when
    // `copied`): decides every candidate whose bytes all lie in the window, or all of them when
    // the range ends behind them, and keeps the bytes of the rest at the window's start.
    Step extendWindow(const uint8_t* bytes, size_t size, bool copied, bool rangeEnds) {
        const auto from = static_cast<size_t>(next_ - windowStart_);
        if (!copied) std::memcpy(buffer_ + have_, bytes, size);
        have_ += size;
        if (rangeEnds) return decideWindow(from, have_, true);
        size_t to = std::max(from, have_ - std::min(carry_, have_));
        Step step = decideWindow(from, to, false);
        if (step != Step::goOn) return step;
        next_ = windowStart_ + to;
        size_t keep = have_ - to;
        std::memmove(buffer_, buffer_ + to, keep);
        windowStart_ = next_;
        have_ = keep;
        return Step::goOn;
    }

    // Lent bytes that go on from the window's end, scanned where they lie: the candidates the
    // window holds are decided over a copy of the first of them, and the ones behind in place,
    // up to those whose bytes run on past the piece, whose bytes become the window.
    Step takePiece(const uint8_t* bytes, size_t size, bool rangeEnds) {
        if (size <= carry_) return extendWindow(bytes, size, false, rangeEnds);
        const auto from = static_cast<size_t>(next_ - windowStart_);
        const uint64_t pieceStart = windowStart_ + have_;
        std::memcpy(buffer_ + have_, bytes, carry_);
        const size_t held = have_;
        have_ += carry_;
        Step step = decideWindow(from, held, false);
        if (step != Step::goOn) return step;
        step = decideIn(bytes, size, pieceStart, 0, rangeEnds ? size : size - carry_, rangeEnds);
        if (step != Step::goOn) return step;
        std::memcpy(buffer_, bytes + size - carry_, carry_);
        windowStart_ = pieceStart + size - carry_;
        have_ = carry_;
        next_ = windowStart_;
        return Step::goOn;
    }

    // Passes the known zeros at the window's end, when there are enough of them: the
    // candidates before them are decided over the first of them, and the last candidates,
    // which reach past them, keep their zeros as the new window. False when there were too few
    // to pass; step_ says how the candidates before them ended.
    bool passKnownZeros() {
        uint64_t readAt = windowStart_ + have_;
        auto zeros = static_cast<uint64_t>(source_.knownZeros(
            static_cast<uint32_t>(readAt),
            static_cast<uint32_t>(std::min<uint64_t>(end_ - readAt, 0xFFFFF000))));
        if (zeros < kLeastZerosPassed) return false;
        size_t before = have_;
        std::memset(buffer_ + have_, 0, carry_);
        have_ += carry_;
        step_ = decideWindow(static_cast<size_t>(next_ - windowStart_), before, false);
        if (step_ != Step::goOn) return true;
        uint64_t passed = zeros - leadingZeros_;
        result_.turns += passed * (leadingZeros_ + 1);
        windowStart_ = readAt + passed;
        next_ = windowStart_;
        std::memset(buffer_, 0, leadingZeros_);
        have_ = leadingZeros_;
        return true;
    }

    // The pieces a lend gave, each scanned where it lies; false when the scan ends (step_ says
    // how). The looks due come after the last of them.
    bool scanLent(std::span<const uint8_t>* pieces, size_t lent) {
        for (size_t i = 0; i < lent; ++i) {
            const auto& piece = pieces[i];
            // The next piece comes in from memory while this one is scanned: storage of pages
            // of their own lies anywhere.
            if (i + 1 < lent) {
                const auto& following = pieces[i + 1];
                size_t ahead = std::min<size_t>(following.size(), kPageBytes);
                for (size_t at = 0; at < ahead; at += 64) __builtin_prefetch(following.data() + at);
            }
            bytesRead_ += piece.size();
            bool rangeEnds = windowStart_ + have_ + piece.size() == end_;
            step_ = takePiece(piece.data(), piece.size(), rangeEnds);
            if (step_ != Step::goOn) return false;
        }
        return true;
    }

    // One block read into the window behind its bytes; false when the scan ends (step_ says
    // how).
    bool scanRead(uint64_t readAt, uint32_t ask) {
        ByteRun run = source_.read(static_cast<uint32_t>(readAt), buffer_ + have_, ask);
        run.count = std::min(run.count, ask);
        bytesRead_ += run.count;
        have_ += run.count;
        const auto from = static_cast<size_t>(next_ - windowStart_);
        const uint64_t windowEnd = windowStart_ + have_;
        if (run.count < ask) {
            // The byte at windowEnd cannot be read, nor anything before `resume`: each of
            // them is a turn of its own, and every candidate that covers one of them fails.
            step_ = decideWindow(from, have_, false);
            if (step_ != Step::goOn) return false;
            // Pages known not to be there behind it are passed in one step.
            uint64_t absent = 0;
            if (run.resume != ByteRun::kNoMore && windowEnd < end_)
                absent = source_.knownAbsent(
                    static_cast<uint32_t>(windowEnd),
                    static_cast<uint32_t>(std::min<uint64_t>(end_ - windowEnd, 0xFFFFF000)));
            next_ =
                std::min(std::max<uint64_t>({run.resume, windowEnd + 1, windowEnd + absent}), end_);
            result_.turns += next_ - windowEnd;
            windowStart_ = next_;
            have_ = 0;
            return true;
        }
        // The bytes of the candidates cut off at the block's end go on into the next one.
        have_ -= run.count;
        step_ = extendWindow(buffer_ + have_, run.count, true, windowEnd == end_);
        return step_ == Step::goOn;
    }

    // One buffer for the program: a scan runs to its end before the next can start, and the
    // 16-bit build's heap blocks are smaller than a block of the 32-bit build. A function's own
    // static, as scratch is (base/programstate.h): each scan writes it before it reads it.
    static uint8_t* scratch() {
        static uint8_t buffer[kLargestSearchBlock + kernels::kMaxPattern];
        return buffer;
    }
    uint8_t* const buffer_ = scratch();

    uint8_t pattern_[kernels::kMaxPattern] = {};
    const int n_;
    const uint64_t end_;  // one past the last offset of the range
    const size_t carry_;
    const uint32_t blockSize_;
    const uint64_t maxBytes_;
    SearchSource& source_;
    SearchProgress& progress_;
    MatchSink* const sink_;
    const kernels::DecideFn decide_;

    ScanResult result_;
    // The window: readable bytes [windowStart_, windowStart_ + have_) without a gap; every
    // candidate before `next_` is decided and its turns are in result_.turns.
    uint64_t windowStart_ = 0;
    size_t have_ = 0;
    uint64_t next_ = 0;
    uint64_t bytesRead_ = 0;
    bool stopped_ = false;  // a look said stop
    Step step_ = Step::goOn;
    size_t leadingZeros_ = 0;
    bool passZeros_ = false;
    uint64_t matchBase_ = 0;  // where the bytes decideIn looks at lie
};

}  // namespace zquser::rules
