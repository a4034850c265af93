// The title "ZEPHYR DIVE" with its swoosh and sparkles, and the fighter.
//
// Model axes: the scenes turn the title by pitch 192 and yaw 128, which
// shows its x axis to the right, z up and y towards the viewer; the fighter
// at angles 0 shows x to the left, y up and z towards the viewer. Every
// vertex keeps |x * y| below 32,768, the range in which the rotation's
// product term is exact.
#include "meshes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "fixed.h"
#include "shapes.h"

namespace gen {

namespace {

// ZEPHYRDIVE_MESH_COUNTS (or its older name ZD_MESH_COUNTS) set: the
// generator says how much padding each mesh needed.
bool MeshCountsWanted() { return std::getenv("ZEPHYRDIVE_MESH_COUNTS") || std::getenv("ZD_MESH_COUNTS"); }

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "makedata: %s\n", what.c_str());
  std::exit(1);
}

struct Builder {
  std::vector<mat::MeshVertex> vertices;
  std::vector<mat::MeshFace> faces;

  int Vertex(int64_t x, int64_t y, int64_t z) {
    vertices.push_back({int(x), int(y), int(z)});
    return int(vertices.size()) - 1;
  }
  void Tri(int a, int b, int c) { faces.push_back({a, b, c}); }
  void Quad(int a, int b, int c, int d) {
    Tri(a, b, c);
    Tri(a, c, d);
  }
  // Faces that repeat one edge of the last face until the count is reached:
  // they draw nothing new. ZD_MESH_COUNTS=1 in the environment reports how
  // many each part needs, for tuning a mesh.
  void PadFaces(std::size_t count, const char* what) {
    if (faces.size() > count) {
      Fail(std::string(what) + ": " + std::to_string(faces.size()) + " faces, more than " +
           std::to_string(count));
    }
    if (faces.empty()) Fail(std::string(what) + ": no faces to repeat");
    const mat::MeshFace last = faces.back();
    if (MeshCountsWanted()) std::fprintf(stderr, "%s: %zu pad faces\n", what, count - faces.size());
    while (faces.size() < count) faces.push_back({last.a, last.a, last.b});
  }
};

// ---- triangulation of a polygon with holes ----------------------------------

int64_t Cross(const Pt& a, const Pt& b, const Pt& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

bool Same(const Pt& a, const Pt& b) { return a.x == b.x && a.y == b.y; }

bool InTriangle(const Pt& p, const Pt& a, const Pt& b, const Pt& c) {
  return Cross(a, b, p) >= 0 && Cross(b, c, p) >= 0 && Cross(c, a, p) >= 0;
}

// True when segments pq and rs cross at a point inside both.
bool Crosses(const Pt& p, const Pt& q, const Pt& r, const Pt& s) {
  const int64_t d1 = Cross(p, q, r), d2 = Cross(p, q, s);
  const int64_t d3 = Cross(r, s, p), d4 = Cross(r, s, q);
  return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

// Triangles of the shape (contour 0 counter-clockwise, holes clockwise, in
// y-up coordinates) as indices into the shape's vertices numbered contour by
// contour.
std::vector<std::array<int, 3>> Triangulate(const Shape& shape) {
  struct Node {
    Pt p;
    int id;
  };
  std::vector<Node> poly;
  int next = 0;
  for (const Pt& p : shape[0]) poly.push_back({p, next++});
  std::vector<std::vector<Node>> holes;
  for (std::size_t h = 1; h < shape.size(); ++h) {
    std::vector<Node> hole;
    for (const Pt& p : shape[h]) hole.push_back({p, next++});
    holes.push_back(hole);
  }
  // Bridge each hole, rightmost first, to a vertex it can see.
  std::sort(holes.begin(), holes.end(), [](const auto& a, const auto& b) {
    const auto maxX = [](const std::vector<Node>& h) {
      int64_t m = h[0].p.x;
      for (const Node& n : h) m = std::max(m, n.p.x);
      return m;
    };
    return maxX(a) > maxX(b);
  });
  for (std::size_t h = 0; h < holes.size(); ++h) {
    const std::vector<Node>& hole = holes[h];
    std::size_t m = 0;
    for (std::size_t i = 1; i < hole.size(); ++i) {
      if (hole[i].p.x > hole[m].p.x) m = i;
    }
    const Pt M = hole[m].p;
    std::size_t best = poly.size();
    int64_t bestD = 0;
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const Pt P = poly[i].p;
      if (P.x < M.x) continue;
      bool blocked = false;
      for (std::size_t j = 0; j < poly.size() && !blocked; ++j) {
        blocked = Crosses(M, P, poly[j].p, poly[(j + 1) % poly.size()].p);
      }
      for (std::size_t k = h; k < holes.size() && !blocked; ++k) {
        for (std::size_t j = 0; j < holes[k].size() && !blocked; ++j) {
          blocked = Crosses(M, P, holes[k][j].p, holes[k][(j + 1) % holes[k].size()].p);
        }
      }
      const int64_t d = (P.x - M.x) * (P.x - M.x) + (P.y - M.y) * (P.y - M.y);
      if (!blocked && (best == poly.size() || d < bestD)) best = i, bestD = d;
    }
    if (best == poly.size()) Fail("a hole without a bridge");
    std::vector<Node> merged(poly.begin(), poly.begin() + long(best) + 1);
    for (std::size_t k = 0; k <= hole.size(); ++k) merged.push_back(hole[(m + k) % hole.size()]);
    merged.insert(merged.end(), poly.begin() + long(best), poly.end());
    poly = merged;
  }
  // Clip ears.
  std::vector<std::array<int, 3>> triangles;
  while (poly.size() > 3) {
    bool clipped = false;
    for (std::size_t i = 0; i < poly.size() && !clipped; ++i) {
      const Node& a = poly[(i + poly.size() - 1) % poly.size()];
      const Node& b = poly[i];
      const Node& c = poly[(i + 1) % poly.size()];
      if (Cross(a.p, b.p, c.p) <= 0) continue;
      bool inside = false;
      for (const Node& n : poly) {
        if (Same(n.p, a.p) || Same(n.p, b.p) || Same(n.p, c.p)) continue;
        if (InTriangle(n.p, a.p, b.p, c.p)) {
          inside = true;
          break;
        }
      }
      if (inside) continue;
      triangles.push_back({a.id, b.id, c.id});
      poly.erase(poly.begin() + long(i));
      clipped = true;
    }
    if (!clipped) Fail("a polygon that does not triangulate");
  }
  triangles.push_back({poly[0].id, poly[1].id, poly[2].id});
  return triangles;
}

// Removes repeated and collinear points; makes contour 0 counter-clockwise
// and the others clockwise (y up).
Shape Clean(Shape shape) {
  for (std::size_t k = 0; k < shape.size(); ++k) {
    Contour& c = shape[k];
    bool changed = true;
    while (changed && c.size() > 3) {
      changed = false;
      for (std::size_t i = 0; i < c.size(); ++i) {
        const Pt& a = c[(i + c.size() - 1) % c.size()];
        const Pt& b = c[i];
        const Pt& n = c[(i + 1) % c.size()];
        if (Same(a, b) || Cross(a, b, n) == 0) {
          c.erase(c.begin() + long(i));
          changed = true;
          break;
        }
      }
    }
    const bool ccw = DoubleArea(c) > 0;
    if ((k == 0) != ccw) std::reverse(c.begin(), c.end());
  }
  return shape;
}

// The contour moved inwards (to the left of its edges) by `by` units.
Contour Inset(const Contour& c, int64_t by) {
  Contour out;
  for (std::size_t i = 0; i < c.size(); ++i) {
    const Pt& p = c[(i + c.size() - 1) % c.size()];
    const Pt& q = c[i];
    const Pt& r = c[(i + 1) % c.size()];
    const auto normal = [](const Pt& a, const Pt& b) {
      const int64_t dx = b.x - a.x, dy = b.y - a.y;
      const int64_t len = Isqrt(dx * dx + dy * dy);
      return std::pair{-dy * kOne / len, dx * kOne / len};
    };
    const auto [n1x, n1y] = normal(p, q);
    const auto [n2x, n2y] = normal(q, r);
    const int64_t dot = (n1x * n2x + n1y * n2y) / kOne;
    const int64_t mx = n1x + n2x, my = n1y + n2y;
    out.push_back({q.x + DivRound(mx * by, kOne + dot), q.y + DivRound(my * by, kOne + dot)});
  }
  return out;
}

// A flat shape in the title's x-z plane, extruded from y = -depth to
// y = +depth, its front face inset by `bevel` and joined to the sides by a
// bevel. The shape's own coordinates are x and z (y up).
void Extrude(Builder& b, const Shape& raw, int64_t depth, int64_t bevel) {
  const Shape shape = Clean(raw);
  const auto triangles = Triangulate(shape);
  std::vector<int> front, outer, back;
  for (const Contour& c : shape) {
    const Contour in = Inset(c, bevel);
    for (std::size_t i = 0; i < c.size(); ++i) {
      front.push_back(b.Vertex(in[i].x, depth, in[i].y));
      outer.push_back(b.Vertex(c[i].x, depth - bevel, c[i].y));
      back.push_back(b.Vertex(c[i].x, -depth, c[i].y));
    }
  }
  for (const auto& t : triangles) b.Tri(front[t[0]], front[t[1]], front[t[2]]);
  int start = 0;
  for (const Contour& c : shape) {
    const int n = int(c.size());
    for (int i = 0; i < n; ++i) {
      const int j = start + i, k = start + (i + 1) % n;
      b.Quad(front[j], front[k], outer[k], outer[j]);
      b.Quad(outer[j], outer[k], back[k], back[j]);
    }
    start += n;
  }
  for (const auto& t : triangles) b.Tri(back[t[2]], back[t[1]], back[t[0]]);
}

// A line of letters, each extruded on its own, centred on x = 0 with its
// top at z = top (the letters are drawn y down).
void ExtrudeText(Builder& b, std::string_view text, const LetterStyle& style, int64_t gap,
                 int64_t top, int64_t depth, int64_t bevel) {
  int64_t x = -TextWidth(text, style, gap) / 2;
  for (char c : text) {
    Shape letter = Letter(c, style);
    if (c == 'P') {
      // A square lower corner on the bowl: one vertex less keeps "ZEPHYR"
      // within its 400 faces.
      Contour& o = letter[0];
      o.erase(o.begin() + 4);
      o[3] = {o[3].x, o[3].y + style.cutY};
    }
    for (Contour& contour : letter) {
      for (Pt& p : contour) p = {p.x + x, top - p.y};
    }
    if (!letter.empty()) Extrude(b, letter, depth, bevel);
    x += LetterWidth(c, style) + gap;
  }
}

// A star of `points` points with outer radius r and inner radius ri.
Shape Star(int64_t cx, int64_t cz, int points, int64_t r, int64_t ri, int64_t turn) {
  Contour c;
  for (int i = 0; i < 2 * points; ++i) {
    const int64_t a = turn + int64_t(i) * 4096 / (2 * points);
    const int64_t rr = (i % 2 == 0) ? r : ri;
    c.push_back({cx + DivRound(Cos(a + 1024) * rr, kOne), cz + DivRound(Sin(a + 1024) * rr, kOne)});
  }
  return {c};
}

// The swoosh: a crescent along an ellipse from angle a0 to a1 (1/4096
// turns), thickest in the middle, with `n` points on each edge.
Shape Swoosh(int64_t ra, int64_t rb, int64_t a0, int64_t a1, int64_t thick, int n) {
  Contour outerEdge, innerEdge;
  for (int i = 0; i <= n; ++i) {
    const int64_t a = a0 + (a1 - a0) * i / n;
    const int64_t x = DivRound(Cos(a) * ra, kOne), z = DivRound(Sin(a) * rb, kOne);
    outerEdge.push_back({x, z});
    if (i == 0 || i == n) continue;
    // Thickness grows from the tail, peaks past the middle and tapers to
    // a point.
    const int64_t t = int64_t(i) * kOne / n;
    const int64_t w = thick * Sin(t * 2048 / kOne) / kOne * (kOne / 2 + t / 2) / kOne;
    const int64_t ix = DivRound(Cos(a) * (ra - w), kOne), iz = DivRound(Sin(a) * (rb - w * rb / ra), kOne);
    innerEdge.push_back({ix, iz});
  }
  Contour c = outerEdge;
  for (auto it = innerEdge.rbegin(); it != innerEdge.rend(); ++it) c.push_back(*it);
  return {c};
}

void CheckProducts(const Builder& b, const char* what) {
  for (const mat::MeshVertex& v : b.vertices) {
    if (std::abs(int64_t(v.x) * v.y) >= 32768) {
      Fail(std::string(what) + ": vertex (" + std::to_string(v.x) + ", " + std::to_string(v.y) +
           ", " + std::to_string(v.z) + ") has |x*y| of 32768 or more");
    }
  }
}

void PadVertices(Builder& b, std::size_t count, const char* what) {
  if (b.vertices.size() > count) {
    Fail(std::string(what) + ": " + std::to_string(b.vertices.size()) + " vertices, more than " +
         std::to_string(count));
  }
  if (MeshCountsWanted()) std::fprintf(stderr, "%s: %zu pad vertices\n", what, count - b.vertices.size());
  // Unused points at the origin: projected, never drawn.
  while (b.vertices.size() < count) b.Vertex(0, 0, 0);
}

}  // namespace

Mesh MakeTitleMesh() {
  Builder b;
  // The first part, faces 0..381: the swoosh that sweeps in from the left, an orbit
  // under the words rising to the upper right.
  Extrude(b, Swoosh(238, 130, 2048 + 300, 4096 + 200, 30, 32), 9, 4);
  b.PadFaces(382, "the swoosh");
  // The second part, faces 382..555: three sparkles at the swoosh's tip.
  Extrude(b, Star(206, 84, 4, 34, 9, 0), 7, 3);
  Extrude(b, Star(150, 126, 4, 19, 5, 0), 6, 2);
  Extrude(b, Star(230, 134, 4, 13, 4, 0), 5, 2);
  b.PadFaces(556, "the sparkles");
  // The third part, faces 556..1,259: the words, ZEPHYR above DIVE; DIVE between
  // two bars.
  LetterStyle style{};
  style.height = 104;
  style.width = 78;
  style.stem = 22;
  style.bar = 20;
  style.cut = 18;
  style.cutY = 18;
  style.innerCut = 0;
  const int64_t gap = 12;
  const int64_t zephyrWidth = TextWidth("ZEPHYR", style, gap);
  ExtrudeText(b, "ZEPHYR", style, gap, 114, 14, 5);
  b.PadFaces(956, "ZEPHYR");
  const int64_t diveWidth = TextWidth("DIVE", style, gap);
  ExtrudeText(b, "DIVE", style, gap, -10, 14, 5);
  const int64_t barLeft = diveWidth / 2 + 26, barRight = zephyrWidth / 2;
  for (int side = -1; side <= 1; side += 2) {
    const int64_t x0 = side * barLeft, x1 = side * barRight, zc = -10 - 52;
    Contour bar = {{x0, zc}, {x0 + side * 12, zc + 12}, {x1, zc + 12}, {x1 + side * 0, zc - 12},
                   {x0 + side * 12, zc - 12}};
    Extrude(b, {bar}, 10, 4);
  }
  b.PadFaces(1260, "DIVE");
  PadVertices(b, 658, "the title");
  CheckProducts(b, "the title");
  return {"ZEPHYR DIVE TITLE MESH", b.vertices, b.faces};
}

namespace {

constexpr int kRings = 6, kSplit = 1, kRimSplit = 10, kRimSides = 12, kSpokeStations = 5;

// A ring of `segments` points around the x axis at x, radius r; the first
// point is on +y (turned by `turn` in 1/4096 turns).
std::vector<int> RingX(Builder& b, int64_t x, int64_t r, int segments, int64_t turn = 0) {
  std::vector<int> ring;
  for (int i = 0; i < segments; ++i) {
    const int64_t a = turn + int64_t(i) * 4096 / segments;
    ring.push_back(b.Vertex(x, DivRound(Cos(a) * r, kOne), DivRound(Sin(a) * r, kOne)));
  }
  return ring;
}

// The same around the z axis at depth z.
std::vector<int> RingZ(Builder& b, int64_t cx, int64_t cy, int64_t z, int64_t r, int segments,
                       int64_t turn = 0) {
  std::vector<int> ring;
  for (int i = 0; i < segments; ++i) {
    const int64_t a = turn + int64_t(i) * 4096 / segments;
    ring.push_back(b.Vertex(cx + DivRound(Cos(a) * r, kOne), cy + DivRound(Sin(a) * r, kOne), z));
  }
  return ring;
}

void Band(Builder& b, const std::vector<int>& p, const std::vector<int>& q) {
  const std::size_t n = p.size();
  for (std::size_t i = 0; i < n; ++i) b.Quad(p[i], p[(i + 1) % n], q[(i + 1) % n], q[i]);
}

void Fan(Builder& b, int centre, const std::vector<int>& ring) {
  for (std::size_t i = 0; i < ring.size(); ++i) b.Tri(centre, ring[i], ring[(i + 1) % ring.size()]);
}

// A box from (x0, y0, z0) to (x1, y1, z1): 8 vertices, 12 faces.
void Box(Builder& b, int64_t x0, int64_t y0, int64_t z0, int64_t x1, int64_t y1, int64_t z1) {
  int v[8];
  for (int i = 0; i < 8; ++i) v[i] = b.Vertex(i & 1 ? x1 : x0, i & 2 ? y1 : y0, i & 4 ? z1 : z0);
  b.Quad(v[0], v[1], v[3], v[2]);
  b.Quad(v[4], v[6], v[7], v[5]);
  b.Quad(v[0], v[4], v[5], v[1]);
  b.Quad(v[2], v[3], v[7], v[6]);
  b.Quad(v[0], v[2], v[6], v[4]);
  b.Quad(v[1], v[5], v[7], v[3]);
}

// A point of the wing's hexagon (corners at radius r, one pointing up) in
// the (y, z) plane: corner k at t = 0, the next corner at t = kOne.
std::array<int64_t, 2> HexPoint(int64_t r, int k, int64_t t) {
  const int64_t a0 = int64_t(k) * 4096 / 6, a1 = int64_t(k + 1) * 4096 / 6;
  const int64_t y0 = Cos(a0) * r, z0 = Sin(a0) * r, y1 = Cos(a1) * r, z1 = Sin(a1) * r;
  return {DivRound(y0 + (y1 - y0) * t / kOne, kOne), DivRound(z0 + (z1 - z0) * t / kOne, kOne)};
}

// One face of a wing panel in the plane x: `rings` concentric hexagons with
// `split` points on each of their sides, joined into strips of triangles.
// Returns the outermost ring.
std::vector<int> WingFace(Builder& b, int64_t x, int64_t r, int rings, int split, bool flip) {
  const int centre = b.Vertex(x, 0, 0);
  std::vector<int> prev;
  for (int j = 1; j <= rings; ++j) {
    std::vector<int> ring;
    for (int k = 0; k < 6; ++k) {
      for (int i = 0; i < split; ++i) {
        const auto p = HexPoint(r * j / rings, k, int64_t(i) * kOne / split);
        ring.push_back(b.Vertex(x, p[0], p[1]));
      }
    }
    if (prev.empty()) {
      for (std::size_t i = 0; i < ring.size(); ++i) {
        if (flip) b.Tri(centre, ring[(i + 1) % ring.size()], ring[i]);
        else b.Tri(centre, ring[i], ring[(i + 1) % ring.size()]);
      }
    } else {
      Band(b, flip ? std::vector<int>(prev.rbegin(), prev.rend()) : prev,
           flip ? std::vector<int>(ring.rbegin(), ring.rend()) : ring);
    }
    prev = ring;
  }
  return prev;
}

// A tube of `sides` sides around a path in the plane x (points in (y, z)),
// its cross-section turned to follow the path; corners are mitred.
void TubeInPlane(Builder& b, const std::vector<std::array<int64_t, 2>>& path, int64_t x, int64_t r,
                 int sides, bool closed, bool capped = false) {
  const std::size_t n = path.size();
  std::vector<std::vector<int>> rings;
  for (std::size_t i = 0; i < n; ++i) {
    const auto dir = [&](std::size_t from, std::size_t to) {
      const int64_t dy = path[to][0] - path[from][0], dz = path[to][1] - path[from][1];
      const int64_t len = Isqrt(dy * dy + dz * dz);
      return std::array<int64_t, 2>{dy * kOne / len, dz * kOne / len};
    };
    std::array<int64_t, 2> t;
    std::array<int64_t, 2> ta = {0, 0}, tb = {0, 0};
    if (closed || (i > 0 && i + 1 < n)) {
      ta = dir((i + n - 1) % n, i);
      tb = dir(i, (i + 1) % n);
      t = {ta[0] + tb[0], ta[1] + tb[1]};
    } else {
      t = i == 0 ? dir(0, 1) : dir(n - 2, n - 1);
      ta = tb = t;
    }
    const int64_t tl = Isqrt(t[0] * t[0] + t[1] * t[1]);
    // The in-plane normal, lengthened at a corner so that the tube keeps
    // its width.
    const int64_t ny = -t[1] * kOne / tl, nz = t[0] * kOne / tl;
    const int64_t cosHalf = std::max<int64_t>((ny * -ta[1] + nz * ta[0]) / kOne, kOne / 4);
    std::vector<int> ring;
    for (int k = 0; k < sides; ++k) {
      const int64_t a = int64_t(k) * 4096 / sides + 4096 / (2 * sides);
      const int64_t ox = DivRound(Cos(a) * r, kOne);
      const int64_t on = DivRound(Sin(a) * r, cosHalf);
      ring.push_back(b.Vertex(x + ox, path[i][0] + DivRound(on * ny, kOne), path[i][1] + DivRound(on * nz, kOne)));
    }
    rings.push_back(ring);
  }
  for (std::size_t i = 0; i + 1 < n; ++i) Band(b, rings[i], rings[i + 1]);
  if (closed) Band(b, rings[n - 1], rings[0]);
  if (capped && !closed) {
    Fan(b, b.Vertex(x, path[0][0], path[0][1]), std::vector<int>(rings[0].rbegin(), rings[0].rend()));
    Fan(b, b.Vertex(x, path[n - 1][0], path[n - 1][1]), rings[n - 1]);
  }
}

}  // namespace

Mesh MakeFighterMesh() {
  Builder b;
  constexpr int64_t kBall = 46, kWingX = 124, kWingR = 150, kPanel = 4;
  // The cockpit: a ball with its poles on the struts' axis.
  {
    constexpr int kAround = 20, kAlong = 14;
    const int west = b.Vertex(-kBall, 0, 0);
    std::vector<std::vector<int>> rings;
    for (int i = 1; i < kAlong; ++i) {
      const int64_t a = 2048 - int64_t(i) * 2048 / kAlong;  // from -x to +x
      rings.push_back(RingX(b, DivRound(Cos(a) * kBall, kOne), DivRound(Sin(a) * kBall, kOne), kAround));
    }
    const int east = b.Vertex(kBall, 0, 0);
    Fan(b, west, rings.front());
    for (std::size_t i = 0; i + 1 < rings.size(); ++i) Band(b, rings[i], rings[i + 1]);
    std::vector<int> last(rings.back().rbegin(), rings.back().rend());
    Fan(b, east, last);
  }
  // The window at the front: a ring of 16 sides and eight spokes.
  {
    const auto outerBack = RingZ(b, 0, 0, 35, 27, 16), outerFront = RingZ(b, 0, 0, 41, 27, 16);
    const auto innerFront = RingZ(b, 0, 0, 41, 19, 16), innerBack = RingZ(b, 0, 0, 38, 19, 16);
    Band(b, outerBack, outerFront);
    Band(b, outerFront, innerFront);
    Band(b, innerFront, innerBack);
    Band(b, innerBack, outerBack);
    for (int k = 0; k < 8; ++k) {
      const int64_t a = int64_t(k) * 512;
      const int64_t cx = DivRound(Cos(a) * 12, kOne), cy = DivRound(Sin(a) * 12, kOne);
      const int64_t hx = (k % 4 == 0) ? 7 : (k % 4 == 2) ? 2 : 5, hy = (k % 4 == 2) ? 7 : (k % 4 == 0) ? 2 : 5;
      Box(b, cx - hx, cy - hy, 38, cx + hx, cy + hy, 40);
    }
  }
  // Two gun barrels under the window.
  for (int side = -1; side <= 1; side += 2) {
    std::vector<int> prev;
    for (int i = 0; i < 4; ++i) {
      const auto ring = RingZ(b, side * 13, -27, 29 + i * 10, i == 3 ? 2 : 3, 8);
      if (!prev.empty()) Band(b, prev, ring);
      prev = ring;
    }
  }
  // The struts: tubes from the ball to the wings, with collars.
  for (int side = -1; side <= 1; side += 2) {
    const int64_t stations[6][2] = {{40, 18}, {52, 12}, {72, 9}, {kWingX - 30, 9}, {kWingX - 13, 13}, {kWingX - kPanel, 19}};
    std::vector<int> prev;
    for (const auto& st : stations) {
      const auto ring = RingX(b, side * st[0], st[1], 8, 4096 / 16);
      if (!prev.empty()) Band(b, prev, ring);
      prev = ring;
    }
  }
  // The wings: two-faced hexagonal panels with a tubular rim and six
  // spokes on each face, and a hub outside.
  for (int side = -1; side <= 1; side += 2) {
    const int64_t xi = side * (kWingX - kPanel), xo = side * (kWingX + kPanel);
    const auto inner = WingFace(b, xi, kWingR - 6, kRings, kSplit, side > 0);
    const auto outer = WingFace(b, xo, kWingR - 6, kRings, kSplit, side < 0);
    Band(b, inner, outer);
    std::vector<std::array<int64_t, 2>> rim;
    for (int k = 0; k < 6; ++k) {
      for (int i = 0; i < kRimSplit; ++i) rim.push_back(HexPoint(kWingR, k, int64_t(i) * kOne / kRimSplit));
    }
    TubeInPlane(b, rim, side * kWingX, kPanel + 3, kRimSides, true);
    for (int64_t face : {xi, xo}) {
      for (int k = 0; k < 6; ++k) {
        std::vector<std::array<int64_t, 2>> spoke;
        for (int i = 0; i < kSpokeStations; ++i) {
          const int64_t rr = 22 + (kWingR - 8 - 22) * i / (kSpokeStations - 1);
          spoke.push_back(HexPoint(rr, k, 0));
        }
        TubeInPlane(b, spoke, face + (face > 0 ? 3 : -3), 3, 6, false, true);
      }
    }
    const auto base = RingX(b, xo, 24, 12);
    const auto top = RingX(b, side * (kWingX + kPanel + 7), 16, 12);
    Band(b, base, top);
    Fan(b, b.Vertex(side * (kWingX + kPanel + 7), 0, 0), top);
  }
  b.PadFaces(5760, "the fighter");
  PadVertices(b, 2956, "the fighter");
  CheckProducts(b, "the fighter");
  return {"FIGHTER MESH", b.vertices, b.faces};
}

}  // namespace gen
