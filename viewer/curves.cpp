/*
 * Evaluates curves through a caller's X and Y arrays at any t. TInterpolate solves once, at
 * construction, for a cubic spline's second derivatives and keeps a Status. TB_Spline blends four
 * neighbouring Y values with uniform cubic B-spline weights, and TLinear joins neighbouring points
 * with straight lines. All three find t's segment through the shared bisection in FindSegment, so
 * a t outside the data falls in the first or last segment and is extrapolated from it. Evaluate
 * also leaves side results in fields: the derivatives at t for TInterpolate, and the segment's
 * slope for TLinear.
 */
#include "viewer/curves.h"

#include <algorithm>

TCurveBase::TCurveBase(int n, const double* x, const double* y) : Count(n), X(x), Y(y) {}

// A plain TCurveBase draws no curve: it gives 0 at every t.
double TCurveBase::Evaluate(double) { return 0.0; }

void TCurveBase::FindSegment(int n, const double* x, double t, int& left, int& right)
{
    // The first i with t < x[i+1], found by bisection over x[1..n-1]; the
    // last segment when there is none.
    const double* end = x + n;
    // upper_bound needs X ascending. With x = {0,1,2}: t = 1.5 finds x[2] and gives segment 1, t =
    // -3 finds x[1] and gives segment 0, and t = 5 finds nothing and takes segment 1.
    const double* at = std::upper_bound(x + 1, end, t);
    const int i = at == end ? n - 2 : int(at - x) - 1;
    left = i;
    right = i + 1;
}

TInterpolate::TInterpolate(int n, const double* x, const double* y, int startCondition, double startValue,
                           int endCondition, double endValue)
    : TCurveBase(n, x, y),
      StartCondition(startCondition),
      StartValue(startValue),
      EndCondition(endCondition),
      EndValue(endValue)
{
    // Any Status but Ok makes Evaluate return 0 for every t.
    Status = BuildSpline();
}

int TInterpolate::BuildSpline()
{
    const int n = Count;
    if (n <= 1) return TooFewPoints;
    // Equal or falling X would give a segment width of zero or less, which the slopes and Evaluate
    // divide by.
    for (int i = 0; i + 1 < n; ++i)
        if (X[i + 1] <= X[i]) return NotIncreasing;

    // Row i states a[i]·m[i-1] + b[i]·m[i] + c[i]·m[i+1] = r[i] for the second derivatives m; a[0]
    // and c[n-1] stay 0.
    std::vector<double> a(n, 0.0), b(n, 0.0), c(n, 0.0), r(n, 0.0);
    auto h = [this](int i) { return X[i + 1] - X[i]; };
    auto d = [this, &h](int i) { return (Y[i + 1] - Y[i]) / h(i); };

    // The conditions are doubles: converting to int and comparing back refuses a fraction such as
    // 1.5 instead of truncating it to case 1.
    const int start = int(StartCondition);
    if (StartCondition != start) return BadStartCondition;
    switch (start) {
    case 0: b[0] = 1; c[0] = -1; r[0] = 0; break;
    // The spline's slope at X[0] is d(0) - h·(m0/3 + m1/6); setting it to StartValue and moving
    // the terms gives this row.
    case 1: b[0] = h(0) / 3; c[0] = h(0) / 6; r[0] = d(0) - StartValue; break;
    case 2: b[0] = 1; c[0] = 0; r[0] = StartValue; break;
    default: return BadStartCondition;
    }
    // Row i makes the slopes of the two cubics meet at X[i]; X[i+1] - X[i-1] is h(i-1) + h(i).
    for (int i = 1; i <= n - 2; ++i) {
        a[i] = h(i - 1) / 6;
        b[i] = (X[i + 1] - X[i - 1]) / 3;
        c[i] = h(i) / 6;
        r[i] = d(i) - d(i - 1);
    }
    const int end = int(EndCondition);
    if (EndCondition != end) return BadEndCondition;
    switch (end) {
    case 0: a[n - 1] = -1; b[n - 1] = 1; r[n - 1] = 0; break;
    case 1: a[n - 1] = h(n - 2) / 6; b[n - 1] = h(n - 2) / 3; r[n - 1] = EndValue - d(n - 2); break;
    case 2: a[n - 1] = 0; b[n - 1] = 1; r[n - 1] = EndValue; break;
    default: return BadEndCondition;
    }
    // Two points with both ends free: the two equations say the same thing;
    // the spline is the straight line through them.
    if (n == 2 && start == 0 && end == 0) {
        // Two points with both ends free get second derivatives of 0, which is the straight line
        // through them.
        SecondDerivs.assign(2, 0.0);
        return Ok;
    }
    // On Singular, SecondDerivs keeps what it held before.
    if (!SolveTridiagonal(n, a, b, c, r)) return Singular;
    return Ok;
}

// Thomas elimination: b and r are taken by value because the elimination overwrites them.
bool TInterpolate::SolveTridiagonal(int n, const std::vector<double>& a, std::vector<double> b,
                                    const std::vector<double>& c, std::vector<double> r)
{
    for (int i = 0; i < n; ++i)
        if (b[i] == 0.0) return false;
    for (int i = 1; i < n; ++i) {
        const double f = a[i] / b[i - 1];
        b[i] -= f * c[i - 1];
        r[i] -= f * r[i - 1];
    }
    std::vector<double> m(n);
    m[n - 1] = r[n - 1] / b[n - 1];
    // Back substitution from the last row up; the last row has no c term.
    for (int i = n - 2; i >= 0; --i) m[i] = (r[i] - c[i] * m[i + 1]) / b[i];
    SecondDerivs = std::move(m);
    return true;
}

double TInterpolate::Evaluate(double t)
{
    if (Status != Ok || !Y) return 0.0;
    int i, j;
    FindSegment(Count, X, t, i, j);
    const double* m = SecondDerivs.data();
    const double h = X[j] - X[i];
    const double dx = t - X[i];
    // B is the cubic's slope at X[i]. With X = {0,2}, Y = {1,5} and m = 0, B is 2, and t = 3 gives
    // 1 + 3·2 = 7.
    const double B = (Y[j] - Y[i]) / h - h * (m[i] / 3 + m[j] / 6);
    const double value = Y[i] + dx * (B + dx * (m[i] / 2 + dx * (m[j] - m[i]) / (6 * h)));
    // The derivative fields keep their last values when Status is not Ok.
    FirstDerivAtT = B + dx * (m[i] + dx * (m[j] - m[i]) / (2 * h));
    SecondDerivAtT = m[i] + dx * (m[j] - m[i]) / h;
    return value;
}

double TB_Spline::Evaluate(double t)
{
    // A single point has no segment: the curve is that point's level.
    if (Count <= 0 || !Y) return 0.0;
    // With u in [0,1], the four weights sum to 1. At u = 0 they are 1/6, 4/6, 1/6 and 0.
    if (Count == 1) return Y[0];
    int i, j;
    FindSegment(Count, X, t, i, j);
    double w = X[j] - X[i];
    // Repeated X values give a zero-width segment; a width of 1 keeps u finite.
    if (w == 0.0) w = 1.0;
    const double u = (t - X[i]) / w;
    const int n = Count;
    auto P = [this, n](int k) {
        // Points reflected past each end make the curve pass through them: (2Y0 - Y1 + 4Y0 + Y1)/6
        // = Y0.
        if (k < 0) return 2 * Y[0] - Y[1];
        if (k >= n) return 2 * Y[n - 1] - Y[n - 2];
        return Y[k];
    };
    const double u2 = u * u, u3 = u2 * u;
    const double v = 1 - u;
    double value = P(i - 1) * v * v * v / 6;
    value += P(i) * (3 * u3 - 6 * u2 + 4) / 6;
    value += P(i + 1) * (-3 * u3 + 3 * u2 + 3 * u + 1) / 6;
    value += P(i + 2) * u3 / 6;
    return value;
}

double TLinear::Evaluate(double t)
{
    if (Count <= 0 || !Y) return 0.0;
    if (Count == 1) {
        Slope = 0.0;
        return Y[0];
    }
    int i, j;
    FindSegment(Count, X, t, i, j);
    double w = X[j] - X[i];
    if (w == 0.0) w = 1.0;
    // With X = {0,2,4}, Y = {0,2,8} and t = 3: segment 1, Slope 3, value 2 + 1·3 = 5.
    Slope = (Y[j] - Y[i]) / w;
    return Y[i] + (t - X[i]) * Slope;
}
