// The 16-byte vectors of SSSE3 (SSE2 and the byte shuffle that the UTF-8
// check looks its tables up with), as json_plain_kernel.h uses them (it
// lists what each gives). Included by json_plain.h inside the kernel's
// namespace and target region, after <immintrin.h>; so no include guard.

struct vec {
  static constexpr blockScan kScan = blockScan::ssse3;
  // A compare's bytes: all ones or all zeros each.
  using mask = vec;
  static constexpr size_t kSize = 16;
  __m128i v;

  static vec load(const char* p) { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))}; }
  void store(char* p) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static vec splat(uint8_t b) { return {_mm_set1_epi8(static_cast<char>(b))}; }
  static vec table(const uint8_t (&t)[16]) { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(t))}; }
  // v, which the compiler then no longer knows: a constant of a scan made
  // before its loop stays in a register rather than being made again in it.
  static vec kept(vec v) {
    __asm__("" : "+x"(v.v));
    return v;
  }
  vec operator|(vec b) const { return {_mm_or_si128(v, b.v)}; }
  vec operator&(vec b) const { return {_mm_and_si128(v, b.v)}; }
  vec operator^(vec b) const { return {_mm_xor_si128(v, b.v)}; }
  mask eq(vec b) const { return {_mm_cmpeq_epi8(v, b.v)}; }
  mask atMost(vec b) const { return {_mm_cmpeq_epi8(_mm_min_epu8(v, b.v), v)}; }
  mask signedBelow(vec b) const { return {_mm_cmplt_epi8(v, b.v)}; }
  vec minus(vec b) const { return {_mm_subs_epu8(v, b.v)}; }
  vec down4() const { return {_mm_srli_epi16(v, 4)}; }
  vec lookup(vec table) const { return {_mm_shuffle_epi8(table.v, v)}; }
  template <int N>
  vec after(vec before) const {
    return {_mm_alignr_epi8(v, before.v, 16 - N)};
  }
  bool any() const { return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) != 0xFFFF; }
  template <size_t kN>
  static uint64_t bits(const mask (&m)[kN]) {
    return [&]<size_t... I>(std::index_sequence<I...>) {
      return ((uint64_t{static_cast<uint32_t>(_mm_movemask_epi8(m[I].v))} << (16 * I)) | ...);
    }(std::make_index_sequence<kN>{});
  }
};
