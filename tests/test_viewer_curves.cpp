/*
 * Checks the viewer's curve classes. TInterpolate, TB_Spline and TLinear are each built from a
 * point count and pointers to x and y arrays, report a Status from construction, and are read back
 * through Evaluate. A table covers values and statuses; then the spline's derivative fields and
 * the static segment search are checked directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "viewer/curves.h"

namespace {

enum class Kind { Spline, BSpline, Linear };

// startCode, startValue, endCode and endValue reach only spline cases; status is the expected
// Status after construction.
struct CurveCase {
    const char* name;
    Kind kind;
    std::vector<double> x, y;
    int startCode = 0;
    double startValue = 0;
    int endCode = 0;
    double endValue = 0;
    int status;
    std::vector<std::pair<double, double>> values;   // t, expected value
};

std::unique_ptr<TCurveBase> build(const CurveCase& c)
{
    const int n = int(c.x.size());
    switch (c.kind) {
    case Kind::Spline:
        return std::make_unique<TInterpolate>(n, c.x.data(), c.y.data(), c.startCode, c.startValue, c.endCode, c.endValue);
    case Kind::BSpline: return std::make_unique<TB_Spline>(n, c.x.data(), c.y.data());
    case Kind::Linear: return std::make_unique<TLinear>(n, c.x.data(), c.y.data());
    }
    return nullptr;
}

const std::vector<double> kFiveX = {0, 1, 2, 4, 5};
const std::vector<double> kFiveY = {0, 1, 0, 2, 1};

} // namespace

TEST(Curves, KnownValuesAndStatuses)
{
    // The spline end codes, as the next test shows, are 0 by default, 1 to give the first
    // derivative at that end, and 2 for a zero second derivative there. Set-up fails with -1 for
    // one point, -2 for equal knots, -3 for a bad start code (checked before the end code), -4 for
    // a bad end code and -5 for a singular system; such a curve evaluates to 0. B-splines meet the
    // end values but not inner knots (2/3 at x = 1). Linear curves extend their end segments, so
    // -1 gives -1 and 5.5 gives 0.5.
    const std::vector<CurveCase> cases = {
        {"line through two points", Kind::Spline, {0, 2}, {1, 5}, 0, 0, 0, 0, 0, {{1, 3}, {0, 1}, {2, 5}, {3, 7}}},
        {"parabola through three points", Kind::Spline, {0, 1, 3}, {1, 2, 0}, 0, 0, 0, 0, 0,
         {{0.5, 5.0 / 3}, {0, 1}, {1, 2}, {3, 0}}},
        {"spline through the knots", Kind::Spline, kFiveX, kFiveY, 0, 0, 0, 0, 0, {{1, 1}, {2, 0}, {4, 2}, {5, 1}}},
        {"natural ends", Kind::Spline, {0, 1, 2}, {0, 1, 0}, 2, 0, 2, 0, 0, {{1, 1}, {0.5, 0.6875}}},
        {"clamped ends", Kind::Spline, {0, 1, 2}, {0, 1, 0}, 1, 0, 1, 0, 0, {{0.5, 0.5}, {1, 1}}},
        {"one point", Kind::Spline, {3}, {7}, 0, 0, 0, 0, -1, {{3, 0}, {10, 0}}},
        {"equal knots", Kind::Spline, {0, 1, 1, 2}, {0, 1, 2, 3}, 0, 0, 0, 0, -2, {{1, 0}}},
        {"bad start code wins", Kind::Spline, {0, 1, 2}, {0, 1, 0}, 3, 0, 5, 0, -3, {{1, 0}}},
        {"bad end code", Kind::Spline, {0, 1, 2}, {0, 1, 0}, 0, 0, 3, 0, -4, {{1, 0}}},
        // A knot step so small that h/3 underflows to 0: the solver refuses.
        {"singular system", Kind::Spline, {0, 4.9e-324}, {0, 1}, 1, 0, 1, 0, -5, {{0, 0}}},
        {"b-spline ends and inner knots", Kind::BSpline, kFiveX, kFiveY, 0, 0, 0, 0, 0,
         {{0, 0}, {1, 2.0 / 3}, {5, 1}}},
        {"b-spline equal knots", Kind::BSpline, {0, 1, 1, 2}, {0, 1, 2, 3}, 0, 0, 0, 0, 0, {{0, 0}, {2, 3}}},
        {"b-spline one point", Kind::BSpline, {4}, {9}, 0, 0, 0, 0, 0, {{4, 9}, {-1, 9}}},
        {"linear last segment and beyond", Kind::Linear, kFiveX, kFiveY, 0, 0, 0, 0, 0,
         {{4.5, 1.5}, {-1, -1}, {5.5, 0.5}, {2, 0}, {0, 0}, {5, 1}}},
        {"linear equal knots use width 1", Kind::Linear, {0, 1, 1}, {0, 1, 3}, 0, 0, 0, 0, 0, {{1, 1}, {2, 3}}},
        {"linear one point", Kind::Linear, {4}, {9}, 0, 0, 0, 0, 0, {{4, 9}, {100, 9}}},
    };
    for (const CurveCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto curve = build(c);
        EXPECT_EQ(curve->Status, c.status);
        // Values must match to within 1e-12.
        for (const auto& [t, v] : c.values) EXPECT_NEAR(curve->Evaluate(t), v, 1e-12) << "t=" << t;
    }
}

TEST(Curves, SplineSecondDerivativesAndEndDerivatives)
{
    // Parabola: all three second derivatives 2 (d1 - d0) / (x2 - x0) = -4/3.
    std::vector<double> x = {0, 1, 3}, y = {1, 2, 0};
    TInterpolate parabola(3, x.data(), y.data(), 0, 0, 0, 0);
    ASSERT_EQ(parabola.SecondDerivs.size(), 3u);
    for (double m : parabola.SecondDerivs) EXPECT_NEAR(m, -4.0 / 3, 1e-12);

    // Natural: zero second derivative at both ends.
    std::vector<double> nx = {0, 1, 2, 4}, ny = {1, 3, 2, 5};
    TInterpolate natural(4, nx.data(), ny.data(), 2, 0, 2, 0);
    EXPECT_EQ(natural.SecondDerivs.front(), 0.0);
    EXPECT_EQ(natural.SecondDerivs.back(), 0.0);
    // Evaluate also stores the derivatives at t in SecondDerivAtT and FirstDerivAtT, so these
    // fields are read only after a call.
    natural.Evaluate(0);
    EXPECT_NEAR(natural.SecondDerivAtT, 0, 1e-12);

    // Clamped: the first derivative at each end is the given value.
    TInterpolate clamped(4, nx.data(), ny.data(), 1, 0.5, 1, -2);
    clamped.Evaluate(0);
    EXPECT_NEAR(clamped.FirstDerivAtT, 0.5, 1e-12);
    clamped.Evaluate(4);
    EXPECT_NEAR(clamped.FirstDerivAtT, -2, 1e-12);

    // A failed set-up leaves no derivatives.
    std::vector<double> bad = {1, 1};
    TInterpolate equal(2, bad.data(), y.data(), 0, 0, 0, 0);
    EXPECT_TRUE(equal.SecondDerivs.empty());
}

// With the knots 0, 1, 1, 3: a t below the first knot gives l = 0, and a t on the repeated knot
// gives the last index holding it, 2. A t at or past the last knot stays in the final segment, l =
// 2 and r = 3.
TEST(Curves, SegmentSearch)
{
    const std::vector<double> x = {0, 1, 1, 3};
    int l, r;
    TCurveBase::FindSegment(4, x.data(), -5, l, r);
    EXPECT_EQ(l, 0);
    TCurveBase::FindSegment(4, x.data(), 1, l, r);   // an inner knot starts its own segment
    EXPECT_EQ(l, 2);
    TCurveBase::FindSegment(4, x.data(), 3, l, r);
    EXPECT_EQ(l, 2);
    TCurveBase::FindSegment(4, x.data(), 99, l, r);
    EXPECT_EQ(l, 2);
    EXPECT_EQ(r, 3);
}
