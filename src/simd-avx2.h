// The 32-byte vectors of AVX2, as json_plain_kernel.h uses them (it lists
// what each gives). Included by json_plain.h inside the AVX2 kernel's
// namespace and target region, after <immintrin.h>; so no include guard.

struct vec {
  static constexpr blockScan kScan = blockScan::avx2;
  // A compare's bytes: all ones or all zeros each.
  using mask = vec;
  static constexpr size_t kSize = 32;
  __m256i v;

  static vec load(const char* p) { return {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))}; }
  void store(char* p) const { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static vec splat(uint8_t b) { return {_mm256_set1_epi8(static_cast<char>(b))}; }
  static vec table(const uint8_t (&t)[16]) {
    return {_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)))};
  }
  // v, which the compiler then no longer knows: a constant of a scan made
  // before its loop stays in a register rather than being made again in it.
  static vec kept(vec v) {
    __asm__("" : "+x"(v.v));
    return v;
  }
  vec operator|(vec b) const { return {_mm256_or_si256(v, b.v)}; }
  vec operator&(vec b) const { return {_mm256_and_si256(v, b.v)}; }
  vec operator^(vec b) const { return {_mm256_xor_si256(v, b.v)}; }
  mask eq(vec b) const { return {_mm256_cmpeq_epi8(v, b.v)}; }
  mask atMost(vec b) const { return {_mm256_cmpeq_epi8(_mm256_min_epu8(v, b.v), v)}; }
  mask signedBelow(vec b) const { return {_mm256_cmpgt_epi8(b.v, v)}; }
  vec minus(vec b) const { return {_mm256_subs_epu8(v, b.v)}; }
  vec down4() const { return {_mm256_srli_epi16(v, 4)}; }
  vec lookup(vec table) const { return {_mm256_shuffle_epi8(table.v, v)}; }
  // Byte shifts stay within each 16-byte lane: the lane before this one's
  // low lane is the high lane of `before`.
  template <int N>
  vec after(vec before) const {
    return {_mm256_alignr_epi8(v, _mm256_permute2x128_si256(before.v, v, 0x21), 16 - N)};
  }
  bool any() const { return !_mm256_testz_si256(v, v); }
  template <size_t kN>
  static uint64_t bits(const mask (&m)[kN]) {
    return [&]<size_t... I>(std::index_sequence<I...>) {
      return ((uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(m[I].v))} << (32 * I)) | ...);
    }(std::make_index_sequence<kN>{});
  }
};
