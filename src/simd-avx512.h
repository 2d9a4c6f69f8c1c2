// The 64-byte vectors of AVX-512 (F, BW and VBMI2), as json_plain_kernel.h
// uses them (it lists what each gives): a span in one register, and the
// masks of its compares straight in a mask register. Included by
// json_plain.h inside the kernel's namespace and target region, after
// <immintrin.h>; so no include guard.

struct vec {
  static constexpr blockScan kScan = blockScan::avx512;
  static constexpr size_t kSize = 64;
  __m512i v;

  // A compare's bytes, one bit each.
  struct mask {
    __mmask64 m;
    mask operator|(mask b) const { return {m | b.m}; }
  };

  static vec load(const char* p) { return {_mm512_loadu_si512(p)}; }
  void store(char* p) const { _mm512_storeu_si512(p, v); }
  static vec splat(uint8_t b) { return {_mm512_set1_epi8(static_cast<char>(b))}; }
  static vec table(const uint8_t (&t)[16]) {
    return {_mm512_maskz_broadcast_i32x4(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(t)))};
  }
  // v, which the compiler then no longer knows: a constant of a scan made
  // before its loop stays in a register rather than being made again in it.
  static vec kept(vec v) {
    __asm__("" : "+v"(v.v));
    return v;
  }
  vec operator|(vec b) const { return {_mm512_or_si512(v, b.v)}; }
  vec operator&(vec b) const { return {_mm512_and_si512(v, b.v)}; }
  vec operator^(vec b) const { return {_mm512_xor_si512(v, b.v)}; }
  mask eq(vec b) const { return {_mm512_cmpeq_epi8_mask(v, b.v)}; }
  mask atMost(vec b) const { return {_mm512_cmple_epu8_mask(v, b.v)}; }
  mask signedBelow(vec b) const { return {_mm512_cmplt_epi8_mask(v, b.v)}; }
  vec minus(vec b) const { return {_mm512_subs_epu8(v, b.v)}; }
  vec down4() const { return {_mm512_srli_epi16(v, 4)}; }
  vec lookup(vec table) const { return {_mm512_shuffle_epi8(table.v, v)}; }
  // Byte shifts stay within each 16-byte lane: the lanes before this one's
  // are its own three low lanes after the high lane of `before`.
  template <int N>
  vec after(vec before) const {
    return {_mm512_alignr_epi8(v, _mm512_maskz_alignr_epi64(0xFF, v, before.v, 6), 16 - N)};
  }
  bool any() const { return _mm512_test_epi64_mask(v, v) != 0; }
  template <size_t kN>
  static uint64_t bits(const mask (&m)[kN]) {
    static_assert(kN == 1);
    return m[0].m;
  }
};
