/*
 * Encodes bytes as a byte-mode QR symbol at error-correction level M and renders it as SVG.
 * qr_version_for picks the smallest version whose data capacity fits, and data_codeword_bytes
 * packs the mode, length, payload and padding. interleave_with_ec splits those codewords into
 * blocks, appends Reed-Solomon remainders from rs_divisor and rs_remainder, and interleaves the
 * result. Matrix reserves the function patterns and places the codewords in zigzag order, and
 * encode_qr tries each of the eight masks and keeps the one with the lowest penalty. qr_svg draws
 * the dark modules with a four-module margin.
 */
#include "pairing/qr_code.hpp"

#include <algorithm>
#include <cstdlib>

#include "pairing/qr_tables.hpp"

namespace zx {
namespace {

using qr::kAlignmentCentres;
using qr::kLevelMBlocks;

// Data capacity is the block table's total codewords minus all error-correction codewords.
int data_codewords(int version) {
  const auto& b = kLevelMBlocks[static_cast<std::size_t>(version - 1)];
  return b.total_codewords - b.ec_codewords_per_block * b.blocks;
}

// Width of the byte-mode length field: 8 bits through version 9, 16 bits after that.
int count_bits(int version) {
  return version <= 9 ? 8 : 16;
}

// GF(256) with the field polynomial x^8 + x^4 + x^3 + x^2 + 1 (0x11D).
std::uint8_t gf_multiply(std::uint8_t x, std::uint8_t y) {
  // Shift-and-add multiplication over y's bits, from the top bit down. A set bit 7 before the
  // shift means the shift overflows into bit 8, and the XOR with 0x11D clears that bit and reduces
  // the product.
  int z = 0;
  for (int i = 7; i >= 0; --i) {
    z = (z << 1) ^ ((z >> 7) * 0x11D);
    z ^= ((y >> i) & 1) * x;
  }
  return static_cast<std::uint8_t>(z);
}

// Coefficients of the generator polynomial of `degree`, leading 1 left out, highest power first.
std::vector<std::uint8_t> rs_divisor(int degree) {
  // Starts from the polynomial 1 and multiplies it by (x + r) for r = 1, 2, 4, and so on. Each
  // step scales every coefficient by r and adds its lower neighbour. For degree 1 the result is
  // {1}, the generator x + 1.
  std::vector<std::uint8_t> result(static_cast<std::size_t>(degree), 0);
  result.back() = 1;
  std::uint8_t root = 1;
  for (int i = 0; i < degree; ++i) {
    for (std::size_t j = 0; j < result.size(); ++j) {
      result[j] = gf_multiply(result[j], root);
      if (j + 1 < result.size()) result[j] ^= result[j + 1];
    }
    root = gf_multiply(root, 0x02);
  }
  return result;
}

std::vector<std::uint8_t> rs_remainder(const std::vector<std::uint8_t>& data,
                                       const std::vector<std::uint8_t>& divisor) {
  // Long division done as a shift register: each data byte, XORed with the leading remainder term,
  // scales the divisor into the shifted remainder. The result always has divisor.size() bytes and
  // is all zero for empty data.
  std::vector<std::uint8_t> result(divisor.size(), 0);
  for (std::uint8_t b : data) {
    const std::uint8_t factor = b ^ result.front();
    result.erase(result.begin());
    result.push_back(0);
    for (std::size_t i = 0; i < result.size(); ++i) result[i] ^= gf_multiply(divisor[i], factor);
  }
  return result;
}

// modules_ holds each cell's colour as 0 or 1 in row-major order. function_ marks cells reserved
// for patterns, which data placement and masking skip. The side is 17 + 4 × version, for example
// 21 for version 1.
class Matrix {
 public:
  explicit Matrix(int version) : version_(version), size_(17 + 4 * version) {
    const auto cells = static_cast<std::size_t>(size_ * size_);
    modules_.assign(cells, 0);
    function_.assign(cells, 0);
  }

  int size() const { return size_; }
  std::uint8_t& module(int x, int y) { return modules_[index(x, y)]; }
  bool is_function(int x, int y) const { return function_[index(x, y)] != 0; }
  void set_function(int x, int y, bool dark) {
    modules_[index(x, y)] = dark ? 1 : 0;
    function_[index(x, y)] = 1;
  }
  std::vector<std::uint8_t>& modules() { return modules_; }

  void draw_function_patterns() {
    // Timing patterns go first along row and column 6; the finders drawn next overwrite their
    // ends.
    for (int i = 0; i < size_; ++i) {
      set_function(6, i, i % 2 == 0);
      set_function(i, 6, i % 2 == 0);
    }
    // Each finder is drawn 9 × 9 around its centre, including the light separator, and clipped at
    // the edges.
    draw_finder(3, 3);
    draw_finder(size_ - 4, 3);
    draw_finder(3, size_ - 4);
    const auto& centres = kAlignmentCentres[static_cast<std::size_t>(version_ - 1)];
    int count = 0;
    while (count < 3 && centres[static_cast<std::size_t>(count)] != 0) ++count;
    for (int i = 0; i < count; ++i) {
      for (int j = 0; j < count; ++j) {
        // Of the grid of centres, the three corners that would overlap the finders are skipped.
        if ((i == 0 && j == 0) || (i == 0 && j == count - 1) || (i == count - 1 && j == 0)) continue;
        draw_alignment(centres[static_cast<std::size_t>(i)], centres[static_cast<std::size_t>(j)]);
      }
    }
    draw_format_bits(0);  // reserves the areas; rewritten with the chosen mask
    draw_version();
  }

  void draw_format_bits(int mask) {
    // Five bits, the level's bits followed by the 3-bit mask, then a 10-bit remainder computed by
    // long division. All 15 bits are XORed with a fixed pattern.
    const int data = static_cast<int>(qr::kLevelMFormatBits << 3) | mask;
    int rem = data;
    for (int i = 0; i < 10; ++i) rem = (rem << 1) ^ ((rem >> 9) * 0x537);
    const int bits = ((data << 10) | rem) ^ 0x5412;
    const auto bit = [&](int i) { return ((bits >> i) & 1) != 0; };
    // The first copy wraps the top-left finder along column 8 and row 8 and steps over the timing
    // cells at index 6. The second copy is split between the top-right and bottom-left corners.
    for (int i = 0; i <= 5; ++i) set_function(8, i, bit(i));
    set_function(8, 7, bit(6));
    set_function(8, 8, bit(7));
    set_function(7, 8, bit(8));
    for (int i = 9; i < 15; ++i) set_function(14 - i, 8, bit(i));
    for (int i = 0; i < 8; ++i) set_function(size_ - 1 - i, 8, bit(i));
    for (int i = 8; i < 15; ++i) set_function(8, size_ - 15 + i, bit(i));
    set_function(8, size_ - 8, true);  // the dark module
  }

  void draw_codewords(const std::vector<std::uint8_t>& codewords) {
    std::size_t i = 0;
    const std::size_t total_bits = codewords.size() * 8;
    // Two-column strips run from the right edge leftwards. Column 6 holds the vertical timing
    // pattern, so the strip at 6 shifts to 5 and the later strips cover 5-4, 3-2 and 1-0.
    for (int right = size_ - 1; right >= 1; right -= 2) {
      if (right == 6) right = 5;
      for (int vert = 0; vert < size_; ++vert) {
        for (int j = 0; j < 2; ++j) {
          const int x = right - j;
          // Direction alternates per strip; the rightmost strip, for example right = 20 for
          // version 1, runs bottom to top.
          const bool upward = ((right + 1) & 2) == 0;
          const int y = upward ? size_ - 1 - vert : vert;
          // Bits are taken most significant first, and cells left over after the last bit stay
          // light.
          if (!is_function(x, y) && i < total_bits) {
            module(x, y) = (codewords[i >> 3] >> (7 - (i & 7))) & 1;
            ++i;
          }
        }
      }
    }
  }

  // Mask conditions are applied by XOR and only outside function cells, so applying the same mask
  // twice restores the data. Any mask above 6 uses the last condition.
  void apply_mask(int mask) {
    for (int y = 0; y < size_; ++y) {
      for (int x = 0; x < size_; ++x) {
        bool invert = false;
        switch (mask) {
          case 0:
            invert = (x + y) % 2 == 0;
            break;
          case 1:
            invert = y % 2 == 0;
            break;
          case 2:
            invert = x % 3 == 0;
            break;
          case 3:
            invert = (x + y) % 3 == 0;
            break;
          case 4:
            invert = (x / 3 + y / 2) % 2 == 0;
            break;
          case 5:
            invert = x * y % 2 + x * y % 3 == 0;
            break;
          case 6:
            invert = (x * y % 2 + x * y % 3) % 2 == 0;
            break;
          default:
            invert = ((x + y) % 2 + x * y % 3) % 2 == 0;
            break;
        }
        if (invert && !is_function(x, y)) module(x, y) ^= 1;
      }
    }
  }

  // Runs of five or more, 2 × 2 blocks and the dark share; no finder-like pattern penalty.
  long penalty() {
    // Rows are scanned in pass 0 and columns in pass 1. A run of n ≥ 5 equal cells adds n - 2; for
    // example, a run of 7 adds 5.
    long score = 0;
    for (int pass = 0; pass < 2; ++pass) {
      for (int a = 0; a < size_; ++a) {
        int run = 0;
        int colour = -1;
        for (int b = 0; b < size_; ++b) {
          const int c = pass == 0 ? module(b, a) : module(a, b);
          if (c == colour) {
            ++run;
          } else {
            if (run >= 5) score += run - 2;
            colour = c;
            run = 1;
          }
        }
        if (run >= 5) score += run - 2;
      }
    }
    // Every single-colour 2 × 2 square adds 3, with overlapping squares counted separately.
    for (int y = 0; y + 1 < size_; ++y) {
      for (int x = 0; x + 1 < size_; ++x) {
        const int c = module(x, y);
        if (c == module(x + 1, y) && c == module(x, y + 1) && c == module(x + 1, y + 1)) score += 3;
      }
    }
    long dark = 0;
    for (std::uint8_t m : modules_) dark += m;
    const long total = static_cast<long>(modules_.size());
    // The dark share is an integer percentage, and every full 5 points away from 50 costs 10: 43%
    // gives 10 and 60% gives 20.
    const long share = dark * 100 / total;
    score += 10 * (std::labs(share - 50) / 5);
    return score;
  }

 private:
  std::size_t index(int x, int y) const { return static_cast<std::size_t>(y * size_ + x); }

  void draw_finder(int cx, int cy) {
    for (int dy = -4; dy <= 4; ++dy) {
      for (int dx = -4; dx <= 4; ++dx) {
        const int x = cx + dx;
        const int y = cy + dy;
        if (x < 0 || x >= size_ || y < 0 || y >= size_) continue;
        // Cells at Chebyshev distance 0, 1 or 3 are dark, and those at 2 or 4 are light. That
        // gives a 3 × 3 core, a light ring, a dark ring and the light separator.
        const int dist = std::max(std::abs(dx), std::abs(dy));
        set_function(x, y, dist != 2 && dist != 4);
      }
    }
  }

  // A 5 × 5 pattern, dark except for the ring at distance 1. There is no bounds check, so each
  // centre must lie at least 2 cells inside the edge.
  void draw_alignment(int cx, int cy) {
    for (int dy = -2; dy <= 2; ++dy) {
      for (int dx = -2; dx <= 2; ++dx)
        set_function(cx + dx, cy + dy, std::max(std::abs(dx), std::abs(dy)) != 1);
    }
  }

  void draw_version() {
    // Version information appears only from version 7 on: the 6-bit version followed by a 12-bit
    // remainder. It is drawn as a 3 × 6 block at columns size-11 to size-9, rows 0–5, and again
    // transposed.
    if (version_ < 7) return;
    int rem = version_;
    for (int i = 0; i < 12; ++i) rem = (rem << 1) ^ ((rem >> 11) * 0x1F25);
    const long bits = (static_cast<long>(version_) << 12) | rem;
    for (int i = 0; i < 18; ++i) {
      const bool dark = ((bits >> i) & 1) != 0;
      const int a = size_ - 11 + i % 3;
      const int b = i / 3;
      set_function(a, b, dark);
      set_function(b, a, dark);
    }
  }

  int version_;
  int size_;
  std::vector<std::uint8_t> modules_;
  std::vector<std::uint8_t> function_;
};

// Bits are gathered one at a time and then packed most significant first. The payload must fit the
// version's capacity, which qr_version_for guarantees.
std::vector<std::uint8_t> data_codeword_bytes(std::string_view bytes, int version) {
  const std::size_t capacity_bits = static_cast<std::size_t>(data_codewords(version)) * 8;
  std::vector<bool> bits;
  bits.reserve(capacity_bits);
  const auto append = [&](std::uint32_t value, int length) {
    for (int i = length - 1; i >= 0; --i) bits.push_back(((value >> i) & 1) != 0);
  };
  // The byte-mode indicator, then the length field and the raw bytes.
  append(0b0100, 4);
  append(static_cast<std::uint32_t>(bytes.size()), count_bits(version));
  for (char c : bytes) append(static_cast<unsigned char>(c), 8);
  // A terminator of up to four zero bits, fewer when less room is left, then zeros up to the next
  // byte boundary.
  append(0, static_cast<int>(std::min<std::size_t>(4, capacity_bits - bits.size())));
  append(0, static_cast<int>((8 - bits.size() % 8) % 8));
  std::vector<std::uint8_t> out(bits.size() / 8, 0);
  for (std::size_t i = 0; i < bits.size(); ++i) {
    if (bits[i]) out[i >> 3] |= static_cast<std::uint8_t>(1 << (7 - (i & 7)));
  }
  // The remaining bytes alternate between 0xEC and 0x11, because XOR with 0xEC ^ 0x11 swaps one
  // for the other.
  for (std::uint8_t pad = 0xEC; out.size() < capacity_bits / 8; pad ^= 0xEC ^ 0x11) out.push_back(pad);
  return out;
}

std::vector<std::uint8_t> interleave_with_ec(const std::vector<std::uint8_t>& data, int version) {
  const auto& layout = kLevelMBlocks[static_cast<std::size_t>(version - 1)];
  const int blocks = layout.blocks;
  const int ec = layout.ec_codewords_per_block;
  // Longer blocks take one extra data byte and come last. For example, 100 total codewords in 3
  // blocks with 10 EC each gives 100 % 3 = 1 long block and short_data = 23. That makes blocks of
  // 23, 23 and 24 data bytes, 70 in all.
  const int short_blocks = blocks - layout.total_codewords % blocks;
  const int short_data = layout.total_codewords / blocks - ec;
  const auto divisor = rs_divisor(ec);
  std::vector<std::vector<std::uint8_t>> data_blocks;
  std::vector<std::vector<std::uint8_t>> ec_blocks;
  std::size_t at = 0;
  for (int i = 0; i < blocks; ++i) {
    const std::size_t length = static_cast<std::size_t>(short_data + (i < short_blocks ? 0 : 1));
    data_blocks.emplace_back(data.begin() + static_cast<long>(at),
                             data.begin() + static_cast<long>(at + length));
    at += length;
    ec_blocks.push_back(rs_remainder(data_blocks.back(), divisor));
  }
  std::vector<std::uint8_t> out;
  out.reserve(layout.total_codewords);
  // Data is interleaved column by column, and the final column, index short_data, exists only in
  // long blocks. EC columns follow, since every block has ec bytes.
  for (int column = 0; column <= short_data; ++column) {
    for (const auto& block : data_blocks) {
      if (static_cast<std::size_t>(column) < block.size())
        out.push_back(block[static_cast<std::size_t>(column)]);
    }
  }
  for (int column = 0; column < ec; ++column) {
    for (const auto& block : ec_blocks) out.push_back(block[static_cast<std::size_t>(column)]);
  }
  return out;
}

}  // namespace

std::optional<int> qr_version_for(std::size_t byte_count) {
  // Picks the smallest version whose capacity holds the 4-bit mode, the length field and the
  // bytes; for example, 20 bytes need 4 + 8 + 160 = 172 bits.
  for (int version = 1; version <= qr::kMaxVersion; ++version) {
    const std::size_t needed = 4 + static_cast<std::size_t>(count_bits(version)) + 8 * byte_count;
    if (needed <= static_cast<std::size_t>(data_codewords(version)) * 8) return version;
  }
  return std::nullopt;
}

std::optional<QrSymbol> encode_qr(std::string_view bytes, std::optional<int> forced_mask) {
  const auto version = qr_version_for(bytes.size());
  if (!version) return std::nullopt;
  Matrix matrix(*version);
  matrix.draw_function_patterns();
  matrix.draw_codewords(interleave_with_ec(data_codeword_bytes(bytes, *version), *version));
  // A forced mask is used as given, without scoring.
  int chosen = forced_mask.value_or(0);
  if (!forced_mask) {
    long best = -1;
    // Each trial writes that mask's format bits so they count in the penalty. A tie keeps the
    // lower mask.
    for (int mask = 0; mask < 8; ++mask) {
      matrix.apply_mask(mask);
      matrix.draw_format_bits(mask);
      const long score = matrix.penalty();
      if (best < 0 || score < best) {
        best = score;
        chosen = mask;
      }
      matrix.apply_mask(mask);  // masking twice restores the data
    }
  }
  // The matrix holds unmasked data at this point, so the winning mask is applied once more and its
  // format bits are rewritten.
  matrix.apply_mask(chosen);
  matrix.draw_format_bits(chosen);
  QrSymbol symbol;
  symbol.version = *version;
  symbol.mask = chosen;
  symbol.size = matrix.size();
  symbol.modules = std::move(matrix.modules());
  return symbol;
}

std::string qr_svg(const QrSymbol& symbol) {
  // A light margin of four modules on each side, so the view box side is size + 8.
  const std::string n = std::to_string(symbol.size + 8);
  std::string svg;
  svg.reserve(static_cast<std::size_t>(symbol.size * symbol.size) * 10 + 200);
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + n + " " + n +
         "\" shape-rendering=\"crispEdges\"><rect width=\"" + n + "\" height=\"" + n +
         "\" fill=\"#ffffff\"/><path d=\"";
  for (int row = 0; row < symbol.size; ++row) {
    for (int column = 0; column < symbol.size; ++column) {
      // Each dark module becomes a unit-square subpath; light modules show the white background
      // rect.
      if (!symbol.dark(row, column)) continue;
      svg += 'M';
      svg += std::to_string(column + 4);
      svg += ',';
      svg += std::to_string(row + 4);
      svg += "h1v1h-1z";
    }
  }
  svg += "\" fill=\"#111827\"/></svg>";
  return svg;
}

std::string qr_svg_for(std::string_view text) {
  const auto symbol = encode_qr(text);
  // Empty when the text is too long for any supported version.
  return symbol ? qr_svg(*symbol) : std::string();
}

}  // namespace zx
