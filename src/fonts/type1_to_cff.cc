#include "fonts/type1_to_cff.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fonts/cff.h"
#include "fonts/cff_writer.h"
#include "fonts/charstring_numbers.h"
#include "fonts/encodings.h"

namespace daverova::fonts {
namespace {

constexpr int64_t kOne = 65536;          // 1 in the 16.16 fixed point the charstrings compute in
constexpr int64_t kNoWidth = INT64_MIN;  // a charstring that gives no width

struct Point {
  int64_t x = 0;
  int64_t y = 0;
  bool operator==(const Point& other) const { return x == other.x && y == other.y; }
};

// One piece of an outline in absolute coordinates: a moveto ('M', one point), a line ('L',
// one), a curve ('C', three).
struct Segment {
  char kind = 'M';
  std::array<Point, 3> points{};
  bool operator==(const Segment& other) const {
    const int count = kind == 'C' ? 3 : 1;
    return kind == other.kind &&
           std::equal(points.begin(), points.begin() + count, other.points.begin());
  }
};

// A stem hint: where its first edge lies and its width (negative for a ghost edge).
struct Stem {
  int64_t at = 0;
  int64_t width = 0;
  int64_t low() const { return std::min(at, at + width); }
  int64_t high() const { return std::max(at, at + width); }
};

// One operator of the Type 2 charstring being written, with its operands.
struct Op {
  int op = 0;
  std::vector<int64_t> args;
};

// Interprets Type 1 charstrings, subroutines inlined, and writes the Type 2 charstring that
// draws the same outline with the same width.
class Converter {
 public:
  Converter(const std::vector<std::string>& subrs, const Type1ToCffLimits& limits)
      : subrs_(subrs), limits_(limits) {}

  // Converts `charstring` (decrypted, without its lenIV bytes): `type2` the charstring but
  // its width, `width` that, `parts` the glyphs seac builds it from, `path` the outline.
  bool convert(std::string_view charstring, std::string& type2, int64_t& width,
               std::vector<std::string>& parts, std::vector<Segment>& path, std::string& problem) {
    reset();
    steps_ = 0;
    std::vector<std::pair<std::string_view, size_t>> frames{{charstring, 0}};
    while (!frames.empty()) {
      auto& [data, at] = frames.back();
      if (at >= data.size()) {
        frames.pop_back();
        continue;
      }
      if (++steps_ > limits_.max_steps)
        return fail(problem, "its charstrings go beyond the limits");
      const auto* p = reinterpret_cast<const uint8_t*>(data.data());
      const uint8_t v = p[at++];
      if (v >= 32) {
        int64_t number = 0;
        if (!read_type1_number(v, p, data.size(), at, number))
          return fail(problem, "a damaged charstring");
        if (stack_.size() >= 32) return fail(problem, "a damaged charstring");
        stack_.push_back(number * kOne);
        continue;
      }
      int op = v;
      if (v == 12) {
        if (at >= data.size()) return fail(problem, "a damaged charstring");
        op = 1200 + p[at++];
      }
      if (op == 10) {  // callsubr
        if (stack_.empty()) return fail(problem, "a damaged charstring");
        const int64_t index = stack_.back();
        stack_.pop_back();
        if (index % kOne != 0 || index < 0 || index / kOne >= static_cast<int64_t>(subrs_.size())) {
          return fail(problem, "a damaged charstring");
        }
        if (frames.size() > static_cast<size_t>(limits_.max_depth)) {
          return fail(problem, "its charstrings go beyond the limits");
        }
        frames.emplace_back(subrs_[static_cast<size_t>(index / kOne)], 0);
        continue;
      }
      if (op == 11) {  // return
        frames.pop_back();
        continue;
      }
      const int done = apply(op, parts, problem);
      if (done < 0) return false;
      if (done > 0) return finish(type2, width, path, problem);
    }
    return fail(problem, "a glyph procedure does not end");
  }

 private:
  static bool fail(std::string& problem, const char* reason) {
    problem = reason;
    return false;
  }

  void reset() {
    stack_.clear();
    ps_.clear();
    ops_.clear();
    path_.clear();
    stems_[0].clear();
    stems_[1].clear();
    cur_ = emitted_ = side_bearing_ = move_to_ = Point();
    width_ = 0;
    have_width_ = false;
    move_pending_ = true;
    flex_ = false;
    flex_points_.clear();
    hints_replaced_ = false;
    seac_ = false;
  }

  bool take(size_t count) const { return stack_.size() >= count; }
  int64_t arg(size_t k) const { return stack_[k]; }

  void moveto(Point to) {
    cur_ = to;
    if (flex_) return;
    move_to_ = to;
    move_pending_ = true;
  }

  // The moveto that starts what is drawn next, where one is due.
  void start_drawing() {
    if (!move_pending_) return;
    move_pending_ = false;
    const int64_t dx = move_to_.x - emitted_.x;
    const int64_t dy = move_to_.y - emitted_.y;
    if (dy == 0 && !ops_.empty()) {
      ops_.push_back({22, {dx}});
    } else if (dx == 0 && !ops_.empty()) {
      ops_.push_back({4, {dy}});
    } else {
      ops_.push_back({21, {dx, dy}});
    }
    emitted_ = move_to_;
    path_.push_back({'M', {move_to_}});
  }

  void line(Point to) {
    start_drawing();
    const int64_t dx = to.x - emitted_.x;
    const int64_t dy = to.y - emitted_.y;
    if (dy == 0 || dx == 0) {
      // hlineto and vlineto take lines that turn by turns, horizontal and vertical.
      const bool horizontal = dy == 0;
      Op* last = ops_.empty() ? nullptr : &ops_.back();
      if (last != nullptr && (last->op == 6 || last->op == 7) && last->args.size() < 46 &&
          ((last->op == 6) == (last->args.size() % 2 == 0)) == horizontal) {
        last->args.push_back(horizontal ? dx : dy);
      } else {
        ops_.push_back({horizontal ? 6 : 7, {horizontal ? dx : dy}});
      }
    } else if (!ops_.empty() && ops_.back().op == 5 && ops_.back().args.size() < 46) {
      ops_.back().args.insert(ops_.back().args.end(), {dx, dy});
    } else {
      ops_.push_back({5, {dx, dy}});
    }
    emitted_ = cur_ = to;
    path_.push_back({'L', {to}});
  }

  void curve(Point a, Point b, Point c) {
    start_drawing();
    const int64_t d[6] = {a.x - emitted_.x, a.y - emitted_.y, b.x - a.x,
                          b.y - a.y,        c.x - b.x,        c.y - b.y};
    Op* last = ops_.empty() ? nullptr : &ops_.back();
    const bool room = last != nullptr && last->args.size() < 44;
    // hvcurveto and vhcurveto take curves whose ends turn by turns, horizontal and vertical;
    // hhcurveto and vvcurveto curves that begin and end horizontal, or vertical.
    const bool h_start = d[1] == 0;
    const bool v_start = d[0] == 0;
    const bool v_end = d[4] == 0;
    const bool h_end = d[5] == 0;
    const auto next_starts_horizontal = [&] {
      return (last->op == 31) == (last->args.size() % 8 == 0);
    };
    if (room && (last->op == 30 || last->op == 31) &&
        (next_starts_horizontal() ? h_start && v_end : v_start && h_end)) {
      if (next_starts_horizontal()) {
        last->args.insert(last->args.end(), {d[0], d[2], d[3], d[5]});
      } else {
        last->args.insert(last->args.end(), {d[1], d[2], d[3], d[4]});
      }
    } else if (h_start && v_end) {
      ops_.push_back({31, {d[0], d[2], d[3], d[5]}});
    } else if (v_start && h_end) {
      ops_.push_back({30, {d[1], d[2], d[3], d[4]}});
    } else if (h_start && h_end) {
      if (room && last->op == 27) {
        last->args.insert(last->args.end(), {d[0], d[2], d[3], d[4]});
      } else {
        ops_.push_back({27, {d[0], d[2], d[3], d[4]}});
      }
    } else if (v_start && v_end) {
      if (room && last->op == 26) {
        last->args.insert(last->args.end(), {d[1], d[2], d[3], d[5]});
      } else {
        ops_.push_back({26, {d[1], d[2], d[3], d[5]}});
      }
    } else if (!ops_.empty() && ops_.back().op == 8 && ops_.back().args.size() < 42) {
      ops_.back().args.insert(ops_.back().args.end(), d, d + 6);
    } else {
      ops_.push_back({8, {d, d + 6}});
    }
    emitted_ = cur_ = c;
    path_.push_back({'C', {a, b, c}});
  }

  static Point plus(Point p, int64_t dx, int64_t dy) { return {p.x + dx, p.y + dy}; }

  // Applies operator `op` (12 x as 1200 + x): 1 when the glyph ends, -1 when it cannot be
  // converted, 0 else.
  int apply(int op, std::vector<std::string>& parts, std::string& problem) {
    const auto damaged = [&] {
      problem = "a damaged charstring";
      return -1;
    };
    if (!have_width_ && op != 13 && op != 1207 && op != 1212) return damaged();
    switch (op) {
      case 1:  // hstem
      case 3:  // vstem
        if (!take(2)) return damaged();
        stems_[op == 3].push_back({(op == 3 ? side_bearing_.x : side_bearing_.y) + arg(0), arg(1)});
        break;
      case 1201:  // vstem3
      case 1202:  // hstem3
        if (!take(6)) return damaged();
        for (size_t k = 0; k < 6; k += 2) {
          stems_[op == 1201].push_back(
              {(op == 1201 ? side_bearing_.x : side_bearing_.y) + arg(k), arg(k + 1)});
        }
        break;
      case 4:  // vmoveto
        if (!take(1)) return damaged();
        moveto(plus(cur_, 0, arg(0)));
        break;
      case 21:  // rmoveto
        if (!take(2)) return damaged();
        moveto(plus(cur_, arg(0), arg(1)));
        break;
      case 22:  // hmoveto
        if (!take(1)) return damaged();
        moveto(plus(cur_, arg(0), 0));
        break;
      case 5:  // rlineto
        if (!take(2) || flex_) return damaged();
        line(plus(cur_, arg(0), arg(1)));
        break;
      case 6:  // hlineto
        if (!take(1) || flex_) return damaged();
        line(plus(cur_, arg(0), 0));
        break;
      case 7:  // vlineto
        if (!take(1) || flex_) return damaged();
        line(plus(cur_, 0, arg(0)));
        break;
      case 8: {  // rrcurveto
        if (!take(6) || flex_) return damaged();
        const Point a = plus(cur_, arg(0), arg(1));
        const Point b = plus(a, arg(2), arg(3));
        curve(a, b, plus(b, arg(4), arg(5)));
        break;
      }
      case 30: {  // vhcurveto
        if (!take(4) || flex_) return damaged();
        const Point a = plus(cur_, 0, arg(0));
        const Point b = plus(a, arg(1), arg(2));
        curve(a, b, plus(b, arg(3), 0));
        break;
      }
      case 31: {  // hvcurveto
        if (!take(4) || flex_) return damaged();
        const Point a = plus(cur_, arg(0), 0);
        const Point b = plus(a, arg(1), arg(2));
        curve(a, b, plus(b, 0, arg(3)));
        break;
      }
      case 9:  // closepath: a Type 2 outline closes each of its contours itself
        if (flex_) return damaged();
        move_to_ = cur_;
        move_pending_ = true;
        break;
      case 13:  // hsbw
        if (!take(2) || have_width_) return damaged();
        side_bearing_ = cur_ = move_to_ = {arg(0), 0};
        width_ = arg(1);
        have_width_ = true;
        break;
      case 1207:  // sbw
        if (!take(4) || have_width_) return damaged();
        if (arg(3) != 0) {
          problem = "a glyph with a vertical advance";
          return -1;
        }
        side_bearing_ = cur_ = move_to_ = {arg(0), arg(1)};
        width_ = arg(2);
        have_width_ = true;
        break;
      case 14:  // endchar
        if (flex_) return damaged();
        return 1;
      case 1206: {  // seac: asb adx ady bchar achar
        if (!take(5) || flex_ || !path_.empty()) return damaged();
        for (size_t k = 3; k < 5; ++k) {
          if (arg(k) % kOne != 0 || arg(k) < 0 || arg(k) > 255 * kOne) return damaged();
          const std::string_view name = standard_encoding()[arg(k) / kOne];
          if (name == ".notdef") return damaged();
          parts.emplace_back(name);
        }
        seac_ = true;
        seac_args_ = {side_bearing_.x + arg(1) - arg(0), arg(2), arg(3), arg(4)};
        return 1;
      }
      case 1200:  // dotsection: no Type 2 counterpart, and none needed
        break;
      case 1212: {  // div: of the two numbers on top only
        if (!take(2) || arg(stack_.size() - 1) == 0) return damaged();
        const int64_t b = stack_.back();
        stack_.pop_back();
        const int64_t a = stack_.back();
        // a / b in 16.16 without overflow: both are at most 2^47 in magnitude.
        stack_.back() = a / b * kOne + a % b * kOne / b;
        return 0;
      }
      case 1216:  // callothersubr
        return other_subr(problem);
      case 1217:  // pop
        if (ps_.empty() || stack_.size() >= 32) return damaged();
        stack_.push_back(ps_.back());
        ps_.pop_back();
        return 0;
      case 1233:  // setcurrentpoint
        if (!take(2)) return damaged();
        cur_ = {arg(0), arg(1)};
        break;
      default:
        problem = "an unknown charstring operator";
        return -1;
    }
    stack_.clear();
    return 0;
  }

  // callothersubr: flex (0 to 2) and hint replacement (3), which the charstrings of Type 1
  // fonts use by convention; any other is not converted.
  int other_subr(std::string& problem) {
    problem = "a damaged charstring";
    if (!take(2)) return -1;
    const int64_t number = stack_.back();
    stack_.pop_back();
    const int64_t count = stack_.back();
    stack_.pop_back();
    if (count % kOne != 0 || count < 0 || count / kOne > static_cast<int64_t>(stack_.size()) ||
        number % kOne != 0) {
      return -1;
    }
    std::vector<int64_t> args(stack_.end() - count / kOne, stack_.end());
    stack_.resize(stack_.size() - args.size());
    switch (number / kOne) {
      case 0:  // the end of a flex: flex height, end x, end y
        if (!flex_ || args.size() != 3 || flex_points_.size() != 7) return -1;
        flex_ = false;
        cur_ = flex_start_;
        curve(flex_points_[1], flex_points_[2], flex_points_[3]);
        curve(flex_points_[4], flex_points_[5], flex_points_[6]);
        ps_ = {args[2], args[1]};  // popped as x, then y, for setcurrentpoint
        return 0;
      case 1:  // the start of a flex
        if (flex_ || !args.empty()) return -1;
        flex_ = true;
        flex_start_ = cur_;
        flex_points_.clear();
        ps_.clear();
        return 0;
      case 2:  // a point of a flex
        if (!flex_ || !args.empty() || flex_points_.size() >= 7) return -1;
        flex_points_.push_back(cur_);
        return 0;
      case 3:  // hint replacement: this glyph gets no hints
        if (args.size() != 1) return -1;
        hints_replaced_ = true;
        ps_ = {args[0]};
        return 0;
      default:
        problem = "an other subroutine that only PostScript knows";
        return -1;
    }
  }

  // Appends `value` to `out`; false when it lies beyond a Type 2 charstring's numbers.
  static bool number(std::string& out, int64_t value) { return cff_charstring_number(out, value); }

  // The stems of one direction as Type 2 writes them, sorted and without overlaps; false
  // when they overlap (hints that only replacement could have kept apart).
  static bool sorted_stems(std::vector<Stem>& stems) {
    std::sort(stems.begin(), stems.end(), [](const Stem& a, const Stem& b) {
      return a.low() != b.low() ? a.low() < b.low() : a.high() < b.high();
    });
    stems.erase(std::unique(stems.begin(), stems.end(),
                            [](const Stem& a, const Stem& b) {
                              return a.at == b.at && a.width == b.width;
                            }),
                stems.end());
    for (size_t k = 1; k < stems.size(); ++k) {
      if (stems[k].low() < stems[k - 1].high()) return false;
    }
    return stems.size() <= 24;
  }

  bool finish(std::string& type2, int64_t& width, std::vector<Segment>& path,
              std::string& problem) {
    type2.clear();
    bool ok = true;
    bool hints = !hints_replaced_ && sorted_stems(stems_[0]) && sorted_stems(stems_[1]);
    for (int direction = 0; direction < 2 && hints; ++direction) {
      if (stems_[direction].empty()) continue;
      int64_t previous = 0;
      for (const Stem& stem : stems_[direction]) {
        ok = ok && number(type2, stem.at - previous) && number(type2, stem.width);
        previous = stem.at + stem.width;
      }
      type2.push_back(direction == 0 ? 1 : 3);
    }
    for (const Op& op : ops_) {
      for (const int64_t value : op.args) ok = ok && number(type2, value);
      type2.push_back(static_cast<char>(op.op));
    }
    if (seac_) {
      for (const int64_t value : seac_args_) ok = ok && number(type2, value);
    }
    type2.push_back(14);
    if (!ok) return fail(problem, "a number beyond what a Type 2 charstring holds");
    if (type2.size() > limits_.max_glyph_bytes) {
      return fail(problem, "its charstrings go beyond the limits");
    }
    path = path_;
    width = width_;
    return true;
  }

 public:
  // The charstring bytes the last glyph interpreted, up to where it ended or failed.
  size_t steps() const { return steps_; }

 private:
  const std::vector<std::string>& subrs_;
  const Type1ToCffLimits& limits_;
  size_t steps_ = 0;
  std::vector<int64_t> stack_;
  std::vector<int64_t> ps_;  // what other subroutines leave for pop
  std::vector<Op> ops_;
  std::vector<Segment> path_;
  std::array<std::vector<Stem>, 2> stems_;  // horizontal, vertical
  Point cur_;                               // the current point of the Type 1 charstring
  Point emitted_;                           // where the Type 2 charstring written stands
  Point side_bearing_;                      // the side bearing point of hsbw or sbw
  Point move_to_;                           // where the moveto due goes
  int64_t width_ = 0;
  bool have_width_ = false;
  bool move_pending_ = true;
  bool flex_ = false;
  Point flex_start_;
  std::vector<Point> flex_points_;
  bool hints_replaced_ = false;
  bool seac_ = false;
  std::array<int64_t, 4> seac_args_{};
};

// Reads the Type 2 number whose first byte `v` (32 or more, or 28) was read at `i` - 1 of
// `p`, `n` bytes, into `value` (16.16), `i` past it; false when it is cut short.
bool read_type2_number(uint8_t v, const uint8_t* p, size_t n, size_t& i, int64_t& value) {
  if (v == 28) {
    if (i + 2 > n) return false;
    value = int64_t{static_cast<int16_t>((p[i] << 8) | p[i + 1])} * kOne;
    i += 2;
  } else if (v <= 246) {
    value = (v - 139) * kOne;
  } else if (v <= 254) {
    if (i >= n) return false;
    value = (v <= 250 ? (v - 247) * 256 + p[i] + 108 : -(v - 251) * 256 - p[i] - 108) * kOne;
    ++i;
  } else {
    if (i + 4 > n) return false;
    value = static_cast<int32_t>((uint32_t{p[i]} << 24) | (uint32_t{p[i + 1]} << 16) |
                                 (uint32_t{p[i + 2]} << 8) | p[i + 3]);
    i += 4;
  }
  return true;
}

// Reads back a Type 2 charstring as the converter writes them: its width, its outline, and
// the four numbers of endchar's accent form; false for anything else.
bool read_back(std::string_view charstring, int64_t& width, std::vector<Segment>& path,
               std::vector<int64_t>& seac) {
  std::vector<int64_t> stack;
  bool first = true;
  Point at;
  width = kNoWidth;
  path.clear();
  seac.clear();
  const auto* p = reinterpret_cast<const uint8_t*>(charstring.data());
  const size_t n = charstring.size();
  for (size_t i = 0; i < n;) {
    const uint8_t v = p[i++];
    if (v >= 32 || v == 28) {
      int64_t value = 0;
      if (!read_type2_number(v, p, n, i, value)) return false;
      if (stack.size() >= 48) return false;
      stack.push_back(value);
      continue;
    }
    // The width comes first, before the operands of the first operator that clears.
    size_t expected = 0;
    const bool stem = v == 1 || v == 3;
    if (stem) expected = stack.size() & ~size_t{1};
    if (v == 21) expected = 2;
    if (v == 22 || v == 4) expected = 1;
    if (v == 14) expected = stack.size() >= 4 ? 4 : 0;
    if (first && (stem || v == 21 || v == 22 || v == 4 || v == 14)) {
      first = false;
      if (stack.size() == expected + 1) {
        width = stack.front();
        stack.erase(stack.begin());
      }
    }
    const auto add = [&](char kind, std::initializer_list<Point> points) {
      Segment segment{kind, {}};
      std::copy(points.begin(), points.end(), segment.points.begin());
      path.push_back(segment);
    };
    switch (v) {
      case 1:
      case 3:
        if (stack.size() % 2 != 0 || !path.empty()) return false;
        break;
      case 21:
      case 22:
      case 4:
        if (stack.size() != expected) return false;
        at.x += v == 4 ? 0 : stack[0];
        at.y += v == 22 ? 0 : stack[v == 21 ? 1 : 0];
        add('M', {at});
        break;
      case 5:
        if (stack.empty() || stack.size() % 2 != 0 || path.empty()) return false;
        for (size_t k = 0; k < stack.size(); k += 2) {
          at = {at.x + stack[k], at.y + stack[k + 1]};
          add('L', {at});
        }
        break;
      case 6:
      case 7:
        if (stack.empty() || path.empty()) return false;
        for (size_t k = 0; k < stack.size(); ++k) {
          if ((k % 2 == 0) == (v == 6)) {
            at.x += stack[k];
          } else {
            at.y += stack[k];
          }
          add('L', {at});
        }
        break;
      case 8:
        if (stack.empty() || stack.size() % 6 != 0 || path.empty()) return false;
        for (size_t k = 0; k < stack.size(); k += 6) {
          const Point a{at.x + stack[k], at.y + stack[k + 1]};
          const Point b{a.x + stack[k + 2], a.y + stack[k + 3]};
          at = {b.x + stack[k + 4], b.y + stack[k + 5]};
          add('C', {a, b, at});
        }
        break;
      case 26:
      case 27:
      case 30:
      case 31:
        if (stack.empty() || stack.size() % 4 != 0 || path.empty()) return false;
        for (size_t k = 0; k < stack.size(); k += 4) {
          // Where the curve begins and ends along: horizontal or vertical.
          const bool h_start = v == 27 || (v != 26 && (v == 31) == (k % 8 == 0));
          const bool h_end = v == 27 || (v != 26 && !h_start);
          const Point a = h_start ? Point{at.x + stack[k], at.y} : Point{at.x, at.y + stack[k]};
          const Point b{a.x + stack[k + 1], a.y + stack[k + 2]};
          at = h_end ? Point{b.x + stack[k + 3], b.y} : Point{b.x, b.y + stack[k + 3]};
          add('C', {a, b, at});
        }
        break;
      case 14:
        if (stack.size() != expected) return false;
        seac = stack;
        return i == n;
      default:
        return false;
    }
    stack.clear();
  }
  return false;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}

// The tokens that follow key `key` ("/FontBBox") in `text` up to `count` of them, an array's
// brackets left out; empty when the key is not there.
std::vector<std::string_view> values_of(std::string_view text, std::string_view key, size_t count) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (true) {
    at = text.find(key, at);
    if (at == std::string_view::npos) return out;
    at += key.size();
    if (at >= text.size() || is_space(text[at]) || text[at] == '[' || text[at] == '{' ||
        text[at] == '/' || text[at] == '(') {
      break;
    }
  }
  bool array = false;
  while (at < text.size() && out.size() < count) {
    while (at < text.size() && is_space(text[at])) ++at;
    if (at >= text.size()) break;
    const char c = text[at];
    if (c == '[' || c == '{') {
      if (array) break;
      array = true;
      ++at;
      continue;
    }
    if (c == ']' || c == '}') break;
    size_t end = at + 1;
    while (end < text.size() && !is_space(text[end]) &&
           std::string_view("[]{}/()").find(text[end]) == std::string_view::npos) {
      ++end;
    }
    out.push_back(text.substr(at, end - at));
    at = end;
    if (!array) break;
  }
  return out;
}

bool is_integer(std::string_view token) {
  size_t k = token.size() > 1 && token[0] == '-' ? 1 : 0;
  if (k == token.size() || token.size() > 9) return false;
  for (; k < token.size(); ++k) {
    if (token[k] < '0' || token[k] > '9') return false;
  }
  return true;
}

// Appends number `token` as an integer or a real; false when it is neither.
bool dict_number(std::string& out, std::string_view token) {
  if (is_integer(token)) {
    cff_dict_int(out, std::strtol(std::string(token).c_str(), nullptr, 10));
    return true;
  }
  return cff_dict_real(out, token);
}

// Appends the numbers of `tokens`, then operator `op`; the whole entry or nothing.
void dict_entry(std::string& out, const std::vector<std::string_view>& tokens, int op, bool delta) {
  if (tokens.empty()) return;
  std::string entry;
  long previous = 0;
  for (const std::string_view token : tokens) {
    if (delta) {
      if (!is_integer(token)) return;
      const long value = std::strtol(std::string(token).c_str(), nullptr, 10);
      cff_dict_int(entry, value - previous);
      previous = value;
    } else if (!dict_number(entry, token)) {
      return;
    }
  }
  cff_dict_op(entry, op);
  out += entry;
}

// The PostScript string that follows `key` ("/Notice"), its escapes read; empty for none.
std::string string_of(std::string_view text, std::string_view key) {
  size_t at = text.find(key);
  if (at == std::string_view::npos) return {};
  at += key.size();
  while (at < text.size() && is_space(text[at])) ++at;
  if (at >= text.size() || text[at] != '(') return {};
  std::string out;
  int depth = 1;
  for (++at; at < text.size() && out.size() < 1024; ++at) {
    char c = text[at];
    if (c == '\\' && at + 1 < text.size()) {
      c = text[++at];
      if (c >= '0' && c <= '7') {
        int value = 0;
        for (int k = 0; k < 3 && at < text.size() && text[at] >= '0' && text[at] <= '7'; ++k)
          value = value * 8 + (text[at++] - '0');
        --at;
        c = static_cast<char>(value);
      } else if (c == 'n') {
        c = '\n';
      } else if (c == 'r') {
        c = '\r';
      } else if (c == 't') {
        c = '\t';
      }
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return out;
    }
    out.push_back(c);
  }
  return {};
}

// One glyph converted: what it gives, and whether its Type 2 charstring reads back.
struct ConvertedGlyph {
  bool ok = false;
  std::string problem;  // why it does not convert
  size_t steps = 0;     // the charstring bytes interpreted
  std::string type2;    // without its width
  int64_t width = 0;
  std::vector<std::string> accents;  // the glyphs seac builds it from
  bool plain = false;                // reads back with its outline, without a width
  int64_t plain_width = kNoWidth;    // the width read so
  bool prefixed = false;             // reads back with its outline after a width

  size_t bytes() const {
    size_t total = sizeof(*this) + problem.size() + type2.size();
    for (const std::string& accent : accents) total += sizeof(std::string) + accent.size();
    return total;
  }

  // Reads the charstring back, with and without a width before it, against `path`.
  void check(const std::vector<Segment>& path) {
    std::vector<Segment> read;
    std::vector<int64_t> seac;
    plain = read_back(type2, plain_width, read, seac) && read == path;
    int64_t width_read = 0;
    prefixed = read_back(std::string(1, static_cast<char>(139)) + type2, width_read, read, seac) &&
               read == path && width_read == 0;
  }
};

}  // namespace

bool CacheBudget::take(size_t bytes) {
  size_t used = used_.load(std::memory_order_relaxed);
  do {
    if (bytes > limit_ || used > limit_ - bytes) return false;
  } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
  return true;
}

void CacheBudget::give(size_t bytes) { used_.fetch_sub(bytes, std::memory_order_relaxed); }

// What a conversion needs of the program, read once: its glyphs by name, its encoding, the
// entries of its DICTs that do not depend on the glyphs; and the glyphs converted so far,
// each slot set once (by the first thread to convert it) and read without a lock.
struct Type1ToCff::State {
  Type1Font font;
  const Type1Parts* parts = nullptr;
  Type1ToCffLimits limits;
  CacheBudget* budget = nullptr;
  std::unordered_map<std::string_view, size_t> by_name;
  std::unique_ptr<std::atomic<const ConvertedGlyph*>[]> slots;
  std::atomic<size_t> conversions{0};
  std::atomic<size_t> bytes{0};
  ConvertedGlyph missing_notdef;  // for a program without .notdef
  std::array<std::string, 256> builtin;
  bool custom = false;
  std::string name;
  std::string notice;
  std::string bbox_and_matrix;  // Top DICT entries
  bool matrix_ok = true;
  std::string hints;  // Private DICT entries

  ~State() {
    if (parts == nullptr) return;
    for (size_t k = 0; k < parts->glyphs.size(); ++k) {
      const ConvertedGlyph* glyph = slots[k].load(std::memory_order_acquire);
      if (glyph == nullptr) continue;
      if (budget != nullptr) budget->give(glyph->bytes());
      delete glyph;
    }
  }

  // Glyph `index` converted, from its slot or now; one not kept in a slot is kept in `own`.
  const ConvertedGlyph* glyph(size_t index, Converter& converter,
                              std::vector<std::unique_ptr<ConvertedGlyph>>& own) {
    const ConvertedGlyph* kept = slots[index].load(std::memory_order_acquire);
    if (kept != nullptr) return kept;
    auto made = std::make_unique<ConvertedGlyph>();
    std::vector<Segment> path;
    made->ok = converter.convert(parts->glyphs[index].second, made->type2, made->width,
                                 made->accents, path, made->problem);
    made->steps = converter.steps();
    if (made->ok) {
      made->problem.clear();
      made->check(path);
    } else {
      made->type2.clear();
      made->accents.clear();
    }
    conversions.fetch_add(1, std::memory_order_relaxed);
    const size_t size = made->bytes();
    if (budget == nullptr || budget->take(size)) {
      const ConvertedGlyph* expected = nullptr;
      if (slots[index].compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel)) {
        bytes.fetch_add(size, std::memory_order_relaxed);
        return made.release();
      }
      // Another thread converted it meanwhile: the same.
      if (budget != nullptr) budget->give(size);
      return expected;
    }
    own.push_back(std::move(made));
    return own.back().get();
  }
};

Type1ToCff::Type1ToCff(const Type1Font& font, const Type1ToCffLimits& limits, CacheBudget* budget)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.font = font;
  s.parts = s.font.parts();
  s.limits = limits;
  s.budget = budget;
  s.missing_notdef.ok = true;
  s.missing_notdef.type2 = std::string(1, 14);
  s.missing_notdef.check({});
  if (s.parts == nullptr) return;
  const Type1Parts& parts = *s.parts;
  s.by_name.reserve(parts.glyphs.size());
  for (size_t k = 0; k < parts.glyphs.size(); ++k) s.by_name.emplace(parts.glyphs[k].first, k);
  s.slots = std::make_unique<std::atomic<const ConvertedGlyph*>[]>(parts.glyphs.size());
  for (size_t k = 0; k < parts.glyphs.size(); ++k) s.slots[k].store(nullptr);

  bool standard = false;
  s.builtin = type1_builtin_encoding(parts.clear, &standard);
  s.custom = !standard && std::any_of(s.builtin.begin(), s.builtin.end(), [](const std::string& g) {
    return !g.empty() && g != ".notdef";
  });
  const std::vector<std::string_view> font_name = values_of(parts.clear, "/FontName", 1);
  s.name = font_name.empty() || font_name[0].size() < 2 ? std::string("Font")
                                                        : std::string(font_name[0].substr(1));
  s.notice = string_of(parts.clear, "/Notice");
  const std::vector<std::string_view> bbox = values_of(parts.clear, "/FontBBox", 4);
  if (bbox.size() == 4) dict_entry(s.bbox_and_matrix, bbox, 5, false);
  const std::vector<std::string_view> matrix = values_of(parts.clear, "/FontMatrix", 6);
  static const double kDefault[6] = {0.001, 0, 0, 0.001, 0, 0};
  // No /FontMatrix: the one of Type 1 fonts, as CFF's.
  bool default_matrix = matrix.empty() || matrix.size() == 6;
  for (size_t k = 0; k < matrix.size() && default_matrix; ++k) {
    const double value = std::strtod(std::string(matrix[k]).c_str(), nullptr);
    default_matrix = std::abs(value - kDefault[k]) < 1e-9;
  }
  if (!default_matrix) {
    const size_t before = s.bbox_and_matrix.size();
    if (matrix.size() == 6) dict_entry(s.bbox_and_matrix, matrix, 1207, false);
    s.matrix_ok = s.bbox_and_matrix.size() != before;
  }

  // The private dictionary's hinting values.
  const std::string_view priv = parts.private_part.substr(
      0, std::min(parts.private_part.find("/CharStrings"), parts.private_part.size()));
  std::string& hints = s.hints;
  dict_entry(hints, values_of(priv, "/BlueValues", 14), 6, true);
  dict_entry(hints, values_of(priv, "/OtherBlues", 10), 7, true);
  dict_entry(hints, values_of(priv, "/FamilyBlues", 14), 8, true);
  dict_entry(hints, values_of(priv, "/FamilyOtherBlues", 10), 9, true);
  dict_entry(hints, values_of(priv, "/StdHW", 1), 10, false);
  dict_entry(hints, values_of(priv, "/StdVW", 1), 11, false);
  dict_entry(hints, values_of(priv, "/BlueScale", 1), 1209, false);
  dict_entry(hints, values_of(priv, "/BlueShift", 1), 1210, false);
  dict_entry(hints, values_of(priv, "/BlueFuzz", 1), 1211, false);
  dict_entry(hints, values_of(priv, "/StemSnapH", 12), 1212, true);
  dict_entry(hints, values_of(priv, "/StemSnapV", 12), 1213, true);
  const std::vector<std::string_view> bold = values_of(priv, "/ForceBold", 1);
  if (!bold.empty() && bold[0] == "true") {
    cff_dict_int(hints, 1);
    cff_dict_op(hints, 1214);
  }
  dict_entry(hints, values_of(priv, "/LanguageGroup", 1), 1217, false);
}

Type1ToCff::~Type1ToCff() = default;

size_t Type1ToCff::conversions() const { return state_->conversions.load(); }

size_t Type1ToCff::bytes() const { return state_->bytes.load(); }

bool Type1ToCff::convert(const std::set<std::string>& glyphs, std::string& out,
                         std::string* problem, std::set<std::string>* written) {
  State& s = *state_;
  std::string why;
  const auto fail = [&](const std::string& reason) {
    if (problem != nullptr) *problem = reason;
    return false;
  };
  if (s.parts == nullptr) return fail("no font program read");
  const Type1ToCffLimits& limits = s.limits;

  // The glyphs written: .notdef, those asked for that the program has, and seac's parts.
  Converter converter(s.parts->subrs, limits);
  std::vector<std::unique_ptr<ConvertedGlyph>> own;
  // Names by view: of `glyphs`, of the program's glyphs and of the glyphs kept, which all
  // outlive the call.
  static constexpr std::string_view kNotdef = ".notdef";
  std::map<std::string_view, const ConvertedGlyph*> converted;
  std::vector<std::string_view> todo(glyphs.begin(), glyphs.end());
  todo.push_back(kNotdef);
  size_t steps = 0;
  while (!todo.empty()) {
    const std::string_view name = todo.back();
    todo.pop_back();
    if (converted.count(name) != 0) continue;
    const auto found = s.by_name.find(name);
    if (found == s.by_name.end()) {
      if (name == kNotdef) converted[name] = &s.missing_notdef;
      continue;
    }
    if (converted.size() >= limits.max_glyphs) return fail("too many glyphs to convert");
    const ConvertedGlyph* glyph = s.glyph(found->second, converter, own);
    converted[name] = glyph;
    // The bound holds for the glyphs of one conversion together.
    steps += glyph->steps;
    if (steps > limits.max_steps) {
      return fail("its charstrings go beyond the limits in glyph " + std::string(name));
    }
    if (!glyph->ok) return fail(glyph->problem + " in glyph " + std::string(name));
    for (const std::string& accent : glyph->accents) {
      if (s.by_name.count(accent) == 0)
        return fail("glyph " + std::string(name) + " is built of a glyph it lacks");
      todo.push_back(accent);
    }
  }

  // The program's own encoding: the glyphs it gives codes come first, in the order of their
  // codes, so that a format 0 encoding lists them.
  const bool custom = s.custom;
  std::vector<std::string_view> order{kNotdef};
  std::map<std::string_view, std::vector<unsigned>> codes;
  if (custom) {
    for (unsigned code = 0; code < 256; ++code) {
      const std::string& name = s.builtin[code];
      if (name.empty() || name == ".notdef" || converted.count(name) == 0) continue;
      if (codes[name].empty()) order.push_back(name);
      codes[name].push_back(code);
    }
  }
  for (const auto& entry : converted) {
    if (entry.first != kNotdef && codes.count(entry.first) == 0) order.push_back(entry.first);
  }

  CffFontParts cff;
  cff.name = s.name;
  const auto sid_of = [&](std::string_view name) -> uint16_t {
    const uint16_t sid = cff_standard_sid(name);
    if (sid != 0) return sid;
    cff.strings.emplace_back(name);
    return static_cast<uint16_t>(390 + cff.strings.size());
  };
  if (!s.notice.empty()) {
    cff_dict_int(cff.top, sid_of(s.notice));
    cff_dict_op(cff.top, 1);
  }
  if (!s.matrix_ok) return fail("an unreadable /FontMatrix");
  cff.top += s.bbox_and_matrix;

  std::vector<uint16_t> sids(order.size(), 0);  // by glyph id
  for (size_t gid = 1; gid < order.size(); ++gid) {
    const uint16_t sid = sid_of(order[gid]);
    if (sid >= 65000) return fail("too many glyph names");
    cff.charset.push_back(sid);
    sids[gid] = sid;
  }
  if (custom) {
    std::string supplements;
    size_t coded = 0;
    int extra = 0;
    for (size_t gid = 1; gid < order.size(); ++gid) {
      const auto found = codes.find(order[gid]);
      if (found == codes.end()) break;
      ++coded;
      for (size_t k = 1; k < found->second.size(); ++k) {
        supplements.push_back(static_cast<char>(found->second[k]));
        supplements.push_back(static_cast<char>(sids[gid] >> 8));
        supplements.push_back(static_cast<char>(sids[gid] & 0xFF));
        ++extra;
      }
    }
    cff.encoding.push_back(static_cast<char>(extra > 0 ? 0x80 : 0));
    cff.encoding.push_back(static_cast<char>(coded));
    for (size_t gid = 1; gid <= coded; ++gid)
      cff.encoding.push_back(static_cast<char>(codes[order[gid]].front()));
    if (extra > 0) {
      cff.encoding.push_back(static_cast<char>(extra));
      cff.encoding += supplements;
    }
  }
  // The widths: the most frequent one by default, the others against the middle one.
  std::map<int64_t, int> frequency;
  for (const auto& entry : converted) ++frequency[entry.second->width];
  int64_t default_width = 0;
  int most = 0;
  for (const auto& [width, count] : frequency) {
    if (count > most && width % kOne == 0) {
      most = count;
      default_width = width;
    }
  }
  std::vector<int64_t> others;
  for (const auto& entry : converted) {
    if (entry.second->width != default_width) others.push_back(entry.second->width / kOne * kOne);
  }
  std::sort(others.begin(), others.end());
  const int64_t nominal_width = others.empty() ? 0 : others[others.size() / 2];
  std::vector<const ConvertedGlyph*> by_gid;
  by_gid.reserve(order.size());
  cff.charstrings.reserve(order.size());
  for (const std::string_view name : order) {
    const ConvertedGlyph& glyph = *converted[name];
    by_gid.push_back(&glyph);
    std::string charstring;
    if (glyph.width != default_width &&
        !cff_charstring_number(charstring, glyph.width - nominal_width)) {
      return fail("a width beyond what a Type 2 charstring holds in glyph " + std::string(name));
    }
    charstring += glyph.type2;
    cff.charstrings.push_back(std::move(charstring));
  }

  cff.private_dict = s.hints;
  if (default_width != 0) {
    cff_dict_int(cff.private_dict, static_cast<long>(default_width / kOne));
    cff_dict_op(cff.private_dict, 20);
  }
  if (nominal_width != 0) {
    cff_dict_int(cff.private_dict, static_cast<long>(nominal_width / kOne));
    cff_dict_op(cff.private_dict, 21);
  }

  out = write_cff(cff);

  // Read back: each charstring draws what the Type 1 one drew (read back once for the glyph,
  // with and without a width before it; here its width); the charset names the glyphs; the
  // codes of the encoding reach the glyphs they did; the program cuts as CFF.
  for (size_t gid = 0; gid < order.size(); ++gid) {
    const ConvertedGlyph& glyph = *by_gid[gid];
    const std::string& charstring = cff.charstrings[gid];
    bool ok = false;
    if (charstring.size() == glyph.type2.size()) {
      ok = glyph.plain &&
           (glyph.plain_width == kNoWidth ? default_width : glyph.plain_width + nominal_width) ==
               glyph.width;
    } else if (glyph.prefixed) {
      // The width: one number, all the bytes before the glyph's own.
      const auto* p = reinterpret_cast<const uint8_t*>(charstring.data());
      const size_t n = charstring.size() - glyph.type2.size();
      size_t i = 1;
      int64_t width = 0;
      ok = (p[0] >= 32 || p[0] == 28) && read_type2_number(p[0], p, n, i, width) && i == n &&
           width + nominal_width == glyph.width;
    }
    if (!ok) return fail("its converted glyph " + std::string(order[gid]) + " does not read back");
  }
  std::set<unsigned> all;
  for (unsigned gid = 0; gid < order.size(); ++gid) all.insert(gid);
  std::set<unsigned> named;
  std::set<std::string> names;
  for (const std::string_view name : order) names.emplace(name);
  if (!cff_glyphs_for_names(out, names, named) || named != all) {
    return fail("its converted glyph names do not read back");
  }
  if (custom) {
    std::set<unsigned> wanted;
    std::set<unsigned> coded;
    for (unsigned gid = 1; gid < order.size(); ++gid) {
      const auto found = codes.find(order[gid]);
      if (found == codes.end()) break;
      wanted.insert(found->second.front());
      coded.insert(gid);
    }
    std::set<unsigned> reached;
    if (!cff_glyphs_for_codes(out, wanted, reached) || reached != coded) {
      return fail("its converted encoding does not read back");
    }
  }
  // The program reads as the cut of a CFF program reads it. Its charstrings need no walk of
  // their own: each read back above, by a reader of fewer operators than a cut follows, and
  // none calls a subroutine; what is left is the bound on their bytes together.
  const CffLimits cff_limits;
  size_t count = 0;
  size_t charstring_bytes = 0;
  if (!cff_layout_reads(out, count, charstring_bytes, &why, cff_limits)) {
    return fail("its conversion does not read back (" + why + ")");
  }
  if (count != order.size() || charstring_bytes > cff_limits.max_steps) {
    return fail(
        "its conversion does not read back (the glyph procedures of the font program cannot be "
        "followed)");
  }
  if (written != nullptr) *written = names;
  return true;
}

bool type1_to_cff(const Type1Font& font, const std::set<std::string>& glyphs, std::string& out,
                  std::string* problem, const Type1ToCffLimits& limits,
                  std::set<std::string>* written) {
  return Type1ToCff(font, limits).convert(glyphs, out, problem, written);
}

}  // namespace daverova::fonts
