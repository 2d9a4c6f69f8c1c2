// The 16-byte vectors of NEON (AArch64), as json_plain_kernel.h uses them
// (it lists what each gives). Included by json_plain.h inside the kernel's
// namespace, after <arm_neon.h>; so no include guard.

struct vec {
  static constexpr blockScan kScan = blockScan::neon;
  // A compare's bytes: all ones or all zeros each.
  using mask = vec;
  static constexpr size_t kSize = 16;
  uint8x16_t v;

  static vec load(const char* p) { return {vld1q_u8(reinterpret_cast<const uint8_t*>(p))}; }
  void store(char* p) const { vst1q_u8(reinterpret_cast<uint8_t*>(p), v); }
  static vec splat(uint8_t b) { return {vdupq_n_u8(b)}; }
  static vec table(const uint8_t (&t)[16]) { return {vld1q_u8(t)}; }
  // v, which the compiler then no longer knows: a constant of a scan made
  // before its loop stays in a register rather than being made again in it.
  static vec kept(vec v) {
    __asm__("" : "+w"(v.v));
    return v;
  }
  vec operator|(vec b) const { return {vorrq_u8(v, b.v)}; }
  vec operator&(vec b) const { return {vandq_u8(v, b.v)}; }
  vec operator^(vec b) const { return {veorq_u8(v, b.v)}; }
  mask eq(vec b) const { return {vceqq_u8(v, b.v)}; }
  mask atMost(vec b) const { return {vcleq_u8(v, b.v)}; }
  mask signedBelow(vec b) const { return {vcltq_s8(vreinterpretq_s8_u8(v), vreinterpretq_s8_u8(b.v))}; }
  vec minus(vec b) const { return {vqsubq_u8(v, b.v)}; }
  vec down4() const { return {vshrq_n_u8(v, 4)}; }
  vec lookup(vec table) const { return {vqtbl1q_u8(table.v, v)}; }
  template <int N>
  vec after(vec before) const {
    return {vextq_u8(before.v, v, 16 - N)};
  }
  bool any() const { return vmaxvq_u8(v) != 0; }
  // NEON has no movemask: each byte of a mask keeps the bit of its place in
  // its eight, and pairwise additions gather the bits, eight bytes to one.
  template <size_t kN>
  static uint64_t bits(const mask (&m)[kN]) {
    static_assert(kN == 2 || kN == 4);
    const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    uint8x16_t sums = vpaddq_u8(vandq_u8(m[0].v, weights), vandq_u8(m[1].v, weights));
    if constexpr (kN == 4) sums = vpaddq_u8(sums, vpaddq_u8(vandq_u8(m[2].v, weights), vandq_u8(m[3].v, weights)));
    else sums = vpaddq_u8(sums, sums);
    sums = vpaddq_u8(sums, sums);
    return kN == 4 ? vgetq_lane_u64(vreinterpretq_u64_u8(sums), 0) : vgetq_lane_u32(vreinterpretq_u32_u8(sums), 0);
  }
};
