// The scan of plain runs, written once over the vector type `vec` of an
// instruction set (simd-avx512.h, simd-avx2.h, simd-ssse3.h, simd-neon.h):
// json_plain.h includes it once for each, inside that set's namespace and
// target region, so it has no include guard and includes nothing itself. Its
// words are those of json_plain.h.
//
// `vec` gives: kSize bytes; `mask`, what a compare gives (a vector of all
// ones or all zeros bytes, or a mask register), with |; load, store, splat
// and `table` (16 bytes, in each lane); `kept`, a value that the compiler no
// longer knows (so that a constant stays in its register); |, & and ^; for
// each byte the compares `eq`, `atMost` (unsigned) and `signedBelow`, and
// `minus` (unsigned, saturating), `down4` (the high nibble in the low four
// bits, whatever lies above them) and `lookup` (a table indexed by the low
// nibble, the high bit clear); `after<N>`, the vector that begins with the
// last N bytes of the one before it; `any`; and bits(m), one bit per byte of
// an array of masks, the first byte lowest.

using zorvane::plain_detail::kSpan;
// The block of this kernel: 32 bytes, or one vector where that is wider.
constexpr size_t kBlock = zorvane::plain_detail::blockFor(vec::kSize);

// f(0), f(1), ... f(kN - 1), written out rather than looped over, so that
// the vectors of a span stay in registers.
template <size_t kN, typename F>
inline void each(F f) {
  [&]<size_t... I>(std::index_sequence<I...>) { (f(I), ...); }(std::make_index_sequence<kN>{});
}

// kN bytes at p as vectors.
template <size_t kN>
struct bytes {
  static constexpr size_t kCount = kN / vec::kSize;
  vec v[kCount];
  static bytes load(const char* p) {
    bytes b;
    each<kCount>([&](size_t i) { b.v[i] = vec::load(p + i * vec::kSize); });
    return b;
  }
  void store(char* o) const {
    each<kCount>([&](size_t i) { v[i].store(o + i * vec::kSize); });
  }
  // Whether every byte is ASCII.
  bool ascii() const {
    vec all = v[0];
    each<kCount - 1>([&](size_t i) { all = all | v[i + 1]; });
    return !(all & vec::splat(0x80)).any();
  }
  // The mask of the bytes for which f(vector) is set.
  template <typename F>
  uint64_t mask(F f) const {
    vec::mask m[kCount];
    each<kCount>([&](size_t i) { m[i] = f(v[i]); });
    return vec::bits(m);
  }
};

// The bytes that end a run, from constants made once for a scan, before its
// loop: `endings`, the quotation marks and control bytes (with bit 1
// flipped, the quotation mark becomes 0x20, and the bytes up to 0x20 are
// then those); `backslashes`; and `attention`, the bytes that are not plain
// ASCII: endings and backslashes, and the bytes from 0x80 up, which a signed
// compare takes with them.
struct stopBytes {
  vec two = vec::kept(vec::splat(0x02)), space = vec::kept(vec::splat(0x20)),
      aboveSpace = vec::kept(vec::splat(0x21)), backslash = vec::kept(vec::splat('\\'));
  stopBytes() {}  // written out, as utf8Check's
  vec::mask endings(vec b) const { return (b ^ two).atMost(space); }
  vec::mask backslashes(vec b) const { return b.eq(backslash); }
  vec::mask attention(vec b) const { return (b ^ two).signedBelow(aboveSpace) | b.eq(backslash); }
};

// The bytes of b that are not where well-formed UTF-8 allows them, given the
// vector before it: three table lookups for each pair of a byte and the one
// before it, and a compare for the third and fourth bytes of a character. A
// character that goes on into the next vector is checked with that one.
struct utf8Check {
  vec firstHigh = vec::kept(vec::table(plain_detail::utf8Pair::kFirstHigh));
  vec firstLow = vec::kept(vec::table(plain_detail::utf8Pair::kFirstLow));
  vec secondHigh = vec::kept(vec::table(plain_detail::utf8Pair::kSecondHigh));
  vec lowNibble = vec::kept(vec::splat(0x0F)), highBit = vec::kept(vec::splat(0x80));
  vec third = vec::kept(vec::splat(0xE0 - 0x80)), fourth = vec::kept(vec::splat(0xF0 - 0x80));
  // Written out, so that it is compiled for the instruction set as the
  // region's other functions are (an implicit one would not be).
  utf8Check() {}
  vec faults(vec b, vec before) const {
    vec back1 = b.after<1>(before);
    vec pair = (back1.down4() & lowNibble).lookup(firstHigh) & (back1 & lowNibble).lookup(firstLow) &
               (b.down4() & lowNibble).lookup(secondHigh);
    // A continuation byte that a lead two or three back asks for.
    vec due = (b.after<2>(before).minus(third) | b.after<3>(before).minus(fourth)) & highBit;
    return pair ^ due;
  }
  // Whether the span s, after the vector `before`, is not well-formed.
  bool faulty(const bytes<kSpan>& s, vec before) const {
    vec f = faults(s.v[0], before);
    each<bytes<kSpan>::kCount - 1>([&](size_t i) { f = f | faults(s.v[i + 1], s.v[i]); });
    return f.any();
  }
};

// The length of the run in the block at p, whose bytes that need attention
// are `look` (not none), which a character may carry past its end: each
// character before the stop is checked where it lies, and the last may reach
// into the next block, which then starts after it; kBlock where the rest of
// the block is well-formed characters. For `skip` and `copy`.
//
// Two checks of UTF-8 stay, this one of characters and utf8Check's of spans,
// because their callers want different answers: `skip` and `copy` end a run
// at the first byte that needs attention, which the writer must also find at
// a well-formed U+2028 or U+2029 and at each ill-formed byte, to write its
// escape or U+FFFD there, so they need where the first fault lies; `move`
// needs only whether a span has one, and reads a span that has byte by byte.
// Texts are mostly ASCII, and a block of it costs no character check here.
template <direction D>
inline size_t blockRun(const char* p, const char* last, uint64_t look) {
  size_t k = static_cast<size_t>(std::countr_zero(look));
  while (static_cast<unsigned char>(p[k]) >= 0x80) {
    size_t len = plain_detail::characterLength<D>(p + k, static_cast<size_t>(last - p) - k);
    if (!len) break;
    k += len;
    if (k >= kBlock) break;
    look &= ~uint64_t{0} << k;
    if (!look) return kBlock;
    k = static_cast<size_t>(std::countr_zero(look));
  }
  return k;
}

// Moves `p` past the plain runs that start there, before `last`, copying
// them to `o` (in another buffer, with room for kPlainSlack bytes past the
// copy) and moving `o` past the copy when kCopy. Where a run ends, before
// `last`, takeStop(o, p) may take the byte at p: it then moves p past what it
// took and o past what it wrote, and returns true, and the scan goes on.
template <direction D, bool kCopy, typename TakeStop>
inline void run(char*& to, const char*& from, const char* last, TakeStop takeStop) {
  // In locals, which a byte stored through `o` cannot change.
  char* o = to;
  const char* p = from;
  const stopBytes stops;
  while (true) {
    size_t k;
    if (static_cast<size_t>(last - p) >= kBlock) {
      bytes<kBlock> block = bytes<kBlock>::load(p);
      uint64_t look = block.mask([&](vec b) { return stops.attention(b); });
      if (!look) {
        if (kCopy) {
          block.store(o);
          o += kBlock;
        }
        p += kBlock;
        continue;
      }
      k = blockRun<D>(p, last, look);
      if (kCopy) {
        // Past the run the block's bytes land in the slack; a character
        // carried past the block brings the block that ends with it.
        bytes<kBlock>::load(p).store(o);
        if (k > kBlock) bytes<kBlock>::load(p + k - kBlock).store(o + k - kBlock);
      }
      if (k >= kBlock) {
        if (kCopy) o += k;
        p += k;
        continue;
      }
    } else {
      k = plain_detail::scalarRun<D>(p, static_cast<size_t>(last - p));
      if (kCopy) plain_detail::copyShort<kBlock>(o, p, k);
    }
    if (kCopy) o += k;
    p += k;
    if (p == last || !takeStop(o, p)) break;
  }
  to = o;
  from = p;
}

// The run of n bytes at p copied down to o, in the same buffer, without a
// call (which would take the registers of the scan). Once the text has
// shrunk by a span, a span at a time: what the last one stores past the run
// lands before the run's end, over bytes already read. Before, a block at a
// time and then in pieces, each loaded before it is stored.
inline void copyRun(char* o, const char* p, size_t n) {
  if (static_cast<size_t>(p - o) >= kSpan) {
    size_t i = 0;
    do bytes<kSpan>::load(p + i).store(o + i);
    while ((i += kSpan) < n);
  } else if (o != p) {
    for (; n >= kBlock; n -= kBlock, o += kBlock, p += kBlock) bytes<kBlock>::load(p).store(o);
    plain_detail::copyShort<kBlock>(o, p, n);
  }
}

// Reads a text in place from p, a span at a time while two spans lie before
// `last` (a span's copy reads up to a span past its stop), then byte by byte.
// Each span is checked for well-formed UTF-8 as a whole before its stops are
// taken, so that its characters are then copied as ASCII is; its stops come
// from its masks, without the bytes that a backslash escapes (escapedBy);
// neither a character nor a block without a stop, the common cases in text,
// costs a branch of its own. A span that is not well-formed is read byte by
// byte, each character checked where it lies, and spans start again after
// it. takeStop must take a backslash with the bytes that its escape holds
// where it can, and write no more than it takes (JSON's escapes do so); an
// escape that it takes may hold a backslash that a mask marks as a stop (the
// second escape of a surrogate pair), which is passed over.
template <typename TakeStop>
inline void moveSpans(char*& to, const char*& from, const char* last, TakeStop takeStop) {
  // In locals, which a byte stored through `o` cannot change.
  char* o = to;
  const char* p = from;
  auto done = [&] {
    to = o;
    from = p;
  };
  const utf8Check check;
  const stopBytes ends;
  while (true) {
    // The vector before the span, as it was read: the bytes before p end
    // whole characters.
    vec before = vec::splat(0);
    uint64_t carry = 0;
    const char* base = p;
    // The spans of plain ASCII that a text begins with are only looked at;
    // from the first that is not on, every span is checked, with no branch
    // on the text.
    bool ascii = true;
    for (; last - base >= static_cast<ptrdiff_t>(2 * kSpan); base += kSpan) {
      bytes<kSpan> s = bytes<kSpan>::load(base);
      if (ascii) ascii = s.ascii();
      if (!ascii && check.faulty(s, before)) break;
      before = s.v[bytes<kSpan>::kCount - 1];
      uint64_t backslashes = s.mask([&](vec b) { return ends.backslashes(b); });
      uint64_t stops = (backslashes | s.mask([&](vec b) { return ends.endings(b); })) &
                       ~plain_detail::escapedBy(backslashes, carry);
      while (stops) {
        const char* stop = base + std::countr_zero(stops);
        stops &= stops - 1;
        if (stop < p) continue;
        size_t n = static_cast<size_t>(stop - p);
        copyRun(o, p, n);
        o += n;
        p = stop;
        if (!takeStop(o, p)) return done();
      }
    }
    // The run from p to the spans read holds no stop and is well-formed, but
    // for a character that the last of them may cut short: it is copied as
    // it is, up to that character.
    const char* read = base;
    for (const char* b = base - 1; b >= p && b >= base - 3; --b) {
      if (static_cast<unsigned char>(*b) >= 0xC0) {
        read = b;
        break;
      }
    }
    if (read > p) {
      size_t n = static_cast<size_t>(read - p);
      copyRun(o, p, n);
      o += n;
      p = read;
    }
    // Byte by byte: to the end of a span that is not well-formed, or of the
    // text.
    const char* end = last - base >= static_cast<ptrdiff_t>(2 * kSpan) ? base + kSpan : last;
    do {
      size_t k = plain_detail::scalarRun<direction::reading>(p, static_cast<size_t>(last - p));
      std::memmove(o, p, k);
      o += k;
      p += k;
      if (p == last || !takeStop(o, p)) return done();
    } while (p < end);
  }
}

// The kernel's functions, for withScan.
struct kernel {
  static constexpr blockScan kScan = vec::kScan;
  // Moves p past the plain run at p.
  template <direction D>
  static void skip(const char*& p, const char* last) {
    char* unused = nullptr;
    run<D, false>(unused, p, last, [](char*&, const char*&) { return false; });
  }
  // Copies the runs at p to o, in another buffer, taking stops as `run`.
  template <direction D, typename TakeStop>
  static void copy(char*& o, const char*& p, const char* last, TakeStop takeStop) {
    run<D, true>(o, p, last, takeStop);
  }
  // Reads a text in place, as moveSpans.
  template <typename TakeStop>
  static void move(char*& o, const char*& p, const char* last, TakeStop takeStop) {
    moveSpans(o, p, last, takeStop);
  }
  // Whether the span at p holds a byte that well-formed UTF-8 does not
  // allow there, after the vector before p (as moveSpans checks a span).
  static bool faultySpan(const char* p) {
    return utf8Check().faulty(bytes<kSpan>::load(p), vec::load(p - vec::kSize));
  }
};
